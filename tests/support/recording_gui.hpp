// A GuiHost for tests that records every request, with an optional recording tray.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/state/gui_host.hpp"

namespace tessari::testing {

class RecordingTray final : public TrayHandles {
 public:
  void set_tooltip(const std::string& text) override {
    tooltip = text;
    ++changes;
  }
  void set_item(std::string_view id, const std::string& text, bool enabled) override {
    items[std::string(id)] = {text, enabled};
    ++changes;
  }
  void set_item_text(std::string_view id, const std::string& text) override {
    items[std::string(id)].first = text;
    ++changes;
  }
  bool set_icon(const std::string& name) override {
    if (name == undecodable) return false;
    icon = name;
    ++changes;
    return true;
  }

  std::string tooltip;
  std::map<std::string, std::pair<std::string, bool>> items;
  std::string icon;
  std::string undecodable;
  int changes = 0;
};

class RecordingGui final : public GuiHost {
 public:
  // Records the event, then runs `on_event` (something the owner does meanwhile).
  void emit_event(const std::string& name, const std::string& payload) override {
    {
      std::lock_guard lock(mutex);
      events.push_back(name + " " + payload);
    }
    if (on_event) on_event(name);
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    notices.push_back(title + ": " + body);
  }
  void request_keep_awake(bool on, KeepAwakeRefusal refusal) override {
    std::lock_guard lock(mutex);
    keep_awake.push_back(on);
    keep_awake_refusals.push_back(refusal);
  }
  bool end_event_loop(int code) override {
    std::lock_guard lock(mutex);
    ended = code;
    return !refuse_end;
  }
  void exit_process(int code) override {
    std::lock_guard lock(mutex);
    exited = code;
  }
  void restart_process() override {
    std::lock_guard lock(mutex);
    ++restarts;
  }
  TrayHandles* tray() override { return has_tray ? &tray_ : nullptr; }
  void open_update_window(const std::string& fragment, bool dark) override {
    std::lock_guard lock(mutex);
    update_windows.push_back(fragment + (dark ? " dark" : " light"));
  }
  void show_main_window() override {
    std::lock_guard lock(mutex);
    ++shows;
  }
  bool tray_available() override { return system_tray; }
  void show_main_window_without_tray() override {
    std::lock_guard lock(mutex);
    if (!system_tray) ++shows;
  }
  void hide_main_window() override {
    std::lock_guard lock(mutex);
    ++hides;
  }
  // The opener records what it was given and answers `opener_error` when set.
  Status open_url(const std::string& url) override {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    if (opener_error) return err(*opener_error);
    return {};
  }
  Status open_path(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex);
    opened.push_back("path:" + path.string());
    if (opener_error) return err(*opener_error);
    return {};
  }
  // The folder picker records its start and title, stays open while `picking` runs (a person
  // at the dialog), and answers `picked`.
  std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start,
                                                   const std::string& title) override {
    {
      std::lock_guard lock(mutex);
      pickers.push_back(start.string() + " | " + title);
    }
    if (picking) picking();
    std::lock_guard lock(mutex);
    return picked;
  }
  // The save dialog records what it was given, stays open while `saving` runs (a person at the
  // dialog), and answers `saved_as`.
  std::optional<std::filesystem::path> save_file(const std::filesystem::path& start,
                                                 const std::string& file_name,
                                                 const std::string& title,
                                                 const std::string& filter_name,
                                                 const std::string& extension) override {
    {
      std::lock_guard lock(mutex);
      saves.push_back(start.string() + " | " + file_name + " | " + title + " | " + filter_name +
                      " | " + extension);
    }
    if (saving) saving();
    std::lock_guard lock(mutex);
    return saved_as;
  }

  RecordingTray& recorded_tray() { return tray_; }
  std::size_t event_count() {
    std::lock_guard lock(mutex);
    return events.size();
  }

  std::mutex mutex;
  std::vector<std::string> events, notices;
  std::vector<bool> keep_awake;
  std::vector<KeepAwakeRefusal> keep_awake_refusals;
  std::optional<int> ended, exited;
  bool refuse_end = false;
  bool has_tray = true;
  // Whether the desktop has a system tray that shows the icon.
  bool system_tray = true;
  int shows = 0, hides = 0, restarts = 0;
  std::vector<std::string> opened, pickers;
  std::vector<std::string> update_windows;  // "{fragment} dark|light"
  std::optional<std::string> opener_error;
  std::optional<std::filesystem::path> picked;
  std::function<void()> picking;
  std::function<void(const std::string& name)> on_event;
  std::vector<std::string> saves;  // "{start} | {file name} | {title} | {filter} | {extension}"
  std::optional<std::filesystem::path> saved_as;
  std::function<void()> saving;

 private:
  RecordingTray tray_;
};

}  // namespace tessari::testing
