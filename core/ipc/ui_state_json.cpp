// UiState's JSON writer.
#include "core/ipc/ui_state_json.hpp"

#include <charconv>
#include <string_view>

#include "core/json/writer.hpp"
#include "core/text/unicode.hpp"

namespace tessari {
namespace {


// A small writer: it puts the separators, the caller names the members in order.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin() {
    out_ += '{';
    first_ = true;
  }
  void end() {
    out_ += '}';
    first_ = false;
  }
  // Writes `"key":`; the value follows.
  std::string& key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;  // keys are our own ASCII names
    out_ += "\":";
    return out_;
  }
  void text(std::string_view k, std::string_view value) {
    key(k);
    string(out_, value);
  }
  void flag(std::string_view k, bool value) { key(k) += value ? "true" : "false"; }
  void number(std::string_view k, std::uint64_t value) {
    key(k);
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, r.ptr);
  }
  void texts(std::string_view k, const std::vector<std::string>& values) {
    key(k) += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      string(out_, values[i]);
    }
    out_ += ']';
  }
  // Nested object or array written by `write(out)`; the member after it is separated again.
  template <class F>
  void nested(std::string_view k, F&& write) {
    key(k);
    write(out_);
    first_ = false;
  }

  static void string(std::string& out, std::string_view value) {
    if (text::is_valid_utf8(value)) {
      json::append_string(out, value);
    } else {
      json::append_string(out, text::to_valid_utf8(value));
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_tray(std::string& out, const UiTray& t) {
  Writer w(out);
  w.begin();
  w.text("state", t.state);
  w.text("tooltip", t.tooltip);
  w.text("icon", t.icon);
  w.flag("update_ready", t.update_ready);
  w.flag("moving", t.moving);
  w.end();
}

void write_route(std::string& out, const UiRoute& r) {
  Writer w(out);
  w.begin();
  w.flag("shown", r.shown);
  w.text("line", r.line);
  w.flag("pass", r.pass);
  w.flag("storage", r.storage);
  w.flag("account", r.account);
  w.flag("instance", r.instance);
  w.end();
}

void write_token(std::string& out, const UiPassToken& t) {
  Writer w(out);
  w.begin();
  w.flag("set", t.set);
  w.number("length", t.length);
  w.text("attach", t.attach);
  w.end();
}

void write_check(std::string& out, const std::optional<UiCheck>& c) {
  if (!c) {
    out += "null";
    return;
  }
  Writer w(out);
  w.begin();
  w.text("verdict", c->verdict);
  w.text("message", c->message);
  w.end();
}

void write_cards(std::string& out, const std::vector<UiProviderCard>& cards) {
  out += '[';
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) out += ',';
    const UiProviderCard& c = cards[i];
    Writer w(out);
    w.begin();
    w.text("id", c.id);
    w.text("label", c.label);
    w.text("hint", c.hint);
    w.text("steps", c.steps);
    w.text("consequence", c.consequence);
    w.end();
  }
  out += ']';
}

void write_live(std::string& out, const UiLive& l) {
  Writer w(out);
  w.begin();
  w.text("provider", l.provider);
  w.text("label", l.label);
  w.text("bucket", l.bucket);
  w.flag("keys_set", l.keys_set);
  w.text("free", l.free);
  w.number("clips", l.clips);
  w.text("size", l.size);
  w.text("checked_ago", l.checked_ago);
  w.text("verdict", l.verdict);
  w.text("change", l.change);
  w.end();
}

void write_picked(std::string& out, const std::optional<UiPicked>& p) {
  if (!p) {
    out += "null";
    return;
  }
  Writer w(out);
  w.begin();
  w.text("provider", p->provider);
  w.text("label", p->label);
  w.text("to", p->to);
  w.text("endpoint", p->endpoint);
  w.text("bucket", p->bucket);
  w.text("key_prefix", p->key_prefix);
  w.flag("force_path_style", p->force_path_style);
  w.text("folder", p->folder);
  w.flag("keys_set", p->keys_set);
  w.text("check", p->check);
  w.text("free", p->free);
  w.text("needed", p->needed);
  w.text("said", p->said);
  w.end();
}

void write_kept(std::string& out, const std::optional<UiKept>& k) {
  if (!k) {
    out += "null";
    return;
  }
  Writer w(out);
  w.begin();
  w.text("provider", k->provider);
  w.text("label", k->label);
  w.text("endpoint", k->endpoint);
  w.text("bucket", k->bucket);
  w.flag("force_path_style", k->force_path_style);
  w.flag("keys_set", k->keys_set);
  w.end();
}

void write_move(std::string& out, const UiMove& m) {
  Writer w(out);
  w.begin();
  w.text("stage", m.stage);
  w.number("plan_clips", m.plan_clips);
  w.text("plan_size", m.plan_size);
  w.number("clips_done", m.clips_done);
  w.number("clips_total", m.clips_total);
  w.number("bytes_done", m.bytes_done);
  w.number("bytes_total", m.bytes_total);
  w.text("done_size", m.done_size);
  w.text("total_size", m.total_size);
  w.number("pct", m.pct);
  w.number("failed_clips", m.failed_clips);
  w.text("failed_why", m.failed_why);
  w.number("new_clips", m.new_clips);
  w.number("already_clips", m.already_clips);
  w.text("said", m.said);
  w.text("last_move", m.last_move);
  w.text("old_store", m.old_store);
  w.number("old_clips", m.old_clips);
  w.end();
}

void write_cap(std::string& out, const UiCap& c) {
  Writer w(out);
  w.begin();
  w.number("bytes", c.bytes);
  w.number("gb", c.gb);
  w.flag("hard", c.hard);
  w.number("used_bytes", c.used_bytes);
  w.text("used", c.used);
  w.text("cap", c.cap);
  w.number("pct", c.pct);
  w.flag("saved", c.saved);
  w.end();
}

void write_storage(std::string& out, const UiStorage& s) {
  Writer w(out);
  w.begin();
  w.text("provider", s.provider);
  w.text("endpoint", s.endpoint);
  w.text("bucket", s.bucket);
  w.text("region", s.region);
  w.text("key_prefix", s.key_prefix);
  w.flag("force_path_style", s.force_path_style);
  w.text("dir", s.dir);
  w.flag("keys_set", s.keys_set);
  w.nested("check", [&](std::string& o) { write_check(o, s.check); });
  w.nested("providers", [&](std::string& o) { write_cards(o, s.providers); });
  w.text("walks_read", s.walks_read);
  w.nested("live", [&](std::string& o) { write_live(o, s.live); });
  w.nested("picked", [&](std::string& o) { write_picked(o, s.picked); });
  w.nested("kept", [&](std::string& o) { write_kept(o, s.kept); });
  w.nested("move", [&](std::string& o) { write_move(o, s.move); });
  w.nested("cap", [&](std::string& o) { write_cap(o, s.cap); });
  w.text("registration", s.registration);
  w.text("registration_role", s.registration_role);
  w.nested("setup", [&](std::string& o) { write_ui_setup(o, s.setup); });
  w.end();
}

void write_discord(std::string& out, const UiDiscord& d) {
  Writer w(out);
  w.begin();
  w.text("guild_id", d.guild_id);
  w.text("account", d.account);
  w.flag("available", d.available);
  w.texts("accounts", d.accounts);
  w.flag("upload_form", d.upload_form);
  w.flag("enrich_upload", d.enrich_upload);
  w.text("bound", d.bound);
  w.text("state", d.state);
  w.text("owner_id", d.owner_id);
  w.text("owner_said", d.owner_said);
  w.flag("owner_refused", d.owner_refused);
  w.flag("just_me", d.just_me);
  w.texts("linked_accounts", d.linked_accounts);
  w.end();
}

void write_settings(std::string& out, const UiSettings& s) {
  Writer w(out);
  w.begin();
  w.flag("updates_enabled", s.updates_enabled);
  w.flag("apply_automatically", s.apply_automatically);
  w.flag("keep_awake", s.keep_awake);
  w.flag("open_hidden", s.open_hidden);
  w.text("gpu", s.gpu);
  w.text("drop_folder", s.drop_folder);
  w.flag("drop_watch", s.drop_watch);
  w.text("drop_owner", s.drop_owner);
  w.text("log_folder", s.log_folder);
  w.text("app_version", s.app_version);
  w.text("tessari_version", s.tessari_version);
  w.end();
}

}  // namespace

void write_ui_update(std::string& out, const UiUpdate& u) {
  Writer w(out);
  w.begin();
  w.text("stage", u.stage);
  w.text("version", u.version);
  w.text("said", u.said);
  w.flag("installable", u.installable);
  w.flag("available", u.available);
  w.end();
}

void write_ui_capture(std::string& out, const UiCapture& c) {
  Writer w(out);
  w.begin();
  w.text("account", c.account);
  w.text("sharex_file", c.sharex_file);
  w.text("obs_folder", c.obs_folder);
  w.text("encoder", c.encoder);
  w.nested("tokens", [&](std::string& o) {
    o += '[';
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      if (i > 0) o += ',';
      const UiUploadToken& t = c.tokens[i];
      Writer tw(o);
      tw.begin();
      tw.text("id", t.id);
      tw.text("name", t.name);
      tw.text("scopes", t.scopes);
      tw.text("created", t.created);
      tw.text("last_used", t.last_used);
      tw.end();
    }
    o += ']';
  });
  w.end();
}

void write_ui_setup(std::string& out, const UiSetup& s) {
  Writer w(out);
  w.begin();
  w.text("provider", s.provider);
  w.text("state", s.state);
  w.text("said", s.said);
  w.flag("deleted", s.deleted);
  w.flag("unanswered", s.unanswered);
  w.end();
}

std::string ui_state_json(const UiState& state) {
  std::string out;
  out.reserve(4096);
  Writer w(out);
  w.begin();
  w.text("name", state.name);
  w.text("host", state.host);
  w.text("public_url", state.public_url);
  w.text("local_url", state.local_url);
  w.flag("running", state.running);
  w.nested("tray", [&](std::string& o) { write_tray(o, state.tray); });
  w.nested("route", [&](std::string& o) { write_route(o, state.route); });
  w.nested("token", [&](std::string& o) { write_token(o, state.token); });
  w.nested("storage", [&](std::string& o) { write_storage(o, state.storage); });
  w.nested("discord", [&](std::string& o) { write_discord(o, state.discord); });
  w.nested("settings", [&](std::string& o) { write_settings(o, state.settings); });
  w.nested("update", [&](std::string& o) { write_ui_update(o, state.update); });
  w.nested("capture", [&](std::string& o) { write_ui_capture(o, state.capture); });
  w.texts("problems", state.problems);
  w.end();
  return out;
}

}  // namespace tessari
