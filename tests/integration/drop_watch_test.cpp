// The drop-folder watch end to end below the page: the server is started with the environment
// the app gives it, and real files arrive in the drop folder the app resolved.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform/launcher.hpp"
#include "core/server/server_env.hpp"
#include "support/eventually.hpp"
#include "support/free_port.hpp"
#include "support/read_file.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace tessari {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Sets USERPROFILE, from which the app resolves the drop folder and which every started program
// is given, for one test.
class UserProfile {
 public:
  explicit UserProfile(const fs::path& folder) {
    if (const char* old = ::getenv("USERPROFILE")) old_ = old;
    ::setenv("USERPROFILE", folder.c_str(), 1);
  }
  ~UserProfile() {
    if (old_) {
      ::setenv("USERPROFILE", old_->c_str(), 1);
    } else {
      ::unsetenv("USERPROFILE");
    }
  }

 private:
  std::optional<std::string> old_;
};

// The stand-in server serving with the app's environment for `owner`.
struct Server {
  platform::Launched child;
  std::string out;

  // Reads standard output until `text` arrived; false when it ended first.
  bool read_until(const std::string& text) {
    char buffer[4096];
    while (out.find(text) == std::string::npos) {
      const ssize_t n = ::read(child.stdout_read.get(), buffer, sizeof buffer);
      if (n <= 0) return false;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Stops it and reads the rest of its output.
  void stop() {
    (void)child.process.signal_group(SIGINT);
    child.process.wait();
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.stdout_read.get(), buffer, sizeof buffer)) > 0;) {
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

class DropWatch : public ::testing::Test {
 protected:
  DropWatch() {
    testing::set_folder_store(t_);
    fs::create_directories(t_.dir / "clips");
    testing::place_programs(t_);
    fs::copy_file(fs::path(TESSARI_STANDINS_DIR) / "tessari-server.exe",
                  t_.app.paths.app_dir / "tessari-server.exe",
                  fs::copy_options::overwrite_existing);
  }

  Server start(const std::string& owner) {
    t_.app.config.drop_watch = !owner.empty();
    t_.app.config.drop_folder_owner = owner;
    auto command =
        server_command(t_.app.config, t_.app.paths, *t_.app.credentials, t_.app.gpu.encoder);
    EXPECT_TRUE(command.ok());
    command->env.insert_plain("TESSARI_LISTEN",
                              "127.0.0.1:" + std::to_string(testing::free_port()));
    const auto block = platform::EnvBlock::build(command->env);
    platform::LaunchRequest request;
    request.program = command->program;
    request.args = command->args;
    request.env = &block;
    request.working_folder = command->working_folder;
    request.stdout_mode = platform::LaunchRequest::Stream::Pipe;
    auto launched = platform::launch(request);
    EXPECT_TRUE(launched.ok());
    Server server{std::move(launched).value(), {}};
    EXPECT_TRUE(server.read_until("listening on")) << server.out;
    return server;
  }

  std::vector<json> drops() const {
    std::vector<json> out;
    std::istringstream lines(
        testing::read_file(t_.app.paths.app_dir / "tessari-server.drops.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
    return out;
  }

  testing::TestApp t_;
  UserProfile profile_{t_.dir / "profile"};
  fs::path drop_ = t_.app.paths.capture_dir;
};

TEST_F(DropWatch, TheServerTakesWhatArrivesForTheOwner) {
  Server server = start("owner");
  ASSERT_TRUE(server.read_until("drop folder: watching " + drop_.string() + " for owner\n"))
      << server.out;

  // Written in place, and written elsewhere then moved in; a writer's hidden temporary file and
  // a folder are not clips.
  std::ofstream(drop_ / "first clip.mp4") << std::string(1000, 'v');
  std::ofstream(drop_ / ".second.mp4.part") << std::string(2000, 'v');
  fs::rename(drop_ / ".second.mp4.part", drop_ / "second.mp4");
  fs::create_directory(drop_ / "a folder");
  ASSERT_TRUE(server.read_until("drop folder: took second.mp4 for owner\n")) << server.out;
  server.stop();

  EXPECT_EQ(drops(),
            (std::vector<json>{{{"file", "first clip.mp4"}, {"owner", "owner"}, {"bytes", 1000}},
                               {{"file", "second.mp4"}, {"owner", "owner"}, {"bytes", 2000}}}));
  // The files stay where the owner put them.
  EXPECT_TRUE(fs::exists(drop_ / "first clip.mp4"));
  EXPECT_TRUE(fs::exists(drop_ / "second.mp4"));
}

TEST_F(DropWatch, WithoutAnOwnerNothingIsWatched) {
  Server server = start("");
  std::ofstream(drop_ / "clip.mp4") << "v";
  // An arrival already queued would be taken before the stop is.
  server.stop();
  EXPECT_EQ(server.out.find("drop folder:"), std::string::npos) << server.out;
  EXPECT_FALSE(fs::exists(t_.app.paths.app_dir / "tessari-server.drops.jsonl"));
}

}  // namespace
}  // namespace tessari
