// The Discord screen's part of the state answer: the stored Discord settings as their
// description marks them for the page, and what App knows of the binding and the accounts.
#pragma once

#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/json/record.hpp"
#include "core/state/app.hpp"

namespace tessari {

struct UiDiscord {
  Discord stored;
  bool available = false;
  std::vector<std::string> accounts;
  std::string bound;
  std::string state;
  std::string owner_id;
  std::string owner_said;
  bool owner_refused = false;
  std::vector<std::string> linked_accounts;

  friend bool operator==(const UiDiscord&, const UiDiscord&) = default;
};

// The page's order; a Discord setting newly marked for the page comes last.
template <>
struct json::Describe<UiDiscord> {
  static constexpr std::tuple fields = {
      json::page_setting(&UiDiscord::stored, "guild_id"),
      json::page_setting(&UiDiscord::stored, "account"),
      json::field("available", &UiDiscord::available),
      json::field("accounts", &UiDiscord::accounts),
      json::page_setting(&UiDiscord::stored, "upload_form"),
      json::page_setting(&UiDiscord::stored, "enrich_upload"),
      json::field("bound", &UiDiscord::bound),
      json::field("state", &UiDiscord::state),
      json::field("owner_id", &UiDiscord::owner_id),
      json::field("owner_said", &UiDiscord::owner_said),
      json::field("owner_refused", &UiDiscord::owner_refused),
      json::page_setting(&UiDiscord::stored, "just_me"),
      json::field("linked_accounts", &UiDiscord::linked_accounts),
      json::other_page_settings(&UiDiscord::stored),
  };
};

UiDiscord build_ui_discord(const App& app);

}  // namespace tessari
