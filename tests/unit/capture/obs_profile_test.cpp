#include "core/capture/obs_profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace tessari::capture {
namespace {

namespace fs = std::filesystem;

TEST(ObsProfile, TheEncoderFollowsTheGpuVerdict) {
  EXPECT_EQ(obs_encoder(0), "x264");
  EXPECT_EQ(obs_encoder(1), "x264");
  EXPECT_EQ(obs_encoder(2), "x264");
  EXPECT_EQ(obs_encoder(3), "jim_nvenc");
}

TEST(ObsProfile, BasicIniIsTheTemplateByteForByte) {
  const std::string common_head =
      "[General]\nName=Tessari\n\n[Output]\nMode=Simple\n\n[SimpleOutput]\n";
  const std::string common_tail =
      "RecAudioEncoder=aac\nRecTracks=1\nVBitrate=12000\nABitrate=160\nUseAdvanced=false\n\n"
      "[Video]\nFPSType=0\nFPSCommon=60\n";
  const struct {
    std::string folder;
    std::string encoder;
  } cases[] = {
      {"/home/owner/Videos/tessari", "x264"},
      {"/home/owner/Videos/tessari", "jim_nvenc"},
      {"/home/o w\u00e9/Vid\\eos/tessari \"x\"", "x264"},
  };
  for (const auto& c : cases) {
    const std::string ini = basic_ini(c.folder, c.encoder);
    EXPECT_EQ(ini, common_head + "FilePath=" + c.folder + "\nRecFormat2=mp4\nRecQuality=Small\n" +
                       "RecEncoder=" + c.encoder + "\n" + common_tail);
    // 20 lines, each ended by a line feed, no carriage return anywhere.
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '\n'), 20);
    EXPECT_EQ(ini.find('\r'), std::string::npos);
    EXPECT_EQ(ini.size(), 225 + c.folder.size() + c.encoder.size()) << c.folder;
  }
}

TEST(ObsProfile, WritesTessariBasicIniIntoThePickedFolder) {
  const testing::TempDir temp("tessari-obs");
  const fs::path picked = temp.path() / "not there yet" / "deeper";
  const std::string ini = basic_ini("/drop", "x264");

  auto folder = write_obs_profile(picked, ini);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, picked / "Tessari");
  EXPECT_EQ(testing::read_file(picked / "Tessari" / "basic.ini"), ini);

  // A second write replaces the file; no second folder appears.
  std::ofstream(picked / "Tessari" / "basic.ini", std::ios::app) << "stale tail\n";
  const std::string other = basic_ini("/drop", "jim_nvenc");
  ASSERT_TRUE(write_obs_profile(picked, other));
  EXPECT_EQ(testing::read_file(picked / "Tessari" / "basic.ini"), other);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(picked)) entries += e.path() != picked / "Tessari";
  EXPECT_EQ(entries, 0u);
  std::size_t inside = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(picked / "Tessari")) ++inside;
  EXPECT_EQ(inside, 1u);

  // A picked folder already called Tessari gets a Tessari of its own.
  auto nested = write_obs_profile(picked / "Tessari", ini);
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, picked / "Tessari" / "Tessari");
  EXPECT_EQ(testing::read_file(picked / "Tessari" / "Tessari" / "basic.ini"), ini);
}

TEST(ObsProfile, AFolderThatCannotBeMadeIsTheSystemsError) {
  const testing::TempDir temp("tessari-obs");
  std::ofstream(temp.path() / "a file") << "x";
  auto under_file = write_obs_profile(temp.path() / "a file", "ini");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");

  // basic.ini is a folder: the file cannot replace it.
  fs::create_directories(temp.path() / "picked" / "Tessari" / "basic.ini");
  auto blocked = write_obs_profile(temp.path() / "picked", "ini");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tessari::capture
