// The dialog's answer text: one path, folder and names with NULs, the 2048-character
// buffer, Cancel; and the Windows-1252 reading of frame texts.
#include "platform/open_dialog_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch_load.h"
#include "data/case_name.h"
#include "platform/windows1252.h"

namespace kelvor::platform {
namespace {

using testdata::PrintTo;

using namespace std::string_literals;

TEST(OpenDialogResult, NoPathIsCancel) {
  const OpenDialogResult r = FormatOpenDialogResult({});
  EXPECT_EQ(r.error, OpenDialogResult::kCancelled);
  EXPECT_EQ(r.fileName, "");
}

TEST(OpenDialogResult, OnePathIsReturnedWhole) {
  const OpenDialogResult r = FormatOpenDialogResult({"/home/op/kiss/pass17.kss"});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.fileName, "/home/op/kiss/pass17.kss");
}

TEST(OpenDialogResult, SeveralPathsAreTheFolderAndTheNames) {
  const OpenDialogResult r = FormatOpenDialogResult({"/home/op/kiss/b.kss", "/home/op/kiss/a.kss"});
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.fileName, "/home/op/kiss\0b.kss\0a.kss"s);
  // The batch load turns it back into the same full paths.
  EXPECT_EQ(app::SplitDialogNames(r.fileName, '/'),
            (std::vector<std::string>{"/home/op/kiss/b.kss", "/home/op/kiss/a.kss"}));
}

TEST(OpenDialogResult, FilesInTheRootKeepTheRootAsFolder) {
  const OpenDialogResult r = FormatOpenDialogResult({"/a.kss", "/b.kss"});
  EXPECT_EQ(r.fileName, "/\0a.kss\0b.kss"s);
}

TEST(OpenDialogResult, PathsOfSiblingFoldersShareTheirCommonFolder) {
  const OpenDialogResult r = FormatOpenDialogResult({"/data/x/a.kss", "/data/xy/b.kss"});
  EXPECT_EQ(r.fileName, "/data\0x/a.kss\0xy/b.kss"s);
  EXPECT_EQ(app::SplitDialogNames(r.fileName, '/'),
            (std::vector<std::string>{"/data/x/a.kss", "/data/xy/b.kss"}));
}

// The buffer counts every character of the text, the NULs between the parts and the one
// NUL that ends it: 2047 characters of text fit, 2048 do not.
struct BufferCase {
  const char* name;
  std::size_t textLength;
  int error;
};

class OpenDialogBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(OpenDialogBuffer, TextAndClosingNulMustFitIn2048) {
  // Folder "/" + 'd' * n, and names "a.kss" and "b.kss": folder NUL a.kss NUL b.kss.
  const std::size_t names = 2 * (1 + 5);
  const std::string folder = "/" + std::string(GetParam().textLength - names - 1, 'd');
  const OpenDialogResult r = FormatOpenDialogResult({folder + "/a.kss", folder + "/b.kss"});
  EXPECT_EQ(r.error, GetParam().error);
  if (r.error == 0) {
    EXPECT_EQ(r.fileName.size(), GetParam().textLength);
  } else {
    EXPECT_EQ(r.fileName, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OpenDialogBuffer,
    ::testing::Values(BufferCase{"fits", 2047, 0},
                      BufferCase{"one over", 2048, OpenDialogResult::kTooManyFiles},
                      BufferCase{"far over", 5000, OpenDialogResult::kTooManyFiles}),
    [](const ::testing::TestParamInfo<BufferCase>& param) {
      std::string name = param.param.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

TEST(OpenDialogBuffer, OneLongPathIsRefusedToo) {
  EXPECT_EQ(FormatOpenDialogResult({"/" + std::string(2046, 'p')}).error, 0);
  EXPECT_EQ(FormatOpenDialogResult({"/" + std::string(2047, 'p')}).error,
            OpenDialogResult::kTooManyFiles);
}

TEST(OpenDialogBuffer, ACharacterCountsOnceHoweverManyBytesItTakes) {
  // "ä" is two bytes in a UTF-8 path but one character of the buffer.
  EXPECT_EQ(OpenDialogBufferChars("/\xC3\xA4.kss"), 7u);
  std::string path = "/";
  for (int i = 0; i < 2046; ++i) path += "\xC3\xA4";
  EXPECT_EQ(FormatOpenDialogResult({path}).error, 0);
  EXPECT_EQ(FormatOpenDialogResult({path + "x"}).error, OpenDialogResult::kTooManyFiles);
}

TEST(Windows1252, HighBytesTakeTheCodePagesLetters) {
  EXPECT_EQ(Windows1252ToUtf16("\x80\x84\x8A\x99\x9F"), u"\u20AC\u201E\u0160\u2122\u0178");
  EXPECT_EQ(Windows1252ToUtf16("\xA0\xE9\xFF"), u"\u00A0\u00E9\u00FF");
  EXPECT_EQ(Windows1252ToUtf16("QZ9QZ1"), u"QZ9QZ1");
}

TEST(Windows1252, UnassignedBytesBecomeTheirC1ControlsAndNulStays) {
  EXPECT_EQ(Windows1252ToUtf16("\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(Windows1252ToUtf16("A\0B"s), u"A\0B"s);
}

TEST(Windows1252, Utf8OfTheSameCharacters) {
  EXPECT_EQ(Windows1252ToUtf8("\x80 \xE9 A"), "\xE2\x82\xAC \xC3\xA9 A");
}

}  // namespace
}  // namespace kelvor::platform
