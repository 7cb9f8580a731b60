// The web page and window of a labelled view.
#include "src/host/page_view.hpp"

#include <QCloseEvent>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

#include "src/host/page_scheme.hpp"

namespace tessari::host {

HostPage::HostPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  auto* s = settings();
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (is_page_url(url)) return true;
  emit navigation_refused(url);
  return false;
}

QWebEnginePage* HostPage::createWindow(WebWindowType) {
  return nullptr;
}

HostWindow::HostWindow(std::string label, bool hide_on_close, std::function<void()> on_closed)
    : label_(std::move(label)), hide_on_close_(hide_on_close), on_closed_(std::move(on_closed)) {}

void HostWindow::close_now() {
  closing_by_host_ = true;
  close();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (hide_on_close_) {
    event->ignore();
    hide();
    return;
  }
  event->accept();
  if (!closing_by_host_ && on_closed_) on_closed_();
}

}  // namespace tessari::host
