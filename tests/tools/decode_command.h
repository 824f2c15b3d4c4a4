// kelvor1-decode run through the shell, as a station's scripts run it: its exit status and
// both outputs, each read back from a file of its own.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "data/capture_builder.h"

namespace kelvor::testdata {

// arg as one word for sh, whatever it holds.
inline std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct RunResult {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  std::string out;
  std::string err;
};

// Runs command, its words already Quoted, with its outputs in folder's "stdout" and "stderr".
inline RunResult RunCommand(const std::string& command, const TempDir& folder) {
  const std::string out = folder.PathOf("stdout"), err = folder.PathOf("stderr");
  const int raw = std::system((command + " >" + Quoted(out) + " 2>" + Quoted(err)).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

}  // namespace kelvor::testdata
