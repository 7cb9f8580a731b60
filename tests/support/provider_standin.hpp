// The stand-in provider server for a test: certificates made once per test process by
// tools/standins/provider/make_test_ca.sh, a server with a script, and the hosts that point a
// set-up at it with its CA.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/state/storage_state.hpp"
#include "provider_server.hpp"
#include "support/temp_dir.hpp"

namespace tessari::testing {

// The folder of the test certificates; made on first use, kept for the process.
inline const std::filesystem::path& provider_certificates() {
  static TempDir* dir = [] {
    auto* made = new TempDir("tessari-provider-ca");
    const std::string command =
        std::string("bash '") + TESSARI_MAKE_TEST_CA + "' '" + made->path().string() + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "make_test_ca.sh failed (is openssl on PATH?)";
    }
    return made;
  }();
  return dir->path();
}

struct ProviderStandin {
  explicit ProviderStandin(nlohmann::json script = nlohmann::json::object(),
                           std::string_view cert = "server")
      : server(provider_certificates() / (std::string(cert) + ".pem"),
               provider_certificates() / (std::string(cert) + ".key"), std::move(script)) {}

  // The set-up's hosts: both APIs on this server, trusting only the test CA.
  ProviderHosts hosts(std::string_view ca = "ca") const {
    ProviderHosts h;
    h.cloudflare_api = server.host();
    h.backblaze_api = server.host();
    h.ca_file = provider_certificates() / (std::string(ca) + ".pem");
    return h;
  }

  standin::ProviderServer server;
};

}  // namespace tessari::testing
