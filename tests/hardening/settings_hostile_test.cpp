// conf.ini files no editor should produce but some do: binary bytes, a line of 1 MB, CR
// line ends, a byte-order mark, a key repeated a thousand times, a folder of that name.
// What the user sees is where snapshots go and whether "S" shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/settings.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/permission_bits.h"
#include "data/settings_case.h"
#include "hardening/session_fixture.h"

namespace kelvor::hardening {
namespace {

using testdata::PrintTo;

namespace fs = std::filesystem;

using testdata::SettingsCase;
constexpr const char* kDefaultPath = testdata::kDefaultImagePath;

std::string BinaryNoise() {
  std::mt19937 random(42);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  return noise;
}

std::string RepeatedKeys() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += std::string("IMAGE_PATH = /shots/").append(std::to_string(i)) + "/\r\n";
    text += i % 2 == 0 ? "SCREENSHOT = NO\r\n" : "SCREENSHOT = YES\r\n";
  }
  return text + "IMAGE_PATH = /final/\r\n";
}

class HostileSettingsFileTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(HostileSettingsFileTest, AppliesWhatItCanAndNeverFails) {
  testdata::TempDir dir;
  const std::string& text = GetParam().text;
  std::ofstream(dir.PathOf("conf.ini"), std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  app::Settings settings{kDefaultPath, true};
  app::ReadSettings(dir.Path(), settings);
  EXPECT_EQ(settings.imagePath, GetParam().imagePath);
  EXPECT_EQ(settings.snapshotButtonVisible, GetParam().buttonVisible);
}

// GCC 12 at -O3 warns falsely (-Wrestrict) inside the name code this macro generates.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSettingsFileTest,
    testing::Values(
        // Lines around the noise still count; the noise itself sets nothing that matters.
        SettingsCase{"BinaryBytesBetweenLines",
                     "SCREENSHOT = NO\r\n" + BinaryNoise() + "\r\nIMAGE_PATH = /after/noise/\r\n",
                     "/AFTER/NOISE/", false},
        SettingsCase{"NulInsideAValue", std::string("IMAGE_PATH = /a\0b/\r\n", 20),
                     std::string("/A\0B/", 5), true},
        SettingsCase{"LineOfOneMegabyteWithoutEquals",
                     std::string(1 << 20, 'x') + "\r\nSCREENSHOT = NO\r\n", kDefaultPath, false},
        SettingsCase{"ValueOfOneMegabyte", "IMAGE_PATH = /" + std::string(1 << 20, 'p') + "/",
                     "/" + std::string(1 << 20, 'P') + "/", true},
        SettingsCase{"CrWithoutLf", "IMAGE_PATH = /shots/\rSCREENSHOT = NO\r", "/SHOTS/", false},
        // Editors that save UTF-8 put a mark before the first key; it is not part of it.
        SettingsCase{"Utf8ByteOrderMark", "\xEF\xBB\xBFIMAGE_PATH = /shots/\r\nSCREENSHOT = NO\r\n",
                     "/SHOTS/", false},
        SettingsCase{"Utf8ByteOrderMarkOnly", "\xEF\xBB\xBF", kDefaultPath, true},
        SettingsCase{"KeysRepeatedAThousandTimes", RepeatedKeys(), "/FINAL/", true},
        SettingsCase{"NoLineEndAtAll", "SCREENSHOT=NO", kDefaultPath, false}),
    testdata::CaseName<SettingsCase>);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A conf.ini that is a folder, or that cannot be read: nothing changes, nothing is said.
TEST(HostileSettingsTest, ConfIniThatIsAFolderChangesNothing) {
  testdata::TempDir dir;
  fs::create_directory(dir.PathOf("conf.ini"));
  app::Settings settings{kDefaultPath, true};
  app::ReadSettings(dir.Path(), settings);
  EXPECT_EQ(settings.imagePath, kDefaultPath);
  EXPECT_TRUE(settings.snapshotButtonVisible);
}

TEST(HostileSettingsTest, UnreadableConfIniChangesNothing) {
  const testdata::PermissionBitsBind bound;
  testdata::TempDir dir;
  std::ofstream(dir.PathOf("conf.ini")) << "SCREENSHOT = NO\r\n";
  fs::permissions(dir.PathOf("conf.ini"), fs::perms::none);
  app::Settings settings{kDefaultPath, true};
  app::ReadSettings(dir.Path(), settings);
  EXPECT_TRUE(settings.snapshotButtonVisible);
}

}  // namespace
}  // namespace kelvor::hardening
