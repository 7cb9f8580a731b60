// The Discord screen's part of the state answer: the stored Discord settings as their
// description marks them for the page, and what App knows of the binding and the accounts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/json/record.hpp"
#include "core/server/discord_answers.hpp"
#include "core/state/app.hpp"

namespace tessari {

// The Discord screen's head: nothing bound, the last bind refused, or bound (for just the owner's
// commands or not). `values` are its words, `kinds` the names the page acts on.
enum class DiscordHead : std::uint8_t { none = 0, refused = 1, linked = 2, linked_just_me = 3 };

template <>
struct json::Describe<DiscordHead> {
  static constexpr std::string_view name = "enum DiscordHead";
  static constexpr std::array<std::string_view, 4> values = {"", "refused", "linked",
                                                             "linked · just me"};
  static constexpr std::array<std::string_view, 4> kinds = {"none", "refused", "linked",
                                                            "linked_just_me"};
};

// The head from the last bind and the saved binding.
DiscordHead discord_head(const App& app);

// `state`: the head's word, `state_kind` its kind; `owner_said`: the owner cell's word,
// `owner_kind` what it tells (linked also when nothing was said since the start and the owner
// has an id); `accounts_read`: how far this run has read the accounts.
struct UiDiscord {
  Discord stored;
  bool available = false;
  std::vector<std::string> accounts;
  AccountsRead accounts_read = AccountsRead::not_read;
  std::string bound;
  std::string state;
  std::string state_kind;
  std::string owner_id;
  std::string owner_said;
  bool owner_refused = false;
  admin::LinkOutcome owner_kind = admin::LinkOutcome::none;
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
      json::field("accounts_read", &UiDiscord::accounts_read),
      json::page_setting(&UiDiscord::stored, "upload_form"),
      json::page_setting(&UiDiscord::stored, "enrich_upload"),
      json::field("bound", &UiDiscord::bound),
      json::field("state", &UiDiscord::state),
      json::field("state_kind", &UiDiscord::state_kind),
      json::field("owner_id", &UiDiscord::owner_id),
      json::field("owner_said", &UiDiscord::owner_said),
      json::field("owner_refused", &UiDiscord::owner_refused),
      json::field("owner_kind", &UiDiscord::owner_kind),
      json::page_setting(&UiDiscord::stored, "just_me"),
      json::field("linked_accounts", &UiDiscord::linked_accounts),
      json::other_page_settings(&UiDiscord::stored),
  };
};

UiDiscord build_ui_discord(const App& app);

}  // namespace tessari
