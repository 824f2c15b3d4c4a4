// nconvert: our own small picture converter, started by the window snapshot to turn its BMP
// into a palette PNG. Understands the options the snapshot uses and nothing more.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>

#include "output/snapshot_paths.h"
#include "tools/palette_picture.h"

namespace {

// Printed to stdout on -help and, after any rejected command line, to stderr ahead of exit status
// 2.
constexpr const char* kUsage =
    "usage: nconvert -out png [-transpcolor R G B] [-colors N] [-quiet] [-D] FILE...\n"
    "       nconvert -help\n";

// Filled only by ParseCommandLine. Without -colors the limit stays 256, and transparent stays
// empty unless -transpcolor gave three valid numbers.
struct Options {
  QString format;
  std::optional<QRgb> transparent;
  int colours = 256;
  bool quiet = false;
  bool deleteSource = false;
  QStringList files;
};

// Every failure path gives its reason here, on stderr, before returning false or nothing, so main
// adds only the usage text or the exit status.
void Complain(const QString& text) { std::fprintf(stderr, "nconvert: %s\n", qPrintable(text)); }

// Accepts only text that toInt reads whole and that lies in low..high inclusive: with 2..256,
// "256" gives 256 while "1", "257" and "12x" give nothing.
std::optional<int> NumberIn(const QString& text, int low, int high) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

// -transpcolor takes three values, which QCommandLineParser's options cannot: they are
// joined into one ("240 240 240") before it reads the rest. False after saying what is wrong.
bool JoinColourValues(QStringList& args) {
  // Scanning stops at "--", so a file literally named -transpcolor after it stays a file.
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--")) return true;
    if (args[i] != QStringLiteral("-transpcolor") && args[i] != QStringLiteral("--transpcolor"))
      continue;
    // Three values must follow: with the option at index 0, args needs at least four entries, so i
    // + 3 has to be a valid index.
    if (i + 3 >= args.size()) {
      Complain(QStringLiteral("%1 needs %2 value(s)").arg(args[i]).arg(3));
      return false;
    }
    // ["-transpcolor", "240", "240", "240", "a.bmp"] becomes ["-transpcolor", "240 240 240",
    // "a.bmp"]. Only the two exact spellings are joined, so a form such as -transpcolor=240
    // reaches the parser unjoined and fails the three-part check later.
    args[i + 1] = args.mid(i + 1, 3).join(u' ');
    args.remove(i + 2, 2);
    // Steps over the joined value so it is not examined again.
    ++i;
  }
  return true;
}

// args: what follows the program's name. Returns the options, or nothing after saying what
// is wrong; --help prints the usage and gives no options either.
std::optional<Options> ParseCommandLine(QStringList args, bool& help) {
  // Reset first: the caller tells a help request from an error only by this flag, since both
  // return nothing.
  help = false;
  if (!JoinColourValues(args)) return std::nullopt;
  QCommandLineParser parser;
  // The snapshot's options are single-dash words, as the converter it stands in for took them.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption helpOption(QStringList{QStringLiteral("help")},
                                      QStringLiteral("print this help and exit"));
  const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("the output format: png"),
                               QStringLiteral("FORMAT"));
  const QCommandLineOption transparent(QStringLiteral("transpcolor"),
                                       QStringLiteral("the colour to make transparent"),
                                       QStringLiteral("R G B"));
  const QCommandLineOption colours(QStringLiteral("colors"),
                                   QStringLiteral("at most N colours, 2 to 256 (default 256)"),
                                   QStringLiteral("N"));
  const QCommandLineOption quiet(QStringLiteral("quiet"),
                                 QStringLiteral("print nothing for a picture converted"));
  const QCommandLineOption remove(QStringLiteral("D"),
                                  QStringLiteral("delete each picture once converted"));
  // No addHelpOption: -help is one of these options and is answered with kUsage below.
  parser.addOptions({helpOption, out, transparent, colours, quiet, remove});
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the pictures to convert"),
                               QStringLiteral("FILE..."));
  // The parser takes the first argument for the program's name.
  if (!parser.parse(QStringList{QStringLiteral("nconvert")} + args)) {
    // Covers unknown options and options missing their value.
    Complain(parser.errorText());
    return std::nullopt;
  }
  // Checked before format and files, so "nconvert -help" alone succeeds.
  if (parser.isSet(helpOption)) {
    help = true;
    std::fputs(kUsage, stdout);
    return std::nullopt;
  }
  Options options;
  // Lowered so "-out PNG" passes. Without -out the value is empty and is rejected further down.
  options.format = parser.value(out).toLower();
  if (parser.isSet(transparent)) {
    const QString given = parser.value(transparent);
    // JoinColourValues left the three numbers joined by single spaces. Any other shape yields a
    // part count other than three, and the complaint then quotes the whole value.
    const QStringList parts = given.split(u' ');
    int rgb[3] = {};
    for (qsizetype i = 0; i < 3; ++i) {
      const auto value = parts.size() == 3 ? NumberIn(parts[i], 0, 255) : std::nullopt;
      if (!value) {
        Complain(QStringLiteral("-transpcolor takes three numbers 0..255, not %1")
                     .arg(parts.size() == 3 ? parts[i] : given));
        return std::nullopt;
      }
      rgb[i] = *value;
    }
    // qRgb makes the colour opaque; ToPalettePicture compares only red, green and blue anyway.
    options.transparent = qRgb(rgb[0], rgb[1], rgb[2]);
  }
  if (parser.isSet(colours)) {
    const auto value = NumberIn(parser.value(colours), 2, 256);
    if (!value) {
      Complain(QStringLiteral("-colors takes a number 2..256, not %1").arg(parser.value(colours)));
      return std::nullopt;
    }
    options.colours = *value;
  }
  options.quiet = parser.isSet(quiet);
  options.deleteSource = parser.isSet(remove);
  options.files = parser.positionalArguments();
  // Format and file checks come after the option values, so a bad -colors is reported before a
  // missing -out.
  if (options.format != QStringLiteral("png")) {
    Complain(options.format.isEmpty() ? QStringLiteral("no output format given (-out png)")
                                      : QStringLiteral("cannot write %1").arg(options.format));
    return std::nullopt;
  }
  if (options.files.isEmpty()) {
    Complain(QStringLiteral("no file given"));
    return std::nullopt;
  }
  return options;
}

// PngPath works on std::string, so the name goes through the local 8-bit encoding and back,
// matching how main decoded argv.
QString OutputPath(const QString& file) {
  return QFile::decodeName(kelvor::output::PngPath(QFile::encodeName(file).toStdString()).c_str());
}

bool Convert(const QString& file, const Options& options) {
  QImageReader reader(file);
  const QImage picture = reader.read();
  // A null image means the reader failed, and its errorString gives the reason.
  if (picture.isNull()) {
    Complain(QStringLiteral("cannot read %1: %2").arg(file, reader.errorString()));
    return false;
  }
  const kelvor::tools::PaletteResult palette =
      kelvor::tools::ToPalettePicture(picture, options.colours, options.transparent);
  if (palette.image.isNull()) {
    Complain(QStringLiteral("cannot convert %1: %2").arg(file, palette.error));
    return false;
  }
  // The PNG appears under its name only once complete, so the source may then go.
  const QString output = OutputPath(file);
  // QSaveFile writes to a temporary file and puts it under the output name only on commit.
  QSaveFile out(output);
  if (!out.open(QIODevice::WriteOnly)) {
    Complain(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
    return false;
  }
  QImageWriter writer(&out, "png");
  if (!writer.write(palette.image)) {
    Complain(QStringLiteral("cannot write %1: %2").arg(output, writer.errorString()));
    // Discards the temporary, so a failed write leaves any earlier PNG of that name untouched.
    out.cancelWriting();
    return false;
  }
  // Commit can still fail after a good write, and then no PNG was written.
  if (!out.commit()) {
    Complain(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
    return false;
  }
  // The source is deleted only after commit succeeded. A failed delete still counts as a failed
  // file, although the PNG exists.
  if (options.deleteSource) {
    QFile source(file);
    if (!source.remove()) {
      Complain(QStringLiteral("%1 written, but cannot delete %2: %3")
                   .arg(output, file, source.errorString()));
      return false;
    }
  }
  // -quiet mutes only the success line; complaints always reach stderr.
  if (!options.quiet) {
    std::printf("Conversion of %s into %s: OK\n", qPrintable(file), qPrintable(output));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  // argv[0] is skipped; ParseCommandLine prepends its own program name for the parser.
  for (int i = 1; i < argc; ++i) args.push_back(QFile::decodeName(argv[i]));
  bool help = false;
  const std::optional<Options> options = ParseCommandLine(args, help);
  // Help exits 0 unless stdout cannot be flushed.
  if (help) return std::fflush(stdout) == 0 ? 0 : 1;
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int status = 0;
  // Every file is tried even after one fails, and any failure makes the exit status 1.
  for (const QString& file : options->files) {
    if (!Convert(file, *options)) status = 1;
  }
  return status;
}
