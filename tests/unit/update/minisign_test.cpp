#include "core/update/minisign.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/update/manifest.hpp"
#include "core/update/signed_updater.hpp"
#include "support/minisign_signer.hpp"

namespace tessari::update {
namespace {

using testing::base64;
using testing::MinisignSigner;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Status verify_text(const MinisignKey& key, const std::string& signature_text,
                   const std::string& bytes) {
  auto signature = parse_signature(signature_text);
  if (!signature) return err(signature.error());
  return verify_signature(key, *signature, bytes_of(bytes));
}

TEST(Minisign, BothFormsCheckOutOverTheExactBytes) {
  MinisignSigner signer;
  auto key = parse_public_key_setting(signer.public_key_setting());
  ASSERT_TRUE(key) << key.error();
  const std::string installer = "#!/bin/sh\necho installing\n";
  for (const bool prehashed : {true, false}) {
    const std::string sig = signer.sign(installer, "version:0.9.20", prehashed);
    EXPECT_TRUE(verify_text(*key, sig, installer)) << prehashed;
    auto bad = verify_text(*key, sig, installer + " ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "the installer's signature does not check out");
    bad = verify_text(*key, sig, installer.substr(0, installer.size() - 1));
    EXPECT_FALSE(bad) << "a truncated download";
  }
}

TEST(Minisign, AnotherKeyAndAnAlteredTrustedCommentAreRefused) {
  MinisignSigner signer, other;
  auto key = parse_public_key_file(signer.public_key_file());
  ASSERT_TRUE(key);
  const std::string bytes = "payload";

  auto wrong = verify_text(*key, other.sign(bytes, "version:0.9.20"), bytes);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("the installer was signed with another key (key id "),
            std::string::npos)
      << wrong.error();

  std::string sig = signer.sign(bytes, "version:0.9.20");
  const auto at = sig.find("version:0.9.20");
  sig.replace(at, 14, "version:0.9.99");
  auto altered = verify_text(*key, sig, bytes);
  ASSERT_FALSE(altered);
  EXPECT_EQ(altered.error(), "the signature's trusted comment does not check out");
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  MinisignSigner signer;
  for (const std::string& bad_key : std::vector<std::string>{
           std::string(""), std::string("REPLACE_ME_update_key"), base64("just one line"),
           base64("untrusted comment: x\nnot base64!\n"),
           base64("untrusted comment: x\n" + base64("Ed12"))}) {
    EXPECT_FALSE(parse_public_key_setting(bad_key)) << bad_key;
  }
  const std::string good = signer.sign("x", "c");
  std::vector<std::string> bad_signatures = {
      "",
      good.substr(0, good.size() / 2),
      "untrusted comment: a\nAAAA\ntrusted comment: b\nAAAA\n",
      std::string(5000, 'a'),
  };
  // An unknown algorithm: "Ex" in place of "ED".
  std::string unknown = good;
  const auto line = unknown.find('\n') + 1;
  auto raw = decode_base64(unknown.substr(line, unknown.find('\n', line) - line));
  ASSERT_TRUE(raw);
  (*raw)[1] = 'x';
  unknown.replace(line, unknown.find('\n', line) - line, base64(*raw));
  auto parsed = parse_signature(unknown);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "the signature uses an algorithm this program does not know");
  for (const auto& s : bad_signatures) EXPECT_FALSE(parse_signature(s)) << s;
  // Windows line ends are fine.
  std::string crlf;
  for (char c : good) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(parse_signature(crlf));
}

TEST(TrustedComment, NamesTheVersionAsAWholeField) {
  EXPECT_TRUE(trusted_comment_names("version:0.9.20", "0.9.20"));
  EXPECT_TRUE(trusted_comment_names("timestamp:1700000000\tfile:x.run\tversion:0.9.20", "0.9.20"));
  EXPECT_TRUE(trusted_comment_names("version:0.9.20 hashed", "0.9.20"));
  EXPECT_FALSE(trusted_comment_names("version:0.9.201", "0.9.20"));
  EXPECT_FALSE(trusted_comment_names("version:0.9.2", "0.9.20"));
  EXPECT_FALSE(trusted_comment_names("tessari 0.9.20", "0.9.20"));
  EXPECT_FALSE(trusted_comment_names("", "0.9.20"));
}

TEST(Manifest, ReadsTheOfferAndPicksThePlatform) {
  auto m = read_manifest(R"({
    "version": "0.9.20", "notes": null, "pub_date": "2026-11-02T10:00:00Z", "extra": {"a": [1]},
    "platforms": {
      "windows-x86_64": {"url": "https://h/w.exe", "signature": "c2ln"},
      "linux": {"url": "https://h/l.run", "signature": "bGlu", "size": 12}
    }})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version, "0.9.20");
  EXPECT_EQ(m->notes, std::nullopt);
  EXPECT_EQ(m->pub_date, "2026-11-02T10:00:00Z");
  const std::vector<std::string> targets{"linux-x86_64", "linux"};
  auto entry = pick_platform(*m, targets);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "https://h/l.run");
  EXPECT_EQ(entry->signature, "bGlu");

  auto none = pick_platform(*m, std::vector<std::string>{"linux-aarch64"});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("fallback platforms"), std::string::npos);
  EXPECT_NE(none.error().find("were found"), std::string::npos);
}

TEST(Manifest, RefusesWhatIsNotAManifest) {
  for (const std::string& bad : std::vector<std::string>{
           R"({"platforms": {}})",
           R"({"version": "0.9.20"})",
           R"({"version": "v0.9.20", "platforms": {}})",
           R"({"version": 920, "platforms": {}})",
           R"({"version": "0.9.20", "version": "0.9.21", "platforms": {}})",
           R"({"version": "0.9.20", "platforms": {"linux": {"url": "https://h/x"}}})",
           R"({"version": "0.9.20", "platforms": {"linux": {"url": "a", "signature": "b"},
                                                 "linux": {"url": "a", "signature": "b"}}})",
           R"({"version": "0.9.20", "platforms": []})",
           R"({"version": "0.9.20", "platforms": {}} trailing)",
           std::string(manifest_max_bytes + 1, ' '),
       }) {
    auto m = read_manifest(bad);
    ASSERT_FALSE(m) << bad.substr(0, 80);
    EXPECT_EQ(m.error().rfind("the update manifest ", 0), 0u) << m.error();
  }
}

}  // namespace
}  // namespace tessari::update
