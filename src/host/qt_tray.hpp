// The tray icon and its five-item menu, as the TrayHandles the core keeps current. Setters may
// be called from any thread: they record what they were given and post the change to the GUI
// thread.
#pragma once

#include <QIcon>
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/state/gui_host.hpp"
#include "src/host/window_part.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessari::host {

// The menu items' ids, in menu order.
inline constexpr std::array<std::string_view, 5> tray_item_ids = {"open", "open-local", "settings",
                                                                  "update", "quit"};

class QtTray final : public TrayHandles {
 public:
  // What was last given to the tray (kept whether or not a system tray shows it).
  struct Given {
    std::string tooltip;
    std::map<std::string, std::pair<std::string, bool>, std::less<>> items;
    std::string icon;
  };

  // `post` carries work to the GUI thread; `on_menu` and `on_click` run there.
  QtTray(PostToGui post, std::function<void(const std::string&)> on_menu,
         std::function<void()> on_click);
  ~QtTray() override;

  // Builds the icon and the menu; GUI thread, once.
  void build();
  // Hides and drops the icon and the menu; GUI thread.
  void tear_down();

  void set_tooltip(const std::string& text) override;
  void set_item(std::string_view id, const std::string& text, bool enabled) override;
  void set_item_text(std::string_view id, const std::string& text) override;
  bool set_icon(const std::string& name) override;

  Given given() const;
  // The tray icon, when a system tray shows it (GUI thread).
  QSystemTrayIcon* icon() const;
  // The menu (GUI thread); null before build().
  QMenu* menu() const;

 private:
  QAction* action(std::string_view id) const;

  PostToGui post_;
  std::function<void(const std::string&)> on_menu_;
  std::function<void()> on_click_;
  mutable std::mutex given_mutex_;
  Given given_;
  // GUI-thread objects.
  QPointer<QMenu> menu_;
  QPointer<QSystemTrayIcon> icon_;
  std::map<std::string, QPointer<QAction>, std::less<>> actions_;
};

}  // namespace tessari::host
