/*
 * Tests the helpers that move S3 key pairs between the live, next and kept entries of a credential
 * cache. The cache sits over a fake keyring. Each test seeds entries through the Slots fixture and
 * makes chosen entries refuse with fail. It then calls a helper, clears the failures and reads
 * every entry back with at. The cases pin down partial failure: a refused entry keeps its old
 * value, while the other half of the pair is still handled and the refusal's text reaches the
 * caller.
 */
#include "core/storage/credential_slots.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/credentials/credential_cache.hpp"
#include "core/credentials/credential_entry.hpp"
#include "support/fake_keyring.hpp"

namespace tessari {
namespace {

using credentials::FakeKeyring;

// Expected error for any read or write on an entry made to refuse by Slots::fail; it must end in
// the same reason string that fail hands to keyring_no_access.
const std::string locked_refusal =
    "the credential store refused: Couldn't access platform secure "
    "storage: the keyring is locked_refusal";

// The credential cache over a fake keyring, with the keyring's view.
struct Slots {
  // Non-owning view of the fake keyring; the cache owns it after construction, so the pointer
  // stays valid only while store lives.
  FakeKeyring* keyring = nullptr;
  std::unique_ptr<credentials::CredentialCache> store;

  Slots() {
    // The raw pointer is taken before the move, because k is null once its ownership passes to the
    // cache.
    auto k = std::make_unique<FakeKeyring>();
    keyring = k.get();
    store = std::make_unique<credentials::CredentialCache>(std::move(k));
  }
  void put(std::string_view entry, std::string_view value) {
    // ASSERT_TRUE in a void helper returns only from put, so the calling test keeps running after
    // a failed write.
    ASSERT_TRUE(store->set(entry, SecretString(value)));
  }
  // The stored value, "(none)" when nothing is stored.
  std::string at(std::string_view entry) {
    auto got = store->get(entry);
    // A read error fails the test yet still yields "(none)", the same text as an entry that holds
    // no value.
    EXPECT_TRUE(got);
    return got && *got ? std::string((**got).expose()) : "(none)";
  }
  void fail(std::string_view entry) {
    // The fake keyring keys its failures by the entry name with ".Tessari" appended, so only this
    // one entry refuses.
    keyring->entry_failures[std::string(entry) + ".Tessari"] =
        credentials::keyring_no_access("the keyring is locked_refusal");
  }
};

// Both clearing helpers still try the secret half when the access half refuses. The secrets go,
// the refused access entries keep "a" and "c", and the live entry is never touched.
TEST(CredentialSlots, ClearingAPairTriesBothEntries) {
  Slots s;
  s.put(credentials::s3_access_next, "a");
  s.put(credentials::s3_secret_next, "b");
  s.put(credentials::s3_access_kept, "c");
  s.put(credentials::s3_secret_kept, "d");
  s.put(credentials::s3_access, "live");
  s.fail(credentials::s3_access_next);
  s.fail(credentials::s3_access_kept);
  clear_next_keys(*s.store);
  remove_kept_keys(*s.store);
  // Failures are dropped before reading back; otherwise at would hit the same refusals.
  s.keyring->entry_failures.clear();
  EXPECT_EQ(s.at(credentials::s3_access_next), "a");  // its delete failed
  EXPECT_EQ(s.at(credentials::s3_secret_next), "(none)");
  EXPECT_EQ(s.at(credentials::s3_access_kept), "c");
  EXPECT_EQ(s.at(credentials::s3_secret_kept), "(none)");
  EXPECT_EQ(s.at(credentials::s3_access), "live");
  // Nothing there: still fine.
  clear_next_keys(*s.store);
  EXPECT_EQ(s.at(credentials::s3_access_next), "(none)");
}

// A stored empty string counts as nothing stored, like an entry never written. A refused read
// passes the keyring's error through unchanged.
TEST(CredentialSlots, ReadStoredKey) {
  Slots s;
  s.put(credentials::s3_access_next, "AKIA");
  s.put(credentials::s3_secret_next, "");
  auto stored = read_stored_key(*s.store, credentials::s3_access_next);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->expose(), "AKIA");
  EXPECT_EQ(read_stored_key(*s.store, credentials::s3_secret_next).error(),
            "nothing is stored under Tessari/s3-secret-next");
  EXPECT_EQ(read_stored_key(*s.store, credentials::s3_access_kept).error(),
            "nothing is stored under Tessari/s3-access-kept");
  s.fail(credentials::s3_access_next);
  EXPECT_EQ(read_stored_key(*s.store, credentials::s3_access_next).error(), locked_refusal);
}

// Restores the given values into the live pair, and a nullopt secret deletes the live secret. The
// returned flags say which half was written; both() is true only when each half was.
TEST(CredentialSlots, TakeCurrentKeysPutsThePairBackAsRemembered) {
  Slots s;
  s.put(credentials::s3_access, "new-access");
  s.put(credentials::s3_secret, "new-secret");
  EXPECT_TRUE(take_current_keys(*s.store, SecretString("old-access"), std::nullopt).both());
  EXPECT_EQ(s.at(credentials::s3_access), "old-access");
  EXPECT_EQ(s.at(credentials::s3_secret), "(none)");  // empty before: deleted again

  // An error is ignored and the other entry is still put back.
  s.put(credentials::s3_secret, "new-secret");
  // Only live access refuses, so put.access is false and it keeps "old-access" from the first
  // call, while the secret is still written.
  s.fail(credentials::s3_access);
  const KeysPutBack put =
      take_current_keys(*s.store, SecretString("other"), SecretString("old-secret"));
  s.keyring->entry_failures.clear();
  EXPECT_FALSE(put.access) << "the refused entry is told";
  EXPECT_TRUE(put.secret);
  EXPECT_EQ(s.at(credentials::s3_access), "old-access");
  EXPECT_EQ(s.at(credentials::s3_secret), "old-secret");
}

// Only the last row copies: a kept store exists, it is not a folder, its provider is the picked
// one, and it is not the live one.
TEST(CredentialSlots, ReuseKeptKeysOnlyForTheKeptBucketsProvider) {
  const Storage kept_b2{Provider::b2, "https://old", "old", "", "", false, ""};
  const struct {
    const char* what;
    std::optional<Storage> kept;
    Provider live;
    Provider picked;
    bool copies;
  } cases[] = {
      {"no kept store", std::nullopt, Provider::r2, Provider::b2, false},
      {"another provider picked", kept_b2, Provider::r2, Provider::s3, false},
      {"the kept provider is live", kept_b2, Provider::b2, Provider::b2, false},
      {"a kept folder", Storage{Provider::local, "", "", "", "", false, "/old"}, Provider::r2,
       Provider::local, false},
      {"the kept bucket's provider", kept_b2, Provider::r2, Provider::b2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Slots s;
    s.put(credentials::s3_access_kept, "kept-a");
    s.put(credentials::s3_secret_kept, "kept-s");
    Config config;
    config.storage.provider = c.live;
    config.kept = c.kept;
    auto copied = reuse_kept_keys(*s.store, config, c.picked);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, c.copies);
    EXPECT_EQ(s.at(credentials::s3_access_next), c.copies ? "kept-a" : "(none)");
    EXPECT_EQ(s.at(credentials::s3_secret_next), c.copies ? "kept-s" : "(none)");
  }
}

TEST(CredentialSlots, ReuseKeptKeysFillsOnlyEmptyNextEntries) {
  Config config;
  config.kept = Storage{Provider::s3, "https://old", "old", "", "", false, ""};
  {
    SCOPED_TRACE("the access key already filled");
    Slots s;
    s.put(credentials::s3_access_kept, "kept-a");
    s.put(credentials::s3_secret_kept, "kept-s");
    s.put(credentials::s3_access_next, "typed-a");
    // The typed access key is left alone and only the empty secret is filled, which still counts
    // as a copy.
    EXPECT_EQ(reuse_kept_keys(*s.store, config, Provider::s3).value(), true);
    EXPECT_EQ(s.at(credentials::s3_access_next), "typed-a");
    EXPECT_EQ(s.at(credentials::s3_secret_next), "kept-s");
  }
  {
    SCOPED_TRACE("both filled, or nothing kept");
    Slots s;
    s.put(credentials::s3_access_next, "typed-a");
    s.put(credentials::s3_secret_next, "typed-s");
    s.put(credentials::s3_access_kept, "kept-a");
    // Both next entries are already filled, so there is nothing to copy.
    EXPECT_EQ(reuse_kept_keys(*s.store, config, Provider::s3).value(), false);
    Slots empty;
    EXPECT_EQ(reuse_kept_keys(*empty.store, config, Provider::s3).value(), false);
    EXPECT_EQ(empty.at(credentials::s3_access_next), "(none)");
  }
  {
    SCOPED_TRACE("a refused read of the kept secret keeps the access key copied");
    Slots s;
    s.put(credentials::s3_access_kept, "kept-a");
    s.put(credentials::s3_secret_kept, "kept-s");
    s.fail(credentials::s3_secret_kept);
    // Access is copied before the kept secret is read, and nothing rolls back. A refusal on the
    // secret returns an error but leaves "kept-a" in next access.
    auto copied = reuse_kept_keys(*s.store, config, Provider::s3);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), locked_refusal);
    s.keyring->entry_failures.clear();
    EXPECT_EQ(s.at(credentials::s3_access_next), "kept-a");
    EXPECT_EQ(s.at(credentials::s3_secret_next), "(none)");
  }
  {
    SCOPED_TRACE("a refused write");
    Slots s;
    s.put(credentials::s3_access_kept, "kept-a");
    s.fail(credentials::s3_access_next);
    EXPECT_EQ(reuse_kept_keys(*s.store, config, Provider::s3).error(), locked_refusal);
  }
}

}  // namespace
}  // namespace tessari
