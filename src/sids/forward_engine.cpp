// Forwarding decisions: submit, due requests, answers and backoff.
#include "sids/forward_engine.h"

#include <algorithm>

namespace kelvor::forward {

std::chrono::milliseconds Backoff::Pause(int failuresInARow) const {
  std::chrono::milliseconds pause = first;
  for (int i = 1; i < failuresInARow && pause < longest; ++i) pause *= 2;
  return std::min(pause, longest);
}

std::string CountsText(const ForwardCounts& counts) {
  return "forwarded " + std::to_string(counts.forwarded) + ", queued " +
         std::to_string(counts.queued) + ", refused " + std::to_string(counts.refused);
}

namespace {

// The length of the UTF-8 character at text[i], or 0 when the bytes there are not one
// (a stray continuation byte, a cut or overlong sequence, a surrogate).
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return 1;
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string ShortenedAnswer(std::string_view text, std::size_t limit) {
  std::string line;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls (U+0080..U+009F, C2 80..C2 9F) act on terminals as ESC sequences do.
    const bool blank =
        byte <= ' ' || byte == 0x7F ||
        (byte == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    if (blank) {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else if (length == 0) {
      line += '?';
    } else {
      line.append(text.substr(i, length));
    }
    i += length == 0 ? 1 : length;
  }
  if (!line.empty() && line.back() == ' ') line.pop_back();
  if (line.size() <= limit) return line;
  std::size_t cut = limit;
  // Never split a UTF-8 character: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.resize(cut);
  return line + "...";
}

ForwardEngine::ForwardEngine(ForwardSettings settings, Options options)
    : settings_(std::move(settings)),
      options_(std::move(options)),
      queueLock_(options_.persist ? std::make_unique<FileLock>(options_.dataFolder / kQueueLockName)
                                  : nullptr),
      sent_(options_.dataFolder / kSentFileName, options_.persist),
      // A dry run starts with an empty queue: what real runs left waiting is theirs to send.
      queue_(QueueHeld() ? options_.dataFolder / kQueueFileName : std::filesystem::path(),
             QueueHeld()) {
  for (const std::string* error : {&sent_.LoadError(), &queue_.LoadError()}) {
    if (!error->empty()) lastProblem_ = *error;
  }
  if (queueLock_ && queueLock_->Busy()) {
    lastProblem_ = (options_.dataFolder / kQueueFileName).string() +
                   " is in use by another program: this run's queue is not kept on disk";
  }
}

bool ForwardEngine::Configured(const std::string& url) const {
  return std::find(settings_.urls.begin(), settings_.urls.end(), url) != settings_.urls.end();
}

void ForwardEngine::Note(bool ok, const std::string& error) {
  if (!ok) lastProblem_ = error;
}

int ForwardEngine::Submit(std::span<const std::uint8_t> frame, std::string_view rxTimeText) {
  const std::optional<std::string> timestamp = SidsTimestamp(rxTimeText);
  if (!timestamp || frame.empty()) return 0;
  const std::string key = FrameKey(*timestamp, HexText(frame.subspan(1)));
  std::string body;
  int queued = 0;
  for (const std::string& url : settings_.urls) {
    if (sent_.Contains(url, key) || queue_.Holds(url, key)) continue;
    if (body.empty()) body = SidsBody(settings_, *timestamp, frame, options_.version);
    PendingRequest request{0, url, key, body};
    std::string error;
    Note(queue_.Add(request, error), error);
    ++queued;
  }
  return queued;
}

std::vector<PendingRequest> ForwardEngine::TakeDue(Clock::time_point now) {
  std::vector<PendingRequest> due;
  for (const auto& [id, request] : queue_.Requests()) {
    if (inFlight_.contains(id) || !Configured(request.url)) continue;
    UrlState& url = urls_[request.url];
    if (url.pausedUntil > now || url.inFlight >= options_.inFlightPerUrl) continue;
    // After a failure, one request probes the server before the rest follow.
    if (url.failuresInARow > 0 && url.inFlight > 0) continue;
    ++url.inFlight;
    inFlight_[id] = request.url;
    due.push_back(request);
  }
  return due;
}

void ForwardEngine::Finish(std::uint64_t id, bool remember) {
  const auto flight = inFlight_.find(id);
  if (flight == inFlight_.end()) return;
  --urls_[flight->second].inFlight;
  const auto request = queue_.Requests().find(id);
  if (request != queue_.Requests().end()) {
    std::string error;
    // Remembered before it leaves the queue: a crash in between cannot send it twice.
    if (remember) Note(sent_.Add(request->second.url, request->second.key, error), error);
    Note(queue_.Remove(id, error), error);
  }
  inFlight_.erase(flight);
}

void ForwardEngine::Succeeded(std::uint64_t id) {
  if (const auto flight = inFlight_.find(id); flight != inFlight_.end()) {
    urls_[flight->second].failuresInARow = 0;
    ++forwarded_;
  }
  Finish(id, true);
}

void ForwardEngine::Refused(std::uint64_t id, const std::string& reason) {
  const auto flight = inFlight_.find(id);
  if (flight == inFlight_.end()) return;
  // A refusal is an answer: the server is up, so the URL's pause ends.
  urls_[flight->second].failuresInARow = 0;
  lastRefusal_ = UrlForDisplay(flight->second) + ": " + reason;
  ++refused_;
  Finish(id, false);
}

void ForwardEngine::Failed(std::uint64_t id, const std::string& reason, Clock::time_point now,
                           std::chrono::milliseconds atLeast) {
  const auto flight = inFlight_.find(id);
  if (flight == inFlight_.end()) return;
  UrlState& url = urls_[flight->second];
  --url.inFlight;
  // Requests that were open together fail together: one pause step for all of them.
  if (url.pausedUntil <= now) {
    ++url.failuresInARow;
    url.pausedUntil = now + options_.backoff.Pause(url.failuresInARow);
  }
  url.pausedUntil = std::max(url.pausedUntil, now + atLeast);
  lastProblem_ = UrlForDisplay(flight->second) + ": " + reason;
  inFlight_.erase(flight);
}

std::optional<Clock::time_point> ForwardEngine::NextDue(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  for (const auto& [id, request] : queue_.Requests()) {
    if (inFlight_.contains(id) || !Configured(request.url)) continue;
    const auto url = urls_.find(request.url);
    Clock::time_point when = now;
    if (url != urls_.end()) {
      const UrlState& state = url->second;
      // Busy URLs are looked at again when one of their answers comes in.
      if (state.inFlight >= options_.inFlightPerUrl ||
          (state.failuresInARow > 0 && state.inFlight > 0)) {
        continue;
      }
      when = std::max(now, state.pausedUntil);
    }
    if (!next || when < *next) next = when;
  }
  return next;
}

ForwardCounts ForwardEngine::Counts() const {
  std::size_t queued = 0;
  for (const auto& [id, request] : queue_.Requests()) queued += Configured(request.url) ? 1 : 0;
  return {forwarded_, queued, refused_};
}

}  // namespace kelvor::forward
