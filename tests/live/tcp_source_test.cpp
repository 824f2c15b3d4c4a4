// KISS over TCP from a local server: frames split anywhere across reads come out as the
// file reader gives them; a lost connection is reconnected with growing pauses and loses
// nothing received; without reconnecting, a closed connection ends the source.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>

#include "app/capture_load.h"
#include "capture/kiss_framer.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "data/recording_hosts.h"
#include "live/live_session.h"
#include "live/tcp_kiss_source.h"
#include "live/tnc_source.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using testdata::BeaconFrameBuilder;
using testdata::Bytes;
using testdata::KissFrame;
using testdata::PrintTo;
using testing_support::FrameTexts;
using testing_support::LocalServer;
using testing_support::Send;
using testing_support::WaitUntil;

// Copies the half-open range [from, to).
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The frames the file reader gives for the same bytes.
std::vector<std::string> ReaderFrames(const Bytes& stream) {
  // Writes the stream to a temporary .kss file and reads it back with the program's capture
  // reader. The texts in its frame log are the reference for every split.
  testdata::TempDir dir;
  app::CaptureState state;
  beacon::BeaconStore store;
  testdata::RecordingRefreshHost host;
  app::ReadCaptureFile(dir.Write("stream.kss", stream), state, store, host);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
    texts.push_back(state.frameLog.EntryText(i));
  }
  return texts;
}

// Serves stream over one connection in pieces ending at cuts, each piece sent only once the
// source has handed on every byte before it, so the reads are split exactly there.
std::vector<std::string> ReceiveInPieces(const Bytes& stream, std::vector<std::size_t> cuts) {
  // peer is set by the server's accept callback. Each bytes block is counted and then fed to a
  // KissFramer, which works like the session's own framing.
  QTcpSocket* peer = nullptr;
  LocalServer server([&](QTcpSocket& socket, int) { peer = &socket; });
  TcpKissSource source("127.0.0.1", server.Port(), ReconnectPolicy{.reconnect = false});
  capture::KissFramer framer;
  FrameTexts frames;
  std::size_t received = 0;
  source.SetBytesHandler([&](std::span<std::uint8_t> block) {
    received += block.size();
    framer.Feed(block, [&](std::span<const std::uint8_t> frame) { frames.Add(frame); });
  });
  bool finished = false;
  QObject::connect(&source, &ByteSource::finished, [&] { finished = true; });
  source.Start();
  EXPECT_TRUE(WaitUntil(
      [&] { return peer != nullptr && source.Status().state == SourceState::Receiving; }));
  // With no connection the function returns no frames, and the caller's comparison then fails.
  if (peer == nullptr) return {};

  // Appending the stream size makes the last piece carry the rest. cuts must rise and stay below
  // the stream size.
  cuts.push_back(stream.size());
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    Send(*peer, Slice(stream, from, cut));
    // received adds up every byte handed on, so equality with cut means the next Send cannot share
    // a read with earlier bytes.
    EXPECT_TRUE(WaitUntil([&] { return received == cut; })) << "cut at " << cut;
    from = cut;
  }
  // With reconnecting off, the server's disconnect ends the source, so finished marks that every
  // byte has been handled.
  peer->disconnectFromHost();
  EXPECT_TRUE(WaitUntil([&] { return finished; }));
  return frames.texts;
}

struct StreamCase {
  std::string name;
  Bytes stream;  // ends between frames, as the servers send
};

class TcpPieces : public testing::TestWithParam<StreamCase> {};

// For a stream of n bytes this makes n-1 single-cut runs and one run split at every byte. For
// "TwoPlainFrames", 9 bytes long, that is 8 runs of two reads plus one run of 9 one-byte reads.
TEST_P(TcpPieces, EveryCutGivesTheFramesTheFileReaderGives) {
  const Bytes& stream = GetParam().stream;
  const std::vector<std::string> expected = ReaderFrames(stream);
  // Guards against passing trivially when the reader finds no frame.
  ASSERT_FALSE(expected.empty());
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    ASSERT_EQ(ReceiveInPieces(stream, {cut}), expected) << "cut at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t cut = 1; cut < stream.size(); ++cut) everyByte.push_back(cut);
  EXPECT_EQ(ReceiveInPieces(stream, everyByte), expected) << "one byte per read";
}

// Puts the FEND and FESC values 0xC0 and 0xDB at bytes 1 to 4 and at byte 144, so the sent form
// carries escape sequences that a cut can split.
Bytes EscapedBeacon() {
  return BeaconFrameBuilder()
      .SetByte(1, 0xC0)
      .SetByte(2, 0xDB)
      .SetByte(3, 0xDB)
      .SetByte(4, 0xC0)
      .SetByte(144, 0xC0)
      .SetText(139, "KV1AB")
      .OnFile();
}

// The cases cover two plain frames, FESC pairs back to back, FESC bytes not followed by DC or DD,
// junk before the first FEND with empty frames between FENDs, and a beacon after a time frame.
// Whatever the file reader makes of odd input is what the live path must match.
INSTANTIATE_TEST_SUITE_P(
    Streams, TcpPieces,
    testing::Values(
        StreamCase{"TwoPlainFrames", {0xC0, 0x00, 0x41, 0x42, 0xC0, 0xC0, 0x00, 0x43, 0xC0}},
        StreamCase{"EscapePairsBackToBack",
                   {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0x00, 0xDB, 0xDD, 0xDB, 0xDC, 0xC0}},
        StreamCase{"LoneEscapes", {0xC0, 0xDB, 0x41, 0xDB, 0xDB, 0xDC, 0xC0}},
        StreamCase{"JunkAndEmptyFramesBetweenFends",
                   {0x11, 0x22, 0xC0, 0xC0, 0x00, 0xC0, 0xC0, 0xC0, 0x33, 0xC0, 0x00, 0x44, 0xC0}},
        StreamCase{
            "BeaconAfterATimeFrame",
            testdata::Concat({KissFrame(testdata::BytesOf(std::string_view("\0"
                                                                           "2019-06-08 13:20:00",
                                                                           20))),
                              EscapedBeacon()})}),
    testdata::CaseName<StreamCase>);

// 2000 beacons go out in one send, followed at once by a close. Every beacon must be counted
// before the close ends the source.
TEST(TcpSource, ABurstClosedAtOnceArrivesWhole) {
  const Bytes beacon = EscapedBeacon();
  constexpr int kBeacons = 2000;
  LocalServer server([&](QTcpSocket& socket, int) {
    Bytes all;
    for (int i = 0; i < kBeacons; ++i) all.insert(all.end(), beacon.begin(), beacon.end());
    Send(socket, all);
    socket.disconnectFromHost();
  });
  LiveSession session(std::make_unique<TcpKissSource>("127.0.0.1", server.Port(),
                                                      ReconnectPolicy{.reconnect = false}),
                      nullptr, nullptr);
  bool finished = false;
  QObject::connect(&session, &LiveSession::finished, [&] { finished = true; });
  session.Start();
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  EXPECT_EQ(session.Counts().beacons, static_cast<std::uint64_t>(kBeacons));
  // The close that ends the source remains its reason, and EverOpened still reports the earlier
  // connection.
  EXPECT_EQ(StatusText(session.Source().Status()),
            "stopped (The remote host closed the connection)");
  EXPECT_TRUE(session.Source().EverOpened());
}

// The first connection carries frame A and the first 5 bytes of frame B and then closes. The
// second carries frame C. The partial B must be dropped on reconnect and not joined with C.
TEST(TcpSource, ReconnectsAfterTheServerDropsAndDropsOnlyTheCutFrame) {
  const Bytes frameA = testdata::BytesOf("\0frame A"sv), frameC = testdata::BytesOf("\0frame C"sv);
  const Bytes a = KissFrame(frameA), b = KissFrame(testdata::BytesOf("\0frame B"sv)),
              c = KissFrame(frameC);
  LocalServer server([&](QTcpSocket& socket, int index) {
    if (index == 0) {
      Send(socket, testdata::Concat({a, Slice(b, 0, 5)}));
      socket.disconnectFromHost();
    } else {
      Send(socket, c);
    }
  });
  FrameTexts frames;
  LiveSession session(
      std::make_unique<TcpKissSource>("127.0.0.1", server.Port(),
                                      ReconnectPolicy{.firstPause = 20ms, .longestPause = 80ms}),
      nullptr, [&](const ReceivedFrame& f) { frames.Add(f.frame); });
  std::vector<std::string> states;
  // Statuses are collected only when their text changes, so repeated signals for the same state do
  // not show up.
  QObject::connect(&session, &LiveSession::statusChanged, [&] {
    const std::string text = StatusText(session.Source().Status());
    if (states.empty() || states.back() != text) states.push_back(text);
  });
  session.Start();
  ASSERT_TRUE(WaitUntil([&] { return frames.texts.size() == 2; }));
  EXPECT_EQ(frames.texts, (std::vector<std::string>{capture::FrameLogText(frameA),
                                                    capture::FrameLogText(frameC)}));
  EXPECT_EQ(server.Accepted(), 2);
  // The 20 ms pause shows as "in 1 s", and the reason of the lost connection appears only while
  // reconnecting.
  EXPECT_EQ(states,
            (std::vector<std::string>{"connecting", "receiving",
                                      "reconnecting in 1 s (The remote host closed the connection)",
                                      "connecting", "receiving"}));
  // A connection that opened ends the run of failures.
  EXPECT_EQ(session.Source().NextPause(), 20ms);
  // Stop ends the source even while reconnecting is on.
  session.Stop();
  EXPECT_EQ(session.Source().Status().state, SourceState::Stopped);
}

// The server is destroyed at the end of its block, so its port is free and every attempt is
// refused.
TEST(TcpSource, PausesDoubleUpToTheLongestWhileNothingAnswers) {
  std::uint16_t closedPort = 0;
  {
    LocalServer gone([](QTcpSocket&, int) {});
    closedPort = gone.Port();
  }
  TcpKissSource source("127.0.0.1", closedPort,
                       ReconnectPolicy{.firstPause = 5ms, .longestPause = 40ms});
  std::vector<std::chrono::milliseconds> pauses;
  SourceState last = SourceState::Stopped;
  // Records NextPause once on each entry into Reconnecting. With a 5 ms first pause, the values
  // are 10, 20 and 40 ms, and they then stay at the 40 ms cap.
  QObject::connect(&source, &ByteSource::statusChanged, [&] {
    const SourceState now = source.Status().state;
    if (now == SourceState::Reconnecting && last != SourceState::Reconnecting) {
      pauses.push_back(source.NextPause());
    }
    last = now;
  });
  source.Start();
  ASSERT_TRUE(WaitUntil([&] { return pauses.size() >= 5; }));
  EXPECT_EQ(std::vector(pauses.begin(), pauses.begin() + 5),
            (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms, 40ms, 40ms}));
  // The state may be Connecting when the five pauses are in, so the test waits for Reconnecting
  // again before checking the text.
  ASSERT_TRUE(WaitUntil([&] { return source.Status().state == SourceState::Reconnecting; }));
  EXPECT_EQ(StatusText(source.Status()).rfind("reconnecting in ", 0), 0u);
  EXPECT_EQ(source.Status().reason, "Connection refused");
  // Stopped on purpose (Ctrl+C, the Stop button): the last refusal is no reason for it.
  source.Stop();
  EXPECT_EQ(StatusText(source.Status()), "stopped");
  // No attempt ever opened, so EverOpened stays false even after the stop.
  EXPECT_FALSE(source.EverOpened());
}

// With reconnecting off, the first refusal ends the source and stays as its reason.
TEST(TcpSource, WithoutReconnectingARefusedConnectionEndsTheSource) {
  std::uint16_t closedPort = 0;
  {
    LocalServer gone([](QTcpSocket&, int) {});
    closedPort = gone.Port();
  }
  TcpKissSource source("127.0.0.1", closedPort, ReconnectPolicy{.reconnect = false});
  bool finished = false;
  QObject::connect(&source, &ByteSource::finished, [&] { finished = true; });
  source.Start();
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  EXPECT_EQ(StatusText(source.Status()), "stopped (Connection refused)");
  EXPECT_FALSE(source.EverOpened());
}

// A listener whose queue is full drops new connection requests unanswered, as an
// unreachable host would: the attempt must give up at the connect timeout.
TEST(TcpSource, AnAttemptThatHangsGivesUpAtTheConnectTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // A backlog of 0 keeps the accept queue as short as the kernel allows.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Fill the queue (never accepted), so the source's own request goes unanswered.
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, so that connect returns at once even when the queue is already full.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(filler);
  }
  // The predicate is never true, so this is a plain 50 ms pause for the fillers' handshakes.
  WaitUntil([] { return false; }, 50ms);

  TcpKissSource source("127.0.0.1", ntohs(address.sin_port), ReconnectPolicy{.reconnect = false});
  // The 300 ms timeout lets the source finish well inside the 5 s wait below.
  source.SetConnectTimeout(300ms);
  bool finished = false;
  QObject::connect(&source, &ByteSource::finished, [&] { finished = true; });
  source.Start();
  EXPECT_TRUE(WaitUntil([&] { return finished; }, 5s));
  EXPECT_EQ(source.Status().reason, "Connection timed out");
  EXPECT_FALSE(source.EverOpened());
  for (const int filler : fillers) ::close(filler);
  ::close(listener);
}

// The reason shows only in Stopped and Reconnecting, and the delay in seconds only in
// Reconnecting. Connecting and Receiving hide any leftover reason.
TEST(StatusText, NamesTheStateAndOnlyAFailureThatExplainsIt) {
  EXPECT_EQ(StatusText({SourceState::Stopped, 0, ""}), "stopped");
  EXPECT_EQ(StatusText({SourceState::Stopped, 0, "Connection refused"}),
            "stopped (Connection refused)");
  EXPECT_EQ(StatusText({SourceState::Connecting, 0, "Connection refused"}), "connecting");
  EXPECT_EQ(StatusText({SourceState::Receiving, 0, "Connection refused"}), "receiving");
  EXPECT_EQ(StatusText({SourceState::Reconnecting, 4, "Connection refused"}),
            "reconnecting in 4 s (Connection refused)");
}

// ESC becomes a space, BEL, CR and LF together become one space, and the trailing two-byte C1
// control 0xC2 0x9B leaves nothing before ":8001".
TEST(TcpSource, AHostNameShowsWithoutControlCharacters) {
  const TcpKissSource source("tnc\x1b]0;owned\x07\r\nhost\xc2\x9b", 8001);
  EXPECT_EQ(source.Description(), "tnc ]0;owned host:8001");
}

struct TncCase {
  std::string name;
  std::string text;
  int baud;
  std::optional<TncChoice> expected;  // nothing: the text is refused
};

class TncArgument : public testing::TestWithParam<TncCase> {};

// A refused text must come with an error message. For a path starting with '/', the message must
// also list the accepted baud rates.
TEST_P(TncArgument, NamesAServerOrADevice) {
  std::string error;
  const std::optional<TncChoice> got = ParseTncArgument(GetParam().text, GetParam().baud, error);
  ASSERT_EQ(got.has_value(), GetParam().expected.has_value()) << error;
  if (!got) {
    EXPECT_NE(error, "");
    if (GetParam().text.front() == '/') {
      EXPECT_NE(error.find(platform::BaudRatesText()), std::string::npos) << error;
    }
    return;
  }
  const TncChoice& want = *GetParam().expected;
  EXPECT_EQ(got->kind, want.kind);
  // Only the fields of the chosen kind are compared.
  if (want.kind == TncChoice::Kind::Tcp) {
    EXPECT_EQ(got->host, want.host);
    EXPECT_EQ(got->port, want.port);
  } else {
    EXPECT_EQ(got->device, want.device);
    EXPECT_EQ(got->baud, want.baud);
  }
}

// Leaves kind at its default, which the Tcp cases expect ParseTncArgument to report.
TncChoice Tcp(std::string host, std::uint16_t port) {
  TncChoice c;
  c.host = std::move(host);
  c.port = port;
  return c;
}
TncChoice Serial(std::string device, int baud) {
  TncChoice c;
  c.kind = TncChoice::Kind::Serial;
  c.device = std::move(device);
  c.baud = baud;
  return c;
}

// Text starting with '/' names a serial device, whether or not the path exists. Anything else
// needs a host and a port from 1 to 65535 given in digits, and brackets around an IPv6 address are
// stripped. The rate must be a standard one from 300 to 921600, so 0, -9600, 14400 and 99999999
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, TncArgument,
    testing::Values(TncCase{"HostAndPort", "127.0.0.1:8001", 9600, Tcp("127.0.0.1", 8001)},
                    TncCase{"NameAndPort", "groundstation:8100", 9600, Tcp("groundstation", 8100)},
                    TncCase{"BracketedIpv6", "[::1]:8105", 9600, Tcp("::1", 8105)},
                    TncCase{"SerialDevice", "/dev/ttyUSB0", 1200, Serial("/dev/ttyUSB0", 1200)},
                    TncCase{"PseudoTerminal", "/tmp/kisstnc", 9600, Serial("/tmp/kisstnc", 9600)},
                    TncCase{"NoPort", "localhost", 9600, std::nullopt},
                    TncCase{"NoHost", ":8001", 9600, std::nullopt},
                    TncCase{"PortZero", "localhost:0", 9600, std::nullopt},
                    TncCase{"PortTooBig", "localhost:65536", 9600, std::nullopt},
                    TncCase{"PortNotANumber", "localhost:80a", 9600, std::nullopt},
                    TncCase{"HighestStandardBaud", "/dev/ttyUSB0", 921600,
                            Serial("/dev/ttyUSB0", 921600)},
                    TncCase{"LowestStandardBaud", "/dev/ttyS0", 300, Serial("/dev/ttyS0", 300)},
                    TncCase{"NoBaud", "/dev/ttyS0", 0, std::nullopt},
                    TncCase{"BaudBetweenStandardRates", "/dev/ttyS0", 14400, std::nullopt},
                    TncCase{"BaudFarTooHigh", "/dev/ttyS0", 99999999, std::nullopt},
                    TncCase{"BaudNegative", "/dev/ttyS0", -9600, std::nullopt}),
    testdata::CaseName<TncCase>);

}  // namespace
}  // namespace kelvor::live
