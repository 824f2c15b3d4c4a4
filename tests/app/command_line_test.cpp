// The paths the command line's files stand for.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "data/case_name.h"

namespace kelvor::app {
namespace {

using testdata::PrintTo;

// Each case is a test name, the path as given on the command line, the folder it is taken relative
// to, and the absolute path the test expects; CaseName prints the case by its name.
struct PathCase {
  std::string name, path, folder, absolute;
};

class AbsolutePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, NamesTheFileAsTheDialogWould) {
  const PathCase& c = GetParam();
  EXPECT_EQ(AbsolutePath(c.path, c.folder), c.absolute);
}

// The folder is joined only to a relative path, and "." and ".." parts collapse: in /data/kiss,
// "./x/../pass.kss" gives /data/kiss/pass.kss. Doubled slashes shrink to one, and blanks stay in
// both the folder and the file name.
INSTANTIATE_TEST_SUITE_P(
    Paths, AbsolutePathTest,
    testing::Values(PathCase{"Relative", "pass.kss", "/data/kiss", "/data/kiss/pass.kss"},
                    PathCase{"Absolute", "/srv/a.kss", "/data/kiss", "/srv/a.kss"},
                    PathCase{"DotParts", "./x/../pass.kss", "/data/kiss", "/data/kiss/pass.kss"},
                    PathCase{"DoubledSlash", "/srv//a.kss", "/", "/srv/a.kss"},
                    PathCase{"Blanks", "my pass.kss", "/data/k iss", "/data/k iss/my pass.kss"}),
    testdata::CaseName<PathCase>);

}  // namespace
}  // namespace kelvor::app
