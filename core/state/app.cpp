// SharedApp: App behind its mutex, with the supervisor cycle's bell.
#include "core/state/app.hpp"

namespace tessari {

SharedApp::SharedApp(App app) : app_(std::move(app)) {
  if (app_.children) app_.children->ring_on_news(news_);
  if (app_.theme) app_.theme->ring_on_change(news_);
  ring_on_change(app_.supervision.companion_watch, news_);
}

}  // namespace tessari
