// Stand-in for cloudflared.exe, the tunnel program the Pass connector runs: it records its run
// and waits until SIGINT or SIGTERM ends it.
#include "tools/standins/support/signals.hpp"
#include "tools/standins/support/standin.hpp"

namespace {

using tessari::standin::Standin;

int run(Standin& s) {
  // Blocked first: a stop asked for while starting stays pending and ends the wait at once.
  tessari::standin::SignalWatch signals{SIGINT, SIGTERM};
  s.record();
  signals.wait(-1);
  return s.control.exit_code("exit_code", 0);
}

}  // namespace

int main(int argc, char** argv) {
  return tessari::standin::standin_main("cloudflared", argc, argv, run);
}
