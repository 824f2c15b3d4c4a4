// Frames per second through the TCP source and the live session from a local server that
// sends as fast as loopback carries, with and without a durable recording (synced in groups
// on the recorder's writer thread; the time runs until the last frame is synced, in the
// build folder, not in /tmp).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <thread>
#include <vector>

#include "live/live_session.h"
#include "live/tcp_kiss_source.h"
#include "recording/capture_recorder.h"

namespace {

using namespace kelvor::live;
using namespace kelvor::recording;

// One beacon with a few escapes, as a KISS server sends it.
std::vector<std::uint8_t> BeaconOnLine(std::uint32_t n) {
  std::vector<std::uint8_t> frame(kBeaconLength, 0x11);
  frame[0] = 0;
  for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  frame[20] = 0xC0;
  frame[60] = 0xDB;
  std::vector<std::uint8_t> out;
  AppendKissFrame(out, frame);
  return out;
}

// Accepts one client on a free loopback port and sends it the stream, then closes.
class OneShotServer {
 public:
  explicit OneShotServer(const std::vector<std::uint8_t>& stream) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, &stream] {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::size_t done = 0;
      while (done < stream.size()) {
        const ssize_t put =
            ::send(client, stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      ::close(client);
    });
  }
  ~OneShotServer() {
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

void RunSession(benchmark::State& state, bool record) {
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> stream;
  for (std::uint32_t n = 0; n < frames; ++n) {
    const auto one = BeaconOnLine(n);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  const std::filesystem::path recording = std::filesystem::current_path() / "live_bench.kss";
  std::uint64_t received = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(recording);
    std::unique_ptr<CaptureRecorder> recorder;
    if (record) {
      std::string error;
      recorder = CaptureRecorder::Open(recording.string(), error);
      if (!recorder) state.SkipWithError(error.c_str());
    }
    OneShotServer server(stream);
    LiveSession session(std::make_unique<TcpKissSource>("127.0.0.1", server.Port(),
                                                        ReconnectPolicy{.reconnect = false}),
                        std::move(recorder),
                        [](const ReceivedFrame& f) { benchmark::DoNotOptimize(f.frame.data()); });
    bool finished = false;
    QObject::connect(&session, &LiveSession::finished, [&] { finished = true; });
    state.ResumeTiming();
    session.Start();
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    received += session.Counts().frames;
    if (session.Counts().frames != frames) state.SkipWithError("frames went missing");
    // finished() came once the recording had settled every frame.
    if (record && session.Counts().recorded != frames) state.SkipWithError("not all recorded");
  }
  std::filesystem::remove(recording);
  state.SetItemsProcessed(static_cast<std::int64_t>(received));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_TcpSourceFrames(benchmark::State& state) { RunSession(state, false); }
void BM_TcpSourceFramesRecorded(benchmark::State& state) { RunSession(state, true); }

BENCHMARK(BM_TcpSourceFrames)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TcpSourceFramesRecorded)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
