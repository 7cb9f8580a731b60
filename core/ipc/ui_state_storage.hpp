// The Storage screen's part of the state answer: the live store, the cards, the picked card,
// the kept store, the move, the cap and the bucket set-up; each record's description gives its
// JSON keys in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/state/app.hpp"

namespace tessari {

struct UiCheck {
  std::string verdict;
  bool good = false;  // the check's line is ok
  std::string message;

  friend bool operator==(const UiCheck&, const UiCheck&) = default;
};

struct UiProviderCard {
  std::string id;
  std::string label;
  std::string hint;
  std::string steps;
  std::string consequence;

  friend bool operator==(const UiProviderCard&, const UiProviderCard&) = default;
};

struct UiLive {
  std::string provider;
  std::string label;
  std::string bucket;
  bool keys_set = false;
  std::string free;
  std::uint64_t clips = 0;
  std::string size;
  std::string checked_ago;
  std::string verdict;
  bool good = false;  // the verdict says the store takes clips
  std::string change;

  friend bool operator==(const UiLive&, const UiLive&) = default;
};

// `card`: the picked store as kept in App.
struct UiPicked {
  Storage card;
  std::string label;
  std::string to;
  std::string folder;
  bool keys_set = false;
  std::string check;
  std::string kind;   // the check's kind, which the page acts on; empty before a check
  bool good = false;  // the check says the card takes clips
  std::string free;
  std::string needed;
  std::string said;

  friend bool operator==(const UiPicked&, const UiPicked&) = default;
};

// `store`: the kept store as saved.
struct UiKept {
  Storage store;
  std::string label;
  bool keys_set = false;

  friend bool operator==(const UiKept&, const UiKept&) = default;
};

struct UiMove {
  std::string stage;
  std::string kind;   // the stage's kind, which the page acts on
  bool busy = false;  // the cards stay as they are
  std::uint64_t plan_clips = 0;
  std::string plan_size;
  std::uint64_t clips_done = 0;
  std::uint64_t clips_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::string done_size;
  std::string total_size;
  std::uint64_t pct = 0;
  std::uint64_t failed_clips = 0;
  std::string failed_why;
  std::uint64_t new_clips = 0;
  std::uint64_t already_clips = 0;
  std::string said;
  std::string last_move;
  std::string old_store;
  std::uint64_t old_clips = 0;

  friend bool operator==(const UiMove&, const UiMove&) = default;
};

struct UiCap {
  std::uint64_t bytes = 0;
  std::uint64_t gb = 0;
  bool hard = false;
  std::uint64_t used_bytes = 0;
  std::string used;
  std::string cap;
  std::uint64_t pct = 0;
  bool saved = false;
  bool after_restore = false;  // saved while a restore runs: it applies when the restore ends
  bool restarted = false;      // saved and the server restarted on it

  friend bool operator==(const UiCap&, const UiCap&) = default;
};

struct UiSetup {
  std::string provider;
  std::string state;
  bool working = false;  // making the bucket, a key, or checking
  bool ready = false;    // the set-up ended ready
  std::string failure;   // the kind of what a failed set-up came to; empty otherwise
  std::string said;
  bool deleted = false;
  bool unanswered = false;
  std::string left;  // the bucket and key made but left unused, and why

  friend bool operator==(const UiSetup&, const UiSetup&) = default;
};

// `store`: the live store as saved, but for `dir`, the screen's folder.
struct UiStorage {
  Storage store;
  bool keys_set = false;
  std::optional<UiCheck> check;
  std::vector<UiProviderCard> providers;
  std::string walks_read;
  UiLive live;
  std::optional<UiPicked> picked;
  std::optional<UiKept> kept;
  UiMove move;
  UiCap cap;
  std::string registration;
  std::string registration_role;
  UiSetup setup;

  friend bool operator==(const UiStorage&, const UiStorage&) = default;
};

// The JSON keys of each record, in order, one a line.
// clang-format off

template <>
struct json::Describe<UiCheck> {
  static constexpr std::tuple fields = {
      json::field("verdict", &UiCheck::verdict),
      json::field("good", &UiCheck::good),
      json::field("message", &UiCheck::message),
  };
};

template <>
struct json::Describe<UiProviderCard> {
  static constexpr std::tuple fields = {
      json::field("id", &UiProviderCard::id),
      json::field("label", &UiProviderCard::label),
      json::field("hint", &UiProviderCard::hint),
      json::field("steps", &UiProviderCard::steps),
      json::field("consequence", &UiProviderCard::consequence),
  };
};

template <>
struct json::Describe<UiLive> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiLive::provider),
      json::field("label", &UiLive::label),
      json::field("bucket", &UiLive::bucket),
      json::field("keys_set", &UiLive::keys_set),
      json::field("free", &UiLive::free),
      json::field("clips", &UiLive::clips),
      json::field("size", &UiLive::size),
      json::field("checked_ago", &UiLive::checked_ago),
      json::field("verdict", &UiLive::verdict),
      json::field("good", &UiLive::good),
      json::field("change", &UiLive::change),
  };
};

template <>
struct json::Describe<UiPicked> {
  static constexpr std::tuple fields = {
      json::stored_key(&UiPicked::card, "provider"),
      json::field("label", &UiPicked::label),
      json::field("to", &UiPicked::to),
      json::stored_key(&UiPicked::card, "endpoint"),
      json::stored_key(&UiPicked::card, "bucket"),
      json::stored_key(&UiPicked::card, "key_prefix"),
      json::stored_key(&UiPicked::card, "force_path_style"),
      json::field("folder", &UiPicked::folder),
      json::field("keys_set", &UiPicked::keys_set),
      json::field("check", &UiPicked::check),
      json::field("kind", &UiPicked::kind),
      json::field("good", &UiPicked::good),
      json::field("free", &UiPicked::free),
      json::field("needed", &UiPicked::needed),
      json::field("said", &UiPicked::said),
  };
};

template <>
struct json::Describe<UiKept> {
  static constexpr std::tuple fields = {
      json::stored_key(&UiKept::store, "provider"),
      json::field("label", &UiKept::label),
      json::stored_key(&UiKept::store, "endpoint"),
      json::stored_key(&UiKept::store, "bucket"),
      json::stored_key(&UiKept::store, "force_path_style"),
      json::field("keys_set", &UiKept::keys_set),
  };
};

template <>
struct json::Describe<UiMove> {
  static constexpr std::tuple fields = {
      json::field("stage", &UiMove::stage),
      json::field("kind", &UiMove::kind),
      json::field("busy", &UiMove::busy),
      json::field("plan_clips", &UiMove::plan_clips),
      json::field("plan_size", &UiMove::plan_size),
      json::field("clips_done", &UiMove::clips_done),
      json::field("clips_total", &UiMove::clips_total),
      json::field("bytes_done", &UiMove::bytes_done),
      json::field("bytes_total", &UiMove::bytes_total),
      json::field("done_size", &UiMove::done_size),
      json::field("total_size", &UiMove::total_size),
      json::field("pct", &UiMove::pct),
      json::field("failed_clips", &UiMove::failed_clips),
      json::field("failed_why", &UiMove::failed_why),
      json::field("new_clips", &UiMove::new_clips),
      json::field("already_clips", &UiMove::already_clips),
      json::field("said", &UiMove::said),
      json::field("last_move", &UiMove::last_move),
      json::field("old_store", &UiMove::old_store),
      json::field("old_clips", &UiMove::old_clips),
  };
};

template <>
struct json::Describe<UiCap> {
  static constexpr std::tuple fields = {
      json::field("bytes", &UiCap::bytes),
      json::field("gb", &UiCap::gb),
      json::field("hard", &UiCap::hard),
      json::field("used_bytes", &UiCap::used_bytes),
      json::field("used", &UiCap::used),
      json::field("cap", &UiCap::cap),
      json::field("pct", &UiCap::pct),
      json::field("saved", &UiCap::saved),
      json::field("after_restore", &UiCap::after_restore),
      json::field("restarted", &UiCap::restarted),
  };
};

template <>
struct json::Describe<UiSetup> {
  static constexpr std::tuple fields = {
      json::field("provider", &UiSetup::provider),
      json::field("state", &UiSetup::state),
      json::field("working", &UiSetup::working),
      json::field("ready", &UiSetup::ready),
      json::field("failure", &UiSetup::failure),
      json::field("said", &UiSetup::said),
      json::field("deleted", &UiSetup::deleted),
      json::field("unanswered", &UiSetup::unanswered),
      json::field("left", &UiSetup::left),
  };
};

template <>
struct json::Describe<UiStorage> {
  static constexpr std::tuple fields = {
      json::stored_key(&UiStorage::store, "provider"),
      json::stored_key(&UiStorage::store, "endpoint"),
      json::stored_key(&UiStorage::store, "bucket"),
      json::stored_key(&UiStorage::store, "region"),
      json::stored_key(&UiStorage::store, "key_prefix"),
      json::stored_key(&UiStorage::store, "force_path_style"),
      json::stored_key(&UiStorage::store, "dir"),
      json::field("keys_set", &UiStorage::keys_set),
      json::field("check", &UiStorage::check),
      json::field("providers", &UiStorage::providers),
      json::field("walks_read", &UiStorage::walks_read),
      json::field("live", &UiStorage::live),
      json::field("picked", &UiStorage::picked),
      json::field("kept", &UiStorage::kept),
      json::field("move", &UiStorage::move),
      json::field("cap", &UiStorage::cap),
      json::field("registration", &UiStorage::registration),
      json::field("registration_role", &UiStorage::registration_role),
      json::field("setup", &UiStorage::setup),
  };
};

// clang-format on

// The Storage screen's part from the locked App; `keys_set`: the live store's bucket keys are
// stored.
UiStorage build_ui_storage(App& app, bool keys_set);

}  // namespace tessari
