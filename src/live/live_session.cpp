// LiveSession: source → framer → recording → sink, one frame at a time.
#include "live/live_session.h"

namespace kelvor::live {

using recording::CaptureRecorder;
using recording::kBeaconLength;
using recording::RxTimeTracker;
using recording::TimeFrameOf;
using recording::WallClock;

LiveSession::LiveSession(std::unique_ptr<ByteSource> source,
                         std::unique_ptr<recording::CaptureRecorder> recorder, FrameSink sink,
                         recording::WallClock clock, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      recorder_(std::move(recorder)),
      sink_(std::move(sink)),
      clock_(std::move(clock)) {
  source_->SetBytesHandler([this](std::span<std::uint8_t> block) { OnBytes(block); });
  // A frame cut off by a lost connection is dropped, not joined to the next connection's
  // bytes: the two halves could add up to a beacon that never was.
  connect(source_.get(), &ByteSource::opened, this, [this] { framer_.Reset(); });
  connect(source_.get(), &ByteSource::statusChanged, this, &LiveSession::statusChanged);
  connect(source_.get(), &ByteSource::finished, this, [this] { OnSourceFinished(); });
  if (recorder_) {
    // The writer thread only posts; the counts change on this object's thread. One post
    // at a time is enough, since each takes up all the news there is.
    recorder_->SetNotify([this] {
      if (!progressPosted_.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { TakeRecordingProgress(); }, Qt::QueuedConnection);
      }
    });
  }
}

LiveSession::~LiveSession() {
  // The source's final signals must not reach a half-destroyed session.
  source_->disconnect(this);
  source_->SetBytesHandler(nullptr);
  if (recorder_) {
    recorder_->SetNotify(nullptr);
    recorder_->Close();
  }
}

void LiveSession::OnSourceFinished() {
  framer_.Reset();
  // The last group's sync, at once, so that finished() comes with the final counts. Only
  // the frames of the last moment are still on their way, so the wait is one sync's.
  CloseRecording();
  emit finished();
}

void LiveSession::CloseRecording() {
  if (!recorder_) return;
  recorder_->Close();
  TakeRecordingProgress();
}

void LiveSession::TakeRecordingProgress() {
  progressPosted_ = false;
  recording::CaptureRecorder::Progress progress = recorder_->TakeProgress();
  const bool changed =
      progress.durable != counts_.recorded || progress.failed != counts_.recordFailures;
  counts_.recorded = progress.durable;
  counts_.recordFailures = progress.failed;
  if (progress.failed > 0) recordError_ = progress.lastError;
  for (const recording::CaptureRecorder::Run& run : progress.runs) {
    emit recordingSettled(run.through, run.durable);
  }
  if (changed) emit statusChanged();
}

void LiveSession::OnBytes(std::span<std::uint8_t> block) {
  const std::uint64_t before = counts_.frames;
  framer_.Feed(block, [this](std::span<const std::uint8_t> frame) { OnFrame(frame); });
  const bool dropped = framer_.TooLong() != counts_.tooLong;
  counts_.tooLong = framer_.TooLong();
  if (counts_.frames != before) emit framesArrived();
  if (counts_.frames != before || dropped) emit statusChanged();
}

void LiveSession::OnFrame(std::span<const std::uint8_t> frame) {
  ReceivedFrame received;
  received.frame = frame;
  recording::RxTimeTracker::Stamp stamp;
  if (recorder_) {
    // Only stamps and queues: the disk's answer comes later, through TakeRecordingProgress.
    // A beacon the recording fails to take is still shown, stamped as it would have been.
    recording::CaptureRecorder::Result recorded = recorder_->Record(frame);
    received.recordSequence = recorded.sequence;
    stamp = {std::move(recorded.rxTime), std::move(recorded.timeFrame)};
  } else {
    stamp = tracker_.Take(frame, clock_);
  }
  received.timeFrame = stamp.timeFrame;
  received.rxTime = stamp.rxTime;
  ++counts_.frames;
  if (frame.size() == recording::kBeaconLength) ++counts_.beacons;
  if (sink_) sink_(received);
}

std::string LiveSession::StatusLine() const {
  const std::string reason = StatusReason();
  return reason.empty() ? StatusCounts() : StatusCounts() + "; " + reason;
}

std::string LiveSession::StatusCounts() const {
  // The state alone: its reason goes with the other reasons, after the counts.
  SourceStatus state = source_->Status();
  state.reason.clear();
  std::string line = source_->Description() + ": " + StatusText(state) + ", frames " +
                     std::to_string(counts_.frames) + ", beacons " +
                     std::to_string(counts_.beacons);
  if (counts_.tooLong > 0) line += ", frames too long: " + std::to_string(counts_.tooLong);
  if (counts_.recordFailures > 0) {
    line += ", not recorded " + std::to_string(counts_.recordFailures);
  }
  return line;
}

std::string LiveSession::StatusReason() const {
  // The source keeps a reason only while it explains the state.
  std::string reason = source_->Status().reason;
  if (!recordError_.empty()) {
    if (!reason.empty()) reason += "; ";
    reason += recorder_->Path() + " could not be written: " + recordError_;
  }
  return reason;
}

}  // namespace kelvor::live
