// kelvor1's command line: which arguments are captures and the paths they stand for.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/case_name.h"

namespace kelvor {
namespace {

using testdata::PrintTo;

std::vector<std::string> Arguments(std::vector<const char*> argv) {
  return CaptureArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(CaptureArgumentsTest, EveryArgumentAfterTheProgramIsACaptureInItsOrder) {
  EXPECT_EQ(Arguments({"kelvor1"}), std::vector<std::string>{});
  EXPECT_EQ(Arguments({"kelvor1", "b.kss", "a.kss"}), (std::vector<std::string>{"b.kss", "a.kss"}));
  // Bytes that are no UTF-8 stay as they are: file names are bytes.
  EXPECT_EQ(Arguments({"kelvor1", "pass\xE9.kss"}), std::vector<std::string>{"pass\xE9.kss"});
}

TEST(CaptureArgumentsTest, AFirstDoubleDashOnlyEndsTheOptions) {
  EXPECT_EQ(Arguments({"kelvor1", "--", "-odd.kss"}), std::vector<std::string>{"-odd.kss"});
  EXPECT_EQ(Arguments({"kelvor1", "a.kss", "--"}), (std::vector<std::string>{"a.kss", "--"}));
}

TEST(WindowArgumentsTest, LimitsComeBeforeTheCaptures) {
  struct Case {
    std::vector<const char*> argv;
    std::optional<std::string> limits;
    std::vector<std::string> captures;
  };
  const std::vector<Case> cases = {
      {{"kelvor1", "a.kss"}, std::nullopt, {"a.kss"}},
      {{"kelvor1", "--limits", "l.ini", "a.kss"}, "l.ini", {"a.kss"}},
      {{"kelvor1", "--limits=l.ini", "--", "--limits"}, "l.ini", {"--limits"}},
      // After the first capture every argument is a capture, as ever.
      {{"kelvor1", "a.kss", "--limits", "l.ini"}, std::nullopt, {"a.kss", "--limits", "l.ini"}},
      {{"kelvor1", "--", "--limits", "l.ini"}, std::nullopt, {"--limits", "l.ini"}},
  };
  for (const Case& c : cases) {
    const WindowArguments parsed =
        ParseWindowArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(parsed.limitsFile, c.limits) << c.argv.size();
    EXPECT_EQ(parsed.captures, c.captures) << c.argv.size();
  }
}

struct PathCase {
  std::string name, path, folder, absolute;
};

class AbsolutePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, NamesTheFileAsTheDialogWould) {
  const PathCase& c = GetParam();
  EXPECT_EQ(AbsolutePath(c.path, c.folder), c.absolute);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AbsolutePathTest,
    testing::Values(PathCase{"Relative", "pass.kss", "/data/kiss", "/data/kiss/pass.kss"},
                    PathCase{"Absolute", "/srv/a.kss", "/data/kiss", "/srv/a.kss"},
                    PathCase{"DotParts", "./x/../pass.kss", "/data/kiss", "/data/kiss/pass.kss"},
                    PathCase{"DoubledSlash", "/srv//a.kss", "/", "/srv/a.kss"},
                    PathCase{"Blanks", "my pass.kss", "/data/k iss", "/data/k iss/my pass.kss"}),
    testdata::CaseName<PathCase>);

}  // namespace
}  // namespace kelvor
