// The control file `<folder>/<name>.control.json` that scripts a stand-in's behaviour, and
// typed reads of its keys. A missing file means default behaviour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessari::standin {

// A control file that cannot be read, is not a JSON object, or holds a key of the wrong type.
class ControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One JSON object of the control file (the whole file or a section of it). Every read takes a
// fallback for a missing key and throws ControlError for a key of the wrong type.
class Control {
 public:
  Control() = default;
  Control(nlohmann::json object, std::string where);

  bool has(std::string_view key) const;
  bool flag(std::string_view key, bool fallback) const;
  // An exit code: a whole number from 0 to 255.
  int exit_code(std::string_view key, int fallback) const;
  std::optional<int> optional_exit_code(std::string_view key) const;
  // A whole number of milliseconds from 0 to one day.
  int millis(std::string_view key, int fallback) const;
  std::string text(std::string_view key, std::string_view fallback) const;
  std::vector<std::string> texts(std::string_view key) const;
  // A whole number from 0 to 2^64 - 1.
  std::uint64_t count(std::string_view key, std::uint64_t fallback) const;
  std::optional<std::uint64_t> optional_count(std::string_view key) const;
  // A list of objects; empty when the key is missing.
  std::vector<Control> sections(std::string_view key) const;
  // A nested object; empty when the key is missing.
  Control section(std::string_view key) const;
  // The raw value, or nullptr when the key is missing.
  const nlohmann::json* value(std::string_view key) const;
  // Throws ControlError naming the key and what it must be.
  [[noreturn]] void fail(std::string_view key, std::string_view must_be) const;

 private:
  nlohmann::json object_ = nlohmann::json::object();
  std::string where_;
};

// The path of a stand-in's control file in `folder`.
std::filesystem::path control_path(const std::filesystem::path& folder, std::string_view name);

// Reads `<folder>/<name>.control.json`; a missing file gives an empty object.
Control load_control(const std::filesystem::path& folder, std::string_view name);

}  // namespace tessari::standin
