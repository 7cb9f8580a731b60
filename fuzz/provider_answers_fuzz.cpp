// Fuzzes the readers of the providers' answers: any status and body give the result or one
// refusal line of at most 160 characters and the ellipsis, never a line break; ids taken from an
// answer are 1 to 64 ASCII letters and digits; the readers of answers that may carry a secret
// answer a body that is not JSON with their fixed sentence alone.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/storage/provider_requests.hpp"
#include "core/storage/provider_setup.hpp"
#include "core/text/unicode.hpp"

namespace {

void check_line(const std::string& line) {
  if (!tessari::text::is_valid_utf8(line)) std::abort();
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
  if (tessari::text::count_code_points(line) > 161) std::abort();
}

void check_id(const std::optional<std::string>& id) {
  if (!id) return;
  if (id->empty() || id->size() > 64) std::abort();
  for (const char c : *id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessari;
  if (size < 2) return 0;
  // The first two bytes choose the status; the rest is the body, decoded as the client does.
  const auto status = static_cast<std::uint16_t>((data[0] << 8 | data[1]) % 700);
  const std::string body =
      text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));

  auto cloudflare = cloudflare_answer(ProviderReply{status, SecretString(body)});
  if (cloudflare) {
    if (status < 200 || status > 299) std::abort();
    for (const auto& name : account_names(*cloudflare)) (void)name.size();
    if (const json::Value* group = r2_permission_id(*cloudflare)) {
      check_id(provider_id(group->find("id")));
    }
    for (const auto& element : cloudflare->elements) check_id(provider_id(element.find("id")));
    check_id(provider_id(cloudflare->find("id")));
  } else {
    if (cloudflare.error().kind != SetupError::Kind::refused) std::abort();
    check_line(cloudflare.error().text);
  }

  auto backblaze = backblaze_answer(ProviderReply{status, SecretString(body)});
  if (backblaze) {
    if (status < 200 || status > 299) std::abort();
    check_id(provider_id(backblaze->find("accountId")));
    check_id(provider_id(backblaze->find("bucketId")));
  } else {
    check_line(backblaze.error().text);
  }
  check_line(one_line(body));

  const bool json = parse_provider_json(body).has_value();
  const std::string status_text = " could not be read (status " + std::to_string(status) + ")";
  auto secret_cloudflare = cloudflare_secret_answer(ProviderReply{status, SecretString(body)}, "x");
  if (!secret_cloudflare) {
    check_line(secret_cloudflare.error().text);
    if (!json && secret_cloudflare.error().text != "Cloudflare's answer to x" + status_text) {
      std::abort();
    }
  }
  auto secret_backblaze = backblaze_secret_answer(ProviderReply{status, SecretString(body)}, "x");
  if (!secret_backblaze) {
    check_line(secret_backblaze.error().text);
    if (!json && secret_backblaze.error().text != "Backblaze's answer to x" + status_text) {
      std::abort();
    }
  }
  return 0;
}
