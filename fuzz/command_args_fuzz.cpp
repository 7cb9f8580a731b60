// Fuzzes the reading and checking of a page command's arguments. The input is a command name,
// a newline and the argument text. Every call must be accepted with values that read back as
// their types, or refused with one of the host's argument errors, and the decision must agree
// with a reading of the whole text as one value. A record argument is judged by its own reader.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/ipc/command_args.hpp"
#include "core/ipc/command_table.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/text/unicode.hpp"

namespace {

using namespace tessari;
using ipc::ArgRule;
using ipc::ArgType;
using Type = json::Value::Type;

void require(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The whole text read as one value: the object, or what the arguments must make of it.
struct Reading {
  std::optional<json::Value> object;     // unset: read as an object without keys
  std::optional<std::string> duplicate;  // the key given twice
};

Reading read_whole(std::string_view text) {
  Reading reading;
  try {
    json::Reader reader(text);
    if (reader.peek() != json::Kind::Object) return reading;
    json::Value value = json::read_value(reader);
    reader.finish();
    reading.object = std::move(value);
  } catch (const json::DuplicateField& e) {
    reading.duplicate = e.key();
  } catch (const json::ParseError&) {
  }
  return reading;
}

// `found` names `value` as the argument errors do.
void check_found(std::string_view found, const json::Value& value) {
  switch (value.type) {
    case Type::Object:
      require(found == "map");
      return;
    case Type::Array:
      require(found == "sequence");
      return;
    case Type::Null:
      require(found == "null");
      return;
    case Type::Boolean:
      require(found == (value.boolean ? "boolean `true`" : "boolean `false`"));
      return;
    case Type::String: {
      require(starts_with(found, "string "));
      const auto quoted = json::parse<std::string>(
          found.substr(7), [](json::Reader& reader) { return reader.read_string(); });
      require(quoted && *quoted == value.string);
      return;
    }
    case Type::Number:
      break;
  }
  require(found.size() > 2 && found.back() == '`');
  if (const auto* d = std::get_if<double>(&value.number)) {
    require(starts_with(found, "floating point `"));
    const std::string digits(found.substr(16, found.size() - 17));
    char* end = nullptr;
    const double read = std::strtod(digits.c_str(), &end);
    require(end == digits.c_str() + digits.size() && std::isfinite(read));
    require(read == *d && std::signbit(read) == std::signbit(*d));
    require(json::number_text(read) == digits);
    return;
  }
  require(starts_with(found, "integer `"));
  require(found.substr(9, found.size() - 10) == json::number_text(value.number));
}

// Whether an argument's value passes: its record's reader, or its JSON type.
bool accepted(const ArgRule& arg, const json::Value& value) {
  if (arg.record_check != nullptr) return arg.record_check(value).ok();
  return value.type == ipc::type_of(arg.type);
}

// An accepted call: every argument reads back as its type.
void check_values(const ipc::CommandArgs& args, std::span<const ArgRule> rules) {
  for (const ArgRule& arg : rules) {
    switch (arg.type) {
      case ArgType::String:
        require(text::is_valid_utf8(args.string(arg.key)));
        break;
      case ArgType::Boolean:
        (void)args.boolean(arg.key);
        break;
      case ArgType::Number:
        require(std::isfinite(args.number(arg.key)));
        break;
      case ArgType::Object: {
        if (arg.record_check != nullptr) {
          // A record argument (an object or an array of its values) passed its own reader.
          require(arg.record_check(args.record(arg.key)).ok());
          break;
        }
        // The body's strict reader reads the kept text, and it is the same when written again.
        const SecretString text = args.object_text(arg.key);
        const auto again = json::parse<std::string>(text.expose(), [](json::Reader& reader) {
          std::string out;
          json::write_value(out, json::read_value(reader));
          return out;
        });
        require(again && *again == text.expose());
        break;
      }
    }
  }
}

// A refused call: the host's argument error, and the one the whole reading leads to.
void check_refusal(const ipc::CommandEntry& entry, const Reading& reading, std::string_view error) {
  const std::string prefix = "invalid args `";
  require(starts_with(error, prefix));
  const std::string middle = "` for command `" + std::string(entry.name) + "`: ";
  const std::size_t key_end = error.find(middle, prefix.size());
  require(key_end != std::string_view::npos);
  const std::string_view key = error.substr(prefix.size(), key_end - prefix.size());
  const std::string_view reason = error.substr(key_end + middle.size());

  if (reading.duplicate) {
    require(reason == "duplicate field `" + *reading.duplicate + "`");
    return;
  }
  // The first argument in table order that is missing or mistyped.
  for (const ArgRule& arg : entry.args) {
    const json::Value* value = reading.object ? reading.object->find(arg.key) : nullptr;
    if (value && accepted(arg, *value)) continue;
    require(key == arg.key);
    if (!value) {
      require(reason == "command " + std::string(entry.name) + " missing required key " +
                            std::string(arg.key));
      return;
    }
    if (arg.record_check != nullptr) {
      require(reason == arg.record_check(*value).error());
      return;
    }
    const std::string tail = ", expected " + ipc::expected_text(arg);
    require(starts_with(reason, "invalid type: ") && reason.size() > 14 + tail.size());
    require(reason.substr(reason.size() - tail.size()) == tail);
    check_found(reason.substr(14, reason.size() - 14 - tail.size()), *value);
    return;
  }
  std::abort();  // refused although every argument is there with its type
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const ipc::CommandEntry* entry = ipc::find_command(input.substr(0, newline));
  if (!entry) return 0;
  const std::string_view text = input.substr(newline + 1);

  const ipc::CommandArgs args(text);
  const Status checked = args.check(entry->name, entry->args);
  const Reading reading = read_whole(text);
  if (checked) {
    require(!reading.duplicate);
    for (const ArgRule& arg : entry->args) {
      const json::Value* value = reading.object ? reading.object->find(arg.key) : nullptr;
      require(value && accepted(arg, *value));
    }
    check_values(args, entry->args);
    return 0;
  }
  check_refusal(*entry, reading, checked.error());
  return 0;
}
