#include "core/credentials/credential_entry.hpp"

#include <gtest/gtest.h>

#include "core/credentials/credential_error.hpp"
#include "core/credentials/keyring_error.hpp"
#include "core/credentials/real_value.hpp"

namespace tessari::credentials {
namespace {

TEST(CredentialEntry, DescribesTheItemOfEachEntry) {
  for (std::string_view name : entry_names) {
    auto entry = credential_entry(name);
    ASSERT_TRUE(entry.ok()) << name;
    EXPECT_EQ(entry->service, "Tessari");
    EXPECT_EQ(entry->user_name, name);
    EXPECT_EQ(entry->target_name, std::string(name) + ".Tessari");
  }
  auto refused_entry = credential_entry("s3-Secret");
  ASSERT_FALSE(refused_entry.ok());
  EXPECT_EQ(refused_entry.error().text(), "s3-Secret is not one of this app's credential entries");
}

TEST(CredentialEntry, LimitsOfUserNameAndTargetName) {
  struct Case {
    std::size_t user_bytes, target_bytes;
    const char* refusal;  // nullptr when accepted
  } cases[] = {
      {513, 1, nullptr},
      {514, 1, "Attribute 'user name' is longer than platform limit of 513 chars"},
      {1, 0, "Attribute target name is invalid: it is empty"},
      {1, 32767, nullptr},
      {1, 32768, "Attribute 'target name' is longer than platform limit of 32767 chars"},
  };
  for (const auto& c : cases) {
    const CredentialEntry entry{"Tessari", std::string(c.user_bytes, 'u'),
                                std::string(c.target_bytes, 't')};
    auto checked = check_entry_limits(entry);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.user_bytes << " " << c.target_bytes;
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().text(), c.refusal);
    }
  }
}

TEST(CredentialErrors, Texts) {
  EXPECT_EQ(no_store().text(), "this build has no OS credential store");
  EXPECT_EQ(not_ours("x").text(), "x is not one of this app's credential entries");
  EXPECT_EQ(refused("why").text(), "the credential store refused: why");
  EXPECT_EQ(keyring_no_entry().text(), "No matching entry found in secure storage");
  EXPECT_EQ(keyring_no_access("d").text(), "Couldn't access platform secure storage: d");
  EXPECT_EQ(keyring_failure("d").text(), "Platform secure storage failure: d");
  EXPECT_EQ(keyring_bad_encoding().text(), "Data is not UTF-8 encoded");
}

TEST(IsRealValue, PlaceholdersAndBlankTextsAreNotReal) {
  struct Case {
    const char* text;
    bool real;
  } cases[] = {
      {"", false},
      {" \t\u3000\n", false},
      {"REPLACE_ME_", false},
      {"REPLACE_ME_UPDATE_KEY", false},
      {"  \u00A0REPLACE_ME_key ", false},
      {"REPLACE_ME", true},
      {"replace_me_key", true},
      {"RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3", true},
      {" x ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_real_value(c.text), c.real) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tessari::credentials
