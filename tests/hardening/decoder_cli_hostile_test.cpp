// kelvor1-decode run as a script would run it, on captures and outputs that fail: what it
// says on standard error, its exit status, what it still writes, and that no capture and
// no special file is ever replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/case_name.h"
#include "hardening/session_fixture.h"

namespace kelvor::hardening {
namespace {

namespace fs = std::filesystem;

using testdata::PrintTo;

struct Outcome {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs the decoder with an argument vector (no shell in between), standard output and
// error caught in files, standard output sent elsewhere when stdoutPath is given.
Outcome RunDecoder(const std::vector<std::string>& args, const testdata::TempDir& dir,
                   const std::string& stdoutPath = "") {
  const std::string outFile = stdoutPath.empty() ? dir.PathOf("stdout.txt") : stdoutPath;
  const std::string errFile = dir.PathOf("stderr.txt");
  std::vector<char*> argv{const_cast<char*>(KELVOR_DECODE_PROGRAM)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Outcome outcome;
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stdoutPath.empty()) outcome.out = FileText(outFile);
  outcome.err = FileText(errFile);
  return outcome;
}

void WriteCapture(const std::string& path, int beacons) {
  const Bytes bytes = SmallCapture(beacons);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct BadCaptureCase {
  const char* name;
  std::string path;  // relative to the test folder unless absolute
  std::string reason;
  std::size_t beaconsRead = 3;  // a.kss, unless the bad path sorts before it
};
class DecoderBadCaptureTest : public testing::TestWithParam<BadCaptureCase> {};

// The batch stops at the bad capture with its path and reason on standard error and exit
// status 1; the CSV is still written for the captures read before it.
TEST_P(DecoderBadCaptureTest, NamesThePathAndStillWritesWhatWasRead) {
  testdata::TempDir dir;
  WriteCapture(dir.PathOf("a.kss"), 3);
  fs::create_directory(dir.PathOf("b-folder.kss"));
  const std::string bad =
      GetParam().path.front() == '/' ? GetParam().path : dir.PathOf(GetParam().path);

  const Outcome run = RunDecoder({"--csv", dir.PathOf("out.csv"), dir.PathOf("a.kss"), bad}, dir);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "kelvor1-decode: cannot open " + bad + ": " + GetParam().reason + "\n");
  EXPECT_EQ(Lines(FileText(dir.PathOf("out.csv"))), 1u + GetParam().beaconsRead);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderBadCaptureTest,
    testing::Values(BadCaptureCase{"Folder", "b-folder.kss", "Is a directory"},
                    BadCaptureCase{"Missing", "b-missing.kss", "No such file or directory"},
                    BadCaptureCase{"EndlessDevice", "/dev/zero", "Not a regular file", 0},
                    BadCaptureCase{"NameTooLong", "b" + std::string(300, 'x') + ".kss",
                                   "File name too long"}),
    testdata::CaseName<BadCaptureCase>);

// Names that a shell would split or expand arrive as they are: each is one capture.
TEST(DecoderCliHostileTest, AwkwardCaptureNamesAreJustNames) {
  testdata::TempDir dir;
  const std::vector<std::string> names{"pass 17.kss", "Überflug äöü.kss",
                                       "$(touch pwned); `id` *?.kss", "-dash.kss"};
  std::vector<std::string> args{"--csv", dir.PathOf("out.csv"), "--"};
  for (const std::string& name : names) {
    WriteCapture(dir.PathOf(name), 2);
    args.push_back(name == "-dash.kss" ? name : dir.PathOf(name));
  }
  // The dash name is given relative to the working folder, after "--".
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  const Outcome run = RunDecoder(args, dir);
  fs::current_path(before);

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(FileText(dir.PathOf("out.csv"))), 1u + 2u * names.size());
  EXPECT_FALSE(fs::exists(dir.PathOf("pwned")));
}

// Outputs that cannot be written: the message names the output and the reason, the exit
// status is 1, the other output is still written, and an earlier file stays whole.
TEST(DecoderCliHostileTest, UnwritableOutputs) {
  testdata::TempDir dir;
  const std::string capture = dir.PathOf("pass17.kss");
  WriteCapture(capture, 2);
  fs::create_directory(dir.PathOf("folder.tlm"));
  std::ofstream(dir.PathOf("earlier.csv")) << "earlier\r\n";

  struct Case {
    std::string tlm;
    std::string reason;
  } cases[] = {
      {dir.PathOf("missing/out.tlm"), "No such file or directory"},
      {dir.PathOf("folder.tlm"), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tlm);
    const Outcome run = RunDecoder({"--tlm", c.tlm, "--csv", dir.PathOf("out.csv"), capture}, dir);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "kelvor1-decode: " + c.tlm + " could not be written: " + c.reason + "\n");
    EXPECT_EQ(Lines(FileText(dir.PathOf("out.csv"))), 3u);
  }
  EXPECT_TRUE(fs::is_directory(dir.PathOf("folder.tlm")));
}

// Standard output on a full device: said on standard error, exit status 1.
TEST(DecoderCliHostileTest, StandardOutputOnAFullDevice) {
  testdata::TempDir dir;
  const std::string capture = dir.PathOf("pass17.kss");
  WriteCapture(capture, 2);
  const Outcome run = RunDecoder({"--csv", "-", capture}, dir, "/dev/full");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "kelvor1-decode: standard output could not be written: No space left on device\n");
}

// An output named like a capture of the batch would destroy the capture: refused.
TEST(DecoderCliHostileTest, OutputThatNamesACaptureIsRefused) {
  testdata::TempDir dir;
  const std::string a = dir.PathOf("a.kss");
  const std::string b = dir.PathOf("b.kss");
  WriteCapture(a, 2);
  WriteCapture(b, 3);
  const std::string bBytes = FileText(b);

  const Outcome run = RunDecoder({"--csv", b, "--tlm", dir.PathOf("out.tlm"), a, b}, dir);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "kelvor1-decode: " + b +
                " is a loaded capture file. The CSV export was not written, so that the capture "
                "is not overwritten.\n");
  EXPECT_EQ(FileText(b), bBytes);
  EXPECT_TRUE(fs::is_regular_file(dir.PathOf("out.tlm")));
}

// An output that is a pipe or a device (a script's process substitution, /dev/stdout,
// /dev/null) is written into, never replaced by a regular file.
TEST(DecoderCliHostileTest, OutputIntoAPipeOrDeviceWritesThrough) {
  testdata::TempDir dir;
  const std::string capture = dir.PathOf("pass17.kss");
  WriteCapture(capture, 2);
  const std::string pipe = dir.PathOf("csv.pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // A reader that is there from the start and never waits: the small export fits in the
  // pipe's buffer, read once the decoder is done.
  const int readEnd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(readEnd, 0);
  const Outcome run = RunDecoder({"--csv", pipe, "--tlm", "/dev/null", capture}, dir);
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(readEnd);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(Lines(received), 3u);
  EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe was replaced by a file";
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace kelvor::hardening
