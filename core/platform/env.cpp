// EnvMap, EnvValue and the exec environment block.
#include "core/platform/env.hpp"

#include <cstdlib>
#include <cstring>

#include "core/text/unicode.hpp"

namespace tessari::platform {

std::string_view EnvValue::text() const {
  if (const auto* plain_text = std::get_if<std::string>(&value_)) return *plain_text;
  return std::get<SecretString>(value_).expose();
}

void EnvMap::insert(std::string name, EnvValue value) {
  entries_.insert_or_assign(std::move(name), std::move(value));
}

void EnvMap::insert_plain(std::string name, std::string text) {
  insert(std::move(name), EnvValue::plain(std::move(text)));
}

void EnvMap::insert_secret(std::string name, SecretString text) {
  insert(std::move(name), EnvValue::secret(std::move(text)));
}

void EnvMap::remove(std::string_view name) {
  if (auto it = entries_.find(name); it != entries_.end()) entries_.erase(it);
}

const EnvValue* EnvMap::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> EnvMap::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, value] : entries_) out.push_back(name);
  return out;
}

EnvBlock EnvBlock::build(const EnvMap& env, const EnvLookup& lookup) {
  struct Piece {
    std::string_view name, value;
  };
  std::vector<Piece> pieces;
  for (const std::string_view name : passed_on_variables) {
    // Names are exact here: on this system PATH and Path are different variables.
    if (env.find(name) != nullptr) continue;
    const std::string key(name);
    const char* value = lookup ? lookup(key.c_str()) : std::getenv(key.c_str());
    if (value == nullptr || !text::is_valid_utf8(value)) continue;
    pieces.push_back({name, value});
  }
  for (const auto& [name, value] : env) pieces.push_back({name, value.text()});

  EnvBlock block;
  std::vector<std::size_t> offsets;
  for (const Piece& piece : pieces) {
    offsets.push_back(block.bytes_.size());
    block.bytes_.append(piece.name);
    block.bytes_.append("=");
    block.bytes_.append(piece.value);
    block.bytes_.append(std::string_view("\0", 1));
  }
  // The buffer no longer grows: its addresses are final.
  char* base = const_cast<char*>(block.bytes_.expose().data());
  for (const std::size_t offset : offsets) block.pointers_.push_back(base + offset);
  block.pointers_.push_back(nullptr);
  return block;
}

std::vector<std::string_view> EnvBlock::entries() const {
  std::vector<std::string_view> out;
  for (char* entry : pointers_) {
    if (entry != nullptr) out.emplace_back(entry, std::strlen(entry));
  }
  return out;
}

}  // namespace tessari::platform
