// The end-to-end tests' way to the stand-in provider servers.
#include "src/host/test_providers.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

namespace tessari::host {

namespace {

[[maybe_unused]] bool loopback(std::string_view host) {
  return host.starts_with("127.0.0.1:") || host.starts_with("localhost:");
}

[[maybe_unused]] void take(const char* name, std::string& host) {
  const char* value = std::getenv(name);
  if (value != nullptr && loopback(value)) host = value;
}

}  // namespace

void point_providers_at_test_hosts([[maybe_unused]] ProviderHosts& hosts) {
#ifdef TESSARI_TEST_HOOKS
  const char* ca = std::getenv("TESSARI_TEST_PROVIDER_CA");
  // An unset or empty CA variable leaves every host unchanged, even when the host variables are
  // set.
  if (ca == nullptr || *ca == '\0') return;
  hosts.ca_file = std::filesystem::path(ca);
  take("TESSARI_TEST_CLOUDFLARE_HOST", hosts.cloudflare_api);
  take("TESSARI_TEST_BACKBLAZE_HOST", hosts.backblaze_api);
#endif
}

}  // namespace tessari::host
