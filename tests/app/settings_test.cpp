// The settings file's line rules, one table row per rule, and reading it from disk.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/case_name.h"
#include "data/settings_case.h"

namespace kelvor::app {
namespace {

using testdata::PrintTo;

using testdata::SettingsCase;
// Each case starts from this path, so a row that sets no IMAGE_PATH expects it unchanged.
constexpr const char* kDefaultPath = testdata::kDefaultImagePath;

class SettingsText : public ::testing::TestWithParam<SettingsCase> {};

// Every row applies its text to settings that start with the default path and a visible button,
// then checks both fields.
TEST_P(SettingsText, GivesImagePathAndButton) {
  const SettingsCase& c = GetParam();
  Settings settings{kDefaultPath, true};
  ApplySettingsText(c.text, settings);
  EXPECT_EQ(settings.imagePath, c.imagePath);
  EXPECT_EQ(settings.snapshotButtonVisible, c.buttonVisible);
}

// Keys and values are upper-cased, and the value is everything after the first '='. Blanks are
// trimmed but tabs are kept, so "YES\t" is not YES and hides the button, and "SCREENSHOT\t"
// matches no key. Only an exact YES shows the button; any other value hides it, even an empty one.
// A '#' in the first column marks a comment, while " #SCREENSHOT" trims to an unknown key. The
// later line wins for each key on its own, and bytes above ASCII pass through without change.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsText,
    ::testing::Values(
        SettingsCase{"EmptyFile", "", kDefaultPath, true},
        SettingsCase{"PathIsUpperCased", "image_path = /srv/shots/\r\n", "/SRV/SHOTS/", true},
        SettingsCase{"NoSeparatorIsAdded", "IMAGE_PATH = /SRV/SHOTS\r\n", "/SRV/SHOTS", true},
        SettingsCase{"EmptyValueEmptiesPath", "IMAGE_PATH =\r\n", "", true},
        SettingsCase{"ValueKeepsLaterEquals", "IMAGE_PATH = /a=b/\r\n", "/A=B/", true},
        SettingsCase{"TabsStayInValue", "IMAGE_PATH =\t/x/ \r\n", "\t/X/", true},
        SettingsCase{"YesShows", "SCREENSHOT = yes\r\n", kDefaultPath, true},
        SettingsCase{"YesWithoutBlanksShows", "SCREENSHOT=YES", kDefaultPath, true},
        SettingsCase{"NoHides", "SCREENSHOT = no\r\n", kDefaultPath, false},
        SettingsCase{"YHides", "SCREENSHOT = Y\r\n", kDefaultPath, false},
        SettingsCase{"EmptyValueHides", "SCREENSHOT =\r\n", kDefaultPath, false},
        SettingsCase{"TabbedYesHides", "SCREENSHOT = YES\t\r\n", kDefaultPath, false},
        SettingsCase{"CommentLineSkipped", "#IMAGE_PATH = /x/\r\n#SCREENSHOT = NO\r\n",
                     kDefaultPath, true},
        SettingsCase{"BlankBeforeHashIsNoComment", " #SCREENSHOT = NO\r\n", kDefaultPath, true},
        SettingsCase{"BlankBeforeKeyIsTrimmed", "  SCREENSHOT = NO\r\n", kDefaultPath, false},
        SettingsCase{"TabBeforeEqualsMatchesNoKey", "SCREENSHOT\t= NO\r\nIMAGE_PATH\t= /x/\r\n",
                     kDefaultPath, true},
        SettingsCase{"LineWithoutEqualsIgnored", "SCREENSHOT NO\r\nIMAGE_PATH\r\n", kDefaultPath,
                     true},
        SettingsCase{"UnknownKeyIgnored", "IMAGEPATH = /x/\r\nSCREEN_SHOT = NO\r\n", kDefaultPath,
                     true},
        SettingsCase{
            "LaterLineWinsPerKey",
            "IMAGE_PATH = /a/\r\nSCREENSHOT = NO\r\nIMAGE_PATH = /b/\r\nSCREENSHOT = YES\r\n",
            "/B/", true},
        SettingsCase{"KeysAreIndependent",
                     "SCREENSHOT = NO\r\nIMAGE_PATH = /a/\r\nIMAGE_PATH = /b/\r\n", "/B/", false},
        SettingsCase{"LastLineWithoutEnding", "SCREENSHOT = YES\r\nSCREENSHOT = NO", kDefaultPath,
                     false},
        SettingsCase{"LfEndingsAccepted", "IMAGE_PATH = /a/\nSCREENSHOT = NO\n", "/A/", false},
        SettingsCase{"EmptyLinesSkipped", "\r\n\r\nSCREENSHOT = NO\r\n\r\n", kDefaultPath, false},
        SettingsCase{"BytesAboveAsciiKept", "image_path = /d\xC3\xA9j\xC3\xA0/\r\n",
                     "/D\xC3\xA9J\xC3\xA0/", true}),
    testdata::CaseName<SettingsCase>);

// Only YES turns PEER_TIMESTAMPS on, a later NO turns it off, and it is off when no line sets it.
// Lines for this key leave the path and the button at their starting values.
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

// A separator is added only where the folder lacks one, so "/" stays "/".
TEST(DefaultImagePath, EndsWithOneSeparator) {
  EXPECT_EQ(DefaultImagePath("/opt/kelvor1"), "/opt/kelvor1/");
  EXPECT_EQ(DefaultImagePath("/"), "/");
}

class SettingsFile : public ::testing::Test {
 protected:
  // The folder name adds the run's random seed and the test's name, so two tests never share a
  // folder. remove_all first clears anything left from an earlier run.
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() /
        ("kelvor-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  // Removing the folder also removes any conf.ini a test wrote.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Binary mode writes "\r\n" to disk exactly as given, so the file tests the same line endings as
  // the text tests.
  void Write(const std::string& bytes) {
    std::ofstream(folder_ / "conf.ini", std::ios::binary) << bytes;
  }
  std::filesystem::path folder_;
};

// ReadSettings applies conf.ini from the given folder by the same rules, and a last line without
// an ending still counts.
TEST_F(SettingsFile, AppliesTheFileInTheProgramFolder) {
  Write("IMAGE_PATH = /srv/shots/\r\nSCREENSHOT = NO");
  Settings settings{kDefaultPath, true};
  ReadSettings(folder_, settings);
  EXPECT_EQ(settings.imagePath, "/SRV/SHOTS/");
  EXPECT_FALSE(settings.snapshotButtonVisible);
}

// With no conf.ini, both fields keep the values they had before the call.
TEST_F(SettingsFile, MissingFileChangesNothing) {
  Settings settings{kDefaultPath, true};
  ReadSettings(folder_, settings);
  EXPECT_EQ(settings.imagePath, kDefaultPath);
  EXPECT_TRUE(settings.snapshotButtonVisible);
}

TEST_F(SettingsFile, UnreadableFileChangesNothing) {
  // A folder of that name opens but yields nothing, like a file the user may not read.
  std::filesystem::create_directory(folder_ / "conf.ini");
  // Starting with the button hidden shows that a failed read leaves the field alone and does not
  // reset it to visible.
  Settings settings{kDefaultPath, false};
  ReadSettings(folder_, settings);
  EXPECT_EQ(settings.imagePath, kDefaultPath);
  EXPECT_FALSE(settings.snapshotButtonVisible);
}

}  // namespace
}  // namespace kelvor::app
