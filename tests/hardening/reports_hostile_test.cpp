// Reports that cannot be written: a folder that is gone, read-only or full, a report path
// that is a folder, a capture that bears the report's own name. Each time the status line
// says so and names the path, the earlier report and the captures are left as they were,
// no half-written file is left behind, and the next write works once the cause is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/permission_bits.h"
#include "data/small_disk.h"
#include "hardening/session_fixture.h"
#include "output/report_paths.h"
#include "reports/reports.h"

namespace kelvor::hardening {
namespace {

namespace fs = std::filesystem;

enum class Report { Tlm, Csv };

bool Write(Session& session, Report report) {
  if (report == Report::Tlm) {
    return reports::WriteTLMReport(session.state.inputFile, session.state.store, session.window);
  }
  return reports::WriteCSVExport(session.state.inputFile, session.state.store, session.window, '.');
}

const char* Extension(Report report) { return report == Report::Tlm ? ".tlm" : ".csv"; }
void PrintTo(Report report, std::ostream* os) { *os << Extension(report); }

std::vector<std::string> LeftoverTemporaries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".kelvor-", 0) == 0) names.push_back(name);
  }
  return names;
}

class UnwritableReportTest : public testing::TestWithParam<Report> {
 protected:
  // Loads a capture from folder and returns its path.
  std::string Load(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string capture = (folder / "pass17.kss").string();
    const Bytes bytes = SmallCapture(3);
    std::ofstream(capture, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(session.Open({capture}));
    captureBytes = FileText(capture);
    return capture;
  }

  void ExpectRefused(const std::string& reportPath, const std::string& reason) {
    EXPECT_FALSE(Write(session, GetParam()));
    EXPECT_EQ(session.window.statusText, reportPath + " could not be written: " + reason);
    EXPECT_EQ(session.window.statusText.find("has been written"), std::string::npos);
    EXPECT_TRUE(LeftoverTemporaries(fs::path(reportPath).parent_path()).empty());
  }

  testdata::TempDir dir;
  Session session;
  std::string captureBytes;
};

TEST_P(UnwritableReportTest, CaptureFolderRemovedAfterLoading) {
  const std::string capture = Load(dir.Path() / "pass");
  fs::remove_all(dir.Path() / "pass");
  ExpectRefused(output::ReportPath(capture, Extension(GetParam())), "No such file or directory");

  fs::create_directories(dir.Path() / "pass");
  EXPECT_TRUE(Write(session, GetParam()));
}

TEST_P(UnwritableReportTest, ReportPathIsAFolder) {
  const std::string capture = Load(dir.Path());
  const std::string report = output::ReportPath(capture, Extension(GetParam()));
  fs::create_directory(report);
  std::ofstream(fs::path(report) / "keep.txt") << "kept";

  ExpectRefused(report, "Is a directory");
  EXPECT_EQ(FileText((fs::path(report) / "keep.txt").string()), "kept");
  EXPECT_EQ(FileText(capture), captureBytes);

  fs::remove_all(report);
  EXPECT_TRUE(Write(session, GetParam()));
  EXPECT_TRUE(fs::is_regular_file(report));
}

TEST_P(UnwritableReportTest, ReadOnlyFolderKeepsTheEarlierReport) {
  const testdata::PermissionBitsBind bound;
  const std::string capture = Load(dir.Path() / "ro");
  const std::string report = output::ReportPath(capture, Extension(GetParam()));
  ASSERT_TRUE(Write(session, GetParam()));
  const std::string earlier = FileText(report);
  ASSERT_TRUE(session.Open({capture}));  // a different view, so a new report would differ
  session.view.ChooseChannel(5);
  fs::permissions(dir.Path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);

  ExpectRefused(report, "Permission denied");
  EXPECT_EQ(FileText(report), earlier);
  fs::permissions(dir.Path() / "ro", fs::perms::owner_all);
}

TEST_P(UnwritableReportTest, FullDiskKeepsTheEarlierReport) {
  const testdata::SmallDisk disk(dir.Path() / "disk");
  const std::string capture = Load(disk.Path());
  const std::string report = output::ReportPath(capture, Extension(GetParam()));
  ASSERT_TRUE(Write(session, GetParam()));
  const std::string earlier = FileText(report);
  // More beacons, so the new report is longer than the earlier one.
  ASSERT_TRUE(session.Open({capture, capture}));

  {
    const testdata::SmallDisk::Full full(disk, 0);
    ExpectRefused(report, disk.FullReason());
  }
  EXPECT_EQ(FileText(report), earlier);
  EXPECT_EQ(FileText(capture), captureBytes);
  EXPECT_TRUE(Write(session, GetParam()));
  EXPECT_NE(FileText(report), earlier);
}

// A capture chosen under "All Files" may bear the report's own name (beacons.csv, or a
// pass.tlm kept from another tool). Writing the report must not replace the capture.
TEST_P(UnwritableReportTest, CaptureWithTheReportsOwnNameIsNeverReplaced) {
  fs::create_directories(dir.Path());
  const std::string capture = dir.PathOf(std::string("beacons") + Extension(GetParam()));
  const Bytes bytes = SmallCapture(2);
  std::ofstream(capture, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(session.Open({capture}));
  ASSERT_EQ(output::ReportPath(capture, Extension(GetParam())), capture);

  EXPECT_FALSE(Write(session, GetParam()));
  EXPECT_EQ(FileText(capture), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(session.window.statusText,
            capture +
                " is a loaded capture file. The report was not written, so that the "
                "capture is not overwritten.");
}

// The same with the capture earlier in the batch than the one that names the report:
// beacons.csv and beacons.kss read together, the report named after beacons.kss.
TEST_P(UnwritableReportTest, EarlierCaptureOfTheBatchWithTheReportsNameIsNeverReplaced) {
  const std::string named = dir.PathOf(std::string("beacons") + Extension(GetParam()));
  const std::string other = dir.PathOf(GetParam() == Report::Tlm ? "beacons.zzz" : "beacons.kss");
  const Bytes bytes = SmallCapture(2);
  for (const std::string& path : {named, other}) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(session.Open({named, other}));
  ASSERT_EQ(session.state.inputFile, other);

  const auto& batch = session.state.fileList;
  const bool written = GetParam() == Report::Tlm
                           ? reports::WriteTLMReport(session.state.inputFile, session.state.store,
                                                     session.window, batch)
                           : reports::WriteCSVExport(session.state.inputFile, session.state.store,
                                                     session.window, '.', batch);
  EXPECT_FALSE(written);
  EXPECT_EQ(FileText(named), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(session.window.statusText.find("has been written"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Reports, UnwritableReportTest, testing::Values(Report::Tlm, Report::Csv),
                         [](const testing::TestParamInfo<Report>& param) {
                           return std::string(param.param == Report::Tlm ? "Tlm" : "Csv");
                         });

}  // namespace
}  // namespace kelvor::hardening
