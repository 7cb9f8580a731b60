#include "core/platform/network.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

namespace tessari::platform {
namespace {

// getifaddrs-style rows: interface name, flags, address family (0: no address).
class Rows {
 public:
  Rows& add(const char* name, unsigned flags, int family) {
    rows_.push_back({name, flags, family});
    return *this;
  }
  // Links the rows into a chain and folds it.
  std::vector<AdapterState> fold() const {
    std::vector<sockaddr_storage> addresses(rows_.size());
    std::vector<ifaddrs> rows(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      addresses[i].ss_family = static_cast<sa_family_t>(rows_[i].family);
      rows[i].ifa_name = const_cast<char*>(rows_[i].name);
      rows[i].ifa_flags = rows_[i].flags;
      rows[i].ifa_addr =
          rows_[i].family == 0 ? nullptr : reinterpret_cast<sockaddr*>(&addresses[i]);
      rows[i].ifa_next = i + 1 < rows.size() ? &rows[i + 1] : nullptr;
    }
    return adapters_from(rows.empty() ? nullptr : rows.data());
  }

 private:
  struct Row {
    const char* name;
    unsigned flags;
    int family;
  };
  std::vector<Row> rows_;
};

constexpr unsigned up = IFF_UP | IFF_RUNNING;

TEST(NetworkUp, NeedsAnUpNonLoopbackAdapterWithAnAddress) {
  struct Case {
    const char* what;
    Rows rows;
    bool expected;
  };
  Case cases[] = {
      {"nothing at all", Rows(), false},
      {"only the loopback",
       Rows()
           .add("lo", up | IFF_LOOPBACK, AF_PACKET)
           .add("lo", up | IFF_LOOPBACK, AF_INET)
           .add("lo", up | IFF_LOOPBACK, AF_INET6),
       false},
      {"up but without an address",
       Rows().add("lo", up | IFF_LOOPBACK, AF_INET).add("eth0", up, AF_PACKET), false},
      {"an address but administratively down", Rows().add("eth0", IFF_RUNNING, AF_INET), false},
      {"an address, up but no carrier", Rows().add("eth0", IFF_UP, AF_INET), false},
      {"an IPv4 address", Rows().add("eth0", up, AF_PACKET).add("eth0", up, AF_INET), true},
      {"only an IPv6 address", Rows().add("wlan0", up, AF_PACKET).add("wlan0", up, AF_INET6), true},
      {"one good adapter among others",
       Rows()
           .add("lo", up | IFF_LOOPBACK, AF_INET)
           .add("eth0", IFF_UP, AF_INET)
           .add("wg0", up, 0)
           .add("wlan0", up, AF_INET),
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(any_network_up(c.rows.fold()), c.expected) << c.what;
  }
}

TEST(NetworkUp, FoldsTheRowsOfOneInterface) {
  Rows rows;
  rows.add("eth0", up, AF_PACKET).add("lo", up | IFF_LOOPBACK, AF_INET).add("eth0", up, AF_INET6);
  const auto adapters = rows.fold();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].name, "eth0");
  EXPECT_TRUE(adapters[0].up && adapters[0].has_unicast && !adapters[0].loopback);
  EXPECT_EQ(adapters[1].name, "lo");
  EXPECT_TRUE(adapters[1].loopback);
}

}  // namespace
}  // namespace tessari::platform
