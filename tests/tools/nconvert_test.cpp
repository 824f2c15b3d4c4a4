// nconvert run as the snapshot runs it, on real BMP files in a scratch folder.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>

#include "data/case_name.h"

namespace {

using kelvor::testdata::PrintTo;

// The options come in the order the snapshot passes them, with the picture path appended last. The
// output is PNG, grey 240,240,240 is made transparent, the palette holds at most 256 colours, the
// run is quiet, and -D removes the BMP after a successful conversion.
const QStringList kSnapshotOptions{"-out", "png",     "-transpcolor", "240",    "240",
                                   "240",  "-colors", "256",          "-quiet", "-D"};
// Opaque 240,240,240, the same colour named by -transpcolor, so every background pixel should come
// out transparent.
constexpr QRgb kGrey = 0xFFF0F0F0;

struct RunResult {
  // Stays -1 when the process did not exit normally, for example after a crash, so a crash never
  // counts as exit code 0.
  int exitCode = -1;
  QString errors;
  QString output;
};

RunResult RunConverter(const QStringList& args, const QString& workingDirectory = {}) {
  QProcess process;
  // An empty directory means QProcess uses the test's own current directory.
  process.setWorkingDirectory(workingDirectory);
  process.start(QStringLiteral(NCONVERT_PATH), args);
  process.waitForFinished(60000);
  RunResult run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.errors = QString::fromLocal8Bit(process.readAllStandardError());
  run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
  return run;
}

// A window-like picture: grey background, a black frame and a few coloured bars; exactly
// `colours` distinct colours including the grey.
QImage FewColours(int colours) {
  // Pixel i (from 1) goes to column i % 40 and row 5 + i / 40; the red value i % 256 keeps every
  // colour distinct. Example: i = 41 lands at (1, 6) as rgb(41, 31, 0). For 257 colours, i = 256
  // adds (0, 0, 50) on row 11.
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(kGrey);
  for (int i = 1; i < colours; ++i) {
    image.setPixel(i % 40, i / 40 + 5, qRgb(i % 256, (i * 7) % 256, i / 256 * 50));
  }
  return image;
}

// A gradient with far more colours than a palette holds, framed by the grey.
QImage ManyColours() {
  // Red is 3x and green is 3y, so each of the 70 × 60 inner pixels has its own colour, 4200 in
  // all, inside a 5-pixel grey border.
  QImage image(80, 70, QImage::Format_RGB32);
  image.fill(kGrey);
  for (int y = 5; y < 65; ++y) {
    for (int x = 5; x < 75; ++x) image.setPixel(x, y, qRgb(x * 3, y * 3, (x + y) % 256));
  }
  return image;
}

int DistinctColours(const QImage& image) {
  QSet<QRgb> seen;
  // Converting to ARGB32 first makes pixel values comparable whatever format the image was loaded
  // in.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) seen.insert(argb.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

class Nconvert : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString WriteBmp(const QString& name, const QImage& image) {
    const QString path = Path(name);
    // Creates any subfolder in the name, such as "bmp-shots/" or "my shots/", before saving.
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
  }
  QTemporaryDir dir_;
};

// Checks what every successful run must give: an 8-bit palette PNG, no more colours than
// allowed, the grey transparent and nothing else.
void ExpectPalettePng(const QString& pngPath, const QImage& source, int maxColours) {
  QFile file(pngPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(pngPath);
  // 26 bytes reach the IHDR fields. After the 8-byte signature come the chunk length, type, width
  // and height, 4 bytes each, so byte 24 is the bit depth and byte 25 the colour type.
  const QByteArray header = file.read(26);
  ASSERT_EQ(header.size(), 26);
  EXPECT_EQ(header.mid(1, 3), QByteArray("PNG"));
  EXPECT_EQ(header[24], 8) << "bit depth";
  EXPECT_EQ(header[25], 3) << "colour type: palette";

  QImage png(pngPath);
  ASSERT_FALSE(png.isNull());
  // Qt loads a palette PNG as Indexed8; a truecolour result would fail here.
  ASSERT_EQ(png.format(), QImage::Format_Indexed8);
  ASSERT_EQ(png.size(), source.size());
  EXPECT_LE(png.colorCount(), maxColours);
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) {
      const bool grey = source.pixel(x, y) == kGrey;
      // Transparency must match the source exactly: alpha 0 on every grey pixel and 255 on every
      // other pixel.
      ASSERT_EQ(qAlpha(png.pixel(x, y)), grey ? 0 : 255) << x << "," << y;
    }
  }
}

struct ExactCase {
  const char* name;
  int colours;
  // Left empty, no -colors is passed and the converter's default applies; maxColours is the bound
  // then checked.
  QStringList colourOption;
  int maxColours;
};

class NconvertExact : public Nconvert, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(NconvertExact, KeepsEveryPixel) {
  const ExactCase& c = GetParam();
  const QImage source = FewColours(c.colours);
  // Guards the generator itself, so a palette-size case really has that many colours.
  ASSERT_EQ(DistinctColours(source), c.colours);
  const QString bmp = WriteBmp("pass17.bmp", source);
  QStringList args{"-out", "png", "-transpcolor", "240", "240", "240"};
  args << c.colourOption << "-quiet"
       << "-D" << bmp;
  const RunResult run = RunConverter(args);
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
  EXPECT_FALSE(QFile::exists(bmp));
  const QString pngPath = Path("pass17.png");
  ExpectPalettePng(pngPath, source, c.maxColours);
  const QImage png(pngPath);
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) {
      // With no more colours than the palette holds, every pixel must survive unchanged; the grey
      // keeps its RGB and only turns transparent.
      const QRgb want = source.pixel(x, y) == kGrey ? qRgba(240, 240, 240, 0) : source.pixel(x, y);
      ASSERT_EQ(png.pixel(x, y), want) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NconvertExact,
                         ::testing::Values(ExactCase{"TwoColours", 2, {"-colors", "256"}, 256},
                                           ExactCase{"FullPalette", 256, {"-colors", "256"}, 256},
                                           ExactCase{"SmallPalette", 16, {"-colors", "16"}, 16},
                                           ExactCase{"DefaultColours", 100, {}, 256}),
                         kelvor::testdata::CaseName<ExactCase>);

struct QuantizedCase {
  const char* name;
  QImage source;
  QString colours;
};

class NconvertQuantized : public Nconvert, public ::testing::WithParamInterface<QuantizedCase> {};

TEST_P(NconvertQuantized, ReducesToThePaletteAndStaysClose) {
  const QuantizedCase& c = GetParam();
  const QString bmp = WriteBmp("many.bmp", c.source);
  const RunResult run = RunConverter(QStringList{"-out", "png", "-transpcolor", "240", "240", "240",
                                                 "-colors", c.colours, "-quiet", "-D", bmp});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
  EXPECT_FALSE(QFile::exists(bmp));
  // -colors is both passed to the converter and used as the palette bound for the check.
  const int maxColours = c.colours.toInt();
  ExpectPalettePng(Path("many.png"), c.source, maxColours);
  const QImage png(Path("many.png"));
  // Mean absolute difference per channel, summed only over pixels that are not grey; opaque * 3
  // below is the number of channel values.
  long error = 0, opaque = 0;
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) {
      const QRgb s = c.source.pixel(x, y), p = png.pixel(x, y);
      if (s == kGrey) continue;
      error += std::abs(qRed(s) - qRed(p)) + std::abs(qGreen(s) - qGreen(p)) +
               std::abs(qBlue(s) - qBlue(p));
      ++opaque;
    }
  }
  // A real quantizer stays within a few levels per channel; a fixed web palette does not.
  EXPECT_LT(static_cast<double>(error) / static_cast<double>(opaque * 3),
            maxColours >= 256 ? 4.0 : 12.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NconvertQuantized,
                         ::testing::Values(QuantizedCase{"OneTooMany", FewColours(257), "256"},
                                           QuantizedCase{"Gradient", ManyColours(), "256"},
                                           QuantizedCase{"GradientSmall", ManyColours(), "32"}),
                         kelvor::testdata::CaseName<QuantizedCase>);

TEST_F(Nconvert, WithoutDeleteKeepsTheSource) {
  const QString bmp = WriteBmp("keep.bmp", FewColours(3));
  // Neither -D, -transpcolor nor -colors is given, only the conversion.
  const RunResult run = RunConverter(QStringList{"-out", "png", "-quiet", bmp});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
  EXPECT_TRUE(QFile::exists(bmp));
  EXPECT_FALSE(QImage(Path("keep.png")).isNull());
}

struct NamingCase {
  const char* name;
  QString source;
  QString png;
};

class NconvertNaming : public Nconvert, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NconvertNaming, WritesBesideTheSource) {
  const NamingCase& c = GetParam();
  const QString bmp = WriteBmp(c.source, FewColours(4));
  // The PNG goes beside the source. Each "bmp" in the file name becomes "png" while folder names
  // stay, a name without one gets ".png" added, and shell characters pass through literally
  // because no shell sits in between.
  const RunResult run = RunConverter(kSnapshotOptions + QStringList{bmp});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
  EXPECT_FALSE(QFile::exists(bmp));
  // FewColours is deterministic, so regenerating the picture gives the same source for the check.
  ExpectPalettePng(Path(c.png), FewColours(4), 256);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NconvertNaming,
    ::testing::Values(NamingCase{"BmpFolderStays", "bmp-shots/pass17.bmp", "bmp-shots/pass17.png"},
                      NamingCase{"EveryBmpInName", "bmp_pass.bmp", "png_pass.png"},
                      NamingCase{"NameWithoutBmp", "pass17.img", "pass17.img.png"},
                      NamingCase{"BlanksAndShellCharacters", "my shots/a b;$(touch x)'\".bmp",
                                 "my shots/a b;$(touch x)'\".png"}),
    kelvor::testdata::CaseName<NamingCase>);

struct BadCase {
  const char* name;
  QStringList args;  // "FILE" stands for the source picture
};

class NconvertRefuses : public Nconvert, public ::testing::WithParamInterface<BadCase> {};

TEST_P(NconvertRefuses, ExitsNonZeroAndKeepsTheSource) {
  const QString bmp = WriteBmp("src.bmp", FewColours(3));
  QStringList args = GetParam().args;
  // Replaces "FILE" inside every argument. Cases without "FILE" leave the written BMP unused, and
  // it must still be there afterwards.
  args.replaceInStrings(QStringLiteral("FILE"), bmp);
  const RunResult run = RunConverter(args);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(run.errors.isEmpty());
  EXPECT_TRUE(QFile::exists(bmp));
  EXPECT_FALSE(QFile::exists(Path("src.png")));
}

// TransparentColourCut gives -transpcolor only two values and no file; TooFewColours passes 1 and
// TooManyColours passes 257.
INSTANTIATE_TEST_SUITE_P(
    Cases, NconvertRefuses,
    ::testing::Values(BadCase{"NoArguments", {}}, BadCase{"NoFormat", {"-quiet", "-D", "FILE"}},
                      BadCase{"OtherFormat", {"-out", "jpg", "-D", "FILE"}},
                      BadCase{"NoFile", {"-out", "png", "-D"}},
                      BadCase{"TransparentColourCut",
                              {"-out", "png", "-D", "-transpcolor", "240", "240"}},
                      BadCase{"TransparentColourTooLarge",
                              {"-out", "png", "-transpcolor", "256", "0", "0", "-D", "FILE"}},
                      // The three values are joined with blanks for the parser: a value
                      // holding a blank must not pass for two of them.
                      BadCase{"TransparentColourWithBlank",
                              {"-out", "png", "-transpcolor", "240 240", "240", "-D", "FILE"}},
                      BadCase{"TransparentColourNotANumber",
                              {"-out", "png", "-transpcolor", "a", "0", "0", "-D", "FILE"}},
                      BadCase{"TooManyColours", {"-out", "png", "-colors", "257", "-D", "FILE"}},
                      BadCase{"TooFewColours", {"-out", "png", "-colors", "1", "-D", "FILE"}},
                      BadCase{"UnknownOption", {"-out", "png", "-x", "-D", "FILE"}}),
    kelvor::testdata::CaseName<BadCase>);

// The snapshot hands over a relative path starting with "-" as "./-...".
TEST_F(Nconvert, RelativeNameStartingWithDash) {
  WriteBmp("-odd.bmp", FewColours(3));
  // The run starts inside the scratch dir, so the relative "./-odd.bmp" resolves to the file just
  // written there.
  const RunResult run = RunConverter(kSnapshotOptions + QStringList{"./-odd.bmp"}, dir_.path());
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
  EXPECT_FALSE(QFile::exists(Path("-odd.bmp")));
  EXPECT_FALSE(QImage(Path("-odd.png")).isNull());
}

TEST_F(Nconvert, SourceThatIsNoPictureIsKept) {
  const QString bmp = Path("text.bmp");
  QFile file(bmp);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Text under a .bmp name, so only the content can show it is not a picture.
  file.write("not a picture\r\n");
  file.close();
  const RunResult run = RunConverter(kSnapshotOptions + QStringList{bmp});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(run.errors.isEmpty());
  EXPECT_TRUE(QFile::exists(bmp));
  EXPECT_FALSE(QFile::exists(Path("text.png")));
}

TEST_F(Nconvert, UnwritablePngKeepsTheSource) {
  const QString bmp = WriteBmp("blocked.bmp", FewColours(3));
  // The conversion cannot write its PNG there, and -D must then leave the BMP in place.
  ASSERT_TRUE(QDir().mkpath(Path("blocked.png")));  // a folder where the PNG would go
  const RunResult run = RunConverter(kSnapshotOptions + QStringList{bmp});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(run.errors.isEmpty());
  EXPECT_TRUE(QFile::exists(bmp));
}

TEST_F(Nconvert, HelpPrintsTheUsageAndConvertsNothing) {
  const QString bmp = WriteBmp("src.bmp", FewColours(3));
  // -help with a file among the arguments still prints the usage, exits 0 and converts nothing.
  const RunResult run = RunConverter(kSnapshotOptions + QStringList{"-help", bmp});
  EXPECT_EQ(run.exitCode, 0) << qPrintable(run.errors);
  EXPECT_TRUE(run.output.startsWith(QStringLiteral("usage: nconvert -out png")))
      << qPrintable(run.output);
  EXPECT_TRUE(QFile::exists(bmp));
  EXPECT_FALSE(QFile::exists(Path("src.png")));
}

TEST_F(Nconvert, MissingSourceFails) {
  // The file was never written, so no PNG may appear.
  const RunResult run = RunConverter(kSnapshotOptions + QStringList{Path("absent.bmp")});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_FALSE(QFile::exists(Path("absent.png")));
}

}  // namespace
