// WindowPart: the window host's web part (the pages' views, their scheme and bridge) as the host
// sees it. It lives in a module of its own, loaded when a window is first shown, so that the web
// engine is neither loaded nor mapped before.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <string>

#include "core/ipc/dispatch.hpp"

class QWidget;

namespace tessari::host {

// Runs a function on the GUI thread later; false when the host is gone.
using PostToGui = std::function<bool(std::function<void()>)>;

// Hands one command call of the main page on, with its name and its arguments' JSON text (which
// may carry a secret). GUI thread.
using DispatchCall =
    std::function<void(const QString& name, const QString& args_json, Resolve resolve)>;

// Writes one line to the application's log. GUI thread.
using LogLine = std::function<void(const std::string& line)>;

struct WindowPartSetup {
  // The resource folder the pages are served from, and the main window's page in it.
  QString page_root;
  QString main_page;
  PostToGui post;
  DispatchCall dispatch;
  LogLine log;
};

// Every call is made on the GUI thread. The views it puts into the host's windows are deleted
// with those windows; the part itself goes after them.
class WindowPart {
 public:
  virtual ~WindowPart() = default;

  // Puts the bridged view of the main page into `window`, which has none yet, and loads the page.
  virtual void open_main_page(QWidget* window) = 0;
  // The main window was shown (true) or hidden (false): a hidden page is frozen and woken again
  // before it shows. A page whose renderer process ended is logged and loaded again (a hidden
  // one once it shows), after growing waits while its renderers keep ending soon after a load.
  virtual void main_visible(bool visible) = 0;
  // Sends a host event to the main page. Until the page's bridge is ready, and while the page is
  // frozen, the latest payload of each event is held and sent then; without a page it is dropped.
  virtual void send_event(const QString& name, const QString& payload_json) = 0;
  // Puts the update page, at update.html#`fragment`, into `window`, or points the one there at it.
  virtual void show_update_page(QWidget* window, const QString& fragment,
                                const QColor& background) = 0;
};

// The object name of every view the part puts into a window.
inline constexpr char window_view_name[] = "tessari-view";

// The module beside the executable, its C-linkage factory, and the version of this interface
// both sides are built for. The factory answers null when the versions differ.
inline constexpr char window_module_name[] = "tessari-window.so";
inline constexpr char window_part_factory_name[] = "tessari_make_window_part";
inline constexpr int window_part_version = 2;
extern "C" {
using WindowPartFactory = WindowPart* (*)(int version, const WindowPartSetup* setup);
}

}  // namespace tessari::host
