// The cost of one port-owner lookup: the /proc/net tables, then every process's descriptors
// until the socket's holder is found, then its executable.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/platform/ports.hpp"

namespace {

void BM_PortOwnerLookup(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  const std::uint16_t port = ntohs(address.sin_port);
  for (auto _ : state) {
    auto owner = tessari::platform::tcp_port_owner(port);
    if (!owner) {
      state.SkipWithError("our own listener was not found");
      break;
    }
    benchmark::DoNotOptimize(owner);
  }
  close(listener);
}
BENCHMARK(BM_PortOwnerLookup)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace
