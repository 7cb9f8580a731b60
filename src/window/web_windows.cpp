// The web part: profile, views, channel and bridge, and the events held for the main page.
#include "src/window/web_windows.hpp"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>

#include "src/window/page_bridge.hpp"
#include "src/window/page_scheme.hpp"
#include "src/window/page_view.hpp"
#include "src/window/renderer_watch.hpp"

namespace tessari::host {

namespace {

using LifecycleState = QWebEnginePage::LifecycleState;

QWebEngineView* view_in(QWidget* window) {
  return window->findChild<QWebEngineView*>(QString::fromLatin1(window_view_name),
                                            Qt::FindDirectChildrenOnly);
}

QWebEngineView* add_view(QWidget* window, QWebEngineProfile* profile) {
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new QWebEngineView(window);
  view->setObjectName(QString::fromLatin1(window_view_name));
  view->setPage(new HostPage(profile, view));
  layout->addWidget(view);
  return view;
}

}  // namespace

WebWindows::WebWindows(WindowPartSetup setup) : setup_(std::move(setup)) {}

WebWindows::~WebWindows() {
  // The host has deleted its windows, and with them every page of this profile.
  delete profile_;
}

QWebEngineProfile* WebWindows::profile() {
  // The web engine starts with its first profile.
  if (profile_ == nullptr) {
    profile_ = new QWebEngineProfile();
    profile_->installUrlSchemeHandler(page_scheme,
                                      new PageSchemeHandler(setup_.page_root, profile_));
    QObject::connect(profile_, &QWebEngineProfile::downloadRequested, profile_,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
  }
  return profile_;
}

void WebWindows::open_main_page(QWidget* window) {
  QWebEngineView* view = add_view(window, profile());
  QWebEnginePage* page = view->page();
  // The settings page may write the clipboard (its Copy button), never read it.
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  auto* channel = new QWebChannel(page);
  bridge_ = new PageBridge(setup_.dispatch, setup_.post, page);
  channel->registerObject(QStringLiteral("bridge"), bridge_);
  page->setWebChannel(channel, QWebEngineScript::MainWorld);
  QObject::connect(bridge_, &PageBridge::became_ready, page, [this] {
    bridge_ready_ = true;
    deliver_held();
  });
  // A new document takes events once its own bridge says so.
  QObject::connect(page, &QWebEnginePage::loadStarted, page, [this] { bridge_ready_ = false; });
  QObject::connect(page, &QWebEnginePage::visibleChanged, page, [this](bool visible) {
    if (!visible) freeze_if_hidden();
  });
  // The ended renderer's document takes no more events; the next document's bridge says when.
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                   [this] { bridge_ready_ = false; });
  const QUrl start = page_url(setup_.main_page);
  main_watch_ =
      new RendererWatch(page, QStringLiteral("the settings page"), setup_.log, [page, start] {
        const QUrl at = page->url();
        page->load(is_page_url(at) ? at : start);
      });

  QWebEngineScript script;
  script.setName(QStringLiteral("tessari-bridge"));
  script.setSourceCode(bridge_script());
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page->scripts().insert(script);

  main_page_ = page;
  page->load(start);
}

void WebWindows::main_visible(bool visible) {
  main_shown_ = visible;
  if (main_watch_) main_watch_->hold(!visible);
  if (!main_page_) return;
  if (!visible) {
    freeze_if_hidden();
    return;
  }
  if (main_page_->lifecycleState() != LifecycleState::Active) {
    main_page_->setLifecycleState(LifecycleState::Active);
  }
  deliver_held();
}

void WebWindows::freeze_if_hidden() {
  // A hidden page keeps its state but runs nothing (its refresh timer included) until it shows.
  if (!main_page_ || main_shown_ || main_page_->isVisible()) return;
  if (main_page_->lifecycleState() == LifecycleState::Active) {
    main_page_->setLifecycleState(LifecycleState::Frozen);
  }
}

void WebWindows::send_event(const QString& name, const QString& payload_json) {
  if (!main_page_ || !bridge_) return;
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [&](const auto& held) { return held.first == name; }),
              held_.end());
  held_.emplace_back(name, payload_json);
  deliver_held();
}

void WebWindows::deliver_held() {
  if (!bridge_ || !bridge_ready_ || !main_page_ ||
      main_page_->lifecycleState() != LifecycleState::Active) {
    return;
  }
  const auto events = std::move(held_);
  held_.clear();
  for (const auto& [name, payload] : events) emit bridge_->event(name, payload);
}

void WebWindows::show_update_page(QWidget* window, const QString& fragment,
                                  const QColor& background) {
  QUrl address = page_url(QStringLiteral("update.html"));
  address.setFragment(fragment, QUrl::TolerantMode);
  if (QWebEngineView* view = view_in(window)) {
    view->page()->setUrl(address);
    return;
  }
  QWebEngineView* view = add_view(window, profile());
  QWebEnginePage* page = view->page();
  page->setBackgroundColor(background);
  // Loaded again where it was, its phase in the fragment.
  new RendererWatch(page, QStringLiteral("the update page"), setup_.log, [page, address] {
    const QUrl at = page->url();
    page->load(is_page_url(at) ? at : address);
  });
  page->load(address);
}

WindowPart* make_window_part(int version, const WindowPartSetup* setup) {
  if (version != window_part_version || setup == nullptr) return nullptr;
  // Before the first profile, which starts the web engine and closes the scheme list.
  static const bool registered = [] {
    register_page_scheme();
    return true;
  }();
  (void)registered;
  return new WebWindows(*setup);
}

}  // namespace tessari::host
