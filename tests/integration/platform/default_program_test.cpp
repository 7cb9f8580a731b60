#include "core/platform/default_program.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tessari::platform {
namespace {

namespace fs = std::filesystem;

// The desktop's lookups read their folders once per process, so each case runs in a fresh
// child whose desktop is a temporary folder with one program set for folders and text files.
class DefaultProgramDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  [[noreturn]] static void look_up_on_a_private_desktop() {
    std::string pattern = (fs::temp_directory_path() / "tessari-desktop-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::_Exit(2);
    const fs::path root = pattern;
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "files" / "a folder");
    std::ofstream(root / "data" / "applications" / "tessari-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tessari test viewer\nExec=/bin/true %f\n"
           "MimeType=inode/directory;text/plain;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\ninode/directory=tessari-test-viewer.desktop\n"
           "text/plain=tessari-test-viewer.desktop\n";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", ((root / "none").string() + ":/usr/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    std::ofstream(root / "files" / "notes.txt") << "notes";
    std::ofstream(root / "files" / "Tessari.sxcu") << "{\"Name\": \"Tessari\"}";
    for (const char* name : {"a folder", "notes.txt", "Tessari.sxcu", "gone"}) {
      const auto program = default_program_for(root / "files" / name);
      std::fprintf(stderr, "%s: %s\n", name, program ? program->c_str() : program.error().c_str());
    }
    std::fflush(stderr);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::_Exit(0);
  }
};

TEST_F(DefaultProgramDeathTest, FindsTheProgramByTypeAndNoneForAShareXFile) {
  EXPECT_EXIT(look_up_on_a_private_desktop(), ::testing::ExitedWithCode(0),
              "a folder: Tessari test viewer\n"
              "notes.txt: Tessari test viewer\n"
              "Tessari.sxcu: no program is set to open Tessari.sxcu\n"
              "gone: No such file or directory \\(os error 2\\)\n");
}

}  // namespace
}  // namespace tessari::platform
