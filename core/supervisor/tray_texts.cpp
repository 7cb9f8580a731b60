// Tray icon names and menu texts.
#include "core/supervisor/tray_texts.hpp"

#include "core/supervisor/status.hpp"

namespace tessari {

std::string_view tray_entry_id(TrayEntry entry) {
  switch (entry) {
    case TrayEntry::Open:
      return "open";
    case TrayEntry::OpenLocal:
      return "open-local";
    case TrayEntry::Settings:
      return "settings";
    case TrayEntry::Update:
      return "update";
    case TrayEntry::Quit:
      return "quit";
  }
  return {};
}

std::string tray_icon_name(StatusCode code, bool update_available, bool dark) {
  std::string name;
  switch (code) {
    case StatusCode::online:
      name = update_available ? "tray-update" : "tray-running";
      break;
    case StatusCode::offline:
      name = "tray-offline";
      break;
    case StatusCode::updating:
      name = "tray-update";
      break;
    case StatusCode::disabled:
    case StatusCode::withdrawn:
      name = "tray-disabled";
      break;
    default:
      name = "tray-stopped";
      break;
  }
  if (dark) name += "-paper";
  return name;
}

std::string tray_icon_for(const StatusView& view) {
  if (shows_progress(view.progress, view.code)) {
    return tray_icon_name(StatusCode::online, false, view.dark);
  }
  return tray_icon_name(view.code, view.update_available, view.dark);
}

TrayMenuItem tray_update_item(const StatusView& view) {
  if (view.installing) return {"Installing…", false, TrayEntry::Update};
  if (view.update_ready) return {"Install update", view.server_quiet, TrayEntry::Update};
  return {"Check for updates", true, TrayEntry::Update};
}

std::array<TrayMenuItem, 5> tray_menu_texts(const StatusView& view) {
  return {{
      {"Open Tessari", !view.address.empty(), TrayEntry::Open},
      {"Open on this PC", true, TrayEntry::OpenLocal},
      {view.update_available ? "Update available — Settings" : "Settings", true,
       TrayEntry::Settings},
      tray_update_item(view),
      {"Quit — your address goes offline until you open Tessari again", true, TrayEntry::Quit},
  }};
}

}  // namespace tessari
