// The start environment: one copy, taken once and never changed.
#include "core/platform/start_environment.hpp"

#include <algorithm>

extern char** environ;

namespace tessari::platform {

namespace {

struct Kept {
  std::vector<std::string> entries;
  std::vector<char*> block;
};

Kept take() {
  Kept kept;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::ranges::find(consumed_variables, name) != std::end(consumed_variables)) continue;
    kept.entries.emplace_back(text);
  }
  for (auto& entry : kept.entries) kept.block.push_back(entry.data());
  kept.block.push_back(nullptr);
  return kept;
}

const Kept& kept() {
  static const Kept once = take();
  return once;
}

}  // namespace

void keep_start_environment() {
  (void)kept();
}

const std::vector<std::string>& start_environment() {
  return kept().entries;
}

char* const* start_environment_block() {
  return kept().block.data();
}

const char* start_variable(std::string_view name) {
  for (const std::string& entry : kept().entries) {
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name)) {
      return entry.c_str() + name.size() + 1;
    }
  }
  return nullptr;
}

}  // namespace tessari::platform
