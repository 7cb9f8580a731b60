// Saving the settings the page sets, and what a change sets off.
#include "core/ipc/page_settings.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"

namespace tessari::ipc {

void detail::a_setting_the_page_cannot_set() {}

namespace {

enum class Effect {
  keep_awake,  // the keep-awake state is asked for on the GUI thread (posted, never waited for)
  restart,     // the children start again on the saved values, once the box is ready to run
};

struct EffectRow {
  std::string_view page_name;
  Effect effect;
  std::string_view what;  // a restart's log words: "supervisor: restarting on {what}"
};

// What a change of a page setting sets off besides the save; a setting not listed sets off
// nothing. Several restarts of one save make one.
constexpr EffectRow page_setting_effects[] = {
    {"keep_awake", Effect::keep_awake, {}},
    {"upload_form", Effect::restart, "the new Discord switches"},
    {"enrich_upload", Effect::restart, "the new Discord switches"},
};

// Reads each of the record's settings that the page sets from its argument, as the settings file
// reads it; collects the page names of those that changed.
template <class S>
Status read_settable(S& record, const CommandArgs& args, std::vector<std::string_view>& changed) {
  Status read;
  json::for_each_page_member(record, [&](const auto& entry, auto& value) {
    if (!entry.page_settable || !read) return;
    using T = std::remove_cvref_t<decltype(value)>;
    std::string text;
    json::write_value(text, args.record(camel_case(entry.page_name).view()));
    auto next = json::parse<T>(text, [](json::Reader& reader) {
      T setting{};
      json::read_value(reader, setting);
      return setting;
    });
    if (!next) {
      read = err(next.error());
      return;
    }
    if (!(*next == value)) changed.push_back(entry.page_name);
    value = std::move(*next);
  });
  return read;
}

}  // namespace

Status save_page_settings(App& app, GuiHost& gui, PagePart part, const CommandArgs& args) {
  Config next = clone_config(app.config);
  std::vector<std::string_view> changed;
  const Status read = part == PagePart::discord ? read_settable(next.discord, args, changed)
                                                : read_settable(next, args, changed);
  if (!read) return read;
  if (auto saved = commit_config(app, std::move(next)); !saved) return saved;
  std::optional<std::string_view> restart;
  for (const EffectRow& row : page_setting_effects) {
    if (std::ranges::find(changed, row.page_name) == changed.end()) continue;
    switch (row.effect) {
      case Effect::keep_awake:
        // Posted, never waited for: the GUI thread takes this lock for its own handlers.
        gui.request_keep_awake(app.config.keep_awake, KeepAwakeRefusal::logged);
        break;
      case Effect::restart:
        if (!restart) restart = row.what;
        break;
    }
  }
  if (restart && ready_to_run(app)) (void)restart_on_saved(app, *restart);
  return {};
}

}  // namespace tessari::ipc
