// provider-standin: the stand-in provider server as a program, for the end-to-end tests.
//   provider-standin --cert FILE --key FILE [--port N] [--script FILE] [--records FILE]
//                    [--port-file FILE]
// The script file (see provider_server.hpp) is read again before every request; each request is
// appended to the records file as one JSON line. When the port is open, its number is written to
// the port file. SIGUSR1 releases the answers of held paths that wait. Runs until SIGTERM or
// SIGINT.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "provider_server.hpp"

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (!args.contains("--cert") || !args.contains("--key")) {
    std::cerr << "provider-standin: --cert and --key are needed\n";
    return 64;
  }
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGTERM);
  sigaddset(&wanted, SIGINT);
  sigaddset(&wanted, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    const auto port =
        static_cast<std::uint16_t>(std::stoul(args.contains("--port") ? args["--port"] : "0"));
    tessari::standin::ProviderServer server(args["--cert"], args["--key"], nlohmann::json::object(),
                                            port);
    if (args.contains("--script")) server.script_from(args["--script"]);
    std::mutex records_mutex;
    if (args.contains("--records")) {
      const std::string path = args["--records"];
      server.on_record([path, &records_mutex](const tessari::standin::ProviderRecord& record) {
        std::lock_guard lock(records_mutex);
        std::ofstream(path, std::ios::app) << record.to_json().dump() << "\n";
      });
    }
    if (args.contains("--port-file")) {
      const std::string tmp = args["--port-file"] + ".tmp";
      std::ofstream(tmp) << server.port() << "\n";
      std::rename(tmp.c_str(), args["--port-file"].c_str());
    }
    std::cout << server.port() << std::endl;
    int signal_number = 0;
    while (sigwait(&wanted, &signal_number) == 0 && signal_number == SIGUSR1) {
      server.release_held();
    }
  } catch (const std::exception& e) {
    std::cerr << "provider-standin: " << e.what() << "\n";
    return 70;
  }
  return 0;
}
