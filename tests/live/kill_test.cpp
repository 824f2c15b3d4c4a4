// Kill test: a receiver records frames from a server that never stops sending and is killed
// (SIGKILL) in the middle; its recording must load and hold every frame it acknowledged.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/capture_load.h"
#include "capture/recent_log.h"
#include "data/capture_builder.h"
#include "data/recording_hosts.h"

extern char** environ;

namespace kelvor::live {
namespace {

using testdata::BeaconFrameBuilder;
using testdata::Bytes;

// Sends beacons numbered 0, 1, 2, ... to the one client it accepts, until stopped or the
// client is gone.
class EndlessServer {
 public:
  EndlessServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EndlessServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    for (std::uint32_t n = 0; !stop_; ++n) {
      // Escaped bytes in every frame, so a cut can fall inside an escape pair.
      const Bytes frame = BeaconFrameBuilder()
                              .SetI32(1, static_cast<std::int32_t>(n))
                              .SetByte(9, 0xC0)
                              .SetByte(10, 0xDB)
                              .SetText(139, "KV1ABC")
                              .OnFile();
      if (::send(client, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) break;
      if (n % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RecordingKill, HoldsEveryFrameAcknowledgedBeforeTheKill) {
  for (const int acknowledgedBeforeKill : {1, 57, 400}) {
    SCOPED_TRACE(acknowledgedBeforeKill);
    testdata::TempDir dir;
    const std::string path = dir.PathOf("killed.kss");
    EndlessServer server;
    ASSERT_NE(server.Port(), 0);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string port = std::to_string(server.Port());
    char* argv[] = {const_cast<char*>(LIVE_RECORD_HELPER), const_cast<char*>(port.c_str()),
                    const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LIVE_RECORD_HELPER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    FILE* lines = ::fdopen(out[0], "r");
    std::vector<std::string> acknowledged;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (static_cast<int>(acknowledged.size()) < acknowledgedBeforeKill) {
      const ssize_t n = ::getline(&line, &capacity, lines);
      if (n <= 0) break;
      acknowledged.emplace_back(line, static_cast<std::size_t>(n - 1));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::free(line);
    std::fclose(lines);
    ASSERT_EQ(static_cast<int>(acknowledged.size()), acknowledgedBeforeKill);
    EXPECT_TRUE(WIFSIGNALED(status));

    app::CaptureState state;
    beacon::BeaconStore store;
    testdata::RecordingRefreshHost host;
    const app::ReadResult result = app::ReadCaptureFile(path, state, store, host);
    ASSERT_TRUE(result.opened) << result.error;
    ASSERT_EQ(state.frameLog.TotalAppended(), state.frameLog.Count()) << "the log dropped frames";
    std::vector<std::string> loaded;
    for (std::size_t i = 0; i < state.frameLog.Count(); ++i) {
      loaded.push_back(state.frameLog.EntryText(i));
    }
    // Acknowledged frames are the recording's first beacons, in order (time frames between).
    // Every frame is whole, a time frame or a beacon, but the last, which the kill may have
    // cut in the middle of its write.
    std::vector<std::string> loadedBeacons;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      const std::string& text = loaded[i];
      if (text.rfind("145 | ", 0) == 0) {
        loadedBeacons.push_back(text);
      } else if (i + 1 < loaded.size()) {
        EXPECT_EQ(text.rfind("20 | 00", 0), 0u) << "frame " << i << " is broken: " << text;
      }
    }
    // Recording beacons numbered 0, 1, 2, ...: no frame lost or doubled in the middle.
    for (std::size_t i = 0; i < loadedBeacons.size(); ++i) {
      const std::uint32_t n = static_cast<std::uint32_t>(i);
      const Bytes frame = BeaconFrameBuilder()
                              .SetI32(1, static_cast<std::int32_t>(n))
                              .SetByte(9, 0xC0)
                              .SetByte(10, 0xDB)
                              .SetText(139, "KV1ABC")
                              .Frame();
      ASSERT_EQ(loadedBeacons[i], capture::FrameLogText(frame)) << "beacon " << i;
    }
    ASSERT_GE(loadedBeacons.size(), acknowledged.size());
    EXPECT_TRUE(std::equal(acknowledged.begin(), acknowledged.end(), loadedBeacons.begin()));
  }
}

}  // namespace
}  // namespace kelvor::live
