// A command call's arguments: read from the page's JSON object with the strict reader, checked
// against the command's argument list in order with the host's argument errors, wiped when dropped.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::ipc {

enum class ArgType { String, Boolean, Number, Object };

// A record argument's own reader: nothing, or its refusal ("missing field `provider`").
using RecordCheck = Status (*)(const json::Value& value);

struct ArgRule {
  std::string_view key;  // the page's (camelCase) name
  ArgType type;
  std::string_view object_type = {};  // the record an Object argument holds ("CardForm")
  // When set, the record's reader judges the value whatever its JSON type (a record may also
  // come as an array of its values); its refusal is the argument's error.
  RecordCheck record_check = nullptr;
};

// The JSON type of an argument's value, and how a type error names it ("a string",
// "struct CardForm").
json::Value::Type type_of(ArgType type);
std::string expected_text(const ArgRule& arg);

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

class CommandArgs {
 public:
  // The text is read until the reader's first refusal: a key given twice (at any depth) is kept
  // for check() to refuse; any other refusal, and a text that is not a JSON object, reads as an
  // object without keys.
  explicit CommandArgs(std::string_view json_text);
  CommandArgs(CommandArgs&&) noexcept = default;
  CommandArgs& operator=(CommandArgs&&) = delete;
  CommandArgs(const CommandArgs&) = delete;
  CommandArgs& operator=(const CommandArgs&) = delete;
  // Every string value is wiped with the values.
  ~CommandArgs() = default;

  // Refuses a key given twice, then reads `args` in order: the first one missing or of the wrong
  // JSON type gives the host's argument error.
  Status check(std::string_view command, std::span<const ArgRule> args) const;

  // Values of arguments that check() accepted; any other key is a fault of the caller (thrown).
  const std::string& string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  double number(std::string_view key) const;
  // An Object argument's compact JSON text, for the body's strict reader.
  SecretString object_text(std::string_view key) const;
  // The value of an argument that check() accepted with its record reader.
  const json::Value& record(std::string_view key) const;

 private:
  struct Duplicate {
    std::string argument;  // the top-level key under which it was met
    std::string key;
  };

  const json::Value& checked(std::string_view key, json::Value::Type type) const;

  json::Value object_;
  std::optional<Duplicate> duplicate_;
};

}  // namespace tessari::ipc
