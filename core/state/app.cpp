// SharedApp: App behind its mutex, with the supervisor cycle's bell; how far the accounts were
// read.
#include "core/state/app.hpp"

namespace tessari {

void listing_started(AccountsState& accounts) {
  if (accounts.read != AccountsRead::read) accounts.read = AccountsRead::reading;
}

void listing_failed(AccountsState& accounts) {
  if (accounts.read != AccountsRead::read) accounts.read = AccountsRead::failed;
}

SharedApp::SharedApp(App app) : app_(std::move(app)) {
  if (app_.children) app_.children->ring_on_news(news_);
  if (app_.theme) app_.theme->ring_on_change(news_);
  ring_on_change(app_.supervision.companion_watch, news_);
}

}  // namespace tessari
