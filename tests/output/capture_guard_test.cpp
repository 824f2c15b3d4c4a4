// The one guard every output file passes: never a capture, never a file of another kind.
#include "output/capture_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "data/capture_builder.h"

namespace kelvor::output {
namespace {

using testdata::Bytes;

TEST(NamesACapture, KnowsACaptureByTextNormalFormAndIdentity) {
  testdata::TempDir dir;
  const std::string capture = dir.Write("pass.kss", Bytes{0xC0});
  const std::string other = dir.Write("other.kss", Bytes{0xC0});
  std::filesystem::create_symlink(capture, dir.PathOf("link.kss"));
  const std::string folder = dir.Path().string();
  struct Case {
    std::string path;
    bool names;
  };
  const Case cases[] = {
      {capture, true},
      {folder + "//pass.kss", true},    // a doubled separator
      {folder + "/./pass.kss", true},   // a dot folder
      {dir.PathOf("link.kss"), true},   // the same file through a link
      {dir.PathOf("pass.bmp"), false},  // a file that does not exist
      {other, false},                   // another file of the same folder
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesACapture(c.path, {"", capture}), c.names) << c.path;
  EXPECT_FALSE(NamesACapture(capture, {}));
}

TEST(MayReplaceWithPicture, OnlyNothingOrAPictureOfItsOwnKind) {
  testdata::TempDir dir;
  const Bytes bmp{'B', 'M', 0x36, 0, 0, 0};
  const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
  const std::string bmpFile = dir.Write("a.bmp", bmp);
  const std::string pngFile = dir.Write("a.png", png);
  const std::string capture = dir.Write("capture.bmp", Bytes{0xC0, 0x00, 0x41, 0xC0});
  const std::string empty = dir.Write("empty.bmp", Bytes{});
  const std::string shortPng = dir.Write("short.png", Bytes{0x89, 'P', 'N', 'G'});
  std::filesystem::create_symlink(bmpFile, dir.PathOf("link.bmp"));
  std::filesystem::create_symlink(dir.PathOf("gone.bmp"), dir.PathOf("dangling.bmp"));
  struct Case {
    std::string path;
    PictureKind kind;
    bool allowed;
  };
  const Case cases[] = {
      {dir.PathOf("new.bmp"), PictureKind::Bmp, true},
      {bmpFile, PictureKind::Bmp, true},
      {pngFile, PictureKind::Png, true},
      {dir.PathOf("link.bmp"), PictureKind::Bmp, true},
      {dir.PathOf("dangling.bmp"), PictureKind::Bmp, true},
      {capture, PictureKind::Bmp, false},  // a capture of an earlier batch named .bmp
      {pngFile, PictureKind::Bmp, false},  // a picture, but not of the kind written
      {bmpFile, PictureKind::Png, false},
      {empty, PictureKind::Bmp, false},
      {shortPng, PictureKind::Png, false},
      {dir.Path().string(), PictureKind::Bmp, false},  // a folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayReplaceWithPicture(c.path, c.kind), c.allowed) << c.path;
  }
}

TEST(GuardTexts, NameTheFileAndWhatWasNotWritten) {
  EXPECT_EQ(NamesCaptureText("/p/a.csv", "CSV export"),
            "/p/a.csv is a loaded capture file. The CSV export was not written, so that the "
            "capture is not overwritten.");
  EXPECT_EQ(NotAPictureText("/p/a.bmp", PictureKind::Bmp),
            "/p/a.bmp is not a BMP picture. The snapshot was not written, so that the file is "
            "not overwritten.");
}

}  // namespace
}  // namespace kelvor::output
