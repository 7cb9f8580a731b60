// The state answer's values, from one status snapshot of App.
#include "core/ipc/build_ui_state.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include "core/build_settings.hpp"
#include "core/capture/obs_profile.hpp"
#include "core/config/setup_checks.hpp"
#include "core/credentials/credential_entry.hpp"
#include "core/ipc/ui_state_json.hpp"
#include "core/server/server_env.hpp"
#include "core/state/app_ops.hpp"
#include "core/storage/save_storage.hpp"
#include "core/storage/switch_store.hpp"
#include "core/storage/size_text.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/tray_texts.hpp"
#include "core/text/unicode.hpp"
#include "core/update/update_texts.hpp"

namespace tessari {
namespace {

using SC = StatusCode;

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

constexpr std::string_view not_set_up_prefix = "Not set up · ";

std::string path_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

std::string tray_state(SC code) {
  switch (code) {
    case SC::online:
      return "running";
    case SC::offline:
      return "offline";
    case SC::disabled:
      return "disabled";
    case SC::token_refused:
      return "refused";
    case SC::withdrawn:
      return "paused";
    default:
      return "stopped";
  }
}

bool stop_under_way(const App& app) {
  return app.supervision.stop == StopPhase::stopping_connector ||
         app.supervision.stop == StopPhase::stopping_server;
}

std::string attach_word(const App& app) {
  switch (app.pass.verdict) {
    case PassVerdict::accepted:
      return "accepted";
    case PassVerdict::refused:
      return "refused";
    case PassVerdict::other:
      return "waiting";
    case PassVerdict::none:
      break;
  }
  const bool sidecar_running =
      app.children && app.children->running(platform::ChildKind::connector);
  return sidecar_running && !stop_under_way(app) ? "waiting" : "";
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

std::string route_text(bool storage, bool account) {
  std::string line(not_set_up_prefix);
  line += "1 Storage";
  if (storage) line += " ✓";
  line += " → 2 Account";
  if (account) line += " ✓";
  return line;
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
    live.verdict = *app.storage.live_verdict;
  }
  if (local && !live.bucket.empty() && !live_folder_holds_no_clips(app)) {
    live.change = folder_move_sentence;
  }
  return live;
}

UiMove build_move(const Config& config, const MoveRun& run) {
  UiMove move;
  move.stage = move_stage_word(run.stage);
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
  p.provider = provider_name(picked.provider);
  p.label = card_label(picked.provider);
  p.to = provider_label(picked.provider);
  p.endpoint = picked.endpoint;
  p.bucket = picked.bucket;
  p.key_prefix = picked.key_prefix;
  p.force_path_style = picked.force_path_style;
  p.keys_set = both_stored(app, credentials::s3_access_next, credentials::s3_secret_next) ||
               (kept && kept->provider == p.provider &&
                both_stored(app, credentials::s3_access_kept, credentials::s3_secret_kept));
  p.check = storage.picked_check;
  p.said = storage.folder_check.said;
  if (picked.provider == Provider::local) {
    p.folder = storage_screen_folder(app);
    const FolderCheck& folder = storage.folder_check;
    if (folder.free) p.free = format_gb(*folder.free);
    if (folder.needed > 0) p.needed = format_gb(folder.needed);
  }
  return p;
}

UiStorage build_storage(App& app, bool keys_set) {
  const Config& config = app.config;
  const Storage& s = config.storage;
  UiStorage st;
  st.provider = provider_name(s.provider);
  st.endpoint = s.endpoint;
  st.bucket = s.bucket;
  st.region = s.region;
  st.key_prefix = s.key_prefix;
  st.force_path_style = s.force_path_style;
  st.dir = storage_screen_folder(app);
  st.keys_set = keys_set;
  if (app.storage.live_check) {
    st.check = UiCheck{app.storage.live_check->status, app.storage.live_check->message};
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
    const Storage& k = *config.kept;
    st.kept = UiKept{std::string(provider_name(k.provider)),
                     std::string(card_label(k.provider)),
                     k.endpoint,
                     k.bucket,
                     k.force_path_style,
                     secret_present(app, credentials::s3_access_kept) &&
                         secret_present(app, credentials::s3_secret_kept)};
  }
  if (app.storage.picked_card) st.picked = build_picked(app, *app.storage.picked_card, st.kept);
  st.move = build_move(config, app.storage.move);
  st.cap = build_cap(app);
  st.registration = registration_name(config.registration);
  st.registration_role = config.registration_role;
  const SetupState& setup = app.storage.setup;
  if (setup.provider) st.setup.provider = provider_name(*setup.provider);
  st.setup.state = setup.state;
  st.setup.said = setup.said;
  st.setup.deleted = setup.deleted;
  st.setup.unanswered = setup.unanswered;
  return st;
}

UiDiscord build_discord(const App& app) {
  const Discord& d = app.config.discord;
  UiDiscord ui;
  ui.guild_id = d.guild_id;
  ui.account = d.account;
  ui.available = true;
  ui.accounts = app.accounts.names;
  ui.upload_form = d.upload_form;
  ui.enrich_upload = d.enrich_upload;
  ui.bound = app.discord.bound;
  if (app.discord.refused) {
    ui.state = "refused";
  } else if (!text::trim(d.guild_id).empty()) {
    ui.state = d.just_me ? "linked · just me" : "linked";
  }
  ui.owner_id = app.discord.owner_id;
  ui.owner_said = app.discord.owner_said;
  ui.owner_refused = app.discord.owner_refused;
  ui.just_me = d.just_me;
  ui.linked_accounts = app.accounts.linked_accounts;
  return ui;
}

UiSettings build_settings(const App& app) {
  UiSettings s;
  s.stored = app.config;
  s.gpu = std::string(platform::gpu_verdict_text(app.gpu.verdict));
  s.drop_folder = path_text(app.paths.capture_dir);
  s.log_folder = path_text(app.paths.logs);
  s.app_version = build::version;
  s.tessari_version = build::server_version;
  return s;
}

// The Updates panel from the update state.
UiUpdate build_update(const App& app) {
  const update::UpdateState& u = app.update;
  const std::uint64_t now = app.clock->clock_now_ms();
  UiUpdate out;
  if (u.check_asked) {
    out.stage = "Checking\u2026";
  } else if (auto checked = update::update_checked_text(u, now)) {
    out.stage = *checked;
  } else {
    out.stage = std::string(update::phase_word(u.phase));
  }
  out.version = u.phase.version().value_or("");
  const bool just_checked = !u.check_asked && u.phase.is(update::UpdatePhase::Kind::Quiet) &&
                            u.found_nothing && u.last_check &&
                            now - std::min(now, *u.last_check) < update::CHECKED_HOLD_MS;
  out.said = just_checked ? "checked just now" : update::update_status_text(u);
  out.installable = u.phase.is(update::UpdatePhase::Kind::Ready) && u.downloaded;
  out.available = app.update.built_in;
  return out;
}

UiCapture build_capture(const App& app) {
  UiCapture capture;
  capture.account = app.capture.account;
  capture.sharex_file = app.capture.sharex_file;
  capture.obs_folder = app.capture.obs_folder;
  capture.encoder = capture::obs_encoder(app.gpu.verdict);
  capture.tokens.reserve(app.capture.tokens.size());
  for (const admin::TokenRow& row : app.capture.tokens) {
    capture.tokens.push_back({row.id, row.name, row.scopes, row.created, row.last_used});
  }
  return capture;
}

}  // namespace

UiState build_ui_state(App& app) {
  const Config& config = app.config;
  const StatusView view = status_view(app);
  const bool token_stored = secret_present(app, credentials::pass_token);
  const bool local = config.storage.provider == Provider::local;
  const bool keys_set = has_s3_keys(app);
  const bool configured = store_is_configured(config.storage);

  UiState ui;

  // Problems, in order.
  if (!app.supervision.missing_programs.empty()) {
    std::string names;
    for (const std::string& n : app.supervision.missing_programs) {
      if (!names.empty()) names += ", ";
      names += n;
    }
    ui.problems.push_back("This build is missing " + names + " — reinstall Tessari.");
  }
  if (!local && (!keys_set || !configured)) {
    ui.problems.emplace_back("Add a bucket: the endpoint, its name and a key pair.");
  }
  for (const platform::BusyPort& busy : app.supervision.busy_ports) {
    ui.problems.push_back(fmt_port_busy(busy) + ". Close it, then press Start.");
  }
  if (app.config.held) {
    std::string held = held_keys_sentence(*app.config.held);
    held.front() = 'T';  // the sentence begins with "the"
    ui.problems.push_back(held + ". Tessari keeps them at your next change of the store.");
  }
  if (app.supervision.server.last_error) ui.problems.push_back(*app.supervision.server.last_error);
  if (app.supervision.connector.last_error)
    ui.problems.push_back(*app.supervision.connector.last_error);

  const std::string headline = status_headline(view);
  ui.token.attach = attach_word(app);
  ui.token.prefix = build::pass_token_prefix;

  // A held check of the live store decides the storage step; before one, the status code.
  UiRoute& route = ui.route;
  const std::optional<LiveCheck>& checked = app.storage.live_check;
  route.storage =
      (keys_set || local) && configured &&
      (checked ? checked->status == "ok" : view.code == SC::online || view.code == SC::withdrawn);
  route.account = !app.accounts.names.empty() || config.accounts_seen;
  route.pass = token_stored && app.pass.verdict != PassVerdict::refused;
  route.instance = view.code == SC::online || view.code == SC::offline ||
                   view.code == SC::token_refused || view.code == SC::withdrawn;
  if (!(route.storage && route.account) &&
      (view.code == SC::online || view.code == SC::not_set_up)) {
    route.shown = true;
    route.line = route_text(route.storage, route.account);
  } else {
    route.line = headline;
  }

  if (token_stored) ui.name = text::trim(config.name);
  ui.host = view.address;
  if (!ui.name.empty()) ui.public_url = public_base_url(ui.name);
  ui.local_url = "http://127.0.0.1:" + std::to_string(config.port);
  ui.running = app.supervision.wanted;

  ui.tray.state = tray_state(view.code);
  ui.tray.tooltip = headline;
  ui.tray.icon = tray_icon_for(view);
  ui.tray.update_ready = view.update_available;
  ui.tray.moving = shows_progress(view.progress, view.code);

  ui.token.set = token_stored;
  if (auto len = app.credentials->len(credentials::pass_token); len.ok()) ui.token.length = *len;

  ui.storage = build_storage(app, keys_set);
  ui.discord = build_discord(app);
  ui.settings = build_settings(app);

  ui.update = build_update(app);

  ui.capture = build_capture(app);
  return ui;
}

std::string build_ui_state_json(App& app) {
  return ui_state_json(build_ui_state(app));
}

}  // namespace tessari
