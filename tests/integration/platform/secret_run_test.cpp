#include "core/platform/secret_run.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessari::platform {
namespace {

const std::filesystem::path sh = "/bin/sh";

SecretOutput run_script(const std::string& script, std::size_t limit = 1 << 20) {
  auto out = run_hidden_secret(sh, {"-c", script}, {}, limit, nullptr);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
  return out.ok() ? std::move(out).value() : SecretOutput{};
}

TEST(RunHiddenSecret, KeepsStandardOutputAsPrinted) {
  const SecretOutput out =
      run_script("printf 'tok\\r\\n\\377\\000end'; printf 'err \\377\\n' >&2; exit 4");
  EXPECT_EQ(out.stdout.expose(), std::string("tok\r\n\xff\0end", 10));
  EXPECT_EQ(out.stderr, "err \uFFFD\n");
  EXPECT_EQ(out.code, 4);
  EXPECT_FALSE(out.over_limit);
}

TEST(RunHiddenSecret, ReadsLargeOutputsOnBothStreams) {
  const SecretOutput out = run_script(
      "/usr/bin/head -c 300000 /dev/zero | /usr/bin/tr '\\0' e >&2;"
      "/usr/bin/head -c 500000 /dev/zero | /usr/bin/tr '\\0' o");
  EXPECT_EQ(out.stdout.expose(), std::string(500000, 'o'));
  // Standard error is kept up to 64 KiB; the rest is read and dropped.
  EXPECT_EQ(out.stderr, std::string(64 * 1024, 'e'));
  EXPECT_EQ(out.code, 0);
}

TEST(RunHiddenSecret, AnOutputPastTheLimitEndsTheRunAndKeepsNothing) {
  const SecretOutput exact =
      run_script("/usr/bin/head -c 1000 /dev/zero | /usr/bin/tr '\\0' x", 1000);
  EXPECT_FALSE(exact.over_limit);
  EXPECT_EQ(exact.stdout.size(), 1000u);

  const SecretOutput over =
      run_script("/usr/bin/head -c 1001 /dev/zero | /usr/bin/tr '\\0' x", 1000);
  EXPECT_TRUE(over.over_limit);
  EXPECT_TRUE(over.stdout.empty());

  // A writer that never stops is ended, with the whole group.
  const SecretOutput endless = run_script("/usr/bin/yes CANARY", 4096);
  EXPECT_TRUE(endless.over_limit);
  EXPECT_TRUE(endless.stdout.empty());
}

TEST(RunHiddenSecret, AProgramThatCannotStartIsTheSystemsError) {
  auto out = run_hidden_secret("/nonexistent/tessari-server.exe", {}, {}, 100, nullptr);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessari::platform
