// The tests' way to the stand-in provider servers: the three variables together or not at all,
// hosts parsed as a loopback host and a numeric port, and R2's endpoint domain never moves.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hooks/test_hooks.hpp"

namespace tessari::test_hooks {
namespace {

TEST(TestProviders, LoopbackHostsWithTheirCaOrNothing) {
  const ProviderHosts public_hosts;
  const std::string ca = "/tmp/ca.pem";
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    bool taken;
  } cases[] = {
      {"all three", {{"CA", ca}, {"CF", "127.0.0.1:4000"}, {"B2", "localhost:443"}}, true},
      {"IPv6 loopback", {{"CA", ca}, {"CF", "[::1]:4000"}, {"B2", "[::1]:65535"}}, true},
      {"a user part makes another host",
       {{"CA", ca}, {"CF", "localhost:1@x"}, {"B2", "localhost:1"}},
       false},
      {"a path after the port",
       {{"CA", ca}, {"CF", "127.0.0.1:1/x"}, {"B2", "localhost:1"}},
       false},
      {"a fragment after the port",
       {{"CA", ca}, {"CF", "localhost:1"}, {"B2", "localhost:1#@x"}},
       false},
      {"a name that begins like loopback",
       {{"CA", ca}, {"CF", "127.0.0.1.evil.example:1"}, {"B2", "localhost:1"}},
       false},
      {"another host", {{"CA", ca}, {"CF", "evil.example:443"}, {"B2", "localhost:1"}}, false},
      {"no port", {{"CA", ca}, {"CF", "localhost"}, {"B2", "localhost:1"}}, false},
      {"port 0", {{"CA", ca}, {"CF", "localhost:0"}, {"B2", "localhost:1"}}, false},
      {"a port past 65535", {{"CA", ca}, {"CF", "localhost:65536"}, {"B2", "localhost:1"}}, false},
      {"IPv6 without brackets", {{"CA", ca}, {"CF", "::1:443"}, {"B2", "localhost:1"}}, false},
      {"a missing CA", {{"CF", "127.0.0.1:4000"}, {"B2", "127.0.0.1:4001"}}, false},
      {"an empty CA", {{"CA", ""}, {"CF", "127.0.0.1:4000"}, {"B2", "127.0.0.1:4001"}}, false},
      {"a missing host", {{"CA", ca}, {"CF", "127.0.0.1:4000"}}, false},
      {"the CA alone", {{"CA", ca}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Lookup env = [&](const char* name) -> const char* {
      const std::map<std::string, std::string> names = {{"TESSARI_TEST_PROVIDER_CA", "CA"},
                                                        {"TESSARI_TEST_CLOUDFLARE_HOST", "CF"},
                                                        {"TESSARI_TEST_BACKBLAZE_HOST", "B2"}};
      const auto short_name = names.find(name);
      if (short_name == names.end()) return nullptr;
      const auto found = c.env.find(short_name->second);
      return found == c.env.end() ? nullptr : found->second.c_str();
    };
    ProviderHosts hosts;
    point_providers_at_test_hosts(hosts, env);
    if (c.taken) {
      EXPECT_EQ(hosts.cloudflare_api, c.env.at("CF"));
      EXPECT_EQ(hosts.backblaze_api, c.env.at("B2"));
      EXPECT_EQ(hosts.ca_file, std::filesystem::path(ca));
    } else {
      EXPECT_EQ(hosts.cloudflare_api, public_hosts.cloudflare_api);
      EXPECT_EQ(hosts.backblaze_api, public_hosts.backblaze_api);
      EXPECT_FALSE(hosts.ca_file);
    }
    EXPECT_EQ(hosts.r2_s3, public_hosts.r2_s3);
  }
}

}  // namespace
}  // namespace tessari::test_hooks
