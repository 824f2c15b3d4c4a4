// One live reception: a byte source, the KISS framer, the optional recording and the
// frame sink that takes each frame into the program's state as the file reader would.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "capture/live_kiss_framer.h"
#include "live/byte_source.h"
#include "recording/capture_recorder.h"
#include "recording/rx_time.h"

namespace kelvor::live {

struct ReceivedFrame {
  std::span<const std::uint8_t> frame;  // as received, escapes undone
  // The time frame a reader of the recording meets just before this frame (empty when it
  // meets none). Processing it first, through the same per-frame rules as a file's frames,
  // gives the live state the recording will give when loaded.
  std::span<const std::uint8_t> timeFrame;
  std::string_view rxTime;  // a beacon's reception time (its arrival second); empty otherwise
  // The frame's place in the recording's order (from 1), 0 when nothing is recorded. It is
  // handed on before the disk has it: LiveSession::recordingSettled tells its fate later.
  std::uint64_t recordSequence = 0;
};

// Hands the time frame (when there is one), then the frame, to process: the order in which
// the recording holds them.
template <class Process>
void InRecordedOrder(const ReceivedFrame& received, Process&& process) {
  if (!received.timeFrame.empty()) process(received.timeFrame);
  process(received.frame);
}

struct LiveCounts {
  std::uint64_t frames = 0;
  std::uint64_t beacons = 0;         // frames of exactly 145 bytes
  std::uint64_t recorded = 0;        // frames durable in the recording
  std::uint64_t recordFailures = 0;  // frames the recording could not take
  // Frames still on their way to the disk are in neither count above.
  std::uint64_t tooLong = 0;  // frames dropped unrecorded, longer than kLiveFrameLimit
};

class LiveSession : public QObject {
  Q_OBJECT

 public:
  using FrameSink = std::function<void(const ReceivedFrame&)>;

  // recorder may be null (no recording); beacons are then stamped with their arrival
  // second all the same, by the same rule. The recorder's disk work stays on its own
  // thread; its news is taken up on this object's thread.
  LiveSession(std::unique_ptr<ByteSource> source,
              std::unique_ptr<recording::CaptureRecorder> recorder, FrameSink sink,
              recording::WallClock clock = recording::SystemNow, QObject* parent = nullptr);
  // Writes and syncs what the recording still holds, waiting for the disk.
  ~LiveSession() override;

  void Start() { source_->Start(); }
  void Stop() { source_->Stop(); }

  ByteSource& Source() { return *source_; }
  const ByteSource& Source() const { return *source_; }
  const recording::CaptureRecorder* Recorder() const { return recorder_.get(); }
  const LiveCounts& Counts() const { return counts_; }
  // Writes and syncs every frame still on its way to the recording and takes up the final
  // counts, waiting for the disk; done when the source finishes. A later frame opens the
  // recording again.
  void CloseRecording();
  // The last recording failure's reason; empty while every frame was recorded.
  const std::string& RecordError() const { return recordError_; }

  // "<source>: <state>, frames N, beacons M", then ", frames too long: K" once a frame was
  // dropped for its length, and the recording's failure when there is one.
  std::string StatusLine() const;
  // The status line in its two parts, so that a window can keep the counts in view ahead
  // of any reason: "<source>: <state>, frames N, beacons M" (", frames too long: T" and
  // ", not recorded F" when there are such), and what explains the state or the frames not
  // recorded ("Connection refused; <path> could not be written: <reason>"), or empty.
  std::string StatusCounts() const;
  std::string StatusReason() const;

 signals:
  void statusChanged();
  // The source stopped for good (Stop, or a failure without reconnecting). Every frame it
  // gave has been settled in the recording by then, so the counts are final.
  void finished();
  // The recording's frames after the previous call's, through recordSequence `through`,
  // are durable (or could not be recorded: durable false). Emitted in the recording's order.
  void recordingSettled(quint64 through, bool durable);
  // Frames arrived in the last block of bytes; a window refreshes on it, at its own pace.
  void framesArrived();

 private:
  void OnBytes(std::span<std::uint8_t> block);
  void OnFrame(std::span<const std::uint8_t> frame);
  void OnSourceFinished();
  // Takes up what the recorder's writer settled since the last time.
  void TakeRecordingProgress();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<recording::CaptureRecorder> recorder_;
  FrameSink sink_;
  recording::WallClock clock_;
  capture::LiveKissFramer framer_;
  recording::RxTimeTracker tracker_;  // stamps beacons when nothing is recorded
  LiveCounts counts_;
  std::string recordError_;
  std::atomic<bool> progressPosted_{false};  // a TakeRecordingProgress is on its way
};

}  // namespace kelvor::live
