// The tray icon and its menu.
#include "src/host/qt_tray.hpp"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "src/host/tray_icons.hpp"

namespace tessari::host {

// Holds the tray icon and its menu for the core. Setters from any thread record their value in
// given_ under a mutex, then post the widget change to the GUI thread. Widgets exist only between
// build() and tear_down(); a posted change that finds none does nothing.
QtTray::QtTray(PostToGui post, std::function<void(const std::string&)> on_menu,
               std::function<void()> on_click)
    : post_(std::move(post)), on_menu_(std::move(on_menu)), on_click_(std::move(on_click)) {}

QtTray::~QtTray() = default;

void QtTray::build() {
  menu_ = new QMenu();
  // Each id gets an action with empty text until set_item fills it; its trigger passes the id, and
  // the menu is the connection's context, so the connection ends when the menu is deleted.
  for (auto id : tray_item_ids) {
    auto* item = menu_->addAction(QString());
    const std::string key(id);
    QObject::connect(item, &QAction::triggered, menu_, [this, key] {
      if (on_menu_) on_menu_(key);
    });
    actions_[key] = item;
  }
  icon_ = new QSystemTrayIcon();
  icon_->setContextMenu(menu_);
  QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // Only a plain click counts; context-menu and double-click activations are
                     // ignored.
                     if (reason == QSystemTrayIcon::Trigger && on_click_) on_click_();
                   });
}

void QtTray::tear_down() {
  if (icon_) {
    // The icon is hidden before deletion so it leaves the tray; the QPointers then read null for
    // any change still queued.
    icon_->hide();
    delete icon_;
  }
  delete menu_;
  actions_.clear();
}

QAction* QtTray::action(std::string_view id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second.data();
}

void QtTray::set_tooltip(const std::string& text) {
  {
    std::lock_guard lock(given_mutex_);
    given_.tooltip = text;
  }
  // After shutdown the post fails, and only the record changes.
  post_([this, text] {
    if (icon_) icon_->setToolTip(QString::fromStdString(text));
  });
}

void QtTray::set_item(std::string_view id, const std::string& text, bool enabled) {
  {
    std::lock_guard lock(given_mutex_);
    given_.items[std::string(id)] = {text, enabled};
  }
  post_([this, key = std::string(id), text, enabled] {
    if (auto* item = action(key)) {
      item->setText(QString::fromStdString(text));
      item->setEnabled(enabled);
    }
  });
}

void QtTray::set_item_text(std::string_view id, const std::string& text) {
  {
    std::lock_guard lock(given_mutex_);
    // An id not yet given creates an entry whose enabled flag is false.
    given_.items[std::string(id)].first = text;
  }
  post_([this, key = std::string(id), text] {
    if (auto* item = action(key)) item->setText(QString::fromStdString(text));
  });
}

bool QtTray::set_icon(const std::string& name) {
  // The icon is decoded on the calling thread; an unknown or undecodable name returns false and
  // records nothing.
  auto images = decode_ico(tray_icon_bytes(name));
  if (!images) return false;
  {
    std::lock_guard lock(given_mutex_);
    given_.icon = name;
  }
  post_([this, images = std::move(*images)] {
    if (!icon_) return;
    QIcon image;
    // Every decoded size goes into one QIcon so the tray can pick one.
    for (const auto& one : images) image.addPixmap(QPixmap::fromImage(one));
    icon_->setIcon(image);
    // Shown once it has an image; without a system tray it stays a record only.
    if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
  });
  return true;
}

QtTray::Given QtTray::given() const {
  std::lock_guard lock(given_mutex_);
  return given_;
}

QSystemTrayIcon* QtTray::icon() const {
  return icon_.data();
}
QMenu* QtTray::menu() const {
  return menu_.data();
}

}  // namespace tessari::host
