// Minisign keys and signatures over libsodium.
#include "core/update/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <vector>

namespace tessari::update {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t max_signature_text = 4096;

// sodium_init is safe to call again and from several threads.
bool init_sodium() {
  return sodium_init() >= 0;
}

// The lines of a small text file, each without its "\r\n" or "\n"; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!init_sodium()) return err("the signature library could not start");
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return err("not Base64");
  }
  out.resize(length);
  return out;
}

std::string key_id_text(const KeyId& id) {
  std::string text;
  for (std::size_t i = id.size(); i-- > 0;) text += fmt::format("{:02X}", id[i]);
  return text;
}

Result<MinisignKey> parse_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
    return err("the update key is not a minisign public key");
  }
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 42) return err("the update key is not a minisign public key");
  if (raw->compare(0, 2, "Ed") != 0) return err("the update key is not an Ed25519 minisign key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignKey> parse_public_key_setting(std::string_view base64_text) {
  auto file = decode_base64(base64_text);
  if (!file) return err("the update key is not the Base64 text of a minisign public-key file");
  return parse_public_key_file(*file);
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  const std::string refusal = "the signature is not a minisign signature";
  if (text.size() > max_signature_text) return err(refusal);
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix)) {
    return err(refusal);
  }
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 74) return err(refusal);
  MinisignSignature sig;
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return err("the signature uses an algorithm this program does not know");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return err(refusal);
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify_signature(const MinisignKey& key, const MinisignSignature& signature,
                        std::span<const std::uint8_t> bytes) {
  if (!init_sodium()) return err("the signature library could not start");
  if (signature.key_id != key.key_id) {
    return err("the installer was signed with another key (key id " +
               key_id_text(signature.key_id) + ", not " + key_id_text(key.key_id) + ")");
  }
  int checked = 0;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes.data(), bytes.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                          key.public_key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(),
                                          key.public_key.data());
  }
  if (checked != 0) return err("the installer's signature does not check out");
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0) {
    return err("the signature's trusted comment does not check out");
  }
  return {};
}

}  // namespace tessari::update
