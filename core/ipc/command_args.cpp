// Reading and checking a command call's arguments.
#include "core/ipc/command_args.hpp"

#include <fmt/format.h>

#include "core/json/writer.hpp"
#include "core/text/secret.hpp"

namespace tessari::ipc {

namespace {

// A string as the argument errors quote it: "..." with quotes, backslashes and controls escaped.
std::string quote_text(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

std::string found_text(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object:
      return "map";
    case Type::array:
      return "sequence";
    case Type::string:
      return "string " + quote_text(value.get_ref<const std::string&>());
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
    case Type::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Type::number_float:
      return "floating point `" + value.dump() + "`";
    default:
      return "null";
  }
}

bool has_type(const nlohmann::json& value, ArgType type) {
  switch (type) {
    case ArgType::String:
      return value.is_string();
    case ArgType::Boolean:
      return value.is_boolean();
    case ArgType::Number:
      return value.is_number();
    case ArgType::Object:
      return value.is_object();
  }
  return false;
}

std::string expected_text(const ArgSpec& arg) {
  switch (arg.type) {
    case ArgType::String:
      return "a string";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Number:
      return "a number";
    case ArgType::Object:
      return "struct " + std::string(arg.object_type);
  }
  return {};
}

void wipe_strings(nlohmann::json& value) noexcept {
  if (value.is_string()) {
    wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& element : value) wipe_strings(element);
  }
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string invalid_type_text(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_text(found), expected);
}

CommandArgs::CommandArgs(std::string_view json_text)
    : value_(nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false)) {
  if (!value_.is_object()) {
    wipe_strings(value_);
    value_ = nlohmann::json::object();
  }
}

CommandArgs::~CommandArgs() {
  wipe_strings(value_);
}

Status CommandArgs::check(const CommandSpec& entry) const {
  for (const ArgSpec& arg : entry.args) {
    const auto it = value_.find(arg.key);
    if (it == value_.end()) {
      return err(
          invalid_args_text(arg.key, entry.name,
                            fmt::format("command {} missing required key {}", entry.name, arg.key)));
    }
    if (!has_type(*it, arg.type)) {
      return err(invalid_args_text(arg.key, entry.name, invalid_type_text(*it, expected_text(arg))));
    }
  }
  return {};
}

const std::string& CommandArgs::string(std::string_view key) const {
  return value_.at(key).get_ref<const std::string&>();
}

bool CommandArgs::boolean(std::string_view key) const {
  return value_.at(key).get<bool>();
}

double CommandArgs::number(std::string_view key) const {
  return value_.at(key).get<double>();
}

const nlohmann::json& CommandArgs::object(std::string_view key) const {
  return value_.at(key);
}

}  // namespace tessari::ipc
