// The Linux SystemProbe and the port_owners rule shared by every probe.
#include "core/platform/system_probe.hpp"

#include "core/platform/network.hpp"

namespace tessari::platform {

std::vector<BusyPort> SystemProbe::port_owners() const {
  std::vector<BusyPort> busy;
  for (const std::uint16_t port : pass_ports) {
    if (!port_free(port)) busy.push_back(BusyPort{port, port_owner_name(port)});
  }
  return busy;
}

bool LinuxSystemProbe::port_free(std::uint16_t port) const {
  return platform::port_free(port);
}

std::optional<std::string> LinuxSystemProbe::port_owner_name(std::uint16_t port) const {
  return platform::port_owner_name(port);
}

std::optional<PortOwner> LinuxSystemProbe::port_owner(std::uint16_t port) const {
  return tcp_port_owner(port);
}

bool LinuxSystemProbe::network_up() const {
  return platform::network_up();
}

}  // namespace tessari::platform
