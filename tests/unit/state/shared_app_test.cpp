#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/state/app.hpp"
#include "support/eventually.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

// Whether the cycle's bell was rung since the last look; takes the rings.
bool rung(SharedApp& shared) {
  const bool was =
      shared.news().wait(std::chrono::milliseconds(0), true) == platform::Wakeup::Woke::rung;
  shared.news().take();
  return was;
}

TEST(SharedApp, AReleaseRingsTheCyclesBellUnlessQuietOrTheCyclesOwn) {
  testing::TestApp t;
  SharedApp shared(std::move(t.app));
  EXPECT_FALSE(rung(shared));
  { auto app = shared.lock(); }
  EXPECT_TRUE(rung(shared)) << "a command or a handler may have changed what the cycle does";
  { auto app = shared.lock_quiet(); }
  EXPECT_FALSE(rung(shared)) << "a look";

  std::thread([&] {
    shared.mark_cycle_thread();
    auto app = shared.lock();
  }).join();
  EXPECT_FALSE(rung(shared)) << "the cycle looks at everything before it sleeps";
  { auto app = shared.lock(); }
  EXPECT_TRUE(rung(shared)) << "other threads still ring";
}

// App's parts are told at construction to ring the bell: here the install folder's watch.
TEST(SharedApp, ANewFileInTheInstallFolderRingsTheBell) {
  testing::TestApp t;
  testing::make_ready(t, false);  // looks at the install folder and watches it
  const auto folder = t.app.paths.app_dir;
  SharedApp shared(std::move(t.app));
  shared.news().take();
  std::ofstream(folder / "cloudflared.exe.new") << "x";
  EXPECT_EQ(shared.news().wait(testing::wait_limit, true), platform::Wakeup::Woke::rung);
}

}  // namespace
}  // namespace tessari
