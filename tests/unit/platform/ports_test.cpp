#include "core/platform/ports.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/platform/fake_system_probe.hpp"
#include "core/platform/system_probe.hpp"
#include "support/cannot_run.hpp"
#include "support/read_file.hpp"

namespace tessari::platform {
namespace {

// A socket that closes itself.
class Socket {
 public:
  explicit Socket(int family) : fd_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }
  int fd() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::uint16_t local_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// Listens on 127.0.0.1 at a port the system picks, with SO_REUSEADDR as servers here set it.
Socket listen_loopback() {
  Socket s(AF_INET);
  const int on = 1;
  EXPECT_EQ(setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(s.fd(), 8), 0);
  return s;
}

std::string self_exe() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

bool time_wait_row_on(std::uint16_t port) {
  const std::string table = tessari::testing::read_file("/proc/net/tcp");
  char needle[16];
  snprintf(needle, sizeof needle, ":%04X ", port);
  // A row's local address comes first; state 06 is TIME_WAIT.
  std::size_t at = 0;
  while ((at = table.find('\n', at)) != std::string::npos) {
    ++at;
    const std::string line = table.substr(at, table.find('\n', at) - at);
    const std::size_t local = line.find(needle);
    if (local != std::string::npos && local < 20 && line.find(" 06 ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(PortOwner, FindsOurOwnListenerAndItsExecutable) {
  const Socket listener = listen_loopback();
  const std::uint16_t port = local_port(listener.fd());

  const auto owner = tcp_port_owner(port);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(owner->path, self_exe());
  EXPECT_EQ(port_owner_name(port), std::filesystem::path(self_exe()).filename().string());

  const LinuxSystemProbe probe;
  EXPECT_EQ(probe.port_owner(port), owner);
}

TEST(PortOwner, FindsAnIpv6ListenerThroughTheSecondTable) {
  Socket listener(AF_INET6);
  if (listener.fd() < 0) TESSARI_CANNOT_RUN_HERE("no IPv6 here");
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  if (bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    TESSARI_CANNOT_RUN_HERE("no IPv6 loopback here");
  }
  ASSERT_EQ(listen(listener.fd(), 8), 0);
  const auto owner = tcp_port_owner(local_port(listener.fd()));
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->pid, static_cast<std::uint32_t>(getpid()));
}

TEST(PortOwner, NoneForAPortNobodyListensOn) {
  Socket listener = listen_loopback();
  const std::uint16_t port = local_port(listener.fd());
  listener.reset();
  EXPECT_EQ(tcp_port_owner(port), std::nullopt);
  EXPECT_EQ(port_owner_name(port), std::nullopt);
}

TEST(PortFree, FalseWhileListeningAndTrueDespiteTimeWait) {
  Socket listener = listen_loopback();
  const std::uint16_t port = local_port(listener.fd());
  EXPECT_FALSE(port_free(port));

  // One connection, closed first by the server side, leaves that side in TIME_WAIT on `port`.
  Socket client(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int served = accept(listener.fd(), nullptr, nullptr);
  ASSERT_GE(served, 0);
  close(served);
  char byte;
  ASSERT_EQ(read(client.fd(), &byte, 1), 0);  // the server's FIN arrived
  client.reset();
  listener.reset();
  ASSERT_TRUE(time_wait_row_on(port)) << "the fixture left no TIME_WAIT connection";
  // The connection in TIME_WAIT does block a bind without SO_REUSEADDR.
  Socket plain(AF_INET);
  ASSERT_NE(bind(plain.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  plain.reset();

  EXPECT_TRUE(port_free(port));
  EXPECT_TRUE(LinuxSystemProbe().port_free(port));
}

TEST(PortFree, FalseWhenAWildcardListenerHoldsThePort) {
  Socket listener(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const int on = 1;
  ASSERT_EQ(setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
  ASSERT_EQ(bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.fd(), 8), 0);
  EXPECT_FALSE(port_free(local_port(listener.fd())));
}

TEST(ListenInodes, TakesLocalPortsOfListenRowsInOrder) {
  const std::string ipv4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
      "0 111 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:1F92 0100007F:D2C4 01 00000000:00000000 00:00000000 00000000     0        "
      "0 222 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 00000000:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
      "0 333 1 0000000000000000 100 0 0 10 0\n"
      "   3: 0100007F:1F92 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
      "0 444 1 0000000000000000 100 0 0 10 0\n"
      "   4: garbage\n";
  EXPECT_EQ(listen_inodes(ipv4, 8081), (std::vector<std::uint64_t>{111}));
  // The established row on 8082 is not a listener.
  EXPECT_EQ(listen_inodes(ipv4, 8082), (std::vector<std::uint64_t>{333, 444}));
  EXPECT_TRUE(listen_inodes(ipv4, 80).empty());

  const std::string ipv6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:1F92 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000     0        0 555 1 0000000000000000 100 0 0 10 "
      "0\n";
  EXPECT_EQ(listen_inodes(ipv6, 8082), (std::vector<std::uint64_t>{555}));
  EXPECT_TRUE(listen_inodes("", 8082).empty());
}

TEST(PathFileName, TakesThePartAfterTheLastSeparator) {
  struct Case {
    std::string_view path, name;
  } cases[] = {
      {"/opt/tessari/tessari-server.exe", "tessari-server.exe"},
      {"C:\\Tessari\\cloudflared.exe", "cloudflared.exe"},
      {"C:\\mixed/dir\\x.exe", "x.exe"},
      {"plain.exe", "plain.exe"},
      {"/dir/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(PortOwners, ListsTheTakenPassPortsWithTheirOwnersNames) {
  FakeSystemProbe probe;
  EXPECT_TRUE(probe.port_owners().empty());

  probe.taken[8082] = PortOwner{77, "/opt/tessari/cloudflared.exe"};
  EXPECT_EQ(probe.port_owners(), (std::vector<BusyPort>{{8082, "cloudflared.exe"}}));

  // An owner that cannot be found leaves the port without a name; order is 8081, 8082.
  probe.taken[8081] = std::nullopt;
  EXPECT_EQ(probe.port_owners(),
            (std::vector<BusyPort>{{8081, std::nullopt}, {8082, "cloudflared.exe"}}));

  // Other ports do not count.
  probe.taken.clear();
  probe.taken[8080] = PortOwner{5, "/x/tessari-server.exe"};
  EXPECT_TRUE(probe.port_owners().empty());
}

}  // namespace
}  // namespace tessari::platform
