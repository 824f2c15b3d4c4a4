// Snapshot paths: the naming rule, the PNG name, refusals that protect captures, and the
// converter's argument vector.
#include "output/snapshot_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/case_name.h"

namespace kelvor::output {
namespace {

using testdata::PrintTo;

// imagePath is the text put in front of the file name, and inputFile is the loaded capture.
// picture and png are the paths expected from them.
struct PathCase {
  const char* name;
  std::string imagePath;
  std::string inputFile;
  std::string picture;
  std::string png;
};

class SnapshotNaming : public ::testing::TestWithParam<PathCase> {};

// The batch list holds only the capture itself, so no refusal is expected here.
TEST_P(SnapshotNaming, GivesPictureAndPngPath) {
  const PathCase& c = GetParam();
  const SnapshotPlan plan = PlanSnapshot(c.imagePath, c.inputFile, {c.inputFile});
  EXPECT_EQ(plan.refusal, SnapshotRefusal::None);
  EXPECT_EQ(plan.picturePath, c.picture);
  EXPECT_EQ(plan.pngPath, c.png);
}

// The picture's name is imagePath followed by the capture's file name without its folder, with
// each lowercase "kss" in that name turned into "bmp". A name with no lowercase "kss" gets ".bmp"
// appended instead. imagePath is put in front as it is, with no separator added, and the PNG name
// swaps "bmp" for "png" only in the file-name part.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotNaming,
    ::testing::Values(PathCase{"ProgramFolder", "/prog/", "/kiss/pass17.kss", "/prog/pass17.bmp",
                               "/prog/pass17.png"},
                      PathCase{"PrefixWithoutSeparator", "/SHOTS", "/kiss/pass17.kss",
                               "/SHOTSpass17.bmp", "/SHOTSpass17.png"},
                      PathCase{"EveryKssInNameReplaced", "/prog/", "/kiss/kss_pass.kss",
                               "/prog/bmp_pass.bmp", "/prog/png_pass.png"},
                      PathCase{"KssFolderOfImagePathKept", "/data/kss-shots/", "/kiss/pass17.kss",
                               "/data/kss-shots/pass17.bmp", "/data/kss-shots/pass17.png"},
                      PathCase{"KssFolderOfCaptureIgnored", "/prog/", "/kss/pass17.kss",
                               "/prog/pass17.bmp", "/prog/pass17.png"},
                      PathCase{"BmpFolderKeptForPng", "/data/bmp-shots/", "/kiss/pass17.kss",
                               "/data/bmp-shots/pass17.bmp", "/data/bmp-shots/pass17.png"},
                      // The PNG rule looks at the picture's whole file name, as the converter does.
                      PathCase{"BmpInPrefixTailBecomesPng", "/data/bmp", "/kiss/pass17.kss",
                               "/data/bmppass17.bmp", "/data/pngpass17.png"},
                      PathCase{"EmptyImagePath", "", "/kiss/pass17.kss", "pass17.bmp",
                               "pass17.png"},
                      PathCase{"CaptureWithoutFolder", "/prog/", "pass17.kss", "/prog/pass17.bmp",
                               "/prog/pass17.png"},
                      PathCase{"TxtCaptureGetsBmpAppended", "/kiss/", "/kiss/pass17.txt",
                               "/kiss/pass17.txt.bmp", "/kiss/pass17.txt.png"},
                      PathCase{"CapitalKssNotReplaced", "/kiss/", "/kiss/PASS17.KSS",
                               "/kiss/PASS17.KSS.bmp", "/kiss/PASS17.KSS.png"},
                      PathCase{"BlanksAndShellCharactersKept", "/my shots/", "/kiss/a b;$(x)'.kss",
                               "/my shots/a b;$(x)'.bmp", "/my shots/a b;$(x)'.png"}),
    testdata::CaseName<PathCase>);

// The name depends only on the prefix and the capture, so a second snapshot of the same capture
// aims at the same file.
TEST(SnapshotNaming, SameCaptureTwiceGivesSamePath) {
  EXPECT_EQ(PlanSnapshot("/prog/", "/kiss/pass17.kss", {}).picturePath,
            PlanSnapshot("/prog/", "/kiss/pass17.kss", {}).picturePath);
}

// Only a lowercase "bmp" in the file name itself is turned into "png". A capital "BMP" or a folder
// called "bmp" does not count, so ".png" is appended.
TEST(PngPath, AppendsWhenNameHoldsNoBmp) {
  EXPECT_EQ(PngPath("/shots/x.BMP"), "/shots/x.BMP.png");
  EXPECT_EQ(PngPath("/bmp/x"), "/bmp/x.png");
}

// An empty path and a path ending in a separator both lack a file name to derive the picture from.
TEST(SnapshotRefusals, NoCaptureLoaded) {
  EXPECT_EQ(PlanSnapshot("/prog/", "", {}).refusal, SnapshotRefusal::NoInputFile);
  EXPECT_EQ(PlanSnapshot("/prog/", "/kiss/", {}).refusal, SnapshotRefusal::NoInputFile);
}

// The first entry of fileList is the loaded capture, and the others are files of the same batch.
struct RefusalCase {
  const char* name;
  std::string imagePath;
  std::vector<std::string> fileList;
};

class SnapshotNamesCapture : public ::testing::TestWithParam<RefusalCase> {};

// In each row the planned picture or PNG path lands on a batch file. Some rows need "/k/./" to be
// read as "/k/", and one needs ".bmp" appended to a name without "kss".
TEST_P(SnapshotNamesCapture, IsRefused) {
  const RefusalCase& c = GetParam();
  EXPECT_EQ(PlanSnapshot(c.imagePath, c.fileList.front(), c.fileList).refusal,
            SnapshotRefusal::NamesCapture);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotNamesCapture,
    ::testing::Values(RefusalCase{"PictureIsBatchFile", "/k/", {"/k/pass17.kss", "/k/pass17.bmp"}},
                      RefusalCase{"PngIsBatchFile", "/k/", {"/k/pass17.kss", "/k/pass17.png"}},
                      RefusalCase{
                          "OtherSpellingOfFolder", "/k/./", {"/k/pass17.kss", "/k/pass17.bmp"}},
                      RefusalCase{"AppendedNameIsBatchFile", "/k/", {"/k/a.txt", "/k/a.txt.bmp"}}),
    testdata::CaseName<RefusalCase>);

// The planned picture goes through a folder link to real/pass17.bmp, which the list names by the
// real folder. The file is written so that both paths lead to one existing file. remove_all runs
// first to clear whatever an earlier run may have left.
TEST(SnapshotRefusals, SameFileThroughALinkIsRefused) {
  const auto folder = std::filesystem::temp_directory_path() / "kelvor-snapshot-paths-link";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  std::ofstream(folder / "real" / "pass17.bmp") << "capture";
  const std::string capture = (folder / "real" / "pass17.kss").string();
  const std::string other = (folder / "real" / "pass17.bmp").string();
  EXPECT_EQ(PlanSnapshot((folder / "link").string() + "/", capture, {capture, other}).refusal,
            SnapshotRefusal::NamesCapture);
  std::filesystem::remove_all(folder);
}

// pass16.kss is in the batch, but the planned names pass17.bmp and pass17.png name no batch file.
TEST(SnapshotRefusals, OtherFilesOfTheBatchDoNotStopIt) {
  EXPECT_EQ(PlanSnapshot("/k/", "/k/pass17.kss", {"/k/pass16.kss", "/k/pass17.kss"}).refusal,
            SnapshotRefusal::None);
}

// The path is the last element, unchanged, so its blanks and shell characters reach the converter
// as part of one argument.
TEST(ConverterArguments, AreTheFixedFormWithThePathAsOneArgument) {
  const std::vector<std::string> expected{
      "-out",   "png", "-transpcolor",           "240", "240", "240", "-colors", "256",
      "-quiet", "-D",  "/my shots/a b;$(x)'.bmp"};
  EXPECT_EQ(ConverterArguments("/my shots/a b;$(x)'.bmp"), expected);
}

// A leading "./" keeps a name such as "-x.bmp" from being read as an option while still naming the
// same file.
TEST(ConverterArguments, PathStartingWithDashCannotBeAnOption) {
  EXPECT_EQ(ConverterArguments("-x.bmp").back(), "./-x.bmp");
}

}  // namespace
}  // namespace kelvor::output
