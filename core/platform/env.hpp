// The environment of every program the application starts: the caller's EnvMap of plain and
// secret values, the system variables passed on, and the block handed to exec.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text/secret.hpp"

namespace tessari::platform {

// The application's own variables that a started program receives, in this order, each only
// when it is set and its value is valid UTF-8. Nothing else of the application's environment
// reaches the program. The first nine are passed on wherever they are set (the companion
// programs know them); the last five are what programs on this system expect.
inline constexpr std::array<std::string_view, 14> passed_on_variables{"SystemRoot",
                                                                      "windir",
                                                                      "TEMP",
                                                                      "TMP",
                                                                      "NUMBER_OF_PROCESSORS",
                                                                      "PATH",
                                                                      "USERPROFILE",
                                                                      "LOCALAPPDATA",
                                                                      "ComSpec",
                                                                      "HOME",
                                                                      "USER",
                                                                      "LANG",
                                                                      "TMPDIR",
                                                                      "XDG_RUNTIME_DIR"};

// One environment value: plain text, or a secret whose bytes are zeroed when it is dropped or
// replaced.
class EnvValue {
 public:
  enum class Kind { Plain, Secret };

  static EnvValue plain(std::string text) { return EnvValue(std::move(text)); }
  static EnvValue secret(SecretString text) { return EnvValue(std::move(text)); }

  Kind kind() const { return value_.index() == 0 ? Kind::Plain : Kind::Secret; }
  // The value's bytes; for a secret, do not keep a copy.
  std::string_view text() const;

 private:
  explicit EnvValue(std::string text) : value_(std::move(text)) {}
  explicit EnvValue(SecretString text) : value_(std::move(text)) {}

  std::variant<std::string, SecretString> value_;
};

// The caller's variables, one value per name, in ascending byte order of the names.
class EnvMap {
 public:
  // Sets `name`; an earlier value of the same name is dropped (a secret one zeroed).
  void insert(std::string name, EnvValue value);
  void insert_plain(std::string name, std::string text);
  void insert_secret(std::string name, SecretString text);
  // Drops the value of `name`, if any.
  void remove(std::string_view name);

  const EnvValue* find(std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // The names in their order.
  std::vector<std::string> names() const;

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::map<std::string, EnvValue, std::less<>> entries_;
};

// Reads one of the application's own variables; null when unset.
using EnvLookup = std::function<const char*(const char* name)>;

// The finished "NAME=value" list for exec, in one buffer that is zeroed when dropped (it may
// hold secrets). Move-only.
class EnvBlock {
 public:
  EnvBlock(EnvBlock&&) = default;
  EnvBlock& operator=(EnvBlock&&) = default;

  // The passed-on variables (in their table order, skipping those the caller sets), then
  // every entry of `env` in its name order. `lookup` defaults to the process environment.
  static EnvBlock build(const EnvMap& env, const EnvLookup& lookup = {});

  // The "NAME=value" entries in order (for tests; never log them).
  std::vector<std::string_view> entries() const;
  // A null-terminated array for execve; valid while this block (or the one it moved to) lives.
  char* const* envp() const { return pointers_.data(); }

 private:
  EnvBlock() = default;

  SecretString bytes_;
  std::vector<char*> pointers_;
};

}  // namespace tessari::platform
