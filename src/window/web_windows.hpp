// WebWindows: the web part of the window host. It makes the web profile (which starts the web
// engine), the main page's view with its channel and bridge, and the update page's view.
#pragma once

#include <QPointer>
#include <QString>
#include <utility>
#include <vector>

#include "src/host/window_part.hpp"

class QWebEngineProfile;
class QWebEnginePage;

namespace tessari::host {

class PageBridge;
class RendererWatch;

class WebWindows final : public WindowPart {
 public:
  explicit WebWindows(WindowPartSetup setup);
  ~WebWindows() override;
  WebWindows(const WebWindows&) = delete;
  WebWindows& operator=(const WebWindows&) = delete;

  void open_main_page(QWidget* window) override;
  void main_visible(bool visible) override;
  void send_event(const QString& name, const QString& payload_json) override;
  void show_update_page(QWidget* window, const QString& fragment,
                        const QColor& background) override;

 private:
  QWebEngineProfile* profile();
  void freeze_if_hidden();
  void deliver_held();

  WindowPartSetup setup_;
  QWebEngineProfile* profile_ = nullptr;
  QPointer<QWebEnginePage> main_page_;
  QPointer<PageBridge> bridge_;
  QPointer<RendererWatch> main_watch_;
  bool bridge_ready_ = false;
  bool main_shown_ = false;
  // Events waiting for the page: the latest payload of each name, in the order last sent.
  std::vector<std::pair<QString, QString>> held_;
};

// The factory behind the module's C entry; also used directly by the host tests.
WindowPart* make_window_part(int version, const WindowPartSetup* setup);

}  // namespace tessari::host
