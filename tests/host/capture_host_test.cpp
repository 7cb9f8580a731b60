// What the capture commands ask of the host: the save dialog (the real one from another thread,
// and the scripted answer of the end-to-end tests) and the opener for a saved ShareX file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <future>
#include <string_view>

#include "hooks/test_hooks.hpp"
#include "host/host_support.hpp"
#include "src/host/qt_host.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::host {
namespace {

using tessari::testing::answer_file_dialog_with;
using tessari::testing::ready;
using tessari::testing::wait_for;

// The real save dialog is asked for from a std::async thread while this thread turns the event
// loop inside wait_for. The answer callback finds the visible QFileDialog and accepts or rejects
// it. Three rounds share one host: the suggested name accepted, a typed name without the
// extension, and a cancel.
TEST(SaveDialog, AsksWithItsTitleFolderNameAndFilterFromAnotherThread) {
  const tessari::testing::TempDir temp("tessari-save");
  const auto& start = temp.path();
  QtHost host(tessari::testing::test_host_options());
  // Each call starts a fresh task, and the caller keeps the future. A discarded std::async future
  // blocks in its destructor until save_file returns, so this thread would never turn the loop the
  // dialog needs.
  const auto save = [&] {
    return std::async(std::launch::async, [&] {
      return host.save_file(start, "Tessari.sxcu", "Save", "ShareX uploader", "sxcu");
    });
  };

  // These are filled in on the GUI thread by the callback and read only once the future is ready.
  // mode starts as AcceptOpen, so the later check proves the dialog was switched to save mode.
  QString title, shown, suggested, suffix;
  QStringList filters;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  // This is registered before save() starts, so its 20 ms timer is already polling when the dialog
  // shows.
  answer_file_dialog_with([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    shown = dialog->directory().absolutePath();
    // Before the accept, the selection holds the preselected file: the start folder joined with
    // the suggested name.
    suggested = dialog->selectedFiles().value(0);
    filters = dialog->nameFilters();
    suffix = dialog->defaultSuffix();
    mode = dialog->acceptMode();
    // QFileDialog declares accept() protected; calling it through QDialog, where it is public,
    // still reaches the file dialog's override by virtual dispatch.
    static_cast<QDialog*>(dialog)->accept();
  });
  auto chosen = save();
  // ASSERT stops the test on a timeout rather than blocking forever in get().
  ASSERT_TRUE(wait_for([&] { return ready(chosen); }));
  EXPECT_EQ(chosen.get(), start / "Tessari.sxcu");
  EXPECT_EQ(title, "Save");
  EXPECT_EQ(shown.toStdString(), start.string());
  EXPECT_EQ(suggested.toStdString(), (start / "Tessari.sxcu").string());
  // The label and the extension passed to save_file become one name filter, "ShareX uploader
  // (*.sxcu)".
  EXPECT_EQ(filters, QStringList{"ShareX uploader (*.sxcu)"});
  EXPECT_EQ(suffix, "sxcu");
  EXPECT_EQ(mode, QFileDialog::AcceptSave);

  // A name typed without the extension gets it.
  answer_file_dialog_with([&](QFileDialog* dialog) {
    // Typed into the name field, as the owner would.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    // An ASSERT inside this void lambda only returns from the callback, so the dialog would stay
    // open and the wait below would time out.
    ASSERT_NE(name, nullptr);
    name->setText("mine");
    static_cast<QDialog*>(dialog)->accept();
  });
  auto typed = save();
  ASSERT_TRUE(wait_for([&] { return ready(typed); }));
  // The name "mine" comes back as mine.sxcu in the start folder, from the dialog's default suffix.
  EXPECT_EQ(typed.get(), start / "mine.sxcu");

  answer_file_dialog_with([](QFileDialog* dialog) { dialog->reject(); });
  auto cancelled = save();
  ASSERT_TRUE(wait_for([&] { return ready(cancelled); }));
  EXPECT_EQ(cancelled.get(), std::nullopt);
}

// scripted_dialogs replaces the host's dialogs and looks up TESSARI_TEST_SAVE through the given
// lookup, which answers with the answer file's path. Each save reads its result from that file and
// appends the request as one line to the file with ".asked" added.
TEST(SaveDialog, AScriptedDialogAnswersFromItsFileAndRecordsTheRequest) {
  const tessari::testing::TempDir temp("tessari-scripted-save");
  const auto answer = temp.path() / "save-answer";
  auto options = tessari::testing::test_host_options();
  options.dialogs = test_hooks::scripted_dialogs([&](const char* name) -> const char* {
    // Any other name gets nullptr, so only the save dialog is scripted here.
    return std::string_view(name) == "TESSARI_TEST_SAVE" ? answer.c_str() : nullptr;
  });
  QtHost host(std::move(options));
  const auto save = [&](const std::filesystem::path& start) {
    auto chosen = std::async(std::launch::async, [&] {
      return host.save_file(start, "Tessari.sxcu", "Save", "ShareX uploader", "sxcu");
    });
    // EXPECT is used because ASSERT cannot appear in a lambda that returns a value; on a timeout,
    // get() then waits for save_file.
    EXPECT_TRUE(wait_for([&] { return ready(chosen); }));
    return chosen.get();
  };

  // The dialog starts in its folder, or in the nearest one above it that is there.
  const std::string home = temp.path() / "home";
  // Only Downloads is created; Gone/Deeper never exists, so the third save starts from home, the
  // nearest folder above it that is there.
  std::filesystem::create_directories(home + "/Downloads");
  EXPECT_EQ(save(home + "/Downloads"), std::nullopt);  // no answer file: a cancel
  // The trailing newline is dropped and the space in the folder name is kept.
  std::ofstream(answer) << "/srv/new folder/Tessari.sxcu\n";
  EXPECT_EQ(save(home + "/Downloads"), std::filesystem::path("/srv/new folder/Tessari.sxcu"));
  // An emptied answer file also reads as a cancel.
  std::ofstream(answer, std::ios::trunc) << "";
  EXPECT_EQ(save(home + "/Gone/Deeper"), std::nullopt);
  // Each request is recorded as title, suggested name, filter and start folder, tab-separated:
  // Downloads twice, then home for the missing Gone/Deeper.
  EXPECT_EQ(tessari::testing::read_file(answer.string() + ".asked"),
            "Save\tTessari.sxcu\tShareX uploader (*.sxcu)\t" + home + "/Downloads\n" +
                "Save\tTessari.sxcu\tShareX uploader (*.sxcu)\t" + home + "/Downloads\n" +
                "Save\tTessari.sxcu\tShareX uploader (*.sxcu)\t" + home + "\n");
}

// No program takes a .sxcu file here, so open_path fails, and its error names the file by name
// only.
TEST(CaptureOpener, SaysSoWhenNoProgramTakesAShareXFile) {
  const tessari::testing::TempDir temp("tessari-opener");
  // The file is written first, so open_path is given a path that exists.
  std::ofstream(temp.path() / "Tessari.sxcu") << "{}";
  QtHost host(tessari::testing::test_host_options());
  // The path is opened from another thread while wait_for turns this thread's loop.
  auto opened =
      std::async(std::launch::async, [&] { return host.open_path(temp.path() / "Tessari.sxcu"); });
  ASSERT_TRUE(wait_for([&] { return ready(opened); }));
  const Status status = opened.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "no program is set to open Tessari.sxcu");
}

}  // namespace
}  // namespace tessari::host
