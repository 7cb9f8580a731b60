// The answers of a command call: the once-only reply that carries them, and the two reply
// forms of the command bodies, the state answer and the unit answer.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "core/ipc/dispatch.hpp"
#include "core/result.hpp"

namespace tessari::ipc {

// A text as a JSON string (invalid UTF-8 is replaced by U+FFFD).
std::string json_string(std::string_view text);

// Sends a call's one answer; every later send is dropped.
class Reply {
 public:
  explicit Reply(Resolve resolve) : resolve_(std::move(resolve)) {}
  Reply(Reply&& other) noexcept : resolve_(std::move(other.resolve_)), sent_(other.sent_.load()) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // Success with a JSON body.
  void ok(std::string json);
  // Failure with a sentence, sent as a JSON string.
  void error(std::string_view sentence);
  bool sent() const { return sent_.load(); }

 private:
  void send(bool ok, std::string json);

  Resolve resolve_;
  std::atomic<bool> sent_{false};
};

// A command's result as the state answer: the UiState's JSON text, or the error sentence.
void reply_ui_state(Reply& reply, Result<std::string> state_json);
// A result that is nothing or an error sentence: null, or the sentence.
void reply_unit(Reply& reply, const Status& result);

}  // namespace tessari::ipc
