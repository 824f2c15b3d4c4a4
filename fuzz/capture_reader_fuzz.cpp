// ReadCaptureFile end to end on arbitrary bytes, as two capture files read one after the
// other into one state (the reception time and FrameBuffer carry over), with the view and
// its chart refreshed after each file. Everything it leaves behind is checked against the
// plain reference framer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/capture_load.h"
#include "beacon/beacon_store.h"
#include "capture/recent_log.h"
#include "fuzz_check.h"
#include "hardening/reference_framer.h"
#include "headless/memory_window.h"
#include "platform/scroll_bar.h"
#include "presentation/beacon_view.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Removed after each read: libFuzzer ends a timed run without running exit handlers.
const std::string& CapturePath() {
  static const std::string path = "/tmp/kelvor-fuzz-" + std::to_string(::getpid()) + ".kss";
  return path;
}

void WriteCapture(std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(CapturePath().c_str(), "wb");
  FUZZ_CHECK(file != nullptr, "the fuzz target can write its capture file");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

struct Observed : kelvor::app::FrameObserver {
  std::vector<Bytes> frames;
  std::vector<std::string> rxTimes;
  void OnFrame(std::span<const std::uint8_t> frame) override {
    frames.emplace_back(frame.begin(), frame.end());
  }
  void OnRxTime(const std::string& rxTime) override { rxTimes.push_back(rxTime); }
};

std::string LogText(const Bytes& frame) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = std::to_string(frame.size()) + " | ";
  for (std::uint8_t b : frame) {
    text += digits[b / 16];
    text += digits[b % 16];
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte says where the first file ends and the second begins.
  const std::size_t cut = size == 0 ? 0 : std::min<std::size_t>(size - 1, data[0] * 16u);
  const std::span<const std::uint8_t> rest =
      size == 0 ? std::span<const std::uint8_t>() : std::span(data + 1, size - 1);
  const std::span<const std::uint8_t> files[] = {rest.first(cut), rest.subspan(cut)};

  kelvor::app::CaptureState state;
  // Small logs: the full-size ones cost more to set up than a whole input to read, and
  // small ones drop their oldest entries all the time, which wants fuzzing too.
  state.frameLog = kelvor::capture::FrameLog(16, 4096);
  state.rxTimeList = kelvor::capture::RxTimeLog(16, 4096);
  kelvor::beacon::BeaconStore store;
  kelvor::headless::MemoryWindow window;
  window.logging = false;
  kelvor::platform::ScrollBar scrollBar;
  kelvor::presentation::BeaconView view(window, scrollBar, store, '.');
  kelvor::app::ViewRefresh refresh(view, window);
  Observed observed;
  kelvor::reference::Framer reference;

  for (const auto& file : files) {
    WriteCapture(file);
    const kelvor::app::ReadResult result =
        kelvor::app::ReadCaptureFile(CapturePath(), state, store, refresh, &observed);
    std::remove(CapturePath().c_str());
    FUZZ_CHECK(result.opened && result.error.empty(), "a readable capture reads without error");
    FUZZ_CHECK(!window.busy, "the pointer is back to normal after every file");
    reference.ReadCapture(file);
  }

  const kelvor::reference::Outcome& expected = reference.Result();
  FUZZ_CHECK(observed.frames == expected.frames, "the frames the reference framer finds");
  FUZZ_CHECK(observed.rxTimes == expected.rxTimes, "the reception times the reference finds");
  FUZZ_CHECK(state.lastRxTime == expected.lastRxTime, "LastRxTime is the last time frame's text");
  FUZZ_CHECK(state.frameBuffer == expected.frameBuffer, "FrameBuffer keeps what frames left");

  FUZZ_CHECK(state.frameLog.TotalAppended() == expected.frames.size(), "one log entry per frame");
  if (!expected.frames.empty()) {
    FUZZ_CHECK(
        state.frameLog.EntryText(state.frameLog.Count() - 1) == LogText(expected.frames.back()),
        "the newest FrameLog entry is length | HEX of the last frame");
  }
  FUZZ_CHECK(state.rxTimeList.TotalAppended() == expected.rxTimes.size(),
             "one RxTimeList entry per time frame");
  FUZZ_CHECK(state.frameLog.Count() <= 16 && state.rxTimeList.Count() <= 16,
             "the logs keep only their most recent entries");
  if (!expected.rxTimes.empty()) {
    FUZZ_CHECK(state.rxTimeList.Entry(state.rxTimeList.Count() - 1) == expected.rxTimes.back(),
               "the newest RxTimeList entry is the last reception time");
  }

  FUZZ_CHECK(store.BeaconCount() == static_cast<int>(expected.beaconRxTimes.size()),
             "one beacon per 145-byte frame");
  std::size_t beacon = 0;
  for (const Bytes& frame : expected.frames) {
    if (frame.size() != 145) continue;
    const std::optional<kelvor::beacon::BeaconRecord> record =
        store.At(static_cast<int>(beacon) + 1);
    FUZZ_CHECK(record.has_value(), "every counted beacon is stored");
    FUZZ_CHECK(record->RxTime == expected.beaconRxTimes[beacon],
               "a beacon carries the reception time current when it was read");
    FUZZ_CHECK(record->BeaconText == std::string(frame.begin() + 139, frame.end()),
               "BeaconText is the frame's last six bytes");
    ++beacon;
  }
  if (store.BeaconCount() > 0) {
    FUZZ_CHECK(window.chart.RowCount() == store.BeaconCount(), "the chart has a row per beacon");
  }
  return 0;
}
