// kelvor1's options through QCommandLineParser, which also lays out --help.
#include "shell/window_arguments.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace kelvor::shell {
namespace {

// Latin-1 turns each byte into one character and back, so a path that is no UTF-8 passes
// the parser as the bytes it is.
QString FromBytes(const char* bytes) { return QString::fromLatin1(bytes); }
std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace

WindowArguments ParseWindowArguments(int argc, const char* const* argv) {
  QCommandLineParser parser;
  // Qt does not wrap the description: its lines are kept within the options' width.
  parser.setApplicationDescription(
      QStringLiteral("The Kelvor1 Telemetry Decoder's window. The FILE arguments are read at\n"
                     "start-up as one batch, as choosing them in \"Open Kissfile\" would."));
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Print this help and exit."));
  const QCommandLineOption version(QStringLiteral("version"),
                                   QStringLiteral("Print the version and exit."));
  const QCommandLineOption limits(
      QStringLiteral("limits"),
      QStringLiteral("Read the yellow and red limits from FILE instead of "
                     "~/.config/kelvor1/limits.ini."),
      QStringLiteral("FILE"));
  parser.addOptions({limits, help, version});
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Capture files to read."),
                               QStringLiteral("[--] [FILE...]"));

  QStringList args{QStringLiteral("kelvor1")};
  for (int i = 1; i < argc; ++i) args.push_back(FromBytes(argv[i]));
  WindowArguments arguments;
  arguments.help = ToBytes(parser.helpText());
  if (!parser.parse(args)) {
    arguments.problem = ToBytes(parser.errorText());
    return arguments;
  }
  if (parser.isSet(help)) {
    arguments.command = WindowArguments::Command::kPrintHelp;
  } else if (parser.isSet(version)) {
    arguments.command = WindowArguments::Command::kPrintVersion;
  }
  if (parser.isSet(limits)) arguments.limitsFile = ToBytes(parser.value(limits));
  for (const QString& capture : parser.positionalArguments()) {
    arguments.captures.push_back(ToBytes(capture));
  }
  return arguments;
}

}  // namespace kelvor::shell
