// The tests' hooks of the desktop program: its dialogs answered from files and the bucket set-up
// pointed at loopback stand-ins. They exist only in the tests' build of the program
// (tessari-desktop-hooked) and in the tests; the owner's program has none of them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/storage_state.hpp"
#include "src/host/dialog_answers.hpp"
#include "src/program.hpp"

namespace tessari::test_hooks {

// Reads one environment variable; null when it is not set.
using Lookup = std::function<const char*(const char* name)>;

// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT" with PORT 1 to 65535 in digits, as given;
// none for anything else (another host, a user part, a path, a query or a fragment after it).
std::optional<std::string> loopback_host(std::string_view value);

// Only when TESSARI_TEST_PROVIDER_CA names a file and TESSARI_TEST_CLOUDFLARE_HOST and
// TESSARI_TEST_BACKBLAZE_HOST are both loopback hosts: they replace the public API hosts and
// that CA is the only one trusted. Any of the three missing or refused: nothing changes.
// Certificates and host names stay checked; R2's S3 endpoint domain stays the public one.
void point_providers_at_test_hosts(ProviderHosts& hosts, const Lookup& env);

// A dialog's answer from `file`: its text without its last line end; an empty text or no file
// is a cancel. Each request first appends "{asked}\t{start}\n" to "{file}.asked".
std::optional<std::filesystem::path> answer_from_file(const std::filesystem::path& file,
                                                      const std::filesystem::path& start,
                                                      const std::string& asked);

// The folder picker answered from the file TESSARI_TEST_PICKER names (asked "{title}"), the save
// dialog from the file TESSARI_TEST_SAVE names (asked "{title}\t{file name}\t{filter}"); a dialog
// whose variable is not set stays the system's.
host::DialogAnswers scripted_dialogs(const Lookup& env);

// All of them, from the process's environment.
ProgramHooks program_hooks();

// When TESSARI_TEST_HEAP_SOCKET names a path, a thread of its own listens on a Unix socket there
// and answers each connection with the program's heap in use (support/heap_in_use.hpp) in decimal
// and a line end. Nothing when the variable is not set or the socket cannot be made (a second start
// given the same path).
void serve_heap_in_use(const Lookup& env);

}  // namespace tessari::test_hooks
