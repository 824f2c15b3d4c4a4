// Forwarding decisions: submit, due requests, answers and backoff.
#include "sids/forward_engine.h"

#include <algorithm>

#include "platform/printable_text.h"

namespace kelvor::sids {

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
  // A byte that is no part of a UTF-8 character becomes "?", so that what is left is text
  // whose control characters (C1 included) PrintableText can find.
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) {
      utf8 += '?';
      ++i;
    } else {
      utf8.append(text.substr(i, length));
      i += length;
    }
  }
  std::string line = platform::PrintableText(utf8);
  // One line, with a run of blanks as one space.
  line.erase(
      std::unique(line.begin(), line.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
      line.end());
  if (line.size() <= limit) return line;
  std::size_t cut = limit;
  // Never split a UTF-8 character: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  line.resize(cut);
  return line + "...";
}

ForwardEngine::ForwardEngine(ForwardSettings settings, Options options)
    : settings_(std::move(settings)), options_(std::move(options)) {
  for (const std::string& url : settings_.urls) {
    std::string identity = UrlWithoutUserInfo(url);
    // The same server twice (perhaps with two passwords) is one destination.
    if (byIdentity_.contains(identity)) continue;
    byIdentity_.emplace(identity, urls_.size());
    urls_.push_back(UrlState{url, std::move(identity), {}, 0, 0, {}, false, std::nullopt});
  }
  if (!options_.persist) {
    // A dry run starts with an empty queue: what real runs left waiting is theirs to send.
    store_ = std::make_unique<ForwardStore>(options_.dataFolder, false);
    Open();
    return;
  }
  TryLock();
}

bool ForwardEngine::TryLock() {
  if (store_) return notForwarding_.empty();
  if (!lock_) {
    auto lock = std::make_unique<FileLock>(options_.dataFolder / kQueueLockName);
    lockBusy_ = lock->Busy();
    if (lockBusy_) {
      notForwarding_ = "forwarding is already running";
      if (lock->HolderPid() > 0) {
        notForwarding_ += " (process " + std::to_string(lock->HolderPid()) + ")";
      }
      return false;
    }
    lock_ = std::move(lock);
  }
  auto store = std::make_unique<ForwardStore>(options_.dataFolder, true);
  // Another program holding the database is waited out as another forwarder is: frames
  // are held meanwhile, and the load is tried again.
  lockBusy_ = store->LoadBusy();
  if (lockBusy_) {
    notForwarding_ = "waiting for the database: " + store->LoadError();
    return false;
  }
  notForwarding_.clear();
  store_ = std::move(store);
  Open();
  // Without the lock there is no knowing who else forwards from the folder.
  if (!lock_->Held()) Stop(lock_->Error());
  return notForwarding_.empty();
}

void ForwardEngine::Open() {
  if (!store_->LoadError().empty()) Stop(store_->LoadError());
  if (!store_->QueueProblem().empty()) lastProblem_ = store_->QueueProblem();
  for (std::string& notice : store_->TakeNotices()) notices_.push_back(std::move(notice));
  std::vector<std::uint64_t> alreadySent;
  for (const auto& [id, request] : store_->Requests()) {
    const auto url = byIdentity_.find(request.url);
    if (url == byIdentity_.end()) continue;  // waits on disk until configured again
    if (store_->Sent(request.url, request.key)) {
      alreadySent.push_back(id);
      continue;
    }
    urls_[url->second].waiting.insert(id);
  }
  std::string error;
  for (std::uint64_t id : alreadySent) Note(store_->Remove(id, error), error);
  for (std::size_t url = 0; url < urls_.size(); ++url) Reschedule(url);
  std::deque<HeldFrame> held = std::move(held_);
  held_.clear();
  for (const HeldFrame& frame : held) Submit(frame.frame, frame.rxTime);
}

void ForwardEngine::Stop(const std::string& reason) {
  if (notForwarding_.empty()) notForwarding_ = "forwarding stopped: " + reason;
  lastProblem_ = reason;
}

std::vector<std::string> ForwardEngine::TakeNotices() { return std::exchange(notices_, {}); }

void ForwardEngine::Note(bool ok, const std::string& error) {
  if (!ok) lastProblem_ = error;
}

bool ForwardEngine::CanStart(const UrlState& url) const {
  // After a failure, one request probes the server before the rest follow.
  return !url.waiting.empty() && url.inFlight < options_.inFlightPerUrl &&
         !(url.failuresInARow > 0 && url.inFlight > 0);
}

void ForwardEngine::Reschedule(std::size_t index) {
  UrlState& url = urls_[index];
  ++steps_;
  if (url.dueAt) due_.erase({*url.dueAt, index});
  url.dueAt.reset();
  if (!CanStart(url)) return;
  url.dueAt = url.pausedUntil;
  due_.emplace(url.pausedUntil, index);
}

int ForwardEngine::Submit(std::span<const std::uint8_t> frame, std::string_view rxTimeText) {
  if (!store_) {
    // The lock's holder may finish before long; until then keep what came in.
    if (held_.size() == kFramesHeldWhileLocked) held_.pop_front();
    held_.push_back({{frame.begin(), frame.end()}, std::string(rxTimeText)});
    return 0;
  }
  const std::optional<std::string> timestamp = SidsTimestamp(rxTimeText);
  if (!timestamp || frame.empty()) return 0;
  const std::string key = FrameKey(*timestamp, HexText(frame.subspan(1)));
  std::string body;
  std::vector<PendingRequest> requests;
  std::vector<std::size_t> to;  // the URL of each request
  for (std::size_t index = 0; index < urls_.size(); ++index) {
    const UrlState& url = urls_[index];
    if (store_->Sent(url.identity, key) || store_->Holds(url.identity, key)) continue;
    if (body.empty()) body = SidsBody(settings_, *timestamp, frame, options_.version);
    requests.push_back({0, url.identity, key, body});
    to.push_back(index);
  }
  if (requests.empty()) return 0;
  std::string error;
  Note(store_->Add(requests, error), error);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    urls_[to[i]].waiting.insert(requests[i].id);
    Reschedule(to[i]);
  }
  return static_cast<int>(requests.size());
}

std::string ForwardEngine::WaitingFor() const {
  return Waiting() ? "waiting for the database: " + store_->WaitingFor() : std::string();
}

bool ForwardEngine::RetryWrites() {
  if (!Waiting()) return true;
  std::string error;
  // A change refused for good may be an acceptance: as in Finish, forwarding stops.
  if (!store_->WriteWaiting(error, true)) Stop(error);
  if (Waiting()) return false;
  for (std::size_t url = 0; url < urls_.size(); ++url) Reschedule(url);
  return true;
}

std::vector<PendingRequest> ForwardEngine::TakeDue(Clock::time_point now) {
  std::vector<PendingRequest> due;
  if (!notForwarding_.empty() || Waiting()) return due;
  while (!due_.empty() && due_.begin()->first <= now) {
    const std::size_t index = due_.begin()->second;
    UrlState& url = urls_[index];
    due_.erase(due_.begin());
    url.dueAt.reset();
    while (CanStart(url)) {
      const std::uint64_t id = *url.waiting.begin();
      url.waiting.erase(url.waiting.begin());
      ++steps_;
      const PendingRequest* request = store_->Find(id);
      if (request == nullptr) continue;  // cannot happen while waiting mirrors the queue
      if (store_->Sent(url.identity, request->key)) {
        std::string error;
        Note(store_->Remove(id, error), error);
        continue;
      }
      ++url.inFlight;
      inFlight_[id] = index;
      due.push_back(*request);
      due.back().url = url.url;
    }
    Reschedule(index);
  }
  return due;
}

void ForwardEngine::Finish(std::uint64_t id, bool remember) {
  const auto flight = inFlight_.find(id);
  if (flight == inFlight_.end()) return;
  const std::size_t index = flight->second;
  inFlight_.erase(flight);
  UrlState& url = urls_[index];
  --url.inFlight;
  std::string error;
  // A sent memory that cannot take an acceptance any more ends forwarding: every later
  // frame could go out twice.
  if (remember) {
    if (!store_->Accept(id, error)) Stop(error);
  } else {
    Note(store_->Remove(id, error), error);
  }
  Reschedule(index);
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
  UrlState& url = urls_[flight->second];
  url.failuresInARow = 0;
  lastRefusal_ = UrlForDisplay(url.url) + ": " + reason;
  ++refused_;
  Finish(id, false);
}

void ForwardEngine::Failed(std::uint64_t id, const std::string& reason, Clock::time_point now,
                           std::chrono::milliseconds atLeast) {
  const auto flight = inFlight_.find(id);
  if (flight == inFlight_.end()) return;
  const std::size_t index = flight->second;
  inFlight_.erase(flight);
  UrlState& url = urls_[index];
  --url.inFlight;
  url.waiting.insert(id);
  if (atLeast > std::chrono::milliseconds{0}) {
    // The server is up and said when to ask again: then, however much sooner than the
    // backoff, with as many requests as before. A backlog drains at the server's pace.
    const bool toldBefore = url.pauseTold && url.pausedUntil > now;
    url.pausedUntil = toldBefore ? std::max(url.pausedUntil, now + atLeast) : now + atLeast;
    url.pauseTold = true;
    url.failuresInARow = 0;
  } else if (url.pausedUntil <= now || url.pauseTold) {
    // Requests that were open together fail together: one pause step for all of them.
    ++url.failuresInARow;
    url.pausedUntil = std::max(url.pausedUntil, now + options_.backoff.Pause(url.failuresInARow));
    url.pauseTold = false;
  }
  lastProblem_ = UrlForDisplay(url.url) + ": " + reason;
  Reschedule(index);
}

std::optional<Clock::time_point> ForwardEngine::NextDue(Clock::time_point now) const {
  if (!notForwarding_.empty() || due_.empty() || Waiting()) return std::nullopt;
  return std::max(now, due_.begin()->first);
}

ForwardCounts ForwardEngine::Counts() const {
  // Waiting or in flight for a configured URL; frames held for the lock count once per URL
  // they would go to.
  std::size_t queued = inFlight_.size() + held_.size() * urls_.size();
  for (const UrlState& url : urls_) queued += url.waiting.size();
  return {forwarded_, queued, refused_};
}

}  // namespace kelvor::sids
