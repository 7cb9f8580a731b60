// The unreachable notice: due conditions and the sleep rule.
#include "core/supervisor/reachability.hpp"

#include <string>
#include <string_view>

#include "core/build_settings.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

// The box's public address: "{name}.{domain}" with the Pass domain.
std::string box_address(std::string_view name) {
  std::string address(name);
  address += '.';
  address += build::pass_domain;
  return address;
}

}  // namespace

bool notice_pending(const App& app) {
  return !app.pass.unreachable_notified && app.supervision.stop == StopPhase::none &&
         app.supervision.wanted && app.pass.unreachable_since && app.pass.attached &&
         !text::trim(app.config.name).empty();
}

void reachability_step(App& app, std::uint64_t now, bool woke, std::vector<RoundAction>& actions) {
  if (woke) {
    if (app.pass.unreachable_since) app.pass.unreachable_since = now;
    app.pass.unreachable_notified = false;
  }
  if (!notice_pending(app)) return;
  const std::uint64_t since = *app.pass.unreachable_since;
  const std::uint64_t down_for = now > since ? now - since : 0;
  if (down_for < app.supervision.timing.unreachable_notice_ms) return;
  // Asked last: the other conditions cost nothing.
  if (!app.probe || !app.probe->network_up()) return;
  app.pass.unreachable_notified = true;
  actions.push_back(
      RoundAction{RoundAction::Kind::notify, box_address(text::trim(app.config.name))});
}

}  // namespace tessari
