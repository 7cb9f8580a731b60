/*
 * Checks, case by case, the update texts shown to the owner: the age line after a check that found
 * nothing, the stage with its words, the status line built from phase, download, note and brake,
 * when an automatic install is due, the splash page fragment, and a saturating add. Clock values
 * behave as milliseconds, since 60000 reads as 1 min.
 */
#include "core/update/update_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/update_window.hpp"

namespace tessari::update {
namespace {

// Builds the starting state for these tests: a check at time at that found nothing, with every
// other field left at its default. The never-checked stage case shows that this default reports as
// quiet.
UpdateState found_nothing_at(std::uint64_t at) {
  UpdateState s;
  s.found_nothing = true;
  s.last_check = at;
  return s;
}

TEST(UpdateCheckedText, HoldsUpToDateThenAgesByTheClock) {
  const std::uint64_t at = 1000000;
  struct Case {
    std::uint64_t now;
    std::optional<std::string> text;
  };
  // Under 8000 since the check, it reads as up to date; after that it reads as just now until a
  // full minute has passed. Minutes, hours and days are whole units rounded down, so 125000 gives
  // 2 min and 86399999 still gives 23 h.
  const std::vector<Case> cases = {
      {at, "up to date"},
      {at + 7999, "up to date"},
      {at + 8000, "checked just now"},
      {at + 59999, "checked just now"},
      {at + 60000, "checked 1 min ago"},
      {at + 125000, "checked 2 min ago"},
      {at + 3599999, "checked 59 min ago"},
      {at + 3600000, "checked 1 h ago"},
      {at + 86399999, "checked 23 h ago"},
      {at + 2 * 86400000ull, "checked 2 d ago"},
      {at - 1, "checked just now"},  // a clock before the check counts as no time passed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_checked_text(found_nothing_at(at), c.now), c.text) << c.now - at;
  }
}

// Each block spoils one part of the quiet found-nothing state: an offered version, a failure, a
// check that found something, or no check time. Any one of these is enough for no text.
TEST(UpdateCheckedText, NoneWhileAnythingButAQuietCheckThatFoundNothing) {
  UpdateState offered = found_nothing_at(0);
  offered.phase = UpdatePhase::ready("0.9.20");
  EXPECT_EQ(update_checked_text(offered, 100), std::nullopt);
  UpdateState failed = found_nothing_at(0);
  failed.phase = UpdatePhase::failed("boom");
  EXPECT_EQ(update_checked_text(failed, 100), std::nullopt);
  UpdateState found_something = found_nothing_at(0);
  found_something.found_nothing = false;
  EXPECT_EQ(update_checked_text(found_something, 100), std::nullopt);
  UpdateState never = found_nothing_at(0);
  never.last_check.reset();
  EXPECT_EQ(update_checked_text(never, 100), std::nullopt);
}

// The state cell's words and the kind the page acts on come from one rule: the owner's check
// first, then a check that found nothing (just now or earlier), then the phase.
TEST(UpdateStage, WordsAndKindTogether) {
  const std::uint64_t at = 1000000;
  // Starts from the found-nothing state at at and applies one edit, so each case differs from that
  // state in one field.
  const auto with = [&](auto change) {
    UpdateState s = found_nothing_at(at);
    change(s);
    return s;
  };
  const struct {
    const char* what;
    UpdateState state;
    std::uint64_t now;
    UpdateStage stage;
    std::string words;
  } cases[] = {
      {"a check asked", with([](UpdateState& s) { s.check_asked = true; }), at,
       UpdateStage::checking, "Checking\u2026"},
      {"a check asked while ready", with([](UpdateState& s) {
         // A check being asked outranks even a ready phase.
         s.check_asked = true;
         s.phase = UpdatePhase::ready("0.9.20");
       }),
       at, UpdateStage::checking, "Checking\u2026"},
      {"found nothing just now", found_nothing_at(at), at + 7999, UpdateStage::up_to_date,
       "up to date"},
      {"found nothing earlier", found_nothing_at(at), at + 8000, UpdateStage::checked,
       "checked just now"},
      {"found nothing an hour ago", found_nothing_at(at), at + 3600000, UpdateStage::checked,
       "checked 1 h ago"},
      {"never checked", with([](UpdateState& s) { s.last_check.reset(); }), at, UpdateStage::quiet,
       "quiet"},
      {"ready", with([](UpdateState& s) { s.phase = UpdatePhase::ready("0.9.20"); }), at,
       UpdateStage::ready, "ready"},
      {"applying", with([](UpdateState& s) { s.phase = UpdatePhase::applying("0.9.20"); }), at,
       UpdateStage::applying, "applying"},
      {"failed", with([](UpdateState& s) { s.phase = UpdatePhase::failed("boom"); }), at,
       UpdateStage::failed, "failed"},
  };
  for (const auto& c : cases) {
    const UpdateStageText got = update_stage(c.state, c.now);
    EXPECT_EQ(got.stage, c.stage) << c.what;
    EXPECT_EQ(got.words, c.words) << c.what;
  }
  // The JSON names are looked up by the enum's numeric value, so this ties the order of the
  // enumerators to their snake_case spelling.
  const auto& kinds = json::Describe<UpdateStage>::values;
  EXPECT_EQ(kinds[static_cast<std::size_t>(UpdateStage::up_to_date)], "up_to_date");
  EXPECT_EQ(kinds[static_cast<std::size_t>(UpdateStage::checking)], "checking");
}

TEST(UpdateStatusText, ByPhaseDownloadNoteAndBrake) {
  struct Case {
    const char* label;
    UpdatePhase phase;
    bool downloaded;
    std::optional<std::string> note, brake;
    std::string text;
  };
  // Quiet shows nothing, even with a leftover note. A downloaded ready version reads "is ready",
  // with the note after a dash, unless the brake names that same version, which replaces the whole
  // line. Before the download the brake is ignored, and the note either stands alone or follows
  // the version. Applying ignores the note, and failed shows its own text.
  const std::vector<Case> cases = {
      {"quiet", UpdatePhase::quiet(), false, "stale note", {}, ""},
      {"ready", UpdatePhase::ready("0.9.20"), true, {}, {}, "0.9.20 is ready"},
      {"ready with note",
       UpdatePhase::ready("0.9.20"),
       true,
       "waiting for you to install it",
       {},
       "0.9.20 is ready — waiting for you to install it"},
      {"braked", UpdatePhase::ready("0.9.20"), true, "x", "0.9.20",
       "0.9.20 not installed — no automatic retry"},
      {"brake on another version",
       UpdatePhase::ready("0.9.20"),
       true,
       {},
       "0.9.21",
       "0.9.20 is ready"},
      {"downloading, no note", UpdatePhase::ready("0.9.20"), false, {}, {}, "downloading 0.9.20"},
      {"downloading note", UpdatePhase::ready("0.9.20"), false, "Downloading…", {}, "Downloading…"},
      {"download failed",
       UpdatePhase::ready("0.9.20"),
       false,
       "the download did not work: x",
       {},
       "0.9.20 — the download did not work: x"},
      {"braked but not downloaded",
       UpdatePhase::ready("0.9.20"),
       false,
       {},
       "0.9.20",
       "downloading 0.9.20"},
      {"applying", UpdatePhase::applying("0.9.20"), true, "n", {}, "installing 0.9.20"},
      {"failed",
       UpdatePhase::failed("nothing for this PC yet"),
       false,
       {},
       {},
       "nothing for this PC yet"},
  };
  for (const auto& c : cases) {
    UpdateState s;
    s.phase = c.phase;
    s.downloaded = c.downloaded;
    s.note = c.note;
    s.brake = c.brake;
    EXPECT_EQ(update_status_text(s), c.text) << c.label;
  }
}

TEST(AutoInstallDue, EveryConditionMatters) {
  // A state where the install is due; each case spoils one condition.
  const auto due = [] {
    UpdateState s;
    s.phase = UpdatePhase::ready("0.9.20");
    s.downloaded = true;
    s.next_check = 5000;
    s.install_not_before = 1000;
    return s;
  };
  // The arguments after the state are the clock, whether updates are on and whether installing is
  // automatic. The window runs from install_not_before up to but not including next_check, so 1000
  // and 4999 pass while 999 and 5000 fail.
  EXPECT_TRUE(auto_install_due(due(), 1000, true, true));
  EXPECT_TRUE(auto_install_due(due(), 4999, true, true));
  EXPECT_FALSE(auto_install_due(due(), 1000, false, true)) << "updates off";
  EXPECT_FALSE(auto_install_due(due(), 1000, true, false)) << "not automatic";
  EXPECT_FALSE(auto_install_due(due(), 999, true, true)) << "postponed";
  EXPECT_FALSE(auto_install_due(due(), 5000, true, true)) << "a check is due first";
  auto s = due();
  s.downloaded = false;
  EXPECT_FALSE(auto_install_due(s, 1000, true, true)) << "not downloaded";
  s = due();
  s.install_now = true;
  EXPECT_FALSE(auto_install_due(s, 1000, true, true)) << "the owner's install goes its own way";
  s = due();
  s.brake = "0.9.20";
  EXPECT_FALSE(auto_install_due(s, 1000, true, true)) << "braked";
  // A brake blocks only the version it names.
  s.brake = "0.9.21";
  EXPECT_TRUE(auto_install_due(s, 1000, true, true)) << "a brake on another version";
  s = due();
  s.phase = UpdatePhase::applying("0.9.20");
  EXPECT_FALSE(auto_install_due(s, 1000, true, true)) << "already applying";
}

TEST(SplashFragment, PhaseWordAndPercentEncodedLine) {
  struct Case {
    Splash splash;
    std::string fragment;
  };
  // Each fragment is s= followed by the splash kind, then l= followed by its percent-encoded line.
  // The middle dot is a two-byte character, so it becomes two escapes.
  const std::vector<Case> cases = {
      {Splash::done("0.9.20"), "s=done&l=Updated%20to%200.9.20"},
      {Splash::starting("0.9.20"), "s=starting&l=Starting%200.9.20"},
      {Splash::installing("0.9.20"), "s=installing&l=Updating%20to%200.9.20%20%C2%B7%20restarting"},
      {Splash::failed("0.9.19", "0.9.20"),
       "s=failed&l=0.9.20%20not%20installed%20%C2%B7%20still%200.9.19"},
      // Only letters, digits and -._~ stay; every other byte is encoded in upper-case hex.
      {Splash::done("a-b_c~d/e&f=g%h+i"), "s=done&l=Updated%20to%20a-b_c~d%2Fe%26f%3Dg%25h%2Bi"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.splash.fragment(), c.fragment);
}

TEST(Later, SaturatesInsteadOfWrapping) {
  // Adding 10 to UINT64_MAX - 1 stays at the maximum instead of wrapping round to 8.
  EXPECT_EQ(later(5, 10), 15u);
  EXPECT_EQ(later(UINT64_MAX - 1, 10), UINT64_MAX);
}

}  // namespace
}  // namespace tessari::update
