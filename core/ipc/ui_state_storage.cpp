// The Storage screen's part of the state answer.
#include "core/ipc/ui_state_storage.hpp"

#include <array>
#include <string_view>

#include "core/credentials/credential_entry.hpp"
#include "core/server/doctor_report.hpp"
#include "core/server/store_summary.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/save_storage.hpp"
#include "core/storage/size_text.hpp"
#include "core/storage/switch_store.hpp"
#include "core/text/unicode.hpp"
#include "core/update/update_texts.hpp"

namespace tessari {
namespace {

// A store card's words besides its provider's name and label.
struct Card {
  std::string_view hint, steps, consequence;
};

// Indexed by Provider.
constexpr std::array<Card, 5> cards = {{
    {"10 GB free · egress free", "R2 steps", ""},
    {"10 GB free · no card", "B2 steps", ""},
    {"no free tier", "S3 steps", ""},
    {"any S3-compatible", "Bucket steps", ""},
    {"Clips live in a folder here; the link plays from this PC through Cloudflare's tunnel. "
     "Their terms reserve video for a bucket — at this size the worst on record is an email.",
     "", "One copy, on this PC. Back up the folder and you have everything."},
}};

// The card's label: the provider's label, which for the folder card names a NAS too.
std::string_view card_label(Provider p) {
  return p == Provider::local ? "This PC or a NAS" : provider_label(p);
}

std::string path_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

std::uint64_t percent(std::uint64_t done, std::uint64_t total) {
  return whole_percent(done, total);
}

// The longest failure reason shown, in characters.
constexpr std::size_t failed_why_chars = 160;

// The reason trimmed, one final "." dropped, cut to 160 characters followed by "…".
std::string failed_why_text(std::string_view reason) {
  reason = text::trim(reason);
  if (reason.ends_with('.')) reason.remove_suffix(1);
  std::size_t at = 0;
  std::size_t chars = 0;
  while (at < reason.size() && chars < failed_why_chars) {
    at += text::decode_at(reason, at).length;
    ++chars;
  }
  if (at >= reason.size()) return std::string(reason);
  return text::to_valid_utf8(reason.substr(0, at)) + "\u2026";
}

std::string checked_ago(std::uint64_t age_ms) {
  if (age_ms < 60000) return "checked " + std::to_string(age_ms / 1000) + " s ago";
  if (age_ms < 3600000) return "checked " + std::to_string(age_ms / 60000) + " min ago";
  return "checked " + std::to_string(age_ms / 3600000) + " h ago";
}

UiLive build_live(App& app, bool keys_set) {
  const Storage& s = app.config.storage;
  const bool local = s.provider == Provider::local;
  UiLive live;
  live.provider = provider_name(s.provider);
  live.label = provider_label(s.provider);
  live.bucket = text::trim(local ? s.dir : s.bucket);
  live.keys_set = keys_set;
  if (local && app.storage.live_free) live.free = format_gb(*app.storage.live_free) + " free";
  if (app.storage.live_stats) {
    live.clips = app.storage.live_stats->clips;
    live.size = format_gb(app.storage.live_stats->used);
  }
  if (app.storage.live_verdict) {
    const std::uint64_t now_ms = app.clock->clock_now_ms();
    const std::uint64_t at = app.storage.live_checked_at;
    live.checked_ago = checked_ago(now_ms > at ? now_ms - at : 0);
    live.verdict = store_verdict_word(*app.storage.live_verdict);
    live.good = store_good(*app.storage.live_verdict);
  }
  if (local && !live.bucket.empty() && !live_folder_holds_no_clips(app)) {
    live.change = folder_move_sentence;
  }
  return live;
}

UiMove build_move(const Config& config, const MoveRun& run) {
  UiMove move;
  move.stage = move_stage_word(run.stage);
  move.kind = json::kind_of(run.stage);
  move.busy = move_under_way(run.stage);
  move.plan_clips = run.checked_plan_clips;
  move.plan_size = format_gb(run.checked_plan_bytes);
  move.said = run.said;
  const MovePass& pass = run.pass;
  move.clips_total = pass.plan_clips;
  move.bytes_total = pass.plan_bytes;
  move.bytes_done = bytes_so_far(pass);
  move.done_size = format_gb(move.bytes_done);
  move.total_size = format_gb(move.bytes_total);
  move.pct = percent(move.bytes_done, move.bytes_total);
  for (const auto& [id, plan] : pass.plan_by_clip) {
    const auto done = pass.done_by_clip.find(id);
    const std::uint64_t finished = done == pass.done_by_clip.end() ? 0 : done->second;
    if (finished >= plan.objects) ++move.clips_done;
    const auto already = pass.already_by_clip.find(id);
    if (plan.objects > 0 && already != pass.already_by_clip.end() &&
        already->second >= plan.objects && !pass.copied_clip_set.contains(id) &&
        !pass.failed_clip_set.contains(id)) {
      ++move.already_clips;
    }
  }
  move.new_clips = pass.copied_clip_set.size();
  move.failed_clips = pass.failed_clip_set.size();
  if (pass.first_failure) move.failed_why = failed_why_text(*pass.first_failure);
  move.last_move = config.last_move.at;
  if (auto from = parse_provider(config.last_move.from)) {
    move.old_store = provider_label(*from);
  }
  move.old_clips = config.last_move.clips;
  return move;
}

UiCap build_cap(const App& app) {
  UiCap cap;
  cap.bytes = app.config.cap.bytes;
  cap.gb = cap.bytes / 1000000000;
  cap.hard = app.config.cap.hard;
  if (app.storage.live_stats) {
    cap.used_bytes = app.storage.live_stats->used;
    cap.used = format_gb(cap.used_bytes);
  }
  cap.cap = format_gb(cap.bytes);
  cap.pct = percent(cap.used_bytes, cap.bytes);
  cap.saved = app.storage.cap_saved;
  cap.after_restore = app.storage.cap_saved && app.storage.cap_after_restore;
  cap.restarted = app.storage.cap_saved && app.storage.cap_restarted;
  return cap;
}

// The folder of the Storage screen: a picked folder card's, the live folder, the capture folder.
std::string storage_screen_folder(const App& app) {
  const StorageState& storage = app.storage;
  const Storage& live = app.config.storage;
  if (storage.picked_card && storage.picked_card->provider == Provider::local) {
    if (const std::string_view dir = text::trim(storage.picked_card->dir); !dir.empty()) {
      return text::to_valid_utf8(dir);
    }
  }
  if (live.provider == Provider::local) {
    if (const std::string_view dir = text::trim(live.dir); !dir.empty()) {
      return text::to_valid_utf8(dir);
    }
  }
  return path_text(app.paths.capture_dir);
}

bool both_stored(App& app, std::string_view access, std::string_view secret) {
  return secret_present(app, access) && secret_present(app, secret);
}

UiPicked build_picked(App& app, const Storage& picked, const std::optional<UiKept>& kept) {
  const StorageState& storage = app.storage;
  UiPicked p;
  p.card = picked;
  p.label = card_label(picked.provider);
  p.to = provider_label(picked.provider);
  p.keys_set = both_stored(app, credentials::s3_access_next, credentials::s3_secret_next) ||
               (kept && kept->store.provider == picked.provider &&
                both_stored(app, credentials::s3_access_kept, credentials::s3_secret_kept));
  if (storage.picked_check) {
    p.check = store_verdict_word(*storage.picked_check);
    p.kind = json::kind_of(*storage.picked_check);
    p.good = store_good(*storage.picked_check);
  }
  p.said = storage.folder_check.said;
  if (picked.provider == Provider::local) {
    p.folder = storage_screen_folder(app);
    const FolderCheck& folder = storage.folder_check;
    if (folder.free) p.free = format_gb(*folder.free);
    if (folder.needed > 0) p.needed = format_gb(folder.needed);
  }
  return p;
}

}  // namespace

UiStorage build_ui_storage(App& app, bool keys_set) {
  const Config& config = app.config;
  const Storage& s = config.storage;
  UiStorage st;
  st.store = s;
  st.store.dir = storage_screen_folder(app);
  st.keys_set = keys_set;
  if (app.storage.live_check) {
    const LiveCheck& check = *app.storage.live_check;
    st.check = UiCheck{std::string(admin::verdict_word(check.verdict)),
                       check.verdict == admin::CheckVerdict::ok, check.message};
  }
  st.providers.reserve(cards.size());
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const auto provider = static_cast<Provider>(i);
    const Card& c = cards[i];
    st.providers.push_back({std::string(provider_name(provider)), std::string(card_label(provider)),
                            std::string(c.hint), std::string(c.steps), std::string(c.consequence)});
  }
  st.walks_read = "2026-09-13";
  st.live = build_live(app, keys_set);
  if (config.kept && config.kept->provider != s.provider &&
      config.kept->provider != Provider::local) {
    st.kept = UiKept{*config.kept, std::string(card_label(config.kept->provider)),
                     both_stored(app, credentials::s3_access_kept, credentials::s3_secret_kept)};
  }
  if (app.storage.picked_card) st.picked = build_picked(app, *app.storage.picked_card, st.kept);
  st.move = build_move(config, app.storage.move);
  st.cap = build_cap(app);
  st.registration = registration_name(config.registration);
  st.registration_role = config.registration_role;
  const SetupState& setup = app.storage.setup;
  if (setup.provider) st.setup.provider = provider_name(*setup.provider);
  st.setup.state = setup_word(setup);
  st.setup.working = setup_working(setup);
  st.setup.ready = setup_done(setup);
  if (auto failure = setup_failure(setup)) st.setup.failure = json::kind_of(*failure);
  st.setup.said = setup.said;
  st.setup.deleted = setup.deleted;
  st.setup.unanswered = setup.unanswered;
  st.setup.left = setup.left;
  return st;
}

}  // namespace tessari
