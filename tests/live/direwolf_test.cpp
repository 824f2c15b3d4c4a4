// End to end against a real TNC: Dire Wolf decodes packets from audio that gen_packets
// made and serves them as KISS on a loopback port; the TCP source must hand on each
// packet's bytes as one KISS frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include "data/capture_builder.h"
#include "live/live_session.h"
#include "live/tcp_kiss_source.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;

// An AX.25 address field entry: six characters shifted left by one, then the SSID byte.
std::string AddressOf(const std::string& call) {
  std::string shifted;
  std::string padded = call;
  padded.resize(6, ' ');
  for (const char c : padded) shifted.push_back(static_cast<char>(c << 1));
  return shifted;
}

std::uint16_t FreeLoopbackPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

TEST(DireWolf, PacketsDecodedFromAudioArriveAsKissFrames) {
  const QString direwolf = QStandardPaths::findExecutable("direwolf");
  const QString genPackets = QStandardPaths::findExecutable("gen_packets");
  if (direwolf.isEmpty() || genPackets.isEmpty()) {
    GTEST_SKIP() << "direwolf is not installed (Debian package direwolf)";
  }
  testdata::TempDir dir;
  const QString folder = QString::fromStdString(dir.Path().string());
  const std::vector<std::string> infos{"hello one\n", "beacon \xC0\xDB two\n", "three\n"};
  {
    QFile messages(folder + "/packets.txt");
    ASSERT_TRUE(messages.open(QIODevice::WriteOnly));
    for (const std::string& info : infos) {
      messages.write(("KV1ABC>CQ:" + info.substr(0, info.size() - 1) + "\n").c_str());
    }
  }
  QProcess generate;
  generate.setWorkingDirectory(folder);
  generate.start(genPackets, {"-r", "44100", "-o", "packets.wav", "packets.txt"});
  ASSERT_TRUE(generate.waitForFinished(30000));
  ASSERT_EQ(generate.exitCode(), 0) << generate.readAllStandardError().toStdString();
  QFile wav(folder + "/packets.wav");
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  const QByteArray audio = wav.readAll();

  const std::uint16_t port = FreeLoopbackPort();
  {
    QFile config(folder + "/direwolf.conf");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QString("ADEVICE stdin null\nARATE 44100\nCHANNEL 0\nMODEM 1200\n"
                         "AGWPORT 0\nKISSPORT %1\n")
                     .arg(port)
                     .toUtf8());
  }
  QProcess tnc;
  tnc.setWorkingDirectory(folder);
  tnc.setProcessChannelMode(QProcess::MergedChannels);
  tnc.start(direwolf, {"-c", "direwolf.conf", "-t", "0", "-q", "hd", "-"});
  ASSERT_TRUE(tnc.waitForStarted(10000));
  QByteArray tncOutput;
  QObject::connect(&tnc, &QProcess::readyRead, [&] { tncOutput += tnc.readAll(); });

  std::vector<std::vector<std::uint8_t>> frames;
  // Dire Wolf needs a moment to listen: the source retries until it does.
  LiveSession session(
      std::make_unique<TcpKissSource>("127.0.0.1", port,
                                      ReconnectPolicy{.firstPause = 50ms, .longestPause = 200ms}),
      nullptr,
      [&](const ReceivedFrame& f) { frames.emplace_back(f.frame.begin(), f.frame.end()); });
  session.Start();
  // Audio sent before Dire Wolf has taken the client on would be decoded for nobody.
  ASSERT_TRUE(WaitUntil([&] { return tncOutput.contains("Attached to KISS TCP client"); }, 20s))
      << tncOutput.toStdString();
  tnc.write(audio);
  ASSERT_TRUE(WaitUntil([&] { return frames.size() >= infos.size(); }, 30s))
      << tncOutput.toStdString();
  tnc.closeWriteChannel();
  EXPECT_TRUE(tnc.waitForFinished(10000));
  session.Stop();

  ASSERT_EQ(frames.size(), infos.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string frame(frames[i].begin(), frames[i].end());
    ASSERT_EQ(frame.size(), 1 + 14 + 2 + infos[i].size());
    EXPECT_EQ(frame[0], '\0');  // KISS data frame, port 0
    EXPECT_EQ(frame.substr(1, 6), AddressOf("CQ"));
    EXPECT_EQ(frame.substr(8, 6), AddressOf("KV1ABC"));
    EXPECT_EQ(frame[14] & 1, 1);                 // the address field ends with the source
    EXPECT_EQ(frame.substr(15, 2), "\x03\xF0");  // UI frame, no layer 3
    EXPECT_EQ(frame.substr(17), infos[i]);
  }
  EXPECT_EQ(session.Counts().frames, infos.size());
}

}  // namespace
}  // namespace kelvor::live
