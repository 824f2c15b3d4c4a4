// The settings file's line rules, one table row per rule, and reading it from disk.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/case_name.h"

namespace kelvor {
namespace {

using testdata::PrintTo;

constexpr const char* kDefaultPath = "/opt/kelvor1/";

struct LineCase {
  const char* name;
  std::string text;
  std::string imagePath;
  bool visible;
};

class SettingsText : public ::testing::TestWithParam<LineCase> {};

TEST_P(SettingsText, GivesImagePathAndButton) {
  const LineCase& c = GetParam();
  Settings settings{kDefaultPath, true};
  ApplySettingsText(c.text, settings);
  EXPECT_EQ(settings.imagePath, c.imagePath);
  EXPECT_EQ(settings.snapshotButtonVisible, c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsText,
    ::testing::Values(
        LineCase{"EmptyFile", "", kDefaultPath, true},
        LineCase{"PathIsUpperCased", "image_path = /srv/shots/\r\n", "/SRV/SHOTS/", true},
        LineCase{"NoSeparatorIsAdded", "IMAGE_PATH = /SRV/SHOTS\r\n", "/SRV/SHOTS", true},
        LineCase{"EmptyValueEmptiesPath", "IMAGE_PATH =\r\n", "", true},
        LineCase{"ValueKeepsLaterEquals", "IMAGE_PATH = /a=b/\r\n", "/A=B/", true},
        LineCase{"TabsStayInValue", "IMAGE_PATH =\t/x/ \r\n", "\t/X/", true},
        LineCase{"YesShows", "SCREENSHOT = yes\r\n", kDefaultPath, true},
        LineCase{"YesWithoutBlanksShows", "SCREENSHOT=YES", kDefaultPath, true},
        LineCase{"NoHides", "SCREENSHOT = no\r\n", kDefaultPath, false},
        LineCase{"YHides", "SCREENSHOT = Y\r\n", kDefaultPath, false},
        LineCase{"EmptyValueHides", "SCREENSHOT =\r\n", kDefaultPath, false},
        LineCase{"TabbedYesHides", "SCREENSHOT = YES\t\r\n", kDefaultPath, false},
        LineCase{"CommentLineSkipped", "#IMAGE_PATH = /x/\r\n#SCREENSHOT = NO\r\n", kDefaultPath,
                 true},
        LineCase{"BlankBeforeHashIsNoComment", " #SCREENSHOT = NO\r\n", kDefaultPath, true},
        LineCase{"BlankBeforeKeyIsTrimmed", "  SCREENSHOT = NO\r\n", kDefaultPath, false},
        LineCase{"TabBeforeEqualsMatchesNoKey", "SCREENSHOT\t= NO\r\nIMAGE_PATH\t= /x/\r\n",
                 kDefaultPath, true},
        LineCase{"LineWithoutEqualsIgnored", "SCREENSHOT NO\r\nIMAGE_PATH\r\n", kDefaultPath, true},
        LineCase{"UnknownKeyIgnored", "IMAGEPATH = /x/\r\nSCREEN_SHOT = NO\r\n", kDefaultPath,
                 true},
        LineCase{"LaterLineWinsPerKey",
                 "IMAGE_PATH = /a/\r\nSCREENSHOT = NO\r\nIMAGE_PATH = /b/\r\nSCREENSHOT = YES\r\n",
                 "/B/", true},
        LineCase{"KeysAreIndependent",
                 "SCREENSHOT = NO\r\nIMAGE_PATH = /a/\r\nIMAGE_PATH = /b/\r\n", "/B/", false},
        LineCase{"LastLineWithoutEnding", "SCREENSHOT = YES\r\nSCREENSHOT = NO", kDefaultPath,
                 false},
        LineCase{"LfEndingsAccepted", "IMAGE_PATH = /a/\nSCREENSHOT = NO\n", "/A/", false},
        LineCase{"EmptyLinesSkipped", "\r\n\r\nSCREENSHOT = NO\r\n\r\n", kDefaultPath, false},
        LineCase{"BytesAboveAsciiKept", "image_path = /d\xC3\xA9j\xC3\xA0/\r\n",
                 "/D\xC3\xA9J\xC3\xA0/", true}),
    testdata::CaseName<LineCase>);

TEST(SettingsText, PeerTimestampsCountOnlyWithYes) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"PEER_TIMESTAMPS = YES\r\n", true},
      {"peer_timestamps = yes", true},
      {"PEER_TIMESTAMPS = NO\r\n", false},
      {"PEER_TIMESTAMPS = YES\r\nPEER_TIMESTAMPS = NO\r\n", false},
      {"#PEER_TIMESTAMPS = YES", false},
  };
  for (const auto& [text, counts] : cases) {
    Settings settings{kDefaultPath, true};
    ApplySettingsText(text, settings);
    EXPECT_EQ(settings.peerTimestamps, counts) << text;
    EXPECT_EQ(settings.imagePath, kDefaultPath) << text;
    EXPECT_TRUE(settings.snapshotButtonVisible) << text;
  }
}

TEST(DefaultImagePath, EndsWithOneSeparator) {
  EXPECT_EQ(DefaultImagePath("/opt/kelvor1"), "/opt/kelvor1/");
  EXPECT_EQ(DefaultImagePath("/"), "/");
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() /
        ("kelvor-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const std::string& bytes) {
    std::ofstream(folder_ / "conf.ini", std::ios::binary) << bytes;
  }
  std::filesystem::path folder_;
};

TEST_F(SettingsFile, AppliesTheFileInTheProgramFolder) {
  Write("IMAGE_PATH = /srv/shots/\r\nSCREENSHOT = NO");
  Settings settings{kDefaultPath, true};
  ReadSettings(folder_, settings);
  EXPECT_EQ(settings.imagePath, "/SRV/SHOTS/");
  EXPECT_FALSE(settings.snapshotButtonVisible);
}

TEST_F(SettingsFile, MissingFileChangesNothing) {
  Settings settings{kDefaultPath, true};
  ReadSettings(folder_, settings);
  EXPECT_EQ(settings.imagePath, kDefaultPath);
  EXPECT_TRUE(settings.snapshotButtonVisible);
}

TEST_F(SettingsFile, UnreadableFileChangesNothing) {
  // A folder of that name opens but yields nothing, like a file the user may not read.
  std::filesystem::create_directory(folder_ / "conf.ini");
  Settings settings{kDefaultPath, false};
  ReadSettings(folder_, settings);
  EXPECT_EQ(settings.imagePath, kDefaultPath);
  EXPECT_FALSE(settings.snapshotButtonVisible);
}

}  // namespace
}  // namespace kelvor
