#include "core/server/migrate_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessari::migrate_output_test {
namespace {

MovePass read_lines(const std::vector<std::string>& lines) {
  MovePass pass;
  for (const auto& line : lines) read_migrate_output(pass, line);
  return pass;
}

TEST(MigrateOutput, PlanLines) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    bool planned;
    std::uint64_t clips, objects, bytes;
    std::vector<std::pair<std::string, ClipPlan>> by_clip;
  } cases[] = {
      {"totals", {"migrate: plan clips=3 objects=7 bytes=900"}, true, 3, 7, 900, {}},
      {"blanks around the line",
       {"  \tmigrate: plan clips=3 objects=7 bytes=900  \r"},
       true,
       3,
       7,
       900,
       {}},
      {"a totals line whose clips is no number still plans",
       {"migrate: plan clips=many objects=2"},
       true,
       0,
       2,
       0,
       {}},
      {"a plus sign is a number", {"migrate: plan clips=+4 bytes=+10"}, true, 4, 0, 10, {}},
      {"past 64 bits reads 0",
       {"migrate: plan clips=1 bytes=18446744073709551616"},
       true,
       1,
       0,
       0,
       {}},
      {"the first word of a name counts",
       {"migrate: plan clips=1 bytes=x bytes=5"},
       true,
       1,
       0,
       0,
       {}},
      {"no space after the colon", {"migrate:plan clips=1"}, false, 0, 0, 0, {}},
      {"another case", {"Migrate: plan clips=1"}, false, 0, 0, 0, {}},
      {"per clip", {"migrate: plan Ab9 objects=2 bytes=50"}, false, 0, 0, 0, {{"Ab9", {2, 50}}}},
      {"a later per-clip line replaces",
       {"migrate: plan Ab9 objects=2 bytes=50", "migrate: plan Ab9 objects=1"},
       false,
       0,
       0,
       0,
       {{"Ab9", {1, 0}}}},
      {"two spaces make a per-clip line",
       {"migrate: plan  clips=3 objects=1"},
       false,
       0,
       0,
       0,
       {{"clips=3", {1, 0}}}},
      {"plan without a word", {"migrate: plan "}, false, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    const MovePass pass = read_lines(c.lines);
    EXPECT_EQ(pass.planned, c.planned) << c.what;
    EXPECT_EQ(pass.plan_clips, c.clips) << c.what;
    EXPECT_EQ(pass.plan_objects, c.objects) << c.what;
    EXPECT_EQ(pass.plan_bytes, c.bytes) << c.what;
    std::vector<std::pair<std::string, ClipPlan>> by_clip(pass.plan_by_clip.begin(),
                                                          pass.plan_by_clip.end());
    EXPECT_EQ(by_clip, c.by_clip) << c.what;
  }
}

TEST(MigrateOutput, ProgressCountsOnlyObjectsOfPlannedClips) {
  const std::string plan = "migrate: plan Ab9 objects=2 bytes=300";
  const struct {
    const char* what;
    std::string line;
    std::uint64_t partial;  // of clips/Ab9/a.mp4; 0 when absent
  } cases[] = {
      {"a fraction", "migrate: progress clips/Ab9/a.mp4 40/100", 40},
      {"done above total keeps the total", "migrate: progress clips/Ab9/a.mp4 140/100", 100},
      {"a third word", "migrate: progress clips/Ab9/a.mp4 40/100 more", 0},
      {"no slash", "migrate: progress clips/Ab9/a.mp4 40", 0},
      {"not numbers", "migrate: progress clips/Ab9/a.mp4 4x/100", 0},
      {"a negative", "migrate: progress clips/Ab9/a.mp4 -4/100", 0},
  };
  for (const auto& c : cases) {
    const MovePass pass = read_lines({plan, c.line});
    const auto it = pass.partial_bytes.find("clips/Ab9/a.mp4");
    EXPECT_EQ(it == pass.partial_bytes.end() ? 0 : it->second, c.partial) << c.what;
  }
  EXPECT_TRUE(read_lines({"migrate: progress clips/Zz/a.mp4 4/10"}).partial_bytes.empty())
      << "no per-clip plan line for that clip";
  EXPECT_EQ(read_lines({plan, "migrate: progress pre/clips/Ab9/a.mp4 4/10"}).partial_bytes.size(),
            1u)
      << "the planned id may sit anywhere in the key";
}

TEST(MigrateOutput, FinishedObjectsMoveTheirBytesAndCountTheirClips) {
  MovePass pass = read_lines({
      "migrate: plan Ab9 objects=3 bytes=300",
      "migrate: progress clips/Ab9/a.mp4 40/100",
      "migrate: progress clips/Ab9/b.mp4 10/100",
  });
  EXPECT_EQ(bytes_so_far(pass), 50u);
  read_migrate_output(pass, "migrate: copied clips/Ab9/a.mp4 size=100");
  EXPECT_EQ(bytes_so_far(pass), 110u) << "grows by the size less what was counted before";
  read_migrate_output(pass, "migrate: skip clips/Ab9/b.mp4 size=100 (already at the destination)");
  read_migrate_output(pass, "migrate: skip clips/Ab9/c.mp4 size=100 (unchanged)");
  EXPECT_EQ(bytes_so_far(pass), 300u);
  EXPECT_EQ(pass.done_by_clip.at("Ab9"), 3u);
  EXPECT_EQ(pass.already_by_clip.at("Ab9"), 1u);
  EXPECT_EQ(pass.copied_clip_set, (std::set<std::string, std::less<>>{"Ab9"}));

  const MovePass skipped = read_lines({"migrate: skip clips/Q1/a.mp4 size=5"});
  EXPECT_TRUE(skipped.copied_clip_set.empty()) << "a skip never counts as copied";
  EXPECT_EQ(skipped.done_by_clip.at("Q1"), 1u);
  EXPECT_TRUE(skipped.already_by_clip.empty());

  const MovePass no_clip = read_lines({"migrate: copied thumbs/x.jpg size=7"});
  EXPECT_EQ(no_clip.finished_bytes, 7u) << "bytes count even outside a clip";
  EXPECT_TRUE(no_clip.done_by_clip.empty());
}

TEST(MigrateOutput, FailedLines) {
  const struct {
    const char* what;
    std::string line;
    std::optional<std::string> first;
    bool clip_failed;
  } cases[] = {
      {"key and reason", "migrate: FAILED clips/Ab9/a.mp4: upload refused", "upload refused", true},
      {"a reason holding ': ' stays whole", "migrate: FAILED clips/Ab9/a.mp4: put: 403: denied",
       "put: 403: denied", true},
      {"no reason", "migrate: FAILED clips/Ab9/a.mp4", std::nullopt, true},
      {"outside a clip", "migrate: FAILED other/a: gone", "gone", false},
  };
  for (const auto& c : cases) {
    MovePass pass = read_lines({"migrate: progress clips/Ab9/a.mp4 1/2"});
    pass.partial_bytes.emplace("clips/Ab9/a.mp4", 1);
    read_migrate_output(pass, c.line);
    EXPECT_EQ(pass.first_failure, c.first) << c.what;
    EXPECT_EQ(pass.failed_clip_set.contains("Ab9"), c.clip_failed) << c.what;
    if (c.clip_failed) {
      EXPECT_TRUE(pass.partial_bytes.empty()) << c.what;
    }
  }
  const MovePass two =
      read_lines({"migrate: FAILED clips/A/x: first", "migrate: FAILED clips/B/y: second",
                  "migrate: FAILED clips/C/z: first"});
  EXPECT_EQ(two.first_failure, "first");
  EXPECT_EQ(two.failure_reasons.size(), 2u);
  EXPECT_EQ(two.failed_clip_set.size(), 3u);
}

TEST(MigrateOutput, EndLines) {
  using K = PassEnd::Kind;
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::optional<PassEnd> end;
  } cases[] = {
      {"done", {"migrate: done copied=3 skipped=1 failed=2"}, PassEnd{K::done, 3, 1, 2, {}, 0}},
      {"done without counts", {"migrate: done  "}, std::nullopt},
      {"done with words", {"migrate: done all copied=x"}, PassEnd{K::done, 0, 0, 0, {}, 0}},
      {"stopped",
       {"migrate: stopped reason=stop-file remaining=4"},
       PassEnd{K::stopped, 0, 0, 0, "stop-file", 4}},
      {"stopped with an empty reason",
       {"migrate: stopped reason= remaining=1"},
       PassEnd{K::stopped, 0, 0, 0, "", 1}},
      {"stopped alone", {"migrate: stopped"}, std::nullopt},
      {"dry run", {"migrate: --dry-run: nothing copied"}, PassEnd{K::dry_run, 0, 0, 0, {}, 0}},
      {"a later end replaces",
       {"migrate: --dry-run:", "migrate: done copied=1"},
       PassEnd{K::done, 1, 0, 0, {}, 0}},
      {"garbage", {"migrate: nonsense", "\xff\xfe migrate: done copied=1", ""}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_lines(c.lines).end, c.end) << c.what;
}

TEST(MigrateOutput, ClipOf) {
  MovePass empty;
  const struct {
    const char* what;
    std::string key;
    std::optional<std::string> clip;
  } cases[] = {
      {"at the start", "clips/Ab9/a.mp4", "Ab9"},
      {"behind a folder", "tenant/clips/Ab9/a.mp4", "Ab9"},
      {"after another character", "xclips/Ab9/a.mp4", std::nullopt},
      {"ends after the slash", "clips/Ab9/", std::nullopt},
      {"a hyphen in the id", "clips/A-9/a.mp4", std::nullopt},
      {"empty id", "clips//a.mp4", std::nullopt},
      {"the last segment counts", "clips/A1/clips/B2/x", "B2"},
      {"no segment", "thumbs/a.jpg", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = clip_of(empty, c.key);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.clip) << c.what;
  }
  const MovePass planned =
      read_lines({"migrate: plan A1 objects=1", "migrate: plan a-b objects=1"});
  EXPECT_EQ(clip_of(planned, "clips/A1/clips/B2/x"), "A1") << "a planned first id wins";
  EXPECT_EQ(clip_of(planned, "x/clips/a-b/c"), "a-b") << "planned ids need not be letters";
}

TEST(MigrateOutput, ManyPlannedClipsAndLongKeysStaySane) {
  MovePass pass;
  for (int i = 0; i < 50; ++i) {
    read_migrate_output(pass, "migrate: plan c" + std::to_string(i) + " objects=1 bytes=1");
  }
  std::string key;
  for (int i = 0; i < 200; ++i) key += "clips/x/";
  key += "clips/c7/";
  key += "f";
  EXPECT_EQ(clip_of(pass, key), "c7") << "the scan finds a planned id past many candidates";
  read_migrate_output(pass, "migrate: progress " + key + " 5/9");
  EXPECT_EQ(pass.partial_bytes.at(key), 5u);
  const std::string long_line = "migrate: plan clips=1 bytes=" + std::string(100000, '9');
  read_migrate_output(pass, long_line);
  EXPECT_EQ(pass.plan_bytes, 0u);
}

TEST(MigrateManifest, CountsWellFormedLinesOnce) {
  const struct {
    const char* what;
    const char* text;
    std::uint64_t bytes;
  } cases[] = {
      {"one line", "clips/A/a\t42\tdone\n", 42},
      {"plus sign", "clips/A/a\t+42\tx", 42},
      {"CRLF", "a\t1\tx\r\nb\t2\tx\r\n", 3},
      {"last size of a key counts", "a\t1\tx\na\t5\tx\n", 5},
      {"two fields", "a\t1\n", 0},
      {"four fields", "a\t1\tx\ty\n", 0},
      {"empty key", "\t1\tx\n", 0},
      {"letter in size", "a\t1k\tx\n", 0},
      {"nothing", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_bytes(c.text), c.bytes) << c.what;
}

}  // namespace
}  // namespace tessari::migrate_output_test
