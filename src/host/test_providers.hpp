// Builds with the tests' hooks point the bucket set-up at the stand-in provider servers on
// loopback; every other build keeps the public hosts.
#pragma once

#include "core/state/storage_state.hpp"

namespace tessari::host {

// In a build with TESSARI_TEST_HOOKS, when TESSARI_TEST_PROVIDER_CA names the stand-ins' CA file:
// the hosts in TESSARI_TEST_CLOUDFLARE_HOST and TESSARI_TEST_BACKBLAZE_HOST ("127.0.0.1:PORT" or
// "localhost:PORT"; loopback only) replace the public API hosts, and that CA is the only one
// trusted. Certificates and host names stay checked; R2's S3 endpoint domain stays the public one.
void point_providers_at_test_hosts(ProviderHosts& hosts);

}  // namespace tessari::host
