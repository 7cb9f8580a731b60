// Settings the page sets by the names it shows them under: a command's arguments derived from
// the settings' descriptions (a member marked .page(name).set_by_page()), the strict reader's
// checks on each value, the save, and what a change sets off.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/config/config.hpp"
#include "core/ipc/command_args.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"

namespace tessari::ipc {

// A page name in the page's spelling ("keep_awake" → "keepAwake"), made at compile time.
struct ArgName {
  std::array<char, 48> text{};
  std::size_t size = 0;

  constexpr std::string_view view() const { return {text.data(), size}; }
};

constexpr ArgName camel_case(std::string_view snake) {
  ArgName name;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    name.text.at(name.size++) =
        upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

// The value of a setting read as the settings file reads it: the strict reader's refusal, or
// nothing.
template <class T>
Status check_setting_value(const json::Value& value) {
  std::string text;
  json::write_value(text, value);
  auto read = json::parse<bool>(text, [](json::Reader& reader) {
    T setting{};
    json::read_value(reader, setting);
    return true;
  });
  if (!read) return err(read.error());
  return {};
}

namespace detail {

// Not constexpr: a setting of another type marked set_by_page stops the build where its
// arguments are made.
void a_setting_the_page_cannot_set();

template <class T>
constexpr ArgRule setting_arg(std::string_view key) {
  if constexpr (std::is_same_v<T, bool>) {
    return {key, ArgType::Boolean};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {key, ArgType::String};
  } else if constexpr (json::DescribedEnum<T>) {
    return {key, ArgType::String, {}, &check_setting_value<T>};
  } else if constexpr (std::is_unsigned_v<T>) {
    return {key, ArgType::Number, {}, &check_setting_value<T>};
  } else {
    a_setting_the_page_cannot_set();
    return {key, ArgType::Object};
  }
}

template <class S>
constexpr std::size_t settable_count() {
  std::size_t count = 0;
  json::for_each_page_entry<S>([&](const auto& entry) { count += entry.page_settable ? 1 : 0; });
  return count;
}

template <class S>
inline constexpr auto settable_names = [] {
  std::array<ArgName, settable_count<S>()> names{};
  std::size_t at = 0;
  json::for_each_page_entry<S>([&](const auto& entry) {
    if (entry.page_settable) names[at++] = camel_case(entry.page_name);
  });
  return names;
}();

}  // namespace detail

// The arguments of the command that sets record S's page settings: one for each member marked
// set_by_page, in the description's order, under its page name in the page's spelling, with
// the JSON type of the member.
template <class S>
inline constexpr auto settable_args = [] {
  std::array<ArgRule, detail::settable_count<S>()> args{};
  std::size_t at = 0;
  json::for_each_page_entry<S>([&](const auto& entry) {
    if (!entry.page_settable) return;
    using T = typename std::remove_cvref_t<decltype(entry)>::Value;
    args[at] = detail::setting_arg<T>(detail::settable_names<S>[at].view());
    ++at;
  });
  return args;
}();

// The page sets the settings panel's switches (Config's settings marked set_by_page; the
// Discord record is shown apart) and the Discord switches (the Discord record's).
enum class PagePart { settings, discord };

// Sets the part's page settings from checked arguments on a copy of the settings, saves it, and
// only then sets off what each changed setting calls for (page_setting_effects). The caller holds
// the lock; answers the save's sentence on failure, when nothing changes.
Status save_page_settings(App& app, GuiHost& gui, PagePart part, const CommandArgs& args);

}  // namespace tessari::ipc
