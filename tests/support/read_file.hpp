// Reading a whole file into a string, for checks on what the code under test wrote, and writing
// one for a test's fixture.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace tessari::testing {

// The bytes of `path`; nothing when it cannot be opened or read (a file of /proc whose process
// ended between the open and the read, which the stream reports by throwing).
inline std::optional<std::string> read_file_if_any(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

// The bytes of `path`; empty when it cannot be opened.
inline std::string read_file(const std::filesystem::path& path) {
  return read_file_if_any(path).value_or(std::string());
}

// Replaces `path` with `text`.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace tessari::testing
