// Whether any network is up: an interface that is up and running, is not the loopback, and
// has an IPv4 or IPv6 address. When the system cannot answer, the network counts as up.
#pragma once

#include <ifaddrs.h>

#include <string>
#include <vector>

namespace tessari::platform {

// One network interface as getifaddrs describes it, its address rows folded together.
struct AdapterState {
  std::string name;
  bool up = false;
  bool loopback = false;
  bool has_unicast = false;
};

// Folds getifaddrs rows into one entry per interface, in order of first appearance.
std::vector<AdapterState> adapters_from(const ifaddrs* rows);

// True when at least one adapter is up, not a loopback, and has an address.
bool any_network_up(const std::vector<AdapterState>& adapters);

// getifaddrs and the rule above; true when getifaddrs fails.
bool network_up();

}  // namespace tessari::platform
