// A station left alone, in short: kelvor1-decode's --tnc --record --forward wiring receives
// twenty passes from a TNC that drops the link and restarts between them, a burst and a frame
// too long among them, while two SiDS URLs answer 429 and 503 now and then. Every beacon must
// end up in the recording once and accepted once per URL, in bounded memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_load.h"
#include "app/program_state.h"
#include "capture/capture_file.h"
#include "data/capture_builder.h"
#include "forward/forward_cli.h"
#include "forward/local_http_server.h"
#include "live/live_cli.h"

namespace kelvor::live {
namespace {

using namespace std::chrono_literals;
using forward::testing_::Answer;
using forward::testing_::LocalHttpServer;
using forward::testing_::RecordedRequest;
using testdata::Bytes;

constexpr int kPasses = 20;
constexpr int kBeaconsPerPass = 50;
constexpr int kBurstPass = 3;  // early, so that forwarding catches up while passes go on
constexpr int kBurstBeacons = 5000;
constexpr int kLongFramePass = 11;
constexpr std::size_t kLongFrameBytes = 70000;
constexpr int kLongGapPass = 15;  // the restart that keeps the port closed past a retry
constexpr int kTotalBeacons = kPasses * kBeaconsPerPass + kBurstBeacons;
constexpr std::size_t kSerialOffset = 6;
constexpr std::uint64_t kRssLimit = 150ull << 20;

// A beacon carrying its serial number, with a FEND and an FESC that every link escapes.
Bytes SoakBeacon(std::uint32_t serial) {
  return testdata::BeaconFrameBuilder()
      .SetByte(2, testdata::kFend)
      .SetByte(3, testdata::kFesc)
      .SetI32(kSerialOffset, static_cast<std::int32_t>(serial))
      .SetText(139, "KV1SOK")
      .Frame();
}

std::uint32_t SerialAt(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// "VmRSS" or "VmHWM" of this process, in bytes; 0 when /proc does not say.
std::uint64_t ProcStatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Samples VmRSS ten times a second while it lives and keeps the largest.
class RssSampler {
 public:
  RssSampler() : thread_([this] { Run(); }) {}
  ~RssSampler() {
    stop_ = true;
    thread_.join();
  }
  std::uint64_t Largest() const { return largest_; }
  int Samples() const { return samples_; }

 private:
  void Run() {
    while (!stop_) {
      largest_ = std::max<std::uint64_t>(largest_, ProcStatusBytes("VmRSS"));
      ++samples_;
      std::this_thread::sleep_for(100ms);
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> largest_{0};
  std::atomic<int> samples_{0};
  std::thread thread_;
};

// The TNC: on a thread of its own with plain sockets, so that its pace does not hang on the
// receiver's event loop. Each pass listens, takes one connection, sends its beacons, and
// closes the connection and the listening socket: the receiver meets a lost link and a port
// that is gone for a moment, and must find the server again on the same port. After the last
// pass it waits for the receiver to have every beacon and then sends this process SIGTERM,
// as a station's service manager would.
class RestartingTnc {
 public:
  explicit RestartingTnc(std::function<int()> beaconsReceived)
      : beaconsReceived_(std::move(beaconsReceived)) {
    listener_ = Listen(0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RestartingTnc() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  void Join() { thread_.join(); }
  // What went wrong on the server's side; empty when every pass was served.
  const std::string& Trouble() const { return trouble_; }
  int BeaconsSent() const { return sent_; }

 private:
  int Listen(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return fd;
  }

  // One pass's bytes: beacons framed alone (FEND ... FEND) on even passes and sharing the
  // FEND between two frames on odd ones; the long frame sits between two beacons.
  Bytes PassBytes(int pass, std::uint32_t& serial) {
    const int count = kBeaconsPerPass + (pass == kBurstPass ? kBurstBeacons : 0);
    const bool shared = pass % 2 == 1;
    Bytes bytes{testdata::kFend};
    auto add = [&](const Bytes& frame) {
      const Bytes escaped = testdata::Escape(frame);
      bytes.insert(bytes.end(), escaped.begin(), escaped.end());
      bytes.push_back(testdata::kFend);
      if (!shared) bytes.push_back(testdata::kFend);
    };
    for (int k = 0; k < count; ++k) {
      add(SoakBeacon(serial++));
      if (pass == kLongFramePass && k == count / 2) add(Bytes(kLongFrameBytes, 0x55));
    }
    return bytes;
  }

  bool SendAll(int fd, const Bytes& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Serve() {
    std::uint32_t serial = 0;
    for (int pass = 0; pass < kPasses && trouble_.empty(); ++pass) {
      if (listener_ < 0) listener_ = Listen(port_);
      pollfd waiting{listener_, POLLIN, 0};
      const int client = listener_ >= 0 && ::poll(&waiting, 1, 60000) == 1
                             ? ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)
                             : -1;
      if (client < 0) {
        trouble_ = "pass " + std::to_string(pass + 1) +
                   (listener_ < 0 ? ": could not listen again: " + std::string(std::strerror(errno))
                                  : ": the receiver did not connect within a minute");
        break;
      }
      const std::uint32_t first = serial;
      if (!SendAll(client, PassBytes(pass, serial))) {
        trouble_ = "pass " + std::to_string(pass + 1) + ": the connection broke while sending";
      }
      sent_ += static_cast<int>(serial - first);
      // The pass ends: the link drops, and the server restarts.
      ::shutdown(client, SHUT_WR);
      ::close(client);
      ::close(listener_);
      listener_ = -1;
      // One restart outlasts the receiver's first pause, so one attempt meets a closed port.
      std::this_thread::sleep_for(pass == kLongGapPass ? 1500ms : 100ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (beaconsReceived_() < sent_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ::kill(::getpid(), SIGTERM);
  }

  std::function<int()> beaconsReceived_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string trouble_;
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// Two SiDS URLs on one server. Each path counts its requests: in every 250, one is
// answered 429 and one 503 (the first two of each kind with "Retry-After: 1"), the rest 201.
// What counts is what each path accepted, per beacon.
class SidsServers {
 public:
  SidsServers() {
    server_.AnswerBy([this](const RecordedRequest& request) { return AnswerFor(request); });
  }
  std::string Url(const char* path) const { return server_.Url(path); }

  struct Path {
    int requests = 0;
    int tooMany = 0;                        // 429
    int unavailable = 0;                    // 503
    int malformed = 0;                      // no beacon in the body
    std::map<std::uint32_t, int> accepted;  // serial -> 201 answers
  };
  const std::map<QByteArray, Path>& Paths() const { return paths_; }

 private:
  Answer AnswerFor(const RecordedRequest& request) {
    Path& path = paths_[request.path];
    const int n = path.requests++;
    if (n % 250 == 100) {
      Answer slowDown(429, "slow down");
      return path.tooMany++ < 2 ? slowDown.With("Retry-After: 1") : slowDown;
    }
    if (n % 250 == 200) {
      Answer busy(503, "busy");
      return path.unavailable++ < 2 ? busy.With("Retry-After: 1") : busy;
    }
    // The frame field holds the frame after its type byte, in hexadecimal.
    const qsizetype at = request.body.indexOf("frame=");
    const QByteArray hex = at < 0 ? QByteArray() : request.body.mid(at + 6, 145 * 2 - 2);
    const QByteArray frame = QByteArray::fromHex(hex);
    if (frame.size() != 144) {
      ++path.malformed;
      return {400, "no frame"};
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
    ++path.accepted[SerialAt(bytes + kSerialOffset - 1)];
    return {201, {}};
  }

  LocalHttpServer server_;
  std::map<QByteArray, Path> paths_;
};

// Serials of the beacons in the recording, as the program's own capture reader finds them.
class RecordedBeacons : public capture::FrameSink {
 public:
  void OnFrame(std::span<const std::uint8_t> frame) override {
    if (frame.size() == testdata::BeaconFrameBuilder::kLength) {
      ++serials[SerialAt(frame.data() + kSerialOffset)];
    }
  }
  std::map<std::uint32_t, int> serials;
};

// The serials from 0 to kTotalBeacons - 1 not seen exactly once, and any other, as text
// ("17 x0, 9000 x1"); at most ten named, then the count.
std::string Misses(const std::map<std::uint32_t, int>& seen) {
  std::vector<std::string> misses;
  for (std::uint32_t serial = 0; serial < kTotalBeacons; ++serial) {
    const auto it = seen.find(serial);
    const int times = it == seen.end() ? 0 : it->second;
    if (times != 1) misses.push_back(std::to_string(serial) + " x" + std::to_string(times));
  }
  for (const auto& [serial, times] : seen) {
    if (serial >= kTotalBeacons)
      misses.push_back(std::to_string(serial) + " x" + std::to_string(times));
  }
  std::string text;
  for (std::size_t i = 0; i < misses.size() && i < 10; ++i) text += (i ? ", " : "") + misses[i];
  if (misses.size() > 10) text += " ... (" + std::to_string(misses.size()) + " in all)";
  return text;
}

TEST(Soak, TwentyPassesWithDropsRestartsABurstAndBusyServersLoseNothing) {
  testdata::TempDir home;
  // The saved forwarding settings must be none of the station's.
  qputenv("XDG_CONFIG_HOME", home.PathOf("config").c_str());
  qputenv("XDG_DATA_HOME", home.PathOf("data").c_str());
  const std::string recording = home.PathOf("soak.kss");
  RssSampler rss;
  const auto started = std::chrono::steady_clock::now();

  SidsServers servers;
  sids::ForwardCliOptions forwardOptions;
  forwardOptions.forward = true;
  forwardOptions.callsign = "DL0SOK";
  forwardOptions.latitude = 49.73;
  forwardOptions.longitude = 8.96;
  forwardOptions.noradId = 99123;
  forwardOptions.urls = {servers.Url("/a/"), servers.Url("/b/")};
  forward::ForwarderOptions base;
  base.dataFolder = QString::fromStdString(home.PathOf("forward"));
  base.backoff = {50ms, 1s};
  std::string problem;
  std::unique_ptr<forward::ForwardRun> forwarding =
      forward::ForwardRun::Start(forwardOptions, problem, base);
  ASSERT_NE(forwarding, nullptr) << problem;

  // kelvor1-decode --tnc 127.0.0.1:PORT --reconnect --record FILE --forward, as it wires them.
  app::ProgramState state;
  app::FrameIntake intake(state.capture, state.store, forwarding->Observer(nullptr));
  std::atomic<int> beaconsSeen{0};
  RestartingTnc tnc([&] { return beaconsSeen.load(); });
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  LiveCliOptions options;
  options.tnc.host = "127.0.0.1";
  options.tnc.port = tnc.Port();
  options.reconnect = true;
  options.record = recording;
  LiveCliResult result;
  {
    LiveCli cli(errors);
    result = cli.Receive(options, [&](std::span<const std::uint8_t> frame) {
      intake.OnFrame(frame);
      if (frame.size() == testdata::BeaconFrameBuilder::kLength) ++beaconsSeen;
    });
  }
  tnc.Join();
  // What kelvor1-decode would have said on its standard error, to explain a failure.
  std::string said;
  std::rewind(errors);
  for (char line[512]; std::fgets(line, sizeof line, errors) != nullptr;) said += line;
  std::fclose(errors);
  const auto received = std::chrono::steady_clock::now();
  // The stop here ends the test's passes, not a user's patience: the queue may drain.
  const bool drained = forward::Drain(forwarding->Sender(), 120s);
  const auto ended = std::chrono::steady_clock::now();
  const auto seconds = [](auto from, auto to) {
    return std::chrono::duration<double>(to - from).count();
  };
  // Figures for the log, not checks: how long each part took and the memory it needed.
  RecordProperty("receiving_s", std::to_string(seconds(started, received)));
  RecordProperty("draining_s", std::to_string(seconds(received, ended)));
  std::printf("receiving %.1f s, draining %.1f s, largest RSS sampled %.1f MB\n",
              seconds(started, received), seconds(received, ended),
              static_cast<double>(rss.Largest()) / (1 << 20));

  ASSERT_EQ(tnc.Trouble(), "") << said;
  ASSERT_EQ(tnc.BeaconsSent(), kTotalBeacons);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.beacons, static_cast<std::uint64_t>(kTotalBeacons)) << said;
  EXPECT_EQ(result.tooLong, 1u);
  EXPECT_EQ(result.notRecorded, 0u) << result.recordError;
  EXPECT_EQ(result.recorded, result.frames);

  RecordedBeacons recorded;
  ASSERT_TRUE(capture::ReadFrames(recording, recorded).opened);
  EXPECT_EQ(Misses(recorded.serials), "") << "beacons not recorded exactly once";

  const sids::ForwardCounts counts = forwarding->Sender().Counts();
  EXPECT_TRUE(drained) << forwarding->CountsText();
  EXPECT_EQ(counts.refused, 0u) << forwarding->Sender().LastRefusal().toStdString();
  EXPECT_EQ(counts.forwarded, 2u * kTotalBeacons);
  ASSERT_EQ(servers.Paths().size(), 2u);
  for (const auto& [path, answers] : servers.Paths()) {
    SCOPED_TRACE(path.toStdString());
    // The server did make the forwarder wait and retry.
    EXPECT_GT(answers.tooMany, 0);
    EXPECT_GT(answers.unavailable, 0);
    EXPECT_EQ(answers.malformed, 0);
    EXPECT_EQ(Misses(answers.accepted), "") << "beacons not accepted exactly once";
  }

  EXPECT_GT(rss.Samples(), 0);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory and its quarantine of freed blocks would be measured
  // too; the plain build holds the station's bound.
  EXPECT_LT(rss.Largest(), kRssLimit);
  EXPECT_LT(ProcStatusBytes("VmHWM"), kRssLimit);
#endif
}

}  // namespace
}  // namespace kelvor::live
