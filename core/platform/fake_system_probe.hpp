// FakeSystemProbe: a SystemProbe that answers from a table, for tests of the code that asks
// about ports and the network.
#pragma once

#include <map>

#include "core/platform/system_probe.hpp"

namespace tessari::platform {

class FakeSystemProbe final : public SystemProbe {
 public:
  // Taken ports and their owners (none: the owner cannot be found). Other ports are free.
  std::map<std::uint16_t, std::optional<PortOwner>> taken;
  bool network = true;

  bool port_free(std::uint16_t port) const override { return !taken.contains(port); }
  std::optional<std::string> port_owner_name(std::uint16_t port) const override {
    const auto owner = port_owner(port);
    if (!owner) return std::nullopt;
    return std::string(path_file_name(owner->path));
  }
  std::optional<PortOwner> port_owner(std::uint16_t port) const override {
    const auto it = taken.find(port);
    return it == taken.end() ? std::nullopt : it->second;
  }
  bool network_up() const override { return network; }
};

}  // namespace tessari::platform
