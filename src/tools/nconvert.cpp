// nconvert: our own small picture converter, started by the window snapshot to turn its BMP
// into a palette PNG. Understands the options the snapshot uses and nothing more.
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

constexpr const char* kUsage =
    "usage: nconvert -out png [-transpcolor R G B] [-colors N] [-quiet] [-D] FILE...\n";

struct Options {
  QString format;
  std::optional<QRgb> transparent;
  int colours = 256;
  bool quiet = false;
  bool deleteSource = false;
  QStringList files;
};

void Complain(const QString& text) { std::fprintf(stderr, "nconvert: %s\n", qPrintable(text)); }

std::optional<int> NumberIn(const QString& text, int low, int high) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

// Returns the options, or nothing after saying what is wrong.
std::optional<Options> ParseCommandLine(const QStringList& args) {
  Options options;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    const auto needs = [&](qsizetype count) {
      if (i + count < args.size()) return true;
      Complain(QStringLiteral("%1 needs %2 value(s)").arg(arg).arg(count));
      return false;
    };
    if (optionsEnded || !arg.startsWith(u'-') || arg == QStringLiteral("-")) {
      options.files.push_back(arg);
    } else if (arg == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (arg == QStringLiteral("-out")) {
      if (!needs(1)) return std::nullopt;
      options.format = args[++i].toLower();
    } else if (arg == QStringLiteral("-transpcolor")) {
      if (!needs(3)) return std::nullopt;
      int rgb[3];
      for (int& channel : rgb) {
        const auto value = NumberIn(args[++i], 0, 255);
        if (!value) {
          Complain(QStringLiteral("-transpcolor takes three numbers 0..255, not %1").arg(args[i]));
          return std::nullopt;
        }
        channel = *value;
      }
      options.transparent = qRgb(rgb[0], rgb[1], rgb[2]);
    } else if (arg == QStringLiteral("-colors")) {
      if (!needs(1)) return std::nullopt;
      const auto value = NumberIn(args[++i], 2, 256);
      if (!value) {
        Complain(QStringLiteral("-colors takes a number 2..256, not %1").arg(args[i]));
        return std::nullopt;
      }
      options.colours = *value;
    } else if (arg == QStringLiteral("-quiet")) {
      options.quiet = true;
    } else if (arg == QStringLiteral("-D")) {
      options.deleteSource = true;
    } else {
      Complain(QStringLiteral("unknown option %1").arg(arg));
      return std::nullopt;
    }
  }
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

QString OutputPath(const QString& file) {
  return QFile::decodeName(kelvor::PngPath(QFile::encodeName(file).toStdString()).c_str());
}

bool Convert(const QString& file, const Options& options) {
  QImageReader reader(file);
  const QImage picture = reader.read();
  if (picture.isNull()) {
    Complain(QStringLiteral("cannot read %1: %2").arg(file, reader.errorString()));
    return false;
  }
  const kelvor::PaletteResult palette =
      kelvor::ToPalettePicture(picture, options.colours, options.transparent);
  if (palette.image.isNull()) {
    Complain(QStringLiteral("cannot convert %1: %2").arg(file, palette.error));
    return false;
  }
  // The PNG appears under its name only once complete, so the source may then go.
  const QString output = OutputPath(file);
  QSaveFile out(output);
  if (!out.open(QIODevice::WriteOnly)) {
    Complain(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
    return false;
  }
  QImageWriter writer(&out, "png");
  if (!writer.write(palette.image)) {
    Complain(QStringLiteral("cannot write %1: %2").arg(output, writer.errorString()));
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    Complain(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
    return false;
  }
  if (options.deleteSource) {
    QFile source(file);
    if (!source.remove()) {
      Complain(QStringLiteral("%1 written, but cannot delete %2: %3")
                   .arg(output, file, source.errorString()));
      return false;
    }
  }
  if (!options.quiet) {
    std::printf("Conversion of %s into %s: OK\n", qPrintable(file), qPrintable(output));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args.push_back(QFile::decodeName(argv[i]));
  const std::optional<Options> options = ParseCommandLine(args);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int status = 0;
  for (const QString& file : options->files) {
    if (!Convert(file, *options)) status = 1;
  }
  return status;
}
