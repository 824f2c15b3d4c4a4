// The command-line import: no window, the same importer on the main thread's loop.
#include "satnogs/satnogs_cli.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>

#include "satnogs/satnogs_settings.h"

namespace kelvor::satnogs {
namespace {

// Writes the bytes as they are, with no format string, so a '%' in a reason or a URL prints
// literally; a failed write shows up only in the fflush of out at the end.
void Print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int RunImportCli(const CliRequest& cli, std::FILE* out, std::FILE* err, const std::string& program,
                 ImportOptions options) {
  // Every line on err gets the same shape, "program: text", ending in a newline.
  const auto complain = [&](const std::string& text) { Print(err, program + ": " + text + "\n"); };
  ImportRequest request;
  request.archivePath = cli.archivePath;
  request.norad = cli.norad;
  request.fromMs = cli.sinceMs;
  request.toMs = cli.untilMs;
  if (cli.url) request.url = *cli.url;
  // A token file given on the command line takes the place of the saved settings. A warning about
  // its mode is printed, but the token is still used.
  if (cli.tokenFile) {
    std::string error, warning;
    const std::optional<std::string> token = ReadTokenFile(*cli.tokenFile, error, warning);
    if (!warning.empty()) complain("warning: " + warning);
    if (!token) {
      complain(error);
      return 1;
    }
    request.token = *token;
  } else {
    request.token = LoadSettings().token;
    if (request.token.empty()) {
      complain(
          "no SatNOGS DB token: give --token-file, or save one in the window (File, "
          "Import from SatNOGS DB)");
      return 1;
    }
  }

  std::unique_ptr<QCoreApplication> application;
  // An application that already exists is reused. Otherwise one is made here and destroyed on
  // return. It is declared before the import, so the import is destroyed first.
  if (QCoreApplication::instance() == nullptr) {
    // Qt keeps references to these for the application's whole life.
    static int argc = 1;
    static char name[] = "kelvor1-decode";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  ImportResult result;
  {
    SatnogsImport import(request, options);
    QEventLoop loop;
    QObject::connect(&import, &SatnogsImport::Finished, &loop, &QEventLoop::quit);
    // A server asking to wait is worth a line: a script's log then shows where time went.
    QObject::connect(&import, &SatnogsImport::Waiting, &loop,
                     [&](const QString& why) { complain(why.toStdString()); });
    import.Start();
    // Start can finish at once, for a bad URL, token or archive, and emit Finished before the loop
    // runs. Entering the loop then would wait for a quit that never comes.
    if (!import.Result().finished) loop.exec();
    result = import.Result();
  }
  Print(out,
        "SatNOGS DB, NORAD " + std::to_string(cli.norad) + ": " + CountsText(result.counts) + "\n");
  if (result.counts.skipped > 0) {
    complain(std::to_string(result.counts.skipped) + " items skipped, the first for " +
             result.firstSkip);
  }
  if (!result.error.empty()) complain(result.error);
  // A failed flush of out, such as a closed pipe or a full disk, makes the exit status 1 even when
  // every page came.
  if (std::fflush(out) != 0) return 1;
  return result.Ok() ? 0 : 1;
}

}  // namespace kelvor::satnogs
