// kelvor1's command line: its own options, then the capture files to read as one batch at
// start-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvor::shell {

struct WindowArguments {
  enum class Command { kOpen, kPrintHelp, kPrintVersion };
  Command command = Command::kOpen;
  std::optional<std::string> limitsFile;
  std::vector<std::string> captures;  // each path as given, bytes unchanged
  std::string problem;                // set: the command line is wrong (exit status 2)
  std::string help;                   // the --help text, also printed after a wrong line
};

// argc and argv once QApplication has taken its own options out. `kelvor1 --limits FILE
// CAPTURE...`: the options come first; from the first capture on, or after "--", every
// argument is a capture, as a file manager's list of files must be taken.
WindowArguments ParseWindowArguments(int argc, const char* const* argv);

}  // namespace kelvor::shell
