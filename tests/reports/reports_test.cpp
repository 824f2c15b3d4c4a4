// The TLM report and the CSV export: their bytes, their paths and their safe replacement.
#include "reports/reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "beacon/beacon_store.h"
#include "data/beacon_frames.h"
#include "data/capture_builder.h"
#include "headless/memory_window.h"
#include "output/file_replace.h"
#include "output/report_paths.h"
#include "platform/scroll_bar.h"
#include "presentation/beacon_view.h"
#include "presentation/channel_table.h"

namespace kelvor::reports {
namespace {

using testdata::ReadFile;

// Reads a reference file from the reports folder under KELVOR_TEST_DATA; the byte-for-byte tests
// compare whole outputs against these.
std::string Expected(const std::string& name) {
  return ReadFile(std::string(KELVOR_TEST_DATA) + "/reports/" + name);
}

// Three beacons after an earlier, larger batch; the grid shows beacon 2, reached from
// beacon 1, so the mode boxes carry what beacon 1 left where beacon 2's code is unknown.
class ReportFixture : public testing::Test {
 protected:
  ReportFixture() {
    // Channels are set up on the window and store before any beacon is added.
    presentation::InitChannels(window, store);
    using testdata::Beacon;
    // Five beacons are added and then Reset is called, so nothing of this earlier batch may show
    // in the reports, which hold only the three beacons that follow.
    for (int i = 0; i < 5; ++i) testdata::AppendBeacon(store, Beacon(), "earlier batch");
    store.Reset();

    // The first of the three has a reception time with a UTC suffix and a few channels, among them
    // 63 and 65.
    testdata::AppendBeacon(store, Beacon().Channel(0, 1.5).Channel(63, 1).Channel(65, 0),
                           "2017-05-01 10:20:30 UTC");
    // The second sets values at the edges of what the formatting must handle, such as the int32
    // extremes, 65535, -32768 and fractions in thousandths, and has an empty reception time.
    testdata::AppendBeacon(store,
                           Beacon()
                               .Channel(0, 65.535)
                               .Channel(1, 3.005)
                               .Channel(2, 0.004)
                               .Channel(3, 4.2)
                               .Channel(4, 120)
                               .Channel(7, 65535)
                               .Channel(46, -2147483648.0)
                               .Channel(47, 2147483647)
                               .Channel(55, -32768)
                               .Channel(63, 2)
                               .Channel(65, 7)
                               .Channel(66, -0.005),
                           "");
    // The third one's time text ends in a byte above 0x7F, so the reports must carry a time that
    // is not plain ASCII.
    testdata::AppendBeacon(
        store,
        Beacon().Channel(0, 0.001).Channel(3, 3.999).Channel(63, 5).Channel(65, 1).Channel(66,
                                                                                           -0.01),
        "2017-05-01 10:21:00 \xe9");

    // Choosing channel 3, refreshing, then moving the scroll bar to 2 sets the grid state that the
    // reference files hold; changing this order changes the expected bytes.
    view.ChooseChannel(3);
    view.PositionChanged();
    scrollBar.SetValue(2);
  }

  headless::MemoryWindow window;
  beacon::BeaconStore store;
  platform::ScrollBar scrollBar;
  // The view refers to window, scrollBar and store, which are declared above it and so are built
  // first.
  presentation::BeaconView view{window, scrollBar, store, '.'};
  testdata::TempDir dir;
};

TEST_F(ReportFixture, TLMReportMatchesTheExpectedFileByteForByte) {
  EXPECT_EQ(TLMReportText(store, window), Expected("three_beacons.tlm"));
}

TEST_F(ReportFixture, CSVExportMatchesTheExpectedFileByteForByte) {
  EXPECT_EQ(CSVExportText(store, window, ','), Expected("three_beacons.csv"));
}

// The report goes beside the capture under the same name with its own extension, and the status
// line names its full path.
TEST_F(ReportFixture, WritesBesideTheCaptureAndSaysSo) {
  const std::string capture = dir.PathOf("pass17.kss");
  ASSERT_TRUE(WriteTLMReport(capture, store, window));
  EXPECT_EQ(window.statusText, dir.PathOf("pass17.tlm") + " has been written");
  EXPECT_EQ(ReadFile(dir.PathOf("pass17.tlm")), Expected("three_beacons.tlm"));

  ASSERT_TRUE(WriteCSVExport(capture, store, window, ','));
  EXPECT_EQ(window.statusText, dir.PathOf("pass17.csv") + " has been written");
  EXPECT_EQ(ReadFile(dir.PathOf("pass17.csv")), Expected("three_beacons.csv"));
}

// The second write replaces the first. Afterwards the folder holds exactly one entry, the report,
// so no temporary file stayed behind.
TEST_F(ReportFixture, WritingTwiceReplacesWithTheSameBytesAndLeavesNoTemporaryFile) {
  const std::string capture = dir.PathOf("pass17.kss");
  ASSERT_TRUE(WriteTLMReport(capture, store, window));
  ASSERT_TRUE(WriteTLMReport(capture, store, window));
  EXPECT_EQ(ReadFile(dir.PathOf("pass17.tlm")), Expected("three_beacons.tlm"));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "pass17.tlm");
  }
  EXPECT_EQ(files, 1);
}

TEST_F(ReportFixture, NoInputFileWritesNothing) {
  // An empty input path is refused before any file is made, and the status says so.
  EXPECT_FALSE(WriteTLMReport("", store, window));
  EXPECT_EQ(window.statusText, "no input file");
  // Cleared so that the second call must set the status again itself.
  window.statusText.clear();
  EXPECT_FALSE(WriteCSVExport("", store, window, '.'));
  EXPECT_EQ(window.statusText, "no input file");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(ReportFixture, FailedWriteKeepsTheEarlierReportAndSaysWhy) {
  const std::string capture = dir.PathOf("pass17.kss");
  const std::string report = dir.PathOf("pass17.tlm");
  testdata::TempDir other;
  {
    // Written in binary so the CRLF stays as given and can be compared exactly after the failures.
    std::ofstream earlier(report, std::ios::binary);
    earlier << "earlier report\r\n";
  }
  // A report path whose folder is a regular file cannot be written, even by root.
  const std::string blocked = dir.PathOf("plain-file");
  { std::ofstream(blocked) << "x"; }
  struct Case {
    std::string input;
    std::string path;
  };
  // Three paths that cannot be written: one whose folder is a regular file, one whose folder does
  // not exist, and one whose folder is the earlier report itself.
  for (const Case& c : {Case{blocked + "/pass17.kss", blocked + "/pass17.tlm"},
                        Case{dir.PathOf("missing/pass17.kss"), dir.PathOf("missing/pass17.tlm")},
                        Case{dir.PathOf("pass17.tlm/x.kss"), dir.PathOf("pass17.tlm/x.tlm")}}) {
    SCOPED_TRACE(c.input);
    EXPECT_FALSE(WriteTLMReport(c.input, store, window));
    // rfind from position 0 returns 0 only when the status starts with the report path and this
    // wording.
    EXPECT_EQ(window.statusText.rfind(c.path + " could not be written: ", 0), 0u)
        << window.statusText;
    EXPECT_EQ(window.statusText.find(" has been written"), std::string::npos);
  }
  // None of the failed writes touched the earlier report beside the capture.
  EXPECT_EQ(ReadFile(report), "earlier report\r\n");

  // The report's own name taken by a folder: the rename fails and the folder stays.
  std::filesystem::create_directory(dir.PathOf("taken.csv"));
  // A folder with something inside takes the CSV's name, so replacing it by rename cannot succeed
  // and the folder must survive.
  std::filesystem::create_directory(dir.PathOf("taken.csv/inside"));
  EXPECT_FALSE(WriteCSVExport(dir.PathOf("taken.kss"), store, window, '.'));
  EXPECT_EQ(window.statusText.find(" has been written"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir.PathOf("taken.csv/inside")));
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    // Temporary files are named with a leading .kelvor-; none may remain after the failed rename.
    EXPECT_NE(entry.path().filename().string().rfind(".kelvor-", 0), 0u) << "temporary left";
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // Keeps the permission and special bits, 07777. A path that stat cannot read gives 0, which
  // matches no expected mode.
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ReplaceFile, NewFileFollowsTheUmaskAndReplacedFileKeepsItsMode) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("report.tlm");
  // With umask 027, the expected 0640 is 0666 less the masked bits: group write and every bit for
  // others.
  const mode_t previous = umask(027);
  const bool written = output::ReplaceFile(path, "one").written;
  // The umask is restored before the assertion, since a failing ASSERT returns at once and would
  // leave the process umask changed for later tests.
  umask(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(ModeOf(path), 0640u);

  // 0604 is set by hand, so finding it again after the replacement shows the new file took the old
  // one's mode rather than a fresh one.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  ASSERT_TRUE(output::ReplaceFile(path, "two").written);
  EXPECT_EQ(ModeOf(path), 0604u);
  EXPECT_EQ(ReadFile(path), "two");
}

TEST(ReportTexts, EmptyStoreGivesHeaderAndChannelBlockOnly) {
  headless::MemoryWindow window;
  beacon::BeaconStore store;
  presentation::InitChannels(window, store);
  const std::string tlm = TLMReportText(store, window);
  // The report opens with the title, a rule of 63 '=' and two empty lines, then goes straight to
  // the channel block with no beacon lines.
  EXPECT_EQ(tlm.rfind("Kelvor1 Telemetry Decoder\r\n" + std::string(63, '=') + "\r\n\r\n\r\n" +
                          "Boost Conv #0 ",
                      0),
            0u);
  const std::string expectedCsv = Expected("three_beacons.csv");
  // The reference's header is everything up to and including its first CRLF, and an empty store
  // must give that alone.
  EXPECT_EQ(CSVExportText(store, window, '.'), expectedCsv.substr(0, expectedCsv.find("\r\n") + 2))
      << "the header line alone";
}

TEST(ReportTexts, ChannelBlockShowsTheGridTextsEvenEmptyOrLong) {
  headless::MemoryWindow window;
  beacon::BeaconStore store;
  presentation::InitChannels(window, store);
  window.channelCaptions[0] = std::string(40, 'N');  // longer than its 32 places
  const std::string tlm = TLMReportText(store, window);
  // Each line pairs two channels: caption padded to 32, 10 spaces, unit padded to 10, " |  ", then
  // caption to 32, 10 spaces and unit to 8. The 40-character caption is kept whole and pushes the
  // rest right.
  const std::string firstLine = std::string(40, 'N') + std::string(10, ' ') + PadRight("V", 10) +
                                " |  " + PadRight("Boost Conv #1", 32) + std::string(10, ' ') +
                                PadRight("V", 8) + "\r\n";
  EXPECT_NE(tlm.find("\r\n\r\n" + firstLine), std::string::npos);
  // The last line has "-" as the left caption, empty units filled with spaces, and Satellite Mode
  // on the right.
  EXPECT_NE(tlm.find("\r\n" + PadRight("-", 32) + std::string(10, ' ') + std::string(10, ' ') +
                     " |  " + PadRight("Satellite Mode", 32) + std::string(18, ' ') + "\r\n"),
            std::string::npos)
      << "ends with the pair (64, 65)";
  EXPECT_EQ(tlm.find("Radio Temp"), std::string::npos);
}

TEST(PadRight, FillsToWidthAndNeverShortens) {
  struct Case {
    const char* text;
    int width;
    const char* expected;
  };
  // A width of zero or below, or a text already as long, returns the text unchanged; shorter text
  // is filled with spaces on the right.
  for (const Case& c :
       {Case{"V", 10, "V         "}, Case{"", 4, "    "}, Case{"0123456789", 10, "0123456789"},
        Case{"-2147483648", 10, "-2147483648"}, Case{"ab", 0, "ab"}, Case{"ab", -3, "ab"}}) {
    EXPECT_EQ(PadRight(c.text, c.width), c.expected) << c.text << "/" << c.width;
  }
}

TEST(ReportPath, CutsTheFileNameAtItsFirstDotOnly) {
  struct Case {
    const char* input;
    const char* extension;
    const char* expected;
  };
  // Only dots in the file name count, so a dot in a folder such as kiss.2017 or in ./ is passed
  // over, and a name with no dot just gets the extension.
  for (const Case& c :
       {Case{"/home/st/kiss/pass17.kss", ".tlm", "/home/st/kiss/pass17.tlm"},
        Case{"/home/st/kiss.2017/pass17.kss", ".tlm", "/home/st/kiss.2017/pass17.tlm"},
        Case{"/home/st/kiss.2017/pass.17.kss", ".csv", "/home/st/kiss.2017/pass.csv"},
        Case{"/home/st/kiss.2017/pass17", ".csv", "/home/st/kiss.2017/pass17.csv"},
        Case{"pass17", ".tlm", "pass17.tlm"}, Case{"pass17.kss", ".csv", "pass17.csv"},
        Case{"./pass17.kss", ".tlm", "./pass17.tlm"}}) {
    EXPECT_EQ(output::ReportPath(c.input, c.extension), c.expected) << c.input;
  }
}

TEST(ReplaceFileStreamed, PiecesMakeTheSameFileAsOneWrite) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("report.csv");
  ASSERT_TRUE(output::ReplaceFile(path, "old").written);
  int pieces = 0;
  const output::ReplaceResult result =
      output::ReplaceFileStreamed(path, [&](const output::ByteSink& sink) {
        // The empty piece must be accepted and add nothing; the file is the pieces joined in
        // order.
        for (const char* piece : {"a;", "", "b;\r\n", "c"}) {
          EXPECT_TRUE(sink(piece));
          ++pieces;
        }
      });
  ASSERT_TRUE(result.written) << result.error;
  EXPECT_EQ(pieces, 4);
  EXPECT_EQ(ReadFile(path), "a;b;\r\nc");
}

TEST(ReplaceFileStreamed, AProducerThatThrowsLeavesTheOldFileAndNoTemporary) {
  testdata::TempDir dir;
  const std::string path = dir.PathOf("report.csv");
  ASSERT_TRUE(output::ReplaceFile(path, "old").written);
  // The exception passes out of ReplaceFileStreamed. The unchanged old content and a folder with
  // no temporary file show that the half-written file was dropped.
  EXPECT_THROW(output::ReplaceFileStreamed(path,
                                           [](const output::ByteSink& sink) {
                                             sink("half of it");
                                             throw std::bad_alloc();
                                           }),
               std::bad_alloc);
  EXPECT_EQ(ReadFile(path), "old");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "report.csv");
  }
  EXPECT_EQ(files, 1);
}

TEST(ReplaceFileStreamed, AFailedPieceIsReportedAndRefusesTheRest) {
  // A device is written into as it stands; /dev/full refuses every byte.
  int refused = 0;
  const output::ReplaceResult result =
      output::ReplaceFileStreamed("/dev/full", [&](const output::ByteSink& sink) {
        // Every call is counted as refused, so after the first failure the sink keeps refusing,
        // and the result holds the ENOSPC message from strerror.
        for (int i = 0; i < 3; ++i) refused += sink("bytes") ? 0 : 1;
      });
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.error, std::strerror(ENOSPC));
  EXPECT_EQ(refused, 3);
}

// Enough beacons for the export to leave in several pieces.
TEST(StreamCSVExport, GivesTheTextInBoundedPiecesAndStopsWhenRefused) {
  headless::MemoryWindow window;
  beacon::BeaconStore store;
  presentation::InitChannels(window, store);
  // 3000 beacons make the export large enough to leave in more than two pieces.
  for (int p = 1; p <= 3000; ++p) {
    testdata::AppendBeacon(store, testdata::Beacon().Channel(3, p / 1000.0).Channel(46, -p),
                           "2019-01-01 00:00:00");
  }
  std::string streamed;
  std::size_t pieces = 0;
  std::size_t largest = 0;
  StreamCSVExport(store, window, '.', [&](std::string_view piece) {
    streamed.append(piece);
    largest = std::max(largest, piece.size());
    ++pieces;
    return true;
  });
  // The joined pieces must equal the whole text, with several pieces each under 100000 bytes.
  EXPECT_EQ(streamed, CSVExportText(store, window, '.'));
  EXPECT_GT(pieces, 2u);
  EXPECT_LT(largest, 100000u) << "a piece is a bounded slice, not the whole export";

  int calls = 0;
  // A sink that returns false on its first piece stops the export, so exactly one call is made.
  StreamCSVExport(store, window, '.', [&](std::string_view) {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);

  std::string tlm;
  StreamTLMReport(store, window, [&](std::string_view piece) {
    tlm.append(piece);
    return true;
  });
  EXPECT_EQ(tlm, TLMReportText(store, window));
}

// Whole numbers take a faster road to their text; it must give the digits the general
// one gives, up to where doubles stop holding every whole number.
TEST(CSVValueText, WholeNumbersAsTheShortestDecimalText) {
  // Whole values up to 2^53-1, the next representable ones past it, and large ones such as 1e22
  // and -1e300 are checked; 0.5 takes the general road and -0.0 tests the sign.
  for (double value :
       {1.0, -1.0, 7.0, 65535.0, -32768.0, -2147483648.0, 4294967295.0, 9007199254740991.0,
        -9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 1e22, -1e300, 0.5, -0.0}) {
    char expected[400];
    const auto end =
        std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed);
    // to_chars writes -0.0 as "-0", so any zero is expected as plain "0".
    const std::string general = value == 0 ? "0" : std::string(expected, end.ptr);
    EXPECT_EQ(CSVValueText(value, '.'), general) << general;
  }
}

// Station names come from the network: a spreadsheet must show them, never run them, and
// no control or bidirectional character reaches the file.
TEST(AnalysisCSV, StationsThatLookLikeFormulasAreShownAsText) {
  // A leading =, +, - or @ gets a ' prefix, and a leading tab or CR is dropped first. Fields
  // holding quotes or commas are quoted with inner quotes doubled. A bidirectional mark is removed
  // and ESC becomes a space, while an = that does not lead is kept.
  const struct {
    const char* station;
    const char* field;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+cmd|'/c calc'!A1", "'+cmd|'/c calc'!A1"},
      {"-2+3", "'-2+3"},
      {"@SUM(1)", "'@SUM(1)"},
      {"\t=1+1", "'=1+1"},
      {"\r=1+1", "'=1+1"},
      {"DL0\u202ECBA\x1B[2J", "DL0CBA [2J"},
      {"DL0ABC", "DL0ABC"},
      {"DL0ABC=1", "DL0ABC=1"},
      {"", ""},
  };
  headless::MemoryWindow window;
  beacon::BeaconStore store;
  presentation::InitChannels(window, store);
  BatchOrigins origins;
  for (const auto& c : cases) {
    testdata::AppendBeacon(store, testdata::Beacon().Channel(55, -5).Channel(66, -0.01),
                           "2026-12-13 07:00:00");
    // Each beacon gets its own station, indexed in origins in the order the beacons were added.
    origins.stationOf.push_back(static_cast<std::uint32_t>(origins.stations.size()));
    origins.stations.push_back(c.station);
  }
  std::string csv;
  StreamAnalysisCSV(store, window, &origins, [&](std::string_view piece) {
    csv.append(piece);
    return true;
  });
  // Skips the header line.
  std::size_t at = csv.find("\r\n") + 2;
  for (const auto& c : cases) {
    const std::string prefix = std::string("2026-12-13T07:00:00Z,") + c.field + ",";
    ASSERT_EQ(csv.compare(at, prefix.size(), prefix), 0) << "station \"" << c.station << "\" in\n"
                                                         << csv.substr(at, 80);
    // The values stay numbers: a negative one is written as it is.
    const std::size_t end = csv.find("\r\n", at);
    const std::string line = csv.substr(at, end - at);
    // The quote prefix is only for station text: -5 and -0.01 stay numbers with their minus signs.
    EXPECT_NE(line.find(",-5,"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(",-0.01")) << line;
    at = end + 2;
  }
}

}  // namespace
}  // namespace kelvor::reports
