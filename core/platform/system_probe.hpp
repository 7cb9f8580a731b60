// SystemProbe: the questions the supervisor asks about local ports and the network, behind an
// interface so that the core logic can run on made-up answers; LinuxSystemProbe asks the system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/ports.hpp"

namespace tessari::platform {

// The Pass connector's ports, in the order they are looked at.
inline constexpr std::array<std::uint16_t, 2> pass_ports{8081, 8082};

// A port that the children need and that is taken, with the listening program's file name
// when it is known.
struct BusyPort {
  std::uint16_t port = 0;
  std::optional<std::string> owner;

  friend bool operator==(const BusyPort&, const BusyPort&) = default;
};

class SystemProbe {
 public:
  virtual ~SystemProbe() = default;

  // Diagnostic text form.
  virtual std::string describe() const { return "SystemProbe"; }
  virtual bool port_free(std::uint16_t port) const = 0;
  virtual std::optional<std::string> port_owner_name(std::uint16_t port) const = 0;
  virtual std::optional<PortOwner> port_owner(std::uint16_t port) const = 0;
  virtual bool network_up() const = 0;
  // The taken ones of 8081 and 8082, each with its owner's name; empty when both are free.
  virtual std::vector<BusyPort> port_owners() const;
};

class LinuxSystemProbe final : public SystemProbe {
 public:
  bool port_free(std::uint16_t port) const override;
  std::optional<std::string> port_owner_name(std::uint16_t port) const override;
  std::optional<PortOwner> port_owner(std::uint16_t port) const override;
  bool network_up() const override;
};

}  // namespace tessari::platform
