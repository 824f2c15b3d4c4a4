// kelvor1's command line: its options, which arguments are captures, and --help.
#include "shell/window_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvor::shell {
namespace {

// The vector's storage is passed as argv, and its first element stands for the program name as on
// a real command line.
WindowArguments Parse(std::vector<const char*> argv) {
  return ParseWindowArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(WindowArgumentsTest, LimitsComeBeforeTheCaptures) {
  struct Case {
    std::vector<const char*> argv;
    std::optional<std::string> limits;
    std::vector<std::string> captures;
  };
  // An option is only recognised before the first capture. "--" ends the options and is itself
  // dropped, and "--limits=FILE" is accepted as well as "--limits FILE".
  const std::vector<Case> cases = {
      {{"kelvor1"}, std::nullopt, {}},
      {{"kelvor1", "b.kss", "a.kss"}, std::nullopt, {"b.kss", "a.kss"}},
      {{"kelvor1", "--limits", "l.ini", "a.kss"}, "l.ini", {"a.kss"}},
      {{"kelvor1", "--limits=l.ini", "--", "--limits"}, "l.ini", {"--limits"}},
      // After the first capture every argument is a capture, as ever.
      {{"kelvor1", "a.kss", "--limits", "l.ini"}, std::nullopt, {"a.kss", "--limits", "l.ini"}},
      {{"kelvor1", "a.kss", "--"}, std::nullopt, {"a.kss", "--"}},
      {{"kelvor1", "--", "--limits", "l.ini"}, std::nullopt, {"--limits", "l.ini"}},
      {{"kelvor1", "--", "-odd.kss"}, std::nullopt, {"-odd.kss"}},
      {{"kelvor1", "a.kss", "--help"}, std::nullopt, {"a.kss", "--help"}},
      // Bytes that are no UTF-8 stay as they are: file names are bytes.
      {{"kelvor1", "--limits", "l\xE9.ini", "pass\xE9.kss"}, "l\xE9.ini", {"pass\xE9.kss"}},
  };
  // Each case is labelled only by its argument count, so several cases share a label and a failure
  // points to a length of line rather than to one case.
  for (const Case& c : cases) {
    const WindowArguments parsed = Parse(c.argv);
    EXPECT_EQ(parsed.problem, "") << c.argv.size();
    EXPECT_EQ(parsed.command, WindowArguments::Command::kOpen) << c.argv.size();
    EXPECT_EQ(parsed.limitsFile, c.limits) << c.argv.size();
    EXPECT_EQ(parsed.captures, c.captures) << c.argv.size();
  }
}

// Before any capture, "--help" wins even with a capture after it; after a capture it is only a
// file name. The help text must mention the limits option, and "-h" and "--version" are answered
// too.
TEST(WindowArgumentsTest, HelpAndVersionAreAnswered) {
  const WindowArguments help = Parse({"kelvor1", "--help", "a.kss"});
  EXPECT_EQ(help.command, WindowArguments::Command::kPrintHelp);
  EXPECT_NE(help.help.find("--limits <FILE>"), std::string::npos) << help.help;
  EXPECT_EQ(Parse({"kelvor1", "-h"}).command, WindowArguments::Command::kPrintHelp);
  EXPECT_EQ(Parse({"kelvor1", "--version"}).command, WindowArguments::Command::kPrintVersion);
}

// A "--limits" with no file and a misspelt option are both refused with a problem text, and the
// capture after the misspelt option is not kept.
TEST(WindowArgumentsTest, AWrongLineIsRefused) {
  for (const std::vector<const char*>& argv : std::vector<std::vector<const char*>>{
           {"kelvor1", "--limits"}, {"kelvor1", "--lmits", "l.ini", "a.kss"}}) {
    const WindowArguments parsed = Parse(argv);
    EXPECT_NE(parsed.problem, "") << argv[1];
    EXPECT_TRUE(parsed.captures.empty()) << argv[1];
  }
}

}  // namespace
}  // namespace kelvor::shell
