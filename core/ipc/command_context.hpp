// What every command body is given besides its call (the shared App, the window host, the
// UiState's JSON builder) and the one shape of the commands that act and answer the state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/ipc/command_args.hpp"
#include "core/ipc/replies.hpp"
#include "core/state/app.hpp"
#include "core/state/gui_host.hpp"
#include "core/storage/setup_store.hpp"

namespace tessari::ipc {

// Builds the UiState of the locked App as its compact JSON text.
using UiStateBuilder = std::function<std::string(App&)>;

struct CommandContext {
  SharedApp& shared;
  GuiHost& gui;
  UiStateBuilder build_state;
  // What a bucket set-up runs besides its requests; none: the real check and sleep.
  const SetupDeps* setup_deps = nullptr;
};

// A command body: reads its checked arguments, does its work and answers through the reply.
using CommandBody = void (*)(CommandContext& context, const CommandArgs& args, Reply& reply);

// Runs `act` on the locked App and builds the state answer within the same hold of the lock;
// the answer is sent once the lock is released. An act that answers a Status and fails is
// answered with its sentence, and no state is built.
template <class Act>
void act_then_answer_state(CommandContext& context, Reply& reply, Act&& act) {
  Result<std::string> answer = std::string();
  {
    auto app = context.shared.lock();
    if constexpr (std::is_same_v<std::invoke_result_t<Act&, App&>, Status>) {
      if (Status acted = act(*app); !acted) answer = err(acted.error());
    } else {
      act(*app);
    }
    if (answer) answer = context.build_state(*app);
  }
  reply_ui_state(reply, std::move(answer));
}

// The state answer alone. Only a look: it wakes no sleeping supervisor cycle.
inline void answer_state(CommandContext& context, Reply& reply) {
  Result<std::string> answer = std::string();
  {
    auto app = context.shared.lock_quiet();
    answer = context.build_state(*app);
  }
  reply_ui_state(reply, std::move(answer));
}

}  // namespace tessari::ipc
