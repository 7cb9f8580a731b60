// The tests' way to the stand-in provider servers: only with the CA named, only loopback hosts,
// and R2's endpoint domain never moves.
#include "src/host/test_providers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessari::host {
namespace {

struct ProviderEnv {
  ProviderEnv(const char* ca, const char* cloudflare, const char* backblaze) {
    set("TESSARI_TEST_PROVIDER_CA", ca);
    set("TESSARI_TEST_CLOUDFLARE_HOST", cloudflare);
    set("TESSARI_TEST_BACKBLAZE_HOST", backblaze);
  }
  ~ProviderEnv() {
    for (const char* name : {"TESSARI_TEST_PROVIDER_CA", "TESSARI_TEST_CLOUDFLARE_HOST",
                             "TESSARI_TEST_BACKBLAZE_HOST"}) {
      ::unsetenv(name);
    }
  }
  static void set(const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
};

TEST(TestProviders, LoopbackHostsWithTheirCaOnly) {
  const ProviderHosts public_hosts;
  {
    ProviderEnv env(nullptr, "127.0.0.1:4000", "127.0.0.1:4001");
    ProviderHosts hosts;
    point_providers_at_test_hosts(hosts);
    EXPECT_EQ(hosts.cloudflare_api, public_hosts.cloudflare_api);  // no CA: nothing moves
    EXPECT_EQ(hosts.backblaze_api, public_hosts.backblaze_api);
    EXPECT_FALSE(hosts.ca_file);
  }
  {
    ProviderEnv env("/tmp/ca.pem", "127.0.0.1:4000", "localhost:4001");
    ProviderHosts hosts;
    point_providers_at_test_hosts(hosts);
    EXPECT_EQ(hosts.cloudflare_api, "127.0.0.1:4000");
    EXPECT_EQ(hosts.backblaze_api, "localhost:4001");
    EXPECT_EQ(hosts.ca_file, std::filesystem::path("/tmp/ca.pem"));
    EXPECT_EQ(hosts.r2_s3, public_hosts.r2_s3);
  }
  {
    ProviderEnv env("/tmp/ca.pem", "evil.example:443", "127.0.0.1.evil.example:1");
    ProviderHosts hosts;
    point_providers_at_test_hosts(hosts);
    EXPECT_EQ(hosts.cloudflare_api, public_hosts.cloudflare_api);
    EXPECT_EQ(hosts.backblaze_api, public_hosts.backblaze_api);
  }
}

}  // namespace
}  // namespace tessari::host
