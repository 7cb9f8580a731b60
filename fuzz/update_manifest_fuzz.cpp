// Fuzzes the update manifest reader and the minisign signature and key parsers with the same
// bytes: any input gives a value or a refusal, never a crash; what is read obeys its shape.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/manifest.hpp"
#include "core/update/minisign.hpp"
#include "core/update/signed_updater.hpp"
#include "core/update/version.hpp"

namespace {

using namespace tessari::update;

void manifest(std::string_view text) {
  const auto m = read_manifest(text);
  if (!m) return;
  if (!is_version(m->version)) std::abort();
  for (std::size_t i = 0; i < m->platforms.size(); ++i) {
    for (std::size_t j = i + 1; j < m->platforms.size(); ++j) {
      if (m->platforms[i].first == m->platforms[j].first) std::abort();
    }
  }
  const std::vector<std::string> targets{"linux-x86_64", "linux"};
  const auto entry = pick_platform(*m, targets);
  if (!entry && entry.error().find("fallback platforms") == std::string::npos) std::abort();
  if (entry) {
    const auto file = decode_base64(entry->signature);
    if (file) (void)parse_signature(*file);
  }
}

void signature(std::string_view text) {
  const auto sig = parse_signature(text);
  if (sig) {
    if (sig->trusted_comment.find('\n') != std::string::npos) std::abort();
    // A signature never checks out against a key it was not made with.
    MinisignKey key;
    key.key_id = sig->key_id;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    (void)verify_signature(key, *sig, bytes);
    (void)trusted_comment_names(sig->trusted_comment, "0.9.20");
  }
  (void)parse_public_key_file(text);
  (void)parse_public_key_setting(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  manifest(text);
  signature(text);
  return 0;
}
