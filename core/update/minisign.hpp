// Minisign public keys and signatures: reading their text forms and checking a signature (the
// legacy Ed25519 form and the BLAKE2b-prehashed one) with its signed trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tessari::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the bytes
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// The key id as minisign shows it: 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& id);

// A public-key file: an "untrusted comment:" line, then the Base64 key line.
Result<MinisignKey> parse_public_key_file(std::string_view text);
// The build setting's form: the Base64 text of a public-key file.
Result<MinisignKey> parse_public_key_setting(std::string_view base64_text);

// A signature file (.minisig): untrusted comment, signature line, trusted comment, global
// signature line.
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks the key id, the signature over exactly `bytes` and the trusted comment's signature.
Status verify_signature(const MinisignKey& key, const MinisignSignature& signature,
                        std::span<const std::uint8_t> bytes);

// Standard Base64 (with padding) to bytes; none for anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace tessari::update
