#include "core/server/store_summary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessari::admin {
namespace {

using V = CheckVerdict;
using Checks = std::vector<DoctorCheck>;

const std::string writable_dir = "STORAGE_DIR=/clips writable (probe file created and removed)";

std::optional<std::string> summary_word(std::optional<StoreVerdict> verdict) {
  if (!verdict) return std::nullopt;
  return std::string(store_verdict_word(*verdict));
}

// Each verdict has a word of its own; only the two words of a store that takes clips are good.
TEST(StoreVerdictWords, OneWordEachAndTheGoodOnes) {
  const auto& words = json::Describe<StoreVerdict>::values;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto verdict = static_cast<StoreVerdict>(i);
    EXPECT_EQ(store_verdict_word(verdict), words[i]);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(words[i], words[j]);
    EXPECT_EQ(store_good(verdict), words[i] == "writable" || words[i] == "reachable") << words[i];
  }
}

TEST(StoreSummary, FolderStore) {
  const struct {
    const char* what;
    Checks checks;
    std::optional<std::string> word;
  } cases[] = {
      {"probe passed", {{"store", writable_dir, V::ok}}, "writable"},
      {"ok without the STORAGE_DIR= beginning",
       {{"store", "/clips writable (probe file created and removed)", V::ok}},
       "unavailable"},
      {"ok, then a FAIL decides",
       {{"store", writable_dir, V::ok},
        {"store", "STORAGE_DIR=/clips is not writable by this process: denied", V::fail}},
       "not writable"},
      {"first FAIL decides",
       {{"store", "gone", V::fail}, {"store", "x is not writable by this process", V::fail}},
       "unavailable"},
      {"only skip and warn",
       {{"store", writable_dir, V::warn}, {"store", "", V::skip}},
       "unavailable"},
      {"bucket lines do not count", {{"bucket", "", V::ok}}, std::nullopt},
      {"no lines", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary_word(store_summary(Provider::local, c.checks)), c.word) << c.what;
}

TEST(StoreSummary, BucketStore) {
  const struct {
    const char* what;
    Checks checks;
    std::optional<std::string> word;
  } cases[] = {
      {"ok", {{"bucket", "fine", V::ok}}, "reachable"},
      {"warn", {{"bucket", "slow", V::warn}}, "reachable"},
      {"skip", {{"bucket", "", V::skip}}, "unavailable"},
      {"the worst line decides",
       {{"bucket", "", V::ok},
        {"bucket", "s3: denied: access key refused", V::fail},
        {"bucket", "", V::warn}},
       "denied"},
      {"timeout", {{"bucket", "put: timeout", V::fail}}, "timeout"},
      {"letter case counts", {{"bucket", "put: Timeout", V::fail}}, "unavailable"},
      {"no colon and blank", {{"bucket", "denied", V::fail}}, "unavailable"},
      {"bucket missing", {{"bucket", "head: bucket missing: tessari", V::fail}}, "bucket missing"},
      {"unreachable", {{"bucket", "dial: unreachable", V::fail}}, "unreachable"},
      {"not writable wins",
       {{"bucket", "s3: denied: x is reachable but NOT writable", V::fail}},
       "not writable"},
      {"store lines do not count", {{"store", writable_dir, V::ok}}, std::nullopt},
  };
  for (const Provider p : {Provider::r2, Provider::b2, Provider::s3, Provider::other}) {
    for (const auto& c : cases)
      EXPECT_EQ(summary_word(store_summary(p, c.checks)), c.word) << c.what;
  }
}

TEST(WorstCheckResult, LaterWinsATie) {
  const Checks checks{{"bucket", "one", V::fail},
                      {"store", "x", V::fail},
                      {"bucket", "two", V::fail},
                      {"bucket", "three", V::ok}};
  ASSERT_NE(worst_check_result(checks, "bucket"), nullptr);
  EXPECT_EQ(worst_check_result(checks, "bucket")->detail, "two");
  EXPECT_EQ(worst_check_result(checks, "disk"), nullptr);
}

TEST(WorstCheckResult, HighestVerdictAmongLinesOfExactlyThatName) {
  const struct {
    const char* what;
    Checks checks;
    std::optional<std::string> detail;  // of the check taken
  } cases[] = {
      {"no lines", {}, std::nullopt},
      {"other names only", {{"store", "s", V::fail}, {"Bucket", "b", V::fail}}, std::nullopt},
      {"one line", {{"bucket", "only", V::skip}}, "only"},
      {"FAIL over warn over ok over skip",
       {{"bucket", "skip", V::skip},
        {"bucket", "warn", V::warn},
        {"bucket", "ok", V::ok},
        {"bucket", "fail", V::fail},
        {"bucket", "ok again", V::ok}},
       "fail"},
      {"warn over ok, whatever the order", {{"bucket", "w", V::warn}, {"bucket", "o", V::ok}}, "w"},
      {"letter case of the name counts",
       {{"bucket", "lower", V::ok}, {"BUCKET", "upper", V::fail}},
       "lower"},
  };
  for (const auto& c : cases) {
    const DoctorCheck* worst = worst_check_result(c.checks, "bucket");
    ASSERT_EQ(worst != nullptr, c.detail.has_value()) << c.what;
    if (worst) {
      EXPECT_EQ(worst->detail, *c.detail) << c.what;
    }
  }
}

TEST(BucketVerdict, WordsOfOneBucketLine) {
  const struct {
    V verdict;
    const char* detail;
    const char* word;
  } cases[] = {
      {V::ok, "s3: clips answered", "writable"},
      {V::ok, "s3: denied: but ok", "writable"},
      {V::warn, "s3: clips answered slowly", "unavailable"},
      {V::skip, "s3: not checked", "unavailable"},
      {V::fail, "s3: denied: access key refused", "denied"},
      {V::fail, "s3: denied", "denied"},  // no second ": ": up to the end
      {V::fail, "put: timeout", "timeout"},
      {V::fail, "put: Timeout", "unavailable"},
      {V::fail, "put:  timeout", "unavailable"},  // blanks count
      {V::fail, "dial: unreachable: no route", "unreachable"},
      {V::fail, "head: bucket missing: tessari", "bucket missing"},
      {V::fail, "s3: clips is reachable but NOT writable: read-only key", "not writable"},
      {V::fail, "is reachable but NOT writable", "not writable"},
      {V::fail, "denied", "unavailable"},  // no ": " at all
      {V::fail, "s3: refused: no", "unavailable"},
      {V::fail, "", "unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store_verdict_word(bucket_verdict(DoctorCheck{"bucket", c.detail, c.verdict})),
              c.word)
        << verdict_word(c.verdict) << " " << c.detail;
  }
}

TEST(VerdictWords, ReadAndWrittenExactly) {
  for (const V v : {V::skip, V::ok, V::warn, V::fail}) {
    EXPECT_EQ(parse_verdict(verdict_word(v)), v);
  }
  EXPECT_EQ(verdict_word(V::fail), "FAIL");
  for (const char* word : {"fail", "OK", "Warn", "", "error"}) {
    EXPECT_EQ(parse_verdict(word), std::nullopt) << word;
  }
}

}  // namespace
}  // namespace tessari::admin
