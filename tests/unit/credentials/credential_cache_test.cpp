#include "core/credentials/credential_cache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "support/fake_keyring.hpp"

namespace tessari::credentials {
namespace {

class CredentialCacheTest : public ::testing::Test {
 protected:
  CredentialCacheTest() {
    auto fake = std::make_unique<FakeKeyring>();
    keyring = fake.get();
    cache = std::make_unique<CredentialCache>(std::move(fake));
  }

  std::size_t len(std::string_view name) {
    auto count = cache->len(name);
    EXPECT_TRUE(count.ok()) << count.error().text();
    return count.ok() ? *count : 999;
  }
  void set(std::string_view name, std::string_view value) {
    auto stored = cache->set(name, SecretString(value));
    ASSERT_TRUE(stored.ok()) << stored.error().text();
  }

  FakeKeyring* keyring = nullptr;
  std::unique_ptr<CredentialCache> cache;
};

TEST_F(CredentialCacheTest, RoundTripAnswersLengthsFromTheCache) {
  const std::string token = "tsp_" + std::string(36, 'x');  // 40 characters
  set(pass_token, token);
  EXPECT_EQ(keyring->last_entry->target_name, "pass-token.Tessari");
  EXPECT_EQ(keyring->last_entry->user_name, "pass-token");
  EXPECT_EQ(keyring->last_entry->service, "Tessari");

  auto read = cache->get(pass_token);
  ASSERT_TRUE(read.ok()) << read.error().text();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->expose(), token);

  const int reads = keyring->reads;
  EXPECT_EQ(len(pass_token), 40u);
  EXPECT_EQ(len(pass_token), 40u);
  EXPECT_EQ(keyring->reads, reads);

  ASSERT_TRUE(cache->remove(pass_token).ok());
  EXPECT_EQ(len(pass_token), 0u);
  EXPECT_EQ(keyring->reads, reads);
  auto gone = cache->get(pass_token);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

TEST_F(CredentialCacheTest, LenReadsEachEntryOnceAndCountsCharacters) {
  keyring->items["s3-access.Tessari"] = "\u00E9\u20AC\U0001F600";  // 9 bytes, 4 UTF-16 units
  keyring->items["s3-secret.Tessari"] = "abc";
  EXPECT_EQ(len(s3_access), 3u);
  EXPECT_EQ(len(s3_secret), 3u);
  EXPECT_EQ(len(s3_access), 3u);
  EXPECT_EQ(len(s3_secret), 3u);
  EXPECT_EQ(keyring->reads, 2);

  // A value changed elsewhere shows once the entry is read again.
  keyring->items["s3-secret.Tessari"] = "abcdef";
  EXPECT_EQ(len(s3_secret), 3u);
  ASSERT_TRUE(cache->get(s3_secret).ok());
  EXPECT_EQ(len(s3_secret), 6u);
}

TEST_F(CredentialCacheTest, MissingEntryCountsZeroUntilWritten) {
  EXPECT_EQ(len(s3_access_next), 0u);
  EXPECT_EQ(len(s3_access_next), 0u);
  EXPECT_EQ(keyring->reads, 1);
  set(s3_access_next, "AKIA1234");
  EXPECT_EQ(len(s3_access_next), 8u);
  EXPECT_EQ(keyring->reads, 1);
}

TEST_F(CredentialCacheTest, RemovingAMissingEntrySucceedsAndCountsZeroWithoutAReading) {
  auto removed = cache->remove(s3_secret_kept);
  ASSERT_TRUE(removed.ok()) << removed.error().text();
  EXPECT_EQ(len(s3_secret_kept), 0u);
  EXPECT_EQ(keyring->reads, 0);
}

TEST_F(CredentialCacheTest, NamesOutsideTheSevenAreRefusedByEveryOperation) {
  for (std::string_view name : entry_names) {
    EXPECT_TRUE(cache->set(name, SecretString("v")).ok()) << name;
    EXPECT_TRUE(cache->get(name).ok()) << name;
    EXPECT_TRUE(cache->len(name).ok()) << name;
    EXPECT_TRUE(cache->remove(name).ok()) << name;
  }
  const int calls = keyring->calls();
  for (std::string name : {"Pass-token", "pass-token ", " pass-token", "PASS-TOKEN", "",
                           "pass_token", "s3-access-old", "Tessari", "pass-token.Tessari"}) {
    const std::string expected = name + " is not one of this app's credential entries";
    auto got = cache->get(name);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error().kind, CredentialError::Kind::NotOurs);
    EXPECT_EQ(got.error().text(), expected);
    auto stored = cache->set(name, SecretString("v"));
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text(), expected);
    auto removed = cache->remove(name);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text(), expected);
    auto count = cache->len(name);
    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.error().text(), expected);
  }
  EXPECT_EQ(keyring->calls(), calls);
}

TEST_F(CredentialCacheTest, ValueLimitCountsUtf16UnitsAndRefusesBeforeTheKeyring) {
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  std::string emoji_640;
  for (int i = 0; i < 640; ++i) emoji_640 += emoji;
  std::string e_acute_1280;
  for (int i = 0; i < 1280; ++i) e_acute_1280 += "\u00E9";
  struct Case {
    std::string value;
    bool stored;
  } cases[] = {
      {std::string(1280, 'a'), true},           // the longest value
      {std::string(1281, 'a'), false},          // one unit over
      {emoji_640, true},                        // 640 characters, 1280 units
      {emoji_640 + "a", false},                 // 1281 units
      {std::string(1279, 'a') + emoji, false},  // 1280 characters but 1281 units
      {e_acute_1280, true},                     // 2560 bytes of UTF-8, 1280 units
  };
  const std::string refusal =
      "the credential store refused: Attribute 'password encoded as UTF-16' is longer than "
      "platform limit of 2560 chars";
  set(pass_token, "before");
  for (const auto& c : cases) {
    const int writes = keyring->writes;
    auto stored = cache->set(pass_token, SecretString(c.value));
    EXPECT_EQ(stored.ok(), c.stored) << c.value.size();
    if (c.stored) {
      EXPECT_EQ(keyring->items["pass-token.Tessari"], c.value);
      set(pass_token, "before");
    } else {
      ASSERT_FALSE(stored.ok());
      EXPECT_EQ(stored.error().kind, CredentialError::Kind::Refused);
      EXPECT_EQ(stored.error().text(), refusal);
      EXPECT_EQ(keyring->writes, writes);
      EXPECT_EQ(len(pass_token), 6u);
    }
  }
}

TEST_F(CredentialCacheTest, ValueThatIsNotUtf8IsRefusedBeforeTheKeyring) {
  auto stored = cache->set(s3_secret, SecretString("ab\xFF"));
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().text(),
            "the credential store refused: Attribute password is invalid: it is not UTF-8");
  EXPECT_EQ(keyring->writes, 0);
}

TEST_F(CredentialCacheTest, FailedWritesAndRemovalsKeepTheRememberedLength) {
  struct Case {
    KeyringError failure;
    std::string text;
  } cases[] = {
      {keyring_no_access("bus gone"),
       "the credential store refused: Couldn't access platform secure storage: bus gone"},
      {keyring_failure("no such collection"),
       "the credential store refused: Platform secure storage failure: no such collection"},
  };
  for (const auto& c : cases) {
    set(s3_access, "abcd");
    keyring->failure = c.failure;
    auto stored = cache->set(s3_access, SecretString("abcdefgh"));
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().kind, CredentialError::Kind::Refused);
    EXPECT_EQ(stored.error().text(), c.text);
    auto removed = cache->remove(s3_access);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().text(), c.text);
    auto read = cache->get(s3_access);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(), c.text);
    keyring->failure.reset();
    const int reads = keyring->reads;
    EXPECT_EQ(len(s3_access), 4u);
    EXPECT_EQ(keyring->reads, reads);
  }
}

TEST_F(CredentialCacheTest, RefusedReadBehindLenCountsZeroUntilTheEntryIsReadAgain) {
  keyring->items["pass-token.Tessari"] = "tsp_token";
  keyring->failure = keyring_no_access("locked");
  EXPECT_EQ(len(pass_token), 0u);
  keyring->failure.reset();
  EXPECT_EQ(len(pass_token), 0u);
  EXPECT_EQ(keyring->reads, 1);

  auto read = cache->get(pass_token);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(len(pass_token), 9u);
}

TEST_F(CredentialCacheTest, BadlyEncodedStoredValueIsRefusedByGet) {
  keyring->failure = keyring_bad_encoding();
  auto read = cache->get(s3_secret_next);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "the credential store refused: Data is not UTF-8 encoded");
}

TEST_F(CredentialCacheTest, DescriptionNamesEntriesButNeverValues) {
  set(pass_token, "tsp_hunter2hunter2");
  set(s3_secret, "wJalrXUtnFEMI/K7MDENG");
  const std::string described = cache->describe();
  EXPECT_NE(described.find("FakeKeyring"), std::string::npos) << described;
  EXPECT_NE(described.find("pass-token: 18"), std::string::npos) << described;
  EXPECT_EQ(described.find("hunter2"), std::string::npos) << described;
  EXPECT_EQ(described.find("wJalr"), std::string::npos) << described;
}

}  // namespace
}  // namespace tessari::credentials
