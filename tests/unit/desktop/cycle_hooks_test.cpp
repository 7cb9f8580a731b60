/*
 * Runs one supervisor cycle with the application's own hooks. The app is running and mid-move at
 * the dark stage with a picked card. The test expects the move to end switched, the card to be
 * cleared and the page to get a changed event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>

#include "core/desktop/supervisor_thread.hpp"
#include "core/supervisor/supervisor_cycle.hpp"
#include "support/recording_gui.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari::cycle_hooks_test {
namespace {

TEST(CycleHooks, TheCycleRunsTheMoveStepAndTellsThePage) {
  testing::TestApp t;
  testing::make_running(t);
  Storage card;
  card.provider = Provider::b2;
  t.app.storage.picked_card = card;
  t.app.storage.move.stage = MoveStage::dark;
  SharedApp shared(std::move(t.app));
  testing::RecordingGui gui;
  CycleMemory memory;
  CycleHooks hooks = application_cycle_hooks();
  // The real listing runs on a thread of its own that may outlive this test's App.
  hooks.start_listing = [](SharedApp&, GuiHost&, AdminCommand, std::promise<bool> answer) {
    // The promise is fulfilled with true on the calling thread, so the cycle gets its answer
    // without any listing thread.
    answer.set_value(true);
  };
  ASSERT_TRUE(run_cycle(shared, gui, memory, hooks));
  auto app = shared.lock();
  EXPECT_EQ(app->storage.move.stage, MoveStage::switched) << "online again: switched";
  EXPECT_FALSE(app->storage.picked_card);
  EXPECT_NE(std::find(gui.events.begin(), gui.events.end(), "tessari://changed null"),
            gui.events.end());
}

}  // namespace
}  // namespace tessari::cycle_hooks_test
