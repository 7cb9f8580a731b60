// The stand-in server's migrate pass and restore.
#include "tools/standins/support/server_migrate.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/server_accounts.hpp"

namespace tessari::standin {

namespace {

namespace fs = std::filesystem;

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct Object {
  std::string key;  // path below the store's root, "/" separated
  std::uint64_t size = 0;
};

// The clip id of "clips/<id>/<name>", or empty.
std::string clip_id(const std::string& key) {
  if (!key.starts_with("clips/")) return {};
  const auto slash = key.find('/', 6);
  if (slash == std::string::npos || slash == 6 || slash + 1 >= key.size()) return {};
  return key.substr(6, slash - 6);
}

// Every regular file below `root` whose path has no part beginning with ".", sorted by key.
std::vector<Object> list_objects(const fs::path& root) {
  std::vector<Object> objects;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return objects;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    objects.push_back({fs::relative(it->path(), root, ec).generic_string(),
                       static_cast<std::uint64_t>(it->file_size(ec))});
  }
  std::sort(objects.begin(), objects.end(),
            [](const Object& a, const Object& b) { return a.key < b.key; });
  return objects;
}

// The key prefix as a relative folder ("" when none).
fs::path prefix_folder(const std::string& prefix) {
  std::string p = prefix;
  while (p.starts_with("/")) p.erase(0, 1);
  return fs::path(p);
}

struct Store {
  std::string kind;  // "fs" or "s3"
  fs::path root;
  bool keys = true;  // a bucket's keys are given
};

Store bucket_store(const Standin& s, const std::string& prefix) {
  Store store{"s3",
              bucket_folder(bucket_root(s), env_text((prefix + "ENDPOINT").c_str()),
                            env_text((prefix + "BUCKET").c_str())) /
                  prefix_folder(env_text((prefix + "KEY_PREFIX").c_str())),
              !env_text((prefix + "ACCESS_KEY").c_str()).empty() &&
                  !env_text((prefix + "SECRET_KEY").c_str()).empty()};
  return store;
}

std::optional<Store> live_store(const Standin& s) {
  const std::string backend = env_text("STORAGE_BACKEND");
  if (backend == "fs") {
    const std::string dir = env_text("STORAGE_DIR");
    if (dir.empty()) return std::nullopt;
    return Store{"fs", fs::path(dir), true};
  }
  if (backend == "s3" && !env_text("S3_BUCKET").empty()) return bucket_store(s, "S3_");
  return std::nullopt;
}

std::optional<Store> destination(const Standin& s, const std::string& to) {
  const bool live_fs = env_text("STORAGE_BACKEND") == "fs";
  if (to == "fs") {
    if (live_fs) return std::nullopt;  // STORAGE_DIR is the live folder then
    const std::string dir = env_text("STORAGE_DIR");
    if (dir.empty()) return std::nullopt;
    return Store{"fs", fs::path(dir), true};
  }
  const std::string prefix = live_fs ? "S3_" : "MIGRATE_S3_";
  if (env_text((prefix + "BUCKET").c_str()).empty()) return std::nullopt;
  return bucket_store(s, prefix);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::weakly_canonical(a, ec).lexically_normal() ==
         fs::weakly_canonical(b, ec).lexically_normal();
}

void pause_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Copies one object in `chunks` pieces, printing its progress; the error text on failure.
std::optional<std::string> copy_object(const fs::path& from, const fs::path& to,
                                       const Object& object, int chunks, int delay_ms) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ec.message();
  std::ifstream in(from, std::ios::binary);
  const fs::path part = to.string() + ".part";
  std::ofstream out(part, std::ios::binary | std::ios::trunc);
  if (!in || !out) return std::string("cannot open the object");
  const std::uint64_t piece = std::max<std::uint64_t>(1, (object.size + chunks - 1) / chunks);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(piece, 1 << 20)));
  std::uint64_t done = 0;
  while (done < object.size) {
    std::uint64_t left = std::min(piece, object.size - done);
    while (left > 0) {
      const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
      in.read(buffer.data(), n);
      if (in.gcount() != n) return std::string("the object changed while it was read");
      out.write(buffer.data(), n);
      left -= static_cast<std::uint64_t>(n);
      done += static_cast<std::uint64_t>(n);
    }
    out_line("migrate: progress " + object.key + " " + std::to_string(done) + "/" +
             std::to_string(object.size));
    pause_ms(delay_ms / std::max(chunks, 1));
  }
  out.close();
  if (!out) return std::string("the destination could not be written");
  fs::rename(part, to, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

// The objects an earlier pass listed in the manifest: lines `<key>\t<size>\t<how>`.
std::set<std::pair<std::string, std::uint64_t>> manifest_entries(const fs::path& manifest) {
  std::set<std::pair<std::string, std::uint64_t>> entries;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    const auto second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (second == std::string::npos || tab == 0) continue;
    const std::string size = line.substr(tab + 1, second - tab - 1);
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos ||
        size.size() > 19) {
      continue;
    }
    entries.emplace(line.substr(0, tab), std::stoull(size));
  }
  return entries;
}

int migrate(Standin& s, const Control& c, std::span<const std::string> args) {
  // Parse --to, --manifest, --stop-file and --dry-run, in any order.
  std::string to;
  fs::path manifest;
  fs::path stop_file;
  bool dry_run = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dry-run") {
      dry_run = true;
    } else if ((a == "--to" || a == "--manifest" || a == "--stop-file") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--to") to = v;
      if (a == "--manifest") manifest = v;
      if (a == "--stop-file") stop_file = v;
    } else {
      s.complain("flag provided but not defined: " + a);
      return 2;
    }
  }
  if (c.flag("unknown_options", false)) {
    err_line("flag provided but not defined: -to");
    err_line("Usage of tessari-server admin storage migrate:");
    return 2;
  }
  if ((to != "fs" && to != "s3") || manifest.empty() || stop_file.empty()) {
    s.complain("storage migrate needs --to fs|s3, --manifest and --stop-file");
    return refused_exit_code;
  }
  if (c.has("refuse")) {
    err_line(c.text("refuse", ""));
    return 1;
  }
  const auto source = live_store(s);
  if (!source) {
    err_line("migrate: the live store is not set up");
    return 1;
  }
  const auto dest = destination(s, to);
  if (!dest) {
    err_line("opening the destination (" + to + "): it is not described");
    return 1;
  }
  if (!dest->keys) {
    err_line("opening the destination (s3): no access keys");
    return 1;
  }
  if (same_folder(source->root, dest->root)) {
    err_line("migrate: the destination is the store this instance already uses");
    return 1;
  }
  std::error_code ec;
  fs::create_directories(dest->root, ec);
  if (ec || access(dest->root.c_str(), W_OK) != 0) {
    err_line("opening the destination (" + to +
             "): " + (ec ? ec.message() : std::string("not writable")));
    return 1;
  }

  const std::vector<Object> objects = list_objects(source->root);
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> plan;
  std::uint64_t total_bytes = 0;
  for (const auto& o : objects) {
    total_bytes += o.size;
    if (const auto id = clip_id(o.key); !id.empty()) {
      plan[id].first += 1;
      plan[id].second += o.size;
    }
  }
  for (const auto& [id, p] : plan) {
    out_line("migrate: plan " + id + " objects=" + std::to_string(p.first) +
             " bytes=" + std::to_string(p.second));
  }
  if (!c.flag("no_plan", false)) {
    out_line("migrate: plan clips=" + std::to_string(plan.size()) + " objects=" +
             std::to_string(objects.size()) + " bytes=" + std::to_string(total_bytes));
  }
  const auto finish = [&](int code) {
    for (const auto& line : c.texts("stderr_lines")) err_line(line);
    return c.exit_code("exit_code", code);
  };
  if (dry_run) {
    out_line("migrate: --dry-run: nothing copied");
    return finish(0);
  }

  const auto failing = c.texts("fail_clips");
  const std::set<std::string> fail_clips(failing.begin(), failing.end());
  const std::string fail_reason = c.text("fail_reason", "the control file says so");
  const int delay_ms = c.millis("delay_ms", 0);
  const int chunks =
      static_cast<int>(std::clamp<std::uint64_t>(c.count("progress_lines", 4), 1, 64));
  const std::optional<std::uint64_t> crash_after = c.optional_count("crash_after");
  // A pass resumes from the manifest: what an earlier pass wrote there is not copied again.
  const std::set<std::pair<std::string, std::uint64_t>> listed = manifest_entries(manifest);
  std::ofstream manifest_out(manifest, std::ios::app);
  std::uint64_t copied = 0, skipped = 0, failed = 0, handled = 0;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    if (fs::exists(stop_file, ec)) {
      out_line("migrate: stopped reason=stop-file remaining=" + std::to_string(objects.size() - i));
      return finish(0);
    }
    if (crash_after && handled >= *crash_after) {
      err_line("panic: the control file says so");
      raise(SIGKILL);
    }
    ++handled;
    const fs::path from = source->root / o.key;
    const fs::path target = dest->root / o.key;
    if (listed.contains({o.key, o.size})) {
      out_line("migrate: skip " + o.key + " size=" + std::to_string(o.size) + " (in the manifest)");
      ++skipped;
      continue;
    }
    if (fs::is_regular_file(target, ec) && fs::file_size(target, ec) == o.size) {
      out_line("migrate: skip " + o.key + " size=" + std::to_string(o.size) +
               " (already at the destination)");
      manifest_out << o.key << '\t' << o.size << "\tskipped\n" << std::flush;
      ++skipped;
      continue;
    }
    if (fail_clips.contains(clip_id(o.key))) {
      pause_ms(delay_ms);
      out_line("migrate: FAILED " + o.key + ": " + fail_reason);
      ++failed;
      continue;
    }
    if (auto error = copy_object(from, target, o, chunks, delay_ms)) {
      out_line("migrate: FAILED " + o.key + ": " + *error);
      ++failed;
      continue;
    }
    out_line("migrate: copied " + o.key + " size=" + std::to_string(o.size));
    manifest_out << o.key << '\t' << o.size << "\tcopied\n" << std::flush;
    ++copied;
  }
  out_line("migrate: done copied=" + std::to_string(copied) +
           " skipped=" + std::to_string(skipped) + " failed=" + std::to_string(failed));
  return finish(failed > 0 ? 3 : 0);
}

int restore(const Standin& s, const Control& c) {
  pause_ms(c.millis("delay_ms", 0));
  std::uint64_t clips = 0;
  if (const auto store = live_store(s)) {
    std::set<std::string> ids;
    for (const auto& o : list_objects(store->root)) {
      if (auto id = clip_id(o.key); !id.empty()) ids.insert(id);
    }
    clips = ids.size();
  }
  return admin_answer(c,
                      {"restored: " + std::to_string(clips) + " clips from the store's snapshot"});
}

}  // namespace

fs::path bucket_folder(const fs::path& root, std::string_view endpoint, std::string_view bucket) {
  std::string host(endpoint);
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (host.starts_with(scheme)) host.erase(0, scheme.size());
  }
  while (host.ends_with("/")) host.pop_back();
  for (char& ch : host) {
    if (ch == '/' || ch == ':') ch = '_';
  }
  if (host.empty()) host = "_";
  return root / host / std::string(bucket.empty() ? "_" : bucket);
}

fs::path bucket_root(const Standin& s) {
  const std::string root = s.control.text("bucket_root", "");
  return root.empty() ? s.folder / "buckets" : fs::path(root);
}

std::optional<int> store_admin(Standin& s, const Control& admin,
                               std::span<const std::string> args) {
  if (args.size() >= 2 && args[0] == "storage" && args[1] == "migrate") {
    s.record();
    return migrate(s, admin.section("storage migrate"), args.subspan(2));
  }
  if (args.size() == 3 && args[0] == "restore" && args[1] == "--from-store" && args[2] == "--yes") {
    s.record();
    return restore(s, admin.section("restore"));
  }
  return std::nullopt;
}

}  // namespace tessari::standin
