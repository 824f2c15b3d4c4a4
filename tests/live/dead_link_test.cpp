// A TNC link that dies without a word (power lost, cable pulled, a NAT that forgets): the
// TCP source must notice it by keepalive and go on to reconnect, while a link that is only
// quiet stays "receiving". The link is a veth pair between two network namespaces the test
// makes and removes; the test's own thread joins the client's side for the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <iostream>

#include "live/tcp_kiss_source.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;

bool Ip(const QStringList& arguments) {
  QProcess ip;
  ip.start("ip", arguments);
  return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// Two namespaces, "client" and "server", joined by a veth pair: 10.200.7.1 on the client's
// end, 10.200.7.2 on the server's. Nothing of it touches the machine's own network.
class NamespacePair {
 public:
  NamespacePair() {
    const QString id = QString::number(::getpid());
    client_ = "kvlc" + id;
    server_ = "kvls" + id;
    clientEnd_ = "kvc" + id;
    serverEnd_ = "kvs" + id;
    made_ = Ip({"netns", "add", client_});
    if (!made_) return;
    made_ = Ip({"netns", "add", server_}) &&
            Ip({"-n", client_, "link", "add", clientEnd_, "type", "veth", "peer", "name",
                serverEnd_, "netns", server_}) &&
            Ip({"-n", client_, "addr", "add", "10.200.7.1/24", "dev", clientEnd_}) &&
            Ip({"-n", server_, "addr", "add", "10.200.7.2/24", "dev", serverEnd_}) &&
            Ip({"-n", client_, "link", "set", clientEnd_, "up"}) &&
            Ip({"-n", server_, "link", "set", serverEnd_, "up"});
  }
  ~NamespacePair() {
    LeaveClient();
    // Removing a namespace removes its end of the pair, and with it the other end.
    Ip({"netns", "del", client_});
    Ip({"netns", "del", server_});
  }
  bool Made() const { return made_; }
  const QString& Server() const { return server_; }

  // From here on, sockets this thread makes belong to the client's namespace.
  bool EnterClient() {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int client = ::open(("/run/netns/" + client_).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    const bool entered = home_ >= 0 && client >= 0 && ::setns(client, CLONE_NEWNET) == 0;
    if (client >= 0) ::close(client);
    return entered;
  }
  void LeaveClient() {
    if (home_ < 0) return;
    ::setns(home_, CLONE_NEWNET);
    ::close(home_);
    home_ = -1;
  }
  // The server's end stops carrying anything, as a dead host or a pulled cable would.
  bool CutLink() { return Ip({"-n", server_, "link", "set", serverEnd_, "down"}); }

 private:
  QString client_, server_, clientEnd_, serverEnd_;
  bool made_ = false;
  int home_ = -1;
};

// A KISS server in the server's namespace: sends one frame, then holds the connection.
const char* const kServer = R"(
import socket, sys, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("10.200.7.2", 8001))
listener.listen()
print("listening", flush=True)
peer, _ = listener.accept()
peer.sendall(b"\xc0\x00frame\xc0")
time.sleep(60)
)";

TEST(DeadLink, IsNoticedByKeepaliveAndReconnectedWhileAQuietLinkStaysUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root";
  NamespacePair pair;
  if (!pair.Made()) GTEST_SKIP() << "this machine cannot make network namespaces";
  ASSERT_TRUE(pair.EnterClient());

  QProcess server;
  server.start("ip", {"netns", "exec", pair.Server(), "python3", "-u", "-c", kServer});
  ASSERT_TRUE(WaitUntil([&] { return server.canReadLine(); }, 5s)) << "no server";

  // Short timings: a dead link must be noticed within 3 s of the last answer.
  const KeepaliveTimings timings{.idle = 1s, .interval = 1s, .probes = 2};
  TcpKissSource source("10.200.7.2", 8001, ReconnectPolicy{.firstPause = 30s, .longestPause = 30s});
  source.SetKeepalive(timings);
  std::size_t received = 0;
  source.SetBytesHandler([&](std::span<std::uint8_t> block) { received += block.size(); });
  source.Start();
  ASSERT_TRUE(WaitUntil([&] { return received == 8; }, 5s));
  ASSERT_EQ(source.Status().state, SourceState::Receiving);

  // Quiet for longer than the whole keepalive bound: the answered probes keep it up.
  WaitUntil([] { return false; }, timings.UserTimeout() + 1500ms);
  EXPECT_EQ(source.Status().state, SourceState::Receiving) << StatusText(source.Status());

  ASSERT_TRUE(pair.CutLink());
  QElapsedTimer sinceCut;
  sinceCut.start();
  const bool noticed =
      WaitUntil([&] { return source.Status().state != SourceState::Receiving; }, 10s);
  const qint64 tookMs = sinceCut.elapsed();
  ASSERT_TRUE(noticed) << "still receiving " << tookMs << " ms after the link died";
  std::cout << "dead link noticed " << tookMs << " ms after it was cut\n";
  RecordProperty("dead_link_noticed_ms", static_cast<int>(tookMs));
  EXPECT_EQ(source.Status().state, SourceState::Reconnecting);
  EXPECT_EQ(source.Status().reason, "the link is dead: the TNC's host stopped answering");
  EXPECT_EQ(received, 8u);

  source.Stop();
  server.kill();
  server.waitForFinished(5000);
}

}  // namespace
}  // namespace kelvor::live
