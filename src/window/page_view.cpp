// The web page of a view.
#include "src/window/page_view.hpp"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

#include "src/window/page_scheme.hpp"

namespace tessari::host {

// The constructor turns these settings off before anything loads, because a view's first load only
// comes after add_view has built this page. Once off, script cannot open windows, reach remote or
// file URLs from local content, go full screen, navigate by drop, ping on links, prefetch DNS, or
// show plugins and PDFs.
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

  // Every permission request gets an immediate denial, so no prompt is left pending. File system,
  // full screen and protocol handler requests are rejected in the same way.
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

// Only our scheme and host are accepted, whatever the navigation type or frame. Any other address,
// including our scheme with another host, is refused and reported through navigation_refused.
bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  if (is_page_url(url)) return true;
  emit navigation_refused(url);
  return false;
}

// Returning null means window.open and target=_blank never get a window, not even for our own
// pages.
QWebEnginePage* HostPage::createWindow(WebWindowType) {
  return nullptr;
}

}  // namespace tessari::host
