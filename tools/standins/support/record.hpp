// The record file `<folder>/<name>.record.jsonl`: one JSON line per run with what the stand-in
// was given (arguments, the names of its environment variables, its stdin length), never a value.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tessari::standin {

struct RunRecord {
  std::string program;  // "ffmpeg.exe"
  pid_t pid = 0;
  pid_t ppid = 0;
  std::string argv0;
  std::vector<std::string> args;       // argv[1..]
  std::vector<std::string> env_names;  // in the order of the environment
  std::string cwd;
  std::optional<std::size_t> stdin_bytes;  // only for runs that read stdin
};

// The names of the process's environment variables, in environment order; entries without "="
// are left out.
std::vector<std::string> env_names();

// A record of the current process with `argv`, its environment's names and its working folder.
RunRecord current_run(std::string_view program, int argc, char** argv);

std::filesystem::path record_path(const std::filesystem::path& folder, std::string_view name);

// The record as one line of JSON, without the line feed.
std::string record_line(const RunRecord& record);

// Appends the record's line to `<folder>/<name>.record.jsonl` (created 0600) with one write.
Status append_record(const std::filesystem::path& folder, std::string_view name,
                     const RunRecord& record);

}  // namespace tessari::standin
