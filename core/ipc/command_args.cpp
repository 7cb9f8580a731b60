// Reading and checking a command call's arguments.
#include "core/ipc/command_args.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <unordered_set>
#include <variant>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace tessari::ipc {

namespace {

using Type = json::Value::Type;
using json::found_text;

}  // namespace

json::Value::Type type_of(ArgType type) {
  switch (type) {
    case ArgType::String:
      return Type::String;
    case ArgType::Boolean:
      return Type::Boolean;
    case ArgType::Number:
      return Type::Number;
    case ArgType::Object:
      break;
  }
  return Type::Object;
}

std::string expected_text(const ArgRule& arg) {
  switch (arg.type) {
    case ArgType::String:
      return "a string";
    case ArgType::Boolean:
      return "a boolean";
    case ArgType::Number:
      return "a number";
    case ArgType::Object:
      break;
  }
  return "struct " + std::string(arg.object_type);
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

CommandArgs::CommandArgs(std::string_view json_text) {
  object_.type = Type::Object;
  try {
    json::Reader reader(json_text);
    if (reader.peek() != json::Kind::Object) return;
    reader.begin_object("a map");
    std::unordered_set<std::string> keys;
    while (auto key = reader.next_key()) {
      if (!keys.insert(*key).second) {
        duplicate_ = Duplicate{*key, *key};
        break;
      }
      try {
        json::Value value = json::read_value(reader);
        object_.members.push_back(json::ValueMember{std::move(*key), std::move(value)});
      } catch (const json::DuplicateField& e) {
        duplicate_ = Duplicate{std::move(*key), e.key()};
        break;
      }
    }
    if (!duplicate_) reader.finish();
  } catch (const json::ParseError&) {
    object_.members.clear();
  }
  if (duplicate_) object_.members.clear();
}

Status CommandArgs::check(std::string_view command, std::span<const ArgRule> args) const {
  if (duplicate_) {
    return err(invalid_args_text(duplicate_->argument, command,
                                 fmt::format("duplicate field `{}`", duplicate_->key)));
  }
  for (const ArgRule& arg : args) {
    const json::Value* value = object_.find(arg.key);
    if (!value) {
      return err(invalid_args_text(
          arg.key, command, fmt::format("command {} missing required key {}", command, arg.key)));
    }
    if (arg.record_check != nullptr) {
      if (Status read = arg.record_check(*value); !read) {
        return err(invalid_args_text(arg.key, command, read.error()));
      }
      continue;
    }
    if (value->type != type_of(arg.type)) {
      return err(invalid_args_text(
          arg.key, command,
          fmt::format("invalid type: {}, expected {}", found_text(*value), expected_text(arg))));
    }
  }
  return {};
}

const json::Value& CommandArgs::checked(std::string_view key, Type type) const {
  const json::Value* value = object_.find(key);
  if (!value || value->type != type) {
    throw std::logic_error(fmt::format("the argument `{}` was not checked", key));
  }
  return *value;
}

const std::string& CommandArgs::string(std::string_view key) const {
  return checked(key, Type::String).string;
}

bool CommandArgs::boolean(std::string_view key) const {
  return checked(key, Type::Boolean).boolean;
}

double CommandArgs::number(std::string_view key) const {
  return checked(key, Type::Number).as_double();
}

const json::Value& CommandArgs::record(std::string_view key) const {
  const json::Value* value = object_.find(key);
  if (!value) throw std::logic_error(fmt::format("the argument `{}` was not checked", key));
  return *value;
}

SecretString CommandArgs::object_text(std::string_view key) const {
  std::string text;
  json::write_value(text, checked(key, Type::Object));
  return SecretString::take(text);
}

}  // namespace tessari::ipc
