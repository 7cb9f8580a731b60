// The named quit event "Local\TessariDesktopQuit": the single-instance guard and the quit request
// from another process, as a per-user lock and Unix socket in a folder only the user can use.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/platform/unique_fd.hpp"
#include "core/result.hpp"

namespace tessari::platform {

inline constexpr std::string_view quit_event_name = "Local\\TessariDesktopQuit";

// The user's folder of the event: "tessari" in $XDG_RUNTIME_DIR when that names an absolute
// folder, else /tmp/tessari-<uid>.
std::filesystem::path quit_event_folder();

class QuitEvent;

struct QuitEventCreate {
  enum class Outcome {
    created,         // `event` holds it
    already_exists,  // another process of this user holds it
    failed,          // `error` says why
  };
  Outcome outcome = Outcome::failed;
  std::unique_ptr<QuitEvent> event;
  std::string error;
};

// Creates the event in `folder`, making the folder (mode 0700) when it is missing. Refused
// (failed) when the folder is a link, not a folder, or not the user's own; a folder of the
// user's with wider rights is narrowed to 0700. A socket left by a dead holder is replaced.
QuitEventCreate create_quit_event(const std::filesystem::path& folder = quit_event_folder());

// Sets the event that another process of this user holds in `folder` and waits (up to a few
// seconds) for it to confirm. Fails at once when no process holds it. Makes no folder or file.
Status open_and_set_quit_event(const std::filesystem::path& folder = quit_event_folder());

// Asks the process of this user that holds the event in `folder` to show its window, as
// open_and_set_quit_event asks it to quit; the event is not set. What the holder does with it is
// its own (see QuitEvent::on_show_request).
Status ask_to_show_window(const std::filesystem::path& folder = quit_event_folder());

// An event this process created. Manual reset, created not set: once set it stays set. A
// listener thread takes the requests of other processes of the same user; requests of other
// users are ignored. Dropping it stops the listener, removes the socket and releases the lock;
// the system releases the lock too when the process dies, whatever state it leaves behind.
class QuitEvent {
 public:
  QuitEvent(const QuitEvent&) = delete;
  QuitEvent& operator=(const QuitEvent&) = delete;
  // Call wake() and let every waiter return first.
  ~QuitEvent();

  // Blocks until the event is set (true) or wake() was called (false); true at once once set.
  bool wait();
  bool is_set() const;
  // Releases every waiter, now and later, with false unless the event is set (for shutdown).
  void wake();
  // What a request to show the window does (ask_to_show_window); it runs on the listener thread,
  // so it must not wait long. Without one a request is confirmed and does nothing.
  void on_show_request(std::function<void()> handler);

 private:
  friend QuitEventCreate create_quit_event(const std::filesystem::path& folder);
  QuitEvent(UniqueFd folder, UniqueFd lock, UniqueFd listener, UniqueFd stop_read,
            UniqueFd stop_write);
  void listen();
  void take_request(int connection);
  void mark_set();

  UniqueFd folder_;
  UniqueFd lock_;
  UniqueFd listener_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
  bool woken_ = false;
  std::function<void()> show_;
  std::thread thread_;
};

}  // namespace tessari::platform
