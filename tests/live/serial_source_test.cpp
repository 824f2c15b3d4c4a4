// Serial KISS over a pseudo-terminal pair: frames written at the TNC's end arrive whole and
// unchanged, a vanished device is reported and reconnected or ends the source, and a path
// or a rate that cannot be a TNC's is refused in words.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

#include "capture/kiss_framer.h"
#include "data/capture_builder.h"
#include "data/case_name.h"
#include "live/live_session.h"
#include "live/serial_kiss_source.h"
#include "live/tnc_source.h"
#include "live_test_support.h"

namespace kelvor::live {
namespace {

using testdata::PrintTo;

using namespace std::chrono_literals;
using testdata::Bytes;
using testdata::TaggedBeacon;
using testing_support::FrameTexts;
using testing_support::WaitUntil;

// A pseudo-terminal pair in raw mode: the test writes at the TNC's end (the master), the
// source opens the device's end by name.
class PseudoTerminal {
 public:
  // cfmakeraw turns off the line discipline's echo, signal keys and newline and CR translation, so
  // bytes such as 0xC0, 0x0A or 0x0D pass through unchanged. If openpty fails, name_ stays empty
  // and Ok() reports false, which each test asserts before it uses the pair.
  PseudoTerminal() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &device_, name, &raw, nullptr) != 0) return;
    name_ = name;
  }
  // Each Close resets its descriptor to -1, so a test may already have closed either end without a
  // second close happening here.
  ~PseudoTerminal() {
    CloseDevice();
    CloseTnc();
  }
  bool Ok() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }
  // Loops over partial writes until every byte is out. A failed or zero-length write ends the loop
  // quietly, and the test then sees it as missing frames.
  void Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) return;
      done += static_cast<std::size_t>(put);
    }
  }
  // The test's own hold on the device's end, kept until the source has it open.
  void CloseDevice() {
    if (device_ >= 0) ::close(device_);
    device_ = -1;
  }
  // The TNC goes away: the device vanishes.
  void CloseTnc() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int device_ = -1;
  std::string name_;
};

// Wires a SerialKissSource into a LiveSession and collects the text of every received frame. The
// lambdas capture this, so a SerialRun must stay where it was built and must not be copied or
// moved.
struct SerialRun {
  FrameTexts frames;
  bool finished = false;
  std::unique_ptr<LiveSession> session;

  // The default of 9600 baud is the rate the first test expects in the description.
  SerialRun(const std::string& device, ReconnectPolicy policy, int baud = 9600) {
    session = std::make_unique<LiveSession>(
        std::make_unique<SerialKissSource>(device, baud, policy), nullptr,
        [this](const ReceivedFrame& f) { frames.Add(f.frame); });
    QObject::connect(session.get(), &LiveSession::finished, [this] { finished = true; });
  }
  SourceState State() const { return session->Source().Status().state; }
};

// The device end is released only after the source reports Receiving, so the slave side never has
// zero openers while the test writes.
TEST(SerialSource, FramesFromThePseudoTerminalArriveUnchanged) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  SerialRun run(pty.Name(), ReconnectPolicy{.reconnect = false});
  run.session->Start();
  ASSERT_TRUE(WaitUntil([&] { return run.State() == SourceState::Receiving; }));
  pty.CloseDevice();

  FrameTexts expected;
  // Tags 1 to 20 make every beacon distinct, so the final comparison also checks order and that
  // nothing was merged or duplicated.
  for (std::uint8_t tag = 1; tag <= 20; ++tag) {
    const Bytes beacon = TaggedBeacon(tag);
    expected.Add(beacon);
    const Bytes onLine = testdata::KissFrame(beacon);
    // Split mid-frame, as a slow line would.
    pty.Write(Bytes(onLine.begin(), onLine.begin() + 70));
    // The framer must join the two reads into one frame, and no frame may come out of the first
    // half alone.
    pty.Write(Bytes(onLine.begin() + 70, onLine.end()));
  }
  ASSERT_TRUE(WaitUntil([&] { return run.frames.texts.size() == 20; }));
  EXPECT_EQ(run.frames.texts, expected.texts);
  EXPECT_EQ(run.session->Counts().beacons, 20u);
  // The description is the device path followed by the rate, here "<pty name> 9600 baud".
  EXPECT_EQ(run.session->Source().Description(), pty.Name() + " 9600 baud");
}

TEST(SerialSource, AVanishedDeviceIsReportedAndTriedAgain) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  // Reconnecting stays on, with a 10 ms first pause capped at 20 ms.
  SerialRun run(pty.Name(), ReconnectPolicy{.firstPause = 10ms, .longestPause = 20ms});
  run.session->Start();
  ASSERT_TRUE(WaitUntil([&] { return run.State() == SourceState::Receiving; }));
  pty.CloseDevice();
  // One frame received before the TNC goes shows that the link really worked before it vanished.
  pty.Write(testdata::KissFrame(TaggedBeacon(1)));
  ASSERT_TRUE(WaitUntil([&] { return run.frames.texts.size() == 1; }));

  // Closing the master while the source holds the slave makes the device fail under the source,
  // and the source reports Reconnecting with a reason.
  pty.CloseTnc();
  ASSERT_TRUE(WaitUntil([&] { return run.State() == SourceState::Reconnecting; }));
  EXPECT_NE(run.session->Source().Status().reason, "");
  // The device is gone for good here, so every attempt fails and the source keeps trying.
  ASSERT_TRUE(WaitUntil([&] { return run.session->Source().NextPause() == 20ms; }));
  // Reconnecting never gives up on its own, so only Stop() ends the run. finished is checked right
  // after Stop() without waiting, so Stop emits it before returning.
  EXPECT_FALSE(run.finished);
  run.session->Stop();
  EXPECT_TRUE(run.finished);
}

// Without reconnecting, the same loss moves the source to Stopped and keeps the failure as its
// reason.
TEST(SerialSource, WithoutReconnectingAVanishedDeviceEndsTheSource) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  SerialRun run(pty.Name(), ReconnectPolicy{.reconnect = false});
  run.session->Start();
  ASSERT_TRUE(WaitUntil([&] { return run.State() == SourceState::Receiving; }));
  pty.CloseDevice();
  pty.CloseTnc();
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  EXPECT_EQ(run.State(), SourceState::Stopped);
  EXPECT_NE(run.session->Source().Status().reason, "");
}

// An empty device string stands for the test's pseudo-terminal. reason is built only when the test
// runs, so the expected baud-rate list comes from platform::BaudRatesText() at that moment.
struct RefusedCase {
  std::string name;
  std::function<std::string(testdata::TempDir&)> device;  // makes the path to open
  int baud;
  std::function<std::string()> reason;
};

class RefusedDevice : public testing::TestWithParam<RefusedCase> {};

// Each case fails before the source counts as opened. This holds even for the two rate cases,
// whose path is a real terminal.
TEST_P(RefusedDevice, IsAFailureToOpenSaidInWords) {
  testdata::TempDir dir;
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  const std::string device = GetParam().device(dir);
  // An empty path selects the pseudo-terminal, so the only fault left in the rate cases is the
  // rate itself.
  SerialRun run(device.empty() ? pty.Name() : device, ReconnectPolicy{.reconnect = false},
                GetParam().baud);
  run.session->Start();
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  EXPECT_FALSE(run.session->Source().EverOpened());
  EXPECT_EQ(StatusText(run.session->Source().Status()), "stopped (" + GetParam().reason() + ")");
}

// The path cases are a regular file holding one 0xC0 byte, a folder, and /dev/null, a character
// device that is no terminal; each yields "not a serial device". A missing path yields the
// system's error text. The rate cases are 99999999 and 14400, which lies between standard rates.
INSTANTIATE_TEST_SUITE_P(
    Devices, RefusedDevice,
    testing::Values(
        RefusedCase{"RegularFile",
                    [](testdata::TempDir& dir) { return dir.Write("tnc", Bytes{0xC0}); }, 9600,
                    [] { return std::string("not a serial device"); }},
        RefusedCase{"Folder", [](testdata::TempDir& dir) { return dir.Path().string(); }, 9600,
                    [] { return std::string("not a serial device"); }},
        RefusedCase{"CharacterDeviceThatIsNoTerminal",
                    [](testdata::TempDir&) { return std::string("/dev/null"); }, 9600,
                    [] { return std::string("not a serial device"); }},
        RefusedCase{"MissingDevice",
                    [](testdata::TempDir&) { return std::string("/dev/kelvor-no-such-tnc"); }, 9600,
                    [] { return std::string("No such file or directory"); }},
        // An empty path stands for the pseudo-terminal, a real terminal device.
        RefusedCase{"RateNoTncUses", [](testdata::TempDir&) { return std::string(); }, 99999999,
                    [] { return "99999999 baud is not " + platform::BaudRatesText(); }},
        RefusedCase{"RateBetweenStandardRates", [](testdata::TempDir&) { return std::string(); },
                    14400, [] { return "14400 baud is not " + platform::BaudRatesText(); }}),
    testdata::CaseName<RefusedCase>);

// Checks 300 and 921600, the lowest and highest standard rates, and 115200 between them. Each run
// is destroyed at the end of its iteration, before the next one opens the same device.
TEST(SerialSource, AStandardRateOtherThanTheDefaultOpens) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ok());
  for (const int baud : {300, 115200, 921600}) {
    SerialRun run(pty.Name(), ReconnectPolicy{.reconnect = false}, baud);
    run.session->Start();
    // Each rate gets 2 s to reach Receiving, and a failure names the rate.
    EXPECT_TRUE(WaitUntil([&] { return run.State() == SourceState::Receiving; }, 2s)) << baud;
    EXPECT_EQ(run.session->Source().Description(),
              pty.Name() + " " + std::to_string(baud) + " baud");
  }
}

// A run of control characters becomes one space, and a trailing run leaves nothing. Here ESC and
// newline each turn into a space, and the final DEL vanishes before " 9600 baud".
TEST(SerialSource, ADeviceNameShowsWithoutControlCharacters) {
  SerialRun run("/tmp/kelvor\x1b[2J\nno-such-tnc\x7f", ReconnectPolicy{.reconnect = false});
  EXPECT_EQ(run.session->Source().Description(), "/tmp/kelvor [2J no-such-tnc 9600 baud");
  run.session->Start();
  ASSERT_TRUE(WaitUntil([&] { return run.finished; }));
  // The status line written after the failed open must hold none of the three control characters
  // either.
  EXPECT_EQ(run.session->StatusLine().find_first_of("\x1b\n\x7f"), std::string::npos);
}

}  // namespace
}  // namespace kelvor::live
