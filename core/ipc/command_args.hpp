// A command call's arguments: parsed from the page's JSON object, checked against the command
// table in reading order with the host's argument error, and wiped when dropped.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/ipc/command_table.hpp"
#include "core/result.hpp"

namespace tessari::ipc {

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// The reason of a mistyped value: "invalid type: {found}, expected {expected}".
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

class CommandArgs {
 public:
  // Text that is not a JSON object reads as an object without keys.
  explicit CommandArgs(std::string_view json_text);
  CommandArgs(CommandArgs&&) noexcept = default;
  CommandArgs& operator=(CommandArgs&&) = delete;
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;
  // Overwrites every string value with zeros.
  ~CommandArgs();

  // Reads the command's arguments in table order; the first one missing or of the wrong JSON
  // type gives the host's argument error.
  Status check(const CommandSpec& entry) const;

  // Values of arguments that check() accepted.
  const std::string& string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double number(std::string_view key) const;
  const nlohmann::json& object(std::string_view key) const;

 private:
  nlohmann::json value_;
};

}  // namespace tessari::ipc
