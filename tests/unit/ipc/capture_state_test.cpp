/*
 * Checks that build_ui_state copies the capture account, file and folder paths and the kept token
 * rows from the App unchanged and in the App's order. It also checks that ui_state_json writes
 * each row as an object with id, name, scopes, created and last_used, with the quotes in a name
 * escaped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/ui_state_json.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

TEST(CaptureState, ShowsTheKeptTokensInListingOrderFieldByField) {
  testing::TestApp t;
  // A fresh test App has no tokens.
  EXPECT_TRUE(build_ui_state(t.app).capture.tokens.empty());

  t.app.capture.account = "owner";
  t.app.capture.sharex_file = "/home/o/Downloads/Tessari.sxcu";
  t.app.capture.obs_folder = "/home/o/Downloads/Tessari";
  // The rows are out of id order, so keeping them in order shows the listing is not sorted.
  t.app.capture.tokens = {{"z9", "ShareX \"laptop\"", "upload", "2026-01-02", "never"},
                          {"a1", "", "", "", "2026-03-04"}};
  const UiCapture capture = build_ui_state(t.app).capture;
  EXPECT_EQ(capture.account, "owner");
  EXPECT_EQ(capture.sharex_file, "/home/o/Downloads/Tessari.sxcu");
  EXPECT_EQ(capture.obs_folder, "/home/o/Downloads/Tessari");
  EXPECT_EQ(capture.tokens, (std::vector<admin::TokenRow>{
                                {"z9", "ShareX \"laptop\"", "upload", "2026-01-02", "never"},
                                {"a1", "", "", "", "2026-03-04"}}));
  const std::string json = ui_state_json(build_ui_state(t.app));
  EXPECT_NE(json.find(R"("tokens":[{"id":"z9","name":"ShareX \"laptop\"","scopes":"upload",)"
                      R"("created":"2026-01-02","last_used":"never"},{"id":"a1")"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace tessari
