// kelvor1-decode --tnc as a station runs it: the real program receives from a local KISS
// server, prints each frame as it arrives, records, writes its reports at the end and sums
// up; a full disk and stop signals while forwarding to a server that does not answer.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/small_disk.h"
#include "forward/forward_settings_store.h"
#include "forward/local_http_server.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using testdata::PrintTo;

using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::KissFrame;
using testing_support::LocalServer;
using testing_support::Send;
using testing_support::WaitUntil;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DecodeRun {
  int status = -1;
  std::string out, err;
};

DecodeRun Decode(const QStringList& arguments, const QProcessEnvironment& environment =
                                                   QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(KELVOR1_DECODE), arguments);
  DecodeRun run;
  if (!WaitUntil([&] { return process.state() == QProcess::NotRunning; })) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

TEST(DecodeTnc, ReceivesRecordsAndReportsUntilTheServerCloses) {
  const Bytes beacon = BeaconFrameBuilder().SetU16(11, 3006).SetText(139, "KV1ABC").Frame();
  LocalServer server([&](QTcpSocket& socket, int) {
    Send(socket, testdata::Concat({KissFrame(Bytes{0x00, 0x41}), KissFrame(beacon)}));
    socket.disconnectFromHost();
  });
  testdata::TempDir dir;
  const std::string recording = dir.PathOf("pass.kss");
  const std::string csv = dir.PathOf("pass.csv");
  const DecodeRun run =
      Decode({"--tnc", QStringLiteral("127.0.0.1:%1").arg(server.Port()), "--frames", "--record",
              QString::fromStdString(recording), "--csv", QString::fromStdString(csv)});
  ASSERT_EQ(run.status, 0) << run.err;
  // The beacon's own time frame (its arrival second) comes before it, as in the recording.
  ASSERT_EQ(run.out.substr(0, 10), "2 | 0041\n2");
  EXPECT_NE(run.out.find("\n145 | 00"), std::string::npos) << run.out;
  const std::string lines = FileText(csv);
  ASSERT_NE(lines.find("\r\n"), std::string::npos);
  EXPECT_EQ(lines.substr(lines.find("\r\n") + 2, 14), "0;0;0;3.006;0;");

  // The recording reads back as a capture with the same frames.
  const DecodeRun again = Decode({"--frames", QString::fromStdString(recording)});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, run.out);
}

TEST(DecodeTnc, AddsWhatItReceivesToTheArchiveOnlyWhenOneIsNamed) {
  const Bytes beacon = BeaconFrameBuilder().SetU16(11, 3006).SetText(139, "KV1ABC").Frame();
  LocalServer server([&](QTcpSocket& socket, int) {
    Send(socket, testdata::Concat({KissFrame(Bytes{0x00, 0x41}), KissFrame(beacon)}));
    socket.disconnectFromHost();
  });
  testdata::TempDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.PathOf("data")));
  // The station is named by the callsign it forwards under, forwarding on or not.
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.PathOf("config")));
  sids::ForwardSettings settings;
  settings.callsign = "QZ1AA";
  QString error;
  ASSERT_TRUE(forward::SaveForwardSettings(
      settings, error, QString::fromStdString(dir.PathOf("config/kelvor1/forwarding.ini"))))
      << error.toStdString();
  const QString tnc = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  // Without --archive the default archive is left alone: it does not even come to be.
  ASSERT_EQ(Decode({"--tnc", tnc}, environment).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.PathOf("data/kelvor1/archive.sqlite")));

  const QString archive = QString::fromStdString(dir.PathOf("station.sqlite"));
  const DecodeRun run = Decode({"--tnc", tnc, "--archive", archive}, environment);
  ASSERT_EQ(run.status, 0) << run.err;
  const DecodeRun range =
      Decode({"--archive", archive, "--from", "all", "--frames", "--analysis-csv", "-"});
  ASSERT_EQ(range.status, 0) << range.err;
  EXPECT_NE(range.out.find("\n145 | 00"), std::string::npos) << range.out;
  EXPECT_NE(range.out.find("Z,QZ1AA,"), std::string::npos) << range.out;
}

// One callsign rule for the archive, forwarding and the window: capitals, no controls, no
// blanks around it, whether it came from the settings file or the command line.
TEST(DecodeTnc, ArchivesUnderTheCallsignAsForwardingSendsIt) {
  const Bytes beacon = BeaconFrameBuilder().SetU16(11, 3006).SetText(139, "KV1ABC").Frame();
  LocalServer server([&](QTcpSocket& socket, int) {
    Send(socket, KissFrame(beacon));
    socket.disconnectFromHost();
  });
  const QString tnc = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  const QStringList forward = {
      "--forward", "--dry-run",   "--norad", "99999",         "--latitude",
      "50",        "--longitude", "8",       "--forward-url", "http://127.0.0.1:9/",
      "--callsign"};
  struct Case {
    const char* name;
    std::string saved;      // the settings file's callsign, as written by hand
    QStringList arguments;  // after --tnc and --archive
  };
  const std::vector<Case> cases = {
      {"Settings", " qz1aa\xe2\x80\xae ", {}},
      {"CommandLine", "QZ9ZZ", forward + QStringList{QString::fromUtf8(" qz1aa\x1b\xe2\x80\xae")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdata::TempDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.PathOf("data")));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.PathOf("config")));
    sids::ForwardSettings settings;
    settings.callsign = c.saved;
    QString error;
    ASSERT_TRUE(forward::SaveForwardSettings(
        settings, error, QString::fromStdString(dir.PathOf("config/kelvor1/forwarding.ini"))))
        << error.toStdString();
    const QString archive = QString::fromStdString(dir.PathOf("station.sqlite"));
    const DecodeRun run =
        Decode(QStringList{"--tnc", tnc, "--archive", archive} + c.arguments, environment);
    ASSERT_EQ(run.status, 0) << run.err;
    const DecodeRun range = Decode({"--archive", archive, "--from", "all", "--analysis-csv", "-"});
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_NE(range.out.find("Z,QZ1AA,"), std::string::npos) << range.out;
    // The request forwarding printed names the same station.
    if (!c.arguments.isEmpty()) {
      EXPECT_NE(run.out.find("source=QZ1AA&"), std::string::npos) << run.out;
    }
  }
}

// A reception runs for weeks: the archive's trouble is told when it starts, not at the end.
TEST(DecodeTnc, SaysAtOnceWhenTheArchiveStopsTakingFrames) {
  LocalServer server([&](QTcpSocket& socket, int) {
    Send(socket, KissFrame(BeaconFrameBuilder().SetText(139, "KV1ABC").Frame()));
  });
  testdata::TempDir dir;
  const std::string archive = dir.Write("station.sqlite", testdata::BytesOf("time,value\n"));
  QProcess process;
  process.start(QStringLiteral(KELVOR1_DECODE),
                {"--tnc", QStringLiteral("127.0.0.1:%1").arg(server.Port()), "--archive",
                 QString::fromStdString(archive)});
  std::string err;
  const bool told = WaitUntil([&] {
    err += process.readAllStandardError().toStdString();
    return err.find("not a Kelvor1 archive") != std::string::npos;
  });
  const bool running = process.state() == QProcess::Running;
  process.terminate();
  process.waitForFinished();
  EXPECT_TRUE(told) << err;
  EXPECT_TRUE(running);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_EQ(testdata::ReadFile(archive), "time,value\n");
}

TEST(DecodeTnc, ExitsOneWhenTheTncCannotBeReachedAndRefusesCapturesBeside) {
  LocalServer server([](QTcpSocket&, int) {});
  const std::uint16_t port = server.Port();
  server.Close();
  const DecodeRun refused = Decode({"--tnc", QStringLiteral("127.0.0.1:%1").arg(port)});
  EXPECT_EQ(refused.status, 1);
  const DecodeRun both = Decode({"--tnc", "127.0.0.1:8001", "pass.kss"});
  EXPECT_EQ(both.status, 2);
  const DecodeRun recordAlone = Decode({"--record", "x.kss", "pass.kss"});
  EXPECT_EQ(recordAlone.status, 2);
}

// A baud rate no TNC uses is a slip of the keyboard: refused before anything is opened,
// whichever TNC it goes with.
TEST(DecodeTnc, RefusesABaudRateThatIsNotStandard) {
  for (const char* baud : {"99999999", "14400", "1000000"}) {
    for (const char* tnc : {"/dev/kelvor-no-such-tnc", "127.0.0.1:1"}) {
      const DecodeRun run = Decode({"--tnc", tnc, "--baud", baud});
      EXPECT_EQ(run.status, 2) << tnc << " " << baud << ": " << run.err;
      EXPECT_NE(run.err.find("300, 600, 1200"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("921600"), std::string::npos) << run.err;
    }
  }
}

// --forward joins either form; settings and the sent memory live in the user's folders.
TEST(DecodeForward, DryRunPrintsEachRequestAndMissingSettingsAreNamed) {
  testdata::TempDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.PathOf("config")));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.PathOf("data")));
  const Bytes beacon = BeaconFrameBuilder().SetByte(1, 0xAB).Frame();
  const std::string capture = dir.Write(
      "pass.kss", testdata::KissFile({testdata::TimeFrame("2026-12-13 01:42:07"), beacon}));
  const DecodeRun dry =
      Decode({"--forward", "--dry-run", "--callsign", "DL0ABC", "--latitude", "49.73145",
              "--longitude", "8.95564", "--norad", "99123", QString::fromStdString(capture)},
             environment);
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "POST https://db.satnogs.org/api/telemetry/\n"
            "noradID=99123&source=DL0ABC&timestamp=2026-12-13T01%3A42%3A07.000Z&frame=AB" +
                std::string(286, '0') +
                "&locator=longLat&longitude=8.95564E&latitude=49.73145N&version=0.2\n");
  const DecodeRun missing =
      Decode({"--forward", "--dry-run", QString::fromStdString(capture)}, environment);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("callsign"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
}

// The last line of what the program said on its error stream.
std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

TEST(DecodeTnc, AFullDiskIsSummedUpAtTheEndAndExitsOne) {
  testdata::TempDir dir;
  const testdata::SmallDisk disk(dir.Path() / "disk");
  constexpr int kBeacons = 1000;  // about 170 KiB recorded
  LocalServer server([&](QTcpSocket& socket, int) {
    Bytes bytes;
    for (int n = 0; n < kBeacons; ++n) {
      const Bytes frame =
          KissFrame(BeaconFrameBuilder().SetU16(1, static_cast<std::uint16_t>(n)).Frame());
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    Send(socket, bytes);
    socket.disconnectFromHost();
  });
  const std::string recording = disk.PathOf("pass.kss");
  DecodeRun run;
  {
    const testdata::SmallDisk::Full room(disk, 64 * 1024);
    run = Decode({"--tnc", QStringLiteral("127.0.0.1:%1").arg(server.Port()), "--record",
                  QString::fromStdString(recording)});
  }
  EXPECT_EQ(run.status, 1) << run.err;
  const QRegularExpressionMatch summary =
      QRegularExpression(
          "^kelvor1-decode: frames 1000, beacons 1000; recorded (\\d+), not recorded (\\d+) \\(" +
          QRegularExpression::escape(QString::fromStdString(disk.FullReason())) +
          "\\); frames too long: 0$")
          .match(QString::fromStdString(LastLine(run.err)));
  ASSERT_TRUE(summary.hasMatch()) << run.err;
  const int recorded = summary.captured(1).toInt();
  EXPECT_EQ(recorded + summary.captured(2).toInt(), kBeacons);
  EXPECT_GT(summary.captured(2).toInt(), 0);

  // The recording holds exactly the beacons the summary calls recorded.
  const DecodeRun again = Decode({"--frames", QString::fromStdString(recording)});
  ASSERT_EQ(again.status, 0) << again.err;
  int beacons = 0;
  for (std::size_t at = again.out.find("145 | "); at != std::string::npos;
       at = again.out.find("145 | ", at + 1)) {
    beacons += at == 0 || again.out[at - 1] == '\n';
  }
  EXPECT_EQ(beacons, recorded);
}

struct StopCase {
  std::string name;
  std::vector<int> stops;  // the signals, sent one right after the other
  bool tncCloses;          // the signals come during the wait after the reception ended
};

class DecodeStop : public testing::TestWithParam<StopCase> {};

// True once the process shows the state "T" (stopped by a signal) in /proc.
bool ProcessIsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t afterName = line.rfind(')');
  return afterName != std::string::npos && line.size() > afterName + 2 &&
         line[afterName + 2] == 'T';
}

// A stop signal ends a forwarding run at once, its queue kept on disk, even while the servers
// hold their answers back; a second signal does not cut the summary short. A later run sends
// what was queued.
TEST_P(DecodeStop, EndsWithoutWaitingForTheServersWithTheSummaryAndKeepsTheQueue) {
  const StopCase& c = GetParam();
  testdata::TempDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.PathOf("config")));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(dir.PathOf("data")));
  forward::testing_::LocalHttpServer http;
  http.AnswerAlways(forward::testing_::kHold);
  LocalServer tnc([&](QTcpSocket& socket, int) {
    Bytes bytes;
    for (std::uint8_t n = 1; n <= 3; ++n) {
      const Bytes frame = KissFrame(BeaconFrameBuilder().SetByte(1, n).Frame());
      bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    Send(socket, bytes);
    if (c.tncCloses) socket.disconnectFromHost();
  });
  const QStringList station = {"--forward",
                               "--callsign",
                               "DL0ABC",
                               "--latitude",
                               "49.73145",
                               "--longitude",
                               "8.95564",
                               "--norad",
                               "99123",
                               "--forward-url",
                               QString::fromStdString(http.Url())};

  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(KELVOR1_DECODE),
                QStringList{"--tnc", QStringLiteral("127.0.0.1:%1").arg(tnc.Port()), "--record",
                            QString::fromStdString(dir.PathOf("pass.kss"))} +
                    station);
  std::string err;
  ASSERT_TRUE(WaitUntil([&] {
    err += process.readAllStandardError().toStdString();
    return http.Requests().size() == 3 &&
           (!c.tncCloses || err.find("remote host closed") != std::string::npos);
  })) << err;

  // The signals are queued while the process is stopped, so that all of them are pending at
  // once however busy the machine is; otherwise the second could come after the exit began.
  const auto pid = static_cast<pid_t>(process.processId());
  ::kill(pid, SIGSTOP);
  ASSERT_TRUE(WaitUntil([&] { return ProcessIsStopped(pid); })) << "never stopped";
  for (const int stop : c.stops) ::kill(pid, stop);
  ::kill(pid, SIGCONT);
  // The servers never answer, and the program's shortest timer (30 s without a byte from a
  // server) is longer than this wait: a run that ends within it was ended by the signal, not
  // by an answer or a timeout, however slow the machine.
  const bool ended =
      WaitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
  if (!ended) {
    process.kill();
    process.waitForFinished();
  }
  ASSERT_TRUE(ended) << "still waiting for the servers 20 s after the signal";
  err += process.readAllStandardError().toStdString();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err;
  EXPECT_EQ(process.exitCode(), 1) << "frames were left queued\n" << err;
  EXPECT_EQ(LastLine(err),
            "kelvor1-decode: frames 3, beacons 3; recorded 3, not recorded 0; frames too long: "
            "0; forwarded 0, queued 3, refused 0")
      << err;

  // The next run (a capture without beacons) sends the three that were left.
  http.AnswerAlways({201, {}});
  const std::string empty = dir.Write("empty.kss", Bytes{});
  const DecodeRun next = Decode(station + QStringList{QString::fromStdString(empty)}, environment);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "kelvor1-decode: forwarded 3, queued 0, refused 0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeStop,
    testing::Values(StopCase{"SigtermWhileReceiving", {SIGTERM}, false},
                    StopCase{"SigintWhileReceiving", {SIGINT}, false},
                    StopCase{"TwoSigterms", {SIGTERM, SIGTERM}, false},
                    StopCase{"SigtermWhileWaitingForTheQueue", {SIGTERM}, true},
                    StopCase{"SigintThenSigtermWhileWaiting", {SIGINT, SIGTERM}, true}),
    testdata::CaseName<StopCase>);

}  // namespace
}  // namespace kelvor::live
