// Control file reading with nlohmann_json.
#include "tools/standins/support/control.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "core/os_error.hpp"

namespace tessari::standin {

namespace {

// The cap for millis is 86,400,000 ms, which still fits in an int.
constexpr std::int64_t one_day_ms = 24LL * 60 * 60 * 1000;

// Gives a JSON integer as int64, or nullopt for fractions, non-numbers and unsigned values above
// INT64_MAX. nlohmann parses non-negative integers as unsigned, so both integer kinds are checked.
std::optional<std::int64_t> whole_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

Control::Control(nlohmann::json object, std::string where)
    : object_(std::move(object)), where_(std::move(where)) {}

bool Control::has(std::string_view key) const {
  // True for any value present under the key, including a JSON null.
  return value(key) != nullptr;
}

const nlohmann::json* Control::value(std::string_view key) const {
  // The returned pointer points into object_ and stays valid only while this Control lives
  // unchanged.
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

void Control::fail(std::string_view key, std::string_view must_be) const {
  // For example, where_ "a.control.json" and key "delay" give: a.control.json: "delay" must be ...
  throw ControlError(where_ + ": \"" + std::string(key) + "\" must be " + std::string(must_be));
}

bool Control::flag(std::string_view key, bool fallback) const {
  const auto* v = value(key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) fail(key, "true or false");
  return v->get<bool>();
}

int Control::exit_code(std::string_view key, int fallback) const {
  return optional_exit_code(key).value_or(fallback);
}

std::optional<int> Control::optional_exit_code(std::string_view key) const {
  const auto* v = value(key);
  if (v == nullptr) return std::nullopt;
  const auto n = whole_number(*v);
  // The fallback covers only a missing key. A present value of 2.5, -1, 256 or "3" throws rather
  // than falling back.
  if (!n || *n < 0 || *n > 255) fail(key, "a whole number from 0 to 255");
  return static_cast<int>(*n);
}

int Control::millis(std::string_view key, int fallback) const {
  const auto* v = value(key);
  if (v == nullptr) return fallback;
  const auto n = whole_number(*v);
  // For example, 86400001 or -5 throws. The one-day cap keeps the cast to int exact.
  if (!n || *n < 0 || *n > one_day_ms) fail(key, "a whole number of milliseconds (0 to one day)");
  return static_cast<int>(*n);
}

std::string Control::text(std::string_view key, std::string_view fallback) const {
  const auto* v = value(key);
  if (v == nullptr) return std::string(fallback);
  if (!v->is_string()) fail(key, "a string");
  return v->get<std::string>();
}

std::vector<std::string> Control::texts(std::string_view key) const {
  const auto* v = value(key);
  if (v == nullptr) return {};
  std::vector<std::string> out;
  // A missing key and an empty array both give an empty vector; callers that must tell them apart
  // use has.
  if (!v->is_array()) fail(key, "a list of strings");
  for (const auto& item : *v) {
    if (!item.is_string()) fail(key, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::uint64_t Control::count(std::string_view key, std::uint64_t fallback) const {
  return optional_count(key).value_or(fallback);
}

std::optional<std::uint64_t> Control::optional_count(std::string_view key) const {
  const auto* v = value(key);
  if (v == nullptr) return std::nullopt;
  // Only unsigned JSON numbers pass, so any negative integer or 1.0 throws, even where a fallback
  // exists.
  if (!v->is_number_unsigned()) fail(key, "a whole number from 0 to 2^64 - 1");
  return v->get<std::uint64_t>();
}

std::vector<Control> Control::sections(std::string_view key) const {
  const auto* v = value(key);
  if (v == nullptr) return {};
  if (!v->is_array()) fail(key, "a list of objects");
  std::vector<Control> out;
  for (const auto& item : *v) {
    if (!item.is_object()) fail(key, "a list of objects");
    // out.size() is the index of the element being added, so errors inside name it, e.g.
    // "f.control.json accounts[1]".
    out.emplace_back(item,
                     where_ + " " + std::string(key) + "[" + std::to_string(out.size()) + "]");
  }
  return out;
}

Control Control::section(std::string_view key) const {
  const auto* v = value(key);
  // A missing section is an empty object whose reads all return their fallbacks, while where_
  // still names the key for any error.
  if (v == nullptr) return Control(nlohmann::json::object(), where_ + " " + std::string(key));
  if (!v->is_object()) fail(key, "an object");
  return Control(*v, where_ + " " + std::string(key));
}

std::filesystem::path control_path(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".control.json");
}

Control load_control(const std::filesystem::path& folder, std::string_view name) {
  const auto path = control_path(folder, name);
  // Uses open rather than a stream so that ENOENT can be told apart from other failures.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // A missing file means default behaviour: an empty Control named after the path.
    if (e == ENOENT) return Control(nlohmann::json::object(), path.string());
    throw ControlError("could not read " + path.string() + ": " + os_error_text(e));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // Interrupted reads are retried; any other error closes the descriptor before throwing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      throw ControlError("could not read " + path.string() + ": " + os_error_text(e));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // With exceptions off, bad JSON gives a discarded value instead of throwing. A top-level array
  // or scalar is refused as well.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    throw ControlError(path.string() + " is not a JSON object");
  }
  return Control(std::move(parsed), path.string());
}

}  // namespace tessari::standin
