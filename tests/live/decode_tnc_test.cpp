// kelvor1-decode --tnc as a station runs it: the real program receives from a local KISS
// server, prints each frame as it arrives, records, and writes its reports at the end.
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>
#include <iterator>

#include "data/capture_builder.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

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

}  // namespace
}  // namespace kelvor::live
