/*
 * Tests how a storage card is chosen and dropped. For each mix of card, live provider and chosen
 * provider, check_no_move is checked for what happens to the picked card, its check results, the
 * next keys, the move marker files and the move stage. It is also checked for refusing during a
 * move or a working set-up. The file further covers pick_store by provider name,
 * fill_card_from_kept's rules for copying a kept store into a card, remove_kept deleting keys
 * before forgetting the store, and default_card_folder's fallback order. Each test seeds a fresh
 * TestApp's config, storage state, credential store and state folder, makes one call, then reads
 * that state back.
 */
#include "core/storage/pick_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

using testing::TestApp;
namespace fs = std::filesystem;

// A box whose live store is R2, with next keys, move markers and check results of a card.
struct Picking {
  // A new TestApp is built for every Picking, so each table row starts from the same seeded keys,
  // files and state.
  TestApp t;
  Picking(std::optional<Provider> card, MoveStage stage) {
    // The live store is R2, so rows that choose Provider::r2 are the "live provider chosen" cases.
    t.app.config.storage = {Provider::r2, "https://live", "live", "", "", false, ""};
    if (card) {
      t.app.storage.picked_card = Storage{*card, "https://typed", "typed", "", "", true, "/t"};
    }
    // Both next keys are seeded; the table expects them to stay or go together with the two marker
    // files.
    t.store(credentials::s3_access_next, "next-a");
    t.store(credentials::s3_secret_next, "next-s");
    // The marker files' contents don't matter; only their existence is checked afterwards.
    std::ofstream(t.app.paths.state / "move.manifest") << "m";
    std::ofstream(t.app.paths.state / "move.stop") << "s";
    // Both check results start as writable, so a reset to nullopt after the pick is visible.
    t.app.storage.picked_check = StoreVerdict::writable;
    t.app.storage.folder_check = FolderCheck{5, 3, "room", StoreVerdict::writable};
    t.app.storage.move.stage = stage;
    // Seven checked plan clips: the table expects 0 whenever the stage ends at none and 7
    // otherwise.
    t.app.storage.move.checked_plan_clips = 7;
  }
  // The live provider is fixed at R2; only the chosen provider varies.
  Status pick(Provider chosen) {
    return check_no_move(t.app.storage, Provider::r2, chosen, *t.app.credentials,
                         t.app.paths.state);
  }
  // A missing credential entry reads back as the text "(none)" in this test app, as the later
  // tests also expect after a delete.
  bool next_keys() { return t.stored(credentials::s3_access_next) != "(none)"; }
  bool markers() { return fs::exists(t.app.paths.state / "move.manifest"); }
};

// Each row gives the card, stage and choice before the call, then what must hold after. That
// covers whether a card remains and of which provider, whether its typed values and checks
// survive, whether keys and markers remain, and the final stage.
TEST(CheckNoMove, TheCardTable) {
  using P = Provider;
  using S = MoveStage;
  const struct {
    const char* what;
    std::optional<P> card;
    S stage;
    P chosen;
    // After the call.
    std::optional<P> card_after;
    bool typed_kept;  // the card's typed values and its check results stay
    // One flag covers both next keys and both marker files; the rows never separate them.
    bool keys_and_markers;
    S stage_after;
  } cases[] = {
      {"a card, the live provider chosen", P::b2, S::ready, P::r2, std::nullopt, false, false,
       S::none},
      {"a card of the live provider, it chosen", P::r2, S::copied, P::r2, std::nullopt, false,
       false, S::none},
      {"the same card again", P::b2, S::ready, P::b2, P::b2, true, true, S::ready},
      {"a card of another provider", P::b2, S::ready, P::s3, P::s3, false, false, S::none},
      {"no card, the live provider chosen", std::nullopt, S::ready, P::r2, std::nullopt, false,
       true, S::none},
      {"no card, another provider chosen", std::nullopt, S::incomplete, P::b2, P::b2, false, false,
       S::none},
      {"no card, the folder chosen", std::nullopt, S::none, P::local, P::local, false, false,
       S::none},
      // A switched move stays switched only when the live provider is chosen.
      {"switched, the live provider chosen", P::b2, S::switched, P::r2, std::nullopt, false, false,
       S::switched},
      {"switched, no card, the live provider chosen", std::nullopt, S::switched, P::r2,
       std::nullopt, false, true, S::switched},
      {"switched, another provider chosen", std::nullopt, S::switched, P::s3, P::s3, false, false,
       S::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Picking p(c.card, c.stage);
    // Every row is a permitted pick; refusals are covered by the next test.
    ASSERT_TRUE(p.pick(c.chosen));
    const auto& card = p.t.app.storage.picked_card;
    ASSERT_EQ(card.has_value(), c.card_after.has_value());
    if (card) {
      EXPECT_EQ(card->provider, *c.card_after);
      if (c.typed_kept) {
        EXPECT_EQ(card->endpoint, "https://typed");
      } else {
        // A recreated card must equal a whole blank Storage of the chosen provider, path style off
        // and dir empty, not just lose its endpoint.
        EXPECT_EQ(*card, (Storage{*c.card_after, "", "", "", "", false, ""}));  // a new empty card
      }
    }
    // Both the picked check and the folder check verdict are kept as writable only in the rows
    // with typed_kept; every other row expects them cleared.
    const std::optional<StoreVerdict> kept =
        c.typed_kept ? std::optional(StoreVerdict::writable) : std::nullopt;
    EXPECT_EQ(p.t.app.storage.picked_check, kept);
    EXPECT_EQ(p.t.app.storage.folder_check.verdict, kept);
    EXPECT_EQ(p.next_keys(), c.keys_and_markers);
    EXPECT_EQ(p.t.stored(credentials::s3_secret_next) != "(none)", c.keys_and_markers);
    EXPECT_EQ(p.markers(), c.keys_and_markers);
    EXPECT_EQ(fs::exists(p.t.app.paths.state / "move.stop"), c.keys_and_markers);
    EXPECT_EQ(p.t.app.storage.move.stage, c.stage_after);
    // Example: "switched, the live provider chosen" ends at switched, so its 7 clips survive even
    // though the card is gone.
    EXPECT_EQ(p.t.app.storage.move.checked_plan_clips, c.stage_after == S::none ? 0u : 7u);
  }
}

// Four stages (copying, waiting, final, dark) refuse with "a move is under way" and leave the
// card, keys, markers and stage as they were. The seven other listed stages let the same pick
// through. A b2 set-up in any of its three working steps refuses with "not now" and keeps its
// step.
TEST(CheckNoMove, RefusesWhileAMoveIsUnderWayOrASetUpWorks) {
  for (const MoveStage stage :
       {MoveStage::copying, MoveStage::waiting, MoveStage::final, MoveStage::dark}) {
    Picking p(Provider::b2, stage);
    EXPECT_EQ(p.pick(Provider::s3).error(), "a move is under way") << move_stage_word(stage);
    EXPECT_EQ(p.t.app.storage.picked_card->provider, Provider::b2);
    EXPECT_TRUE(p.next_keys() && p.markers());
    EXPECT_EQ(p.t.app.storage.move.stage, stage);
  }
  for (const MoveStage stage :
       {MoveStage::none, MoveStage::ready, MoveStage::copied, MoveStage::incomplete,
        MoveStage::stopped, MoveStage::not_now, MoveStage::unavailable}) {
    Picking p(Provider::b2, stage);
    EXPECT_TRUE(p.pick(Provider::s3)) << move_stage_word(stage);
  }
  for (const SetupStep working :
       {SetupStep::making_bucket, SetupStep::making_key, SetupStep::checking}) {
    Picking p(Provider::b2, MoveStage::ready);
    // The set-up belongs to b2, the card's provider, while s3 is chosen.
    p.t.app.storage.setup.provider = Provider::b2;
    p.t.app.storage.setup.step = working;
    EXPECT_EQ(p.pick(Provider::s3).error(), "not now") << json::name_of(working);
    EXPECT_EQ(p.t.app.storage.setup.step, working);
    EXPECT_EQ(p.t.app.storage.picked_card->provider, Provider::b2);
  }
}

// A finished b2 set-up is reset to a default SetupState when s3 is picked, but kept whole when b2
// itself is picked.
TEST(CheckNoMove, ASetUpOfAnotherProviderIsForgotten) {
  const SetupState done{
      Provider::b2, SetupStep::ready, StoreVerdict::unavailable, "said", true, false, "left"};
  Picking other(std::nullopt, MoveStage::none);
  other.t.app.storage.setup = done;
  ASSERT_TRUE(other.pick(Provider::s3));
  EXPECT_EQ(other.t.app.storage.setup, SetupState{});
  Picking same(std::nullopt, MoveStage::none);
  same.t.app.storage.setup = done;
  ASSERT_TRUE(same.pick(Provider::b2));
  EXPECT_EQ(same.t.app.storage.setup, done);
}

// pick_store trims the typed name but matches case-sensitively: " s3 " is accepted while "B2" is
// refused. The refusal text quotes the untrimmed input.
TEST(PickStore, ByProviderNameWithTheKeptBucketOffered) {
  TestApp t;
  t.app.config.storage = {Provider::r2, "https://live", "live", "", "", false, ""};
  // The input " zip " keeps both its spaces in the message, giving two spaces before "is".
  EXPECT_EQ(pick_store(t.app, " zip ").error(), " zip  is not a card");
  EXPECT_EQ(pick_store(t.app, "B2").error(), "B2 is not a card");
  EXPECT_FALSE(t.app.storage.picked_card);

  // With a kept s3 store, picking s3 starts the card as a full copy of the kept store.
  t.app.config.kept = Storage{Provider::s3, "https://s3.old", "old", "eu-west-1", "", true, ""};
  ASSERT_TRUE(pick_store(t.app, " s3 "));
  EXPECT_EQ(t.app.storage.picked_card,
            (Storage{Provider::s3, "https://s3.old", "old", "eu-west-1", "", true, ""}));
  // The settings are not changed by a pick.
  EXPECT_FALSE(fs::exists(t.app.paths.config_file));

  // The live provider cancels the pick; the folder card starts empty.
  ASSERT_TRUE(pick_store(t.app, "r2"));
  // Picking r2, the live provider, drops the card entirely.
  EXPECT_FALSE(t.app.storage.picked_card);
  ASSERT_TRUE(pick_store(t.app, "local"));
  // The folder card starts blank even though a kept s3 store exists.
  EXPECT_EQ(t.app.storage.picked_card, (Storage{Provider::local, "", "", "", "", false, ""}));
}

// The rows show when fill_card_from_kept copies. A copy happens when the kept store's provider
// matches the card, that provider is not live, the kept store is a bucket, and the card's trimmed
// endpoint and bucket are empty or equal the kept ones. An empty card (endpoint " ") gets every
// kept value, path style included. The same bucket typed with blanks keeps its typed text and path
// style false and gains only the region.
TEST(FillCardFromKept, OnlyTheKeptBucketsProviderAndOnlyAnEmptyOrTheSameBucket) {
  const Storage kept{Provider::s3, "https://s3.old", "old", "eu-west-1", "", true, ""};
  const struct {
    const char* what;
    Storage kept;
    Provider live;
    Storage card;
    Storage after;
  } cases[] = {
      {"an empty card", kept, Provider::r2, Storage{Provider::s3, " ", "", "", "", false, ""},
       Storage{Provider::s3, "https://s3.old", "old", "eu-west-1", "", true, ""}},
      {"the same bucket typed with blanks", kept, Provider::r2,
       Storage{Provider::s3, " https://s3.old ", "old ", "", "", false, ""},
       Storage{Provider::s3, " https://s3.old ", "old ", "eu-west-1", "", false, ""}},
      {"another bucket typed", kept, Provider::r2,
       Storage{Provider::s3, "https://s3.new", "new", "", "", false, ""},
       Storage{Provider::s3, "https://s3.new", "new", "", "", false, ""}},
      {"a card of another provider", kept, Provider::r2,
       Storage{Provider::b2, "", "", "", "", false, ""},
       Storage{Provider::b2, "", "", "", "", false, ""}},
      {"the kept store is the live provider", kept, Provider::s3,
       Storage{Provider::s3, "", "", "", "", false, ""},
       Storage{Provider::s3, "", "", "", "", false, ""}},
      {"a kept folder", Storage{Provider::local, "", "", "", "", false, "/old"}, Provider::r2,
       Storage{Provider::local, "", "", "", "", false, ""},
       Storage{Provider::local, "", "", "", "", false, ""}},
  };
  for (const auto& c : cases) {
    Config config;
    config.storage.provider = c.live;
    config.kept = c.kept;
    Storage card = c.card;
    fill_card_from_kept(card, config);
    EXPECT_EQ(card, c.after) << c.what;
  }
  // A config with no kept store leaves the card untouched.
  Config none;
  Storage card{Provider::s3, "", "", "", "", false, ""};
  fill_card_from_kept(card, none);
  EXPECT_EQ(card, (Storage{Provider::s3, "", "", "", "", false, ""}));
}

// remove_kept deletes both kept keys, clears config.kept, saves the settings and logs one line. A
// second call with nothing kept still succeeds.
TEST(RemoveKept, DeletesTheKeysThenForgetsTheStore) {
  TestApp t;
  t.app.config.kept = Storage{Provider::b2, "https://k", "k", "", "", false, ""};
  t.store(credentials::s3_access_kept, "a");
  t.store(credentials::s3_secret_kept, "s");
  ASSERT_TRUE(remove_kept(t.app));
  EXPECT_FALSE(t.app.config.kept);
  // Reading the file back shows the cleared kept store was saved, not only changed in memory.
  EXPECT_FALSE(load_config(t.app.paths.config_file).value().kept);
  EXPECT_EQ(t.stored(credentials::s3_access_kept), "(none)");
  EXPECT_EQ(t.stored(credentials::s3_secret_kept), "(none)");
  EXPECT_NE(t.log_text().find("storage: the kept bucket keys were removed\n"), std::string::npos);
  // Nothing kept: still fine.
  ASSERT_TRUE(remove_kept(t.app));
}

// The first failure stops remove_kept. A refused secret delete leaves the access key already
// deleted but the secret and the kept settings in place. A failed settings write leaves
// config.kept set although the access key is gone.
TEST(RemoveKept, FailuresLeaveTheSettings) {
  const Storage kept{Provider::b2, "https://k", "k", "", "", false, ""};
  {
    SCOPED_TRACE("the keyring refuses the secret");
    TestApp t;
    t.app.config.kept = kept;
    t.store(credentials::s3_access_kept, "a");
    t.store(credentials::s3_secret_kept, "s");
    // Failures are keyed by entry name; the returned text wraps the keyring's own message.
    t.keyring->entry_failures["s3-secret-kept.Tessari"] = credentials::keyring_failure("gone");
    EXPECT_EQ(remove_kept(t.app).error(),
              "the credential store refused: Platform secure storage failure: gone");
    // Cleared before reading back, so the check of the secret can't itself fail.
    t.keyring->entry_failures.clear();
    EXPECT_EQ(t.app.config.kept, kept);
    EXPECT_EQ(t.stored(credentials::s3_access_kept), "(none)");
    EXPECT_EQ(t.stored(credentials::s3_secret_kept), "s");
  }
  {
    SCOPED_TRACE("the settings cannot be written");
    TestApp t;
    t.app.config.kept = kept;
    t.store(credentials::s3_access_kept, "a");
    // Creating a directory under the config file's path turns that path into a folder, so saving
    // the settings fails with an OS error.
    fs::create_directories(t.app.paths.config_file / "in-the-way");
    const Status removed = remove_kept(t.app);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("(os error "), std::string::npos);
    EXPECT_EQ(t.app.config.kept, kept);
    EXPECT_EQ(t.stored(credentials::s3_access_kept), "(none)");
  }
}

// The folder offered for a folder card is, in order: the picked folder card's trimmed dir, then
// the live folder's trimmed dir, then the capture folder. Blank dirs fall through, and dirs of
// bucket providers are ignored.
TEST(DefaultCardFolder, PickedFolderThenLiveFolderThenTheCaptureFolder) {
  const fs::path capture = "/home/o/Videos/tessari";
  const struct {
    const char* what;
    std::optional<Storage> card;
    Storage live;
    fs::path folder;
  } cases[] = {
      {"a picked folder card", Storage{Provider::local, "", "", "", "", false, " /next "},
       Storage{Provider::local, "", "", "", "", false, "/live"}, "/next"},
      {"a blank picked folder, a live folder",
       Storage{Provider::local, "", "", "", "", false, "  "},
       Storage{Provider::local, "", "", "", "", false, " /live "}, "/live"},
      {"a picked bucket, a live bucket", Storage{Provider::b2, "", "", "", "", false, "/x"},
       Storage{Provider::r2, "", "", "", "", false, "/y"}, capture},
      {"nothing picked, a blank live folder", std::nullopt,
       Storage{Provider::local, "", "", "", "", false, " "}, capture},
  };
  for (const auto& c : cases) {
    StorageState storage;
    storage.picked_card = c.card;
    Config config;
    config.storage = c.live;
    EXPECT_EQ(default_card_folder(storage, config, capture), c.folder) << c.what;
  }
}

}  // namespace
}  // namespace tessari
