// The engine's switches: editing their lists, splitting them, and the argument list they join.
#include "src/host/engine_switches.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tessari::host {

namespace {

constexpr const char* owner_switches = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* separator = "--webEngineArgs";
constexpr std::string_view scheme_setting = "preferredColorScheme";

// `switches` with `item` in the comma list of the last switch `key` (as a switch of its own when
// there is none); an item of the same name (its text before any "=") is replaced.
std::vector<std::string> with_list_item(std::vector<std::string> switches, std::string_view key,
                                        std::string_view item) {
  const auto name = [](std::string_view one) { return one.substr(0, one.find('=')); };
  const auto last = std::find_if(switches.rbegin(), switches.rend(),
                                 [&](const std::string& one) { return one.starts_with(key); });
  if (last == switches.rend()) {
    switches.push_back(std::string(key).append(item));
    return switches;
  }
  std::string& list = *last;
  for (std::size_t one = key.size(); one < list.size();) {
    const std::size_t stop = std::min(list.find(',', one), list.size());
    if (name(std::string_view(list).substr(one, stop - one)) == name(item)) {
      list.replace(one, stop - one, item);
      return switches;
    }
    one = stop + 1;
  }
  if (list.size() > key.size()) list += ',';
  list.append(item);
  return switches;
}

// Blink's preferred colour scheme: 0 dark, 1 light.
std::vector<std::string> with_scheme(std::vector<std::string> switches, bool dark) {
  return with_blink_setting(std::move(switches), scheme_setting, dark ? "0" : "1");
}

}  // namespace

std::vector<std::string> split_switches(std::string_view flags) {
  std::vector<std::string> out;
  std::string one;
  bool in_one = false;  // a switch is begun, possibly with nothing but quotes so far
  bool quoted = false;
  for (const char c : flags) {
    if (c == '"') {
      quoted = !quoted;
      in_one = true;
    } else if (c == ' ' && !quoted) {
      if (in_one) out.push_back(std::exchange(one, {}));
      in_one = false;
    } else {
      one += c;
      in_one = true;
    }
  }
  // The last one only when it holds something.
  if (!one.empty()) out.push_back(std::move(one));
  return out;
}

std::vector<std::string> with_disabled_feature(std::vector<std::string> switches,
                                               std::string_view feature) {
  return with_list_item(std::move(switches), "--disable-features=", feature);
}

std::vector<std::string> with_blink_setting(std::vector<std::string> switches,
                                            std::string_view name, std::string_view value) {
  return with_list_item(std::move(switches),
                        "--blink-settings=", std::string(name) + "=" + std::string(value));
}

EngineArguments::EngineArguments(int argc, char** argv) : argc_(argc) {
  const char* owner = std::getenv(owner_switches);
  switches_ = with_disabled_feature(split_switches(owner != nullptr ? owner : ""),
                                    "CompressParkableStrings");
  // Were it left set, the engine would read it alone.
  ::unsetenv(owner_switches);
  const std::size_t most = with_scheme(switches_, true).size();
  pointers_.assign(static_cast<std::size_t>(std::max(argc, 0)) + 1 + most + 1, nullptr);
  std::copy(argv, argv + argc, pointers_.begin());
}

void EngineArguments::hand_to_engine(std::optional<bool> dark) {
  if (left_ < 0) left_ = argc_;
  handed_ = dark ? with_scheme(switches_, *dark) : switches_;
  handed_.insert(handed_.begin(), separator);
  std::size_t at = static_cast<std::size_t>(left_);
  for (std::string& one : handed_) pointers_[at++] = one.data();
  std::fill(pointers_.begin() + static_cast<std::ptrdiff_t>(at), pointers_.end(), nullptr);
  argc_ = static_cast<int>(at);
}

}  // namespace tessari::host
