// Network probe over getifaddrs.
#include "core/platform/network.hpp"

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace tessari::platform {

// Rows of one interface are merged by a linear search on the name, so each flag is OR-ed over all
// of its rows. For example, eth0 with one row lacking an IP address and one AF_INET row ends with
// has_unicast true. Rows without a name are skipped.
std::vector<AdapterState> adapters_from(const ifaddrs* rows) {
  std::vector<AdapterState> adapters;
  for (const ifaddrs* row = rows; row != nullptr; row = row->ifa_next) {
    if (row->ifa_name == nullptr) continue;
    auto it = std::find_if(adapters.begin(), adapters.end(),
                           [&](const AdapterState& a) { return a.name == row->ifa_name; });
    if (it == adapters.end()) {
      adapters.push_back(AdapterState{row->ifa_name});
      it = adapters.end() - 1;
    }
    const unsigned flags = row->ifa_flags;
    // Up needs IFF_UP and IFF_RUNNING in the same row. Once set, a later row of the same interface
    // cannot clear it.
    it->up = it->up || ((flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0);
    it->loopback = it->loopback || (flags & IFF_LOOPBACK) != 0;
    // A row whose address is null or of another family leaves has_unicast as it was.
    if (row->ifa_addr != nullptr &&
        (row->ifa_addr->sa_family == AF_INET || row->ifa_addr->sa_family == AF_INET6)) {
      it->has_unicast = true;
    }
  }
  return adapters;
}

bool any_network_up(const std::vector<AdapterState>& adapters) {
  return std::any_of(adapters.begin(), adapters.end(),
                     [](const AdapterState& a) { return a.up && !a.loopback && a.has_unicast; });
}

bool network_up() {
  ifaddrs* rows = nullptr;
  // On failure the answer is true, and freeifaddrs is not reached.
  if (getifaddrs(&rows) != 0) return true;
  const bool up = any_network_up(adapters_from(rows));
  freeifaddrs(rows);
  return up;
}

}  // namespace tessari::platform
