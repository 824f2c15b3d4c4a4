// ForwardingStatus: counts since a mark, and a refusal that ends with the next success.
#include "forward/forwarding_status.h"

namespace kelvor::forward {

using sids::ForwardCounts;

std::string ForwardingCountsText(const sids::ForwardCounts& counts, bool dryRun) {
  if (dryRun) {
    return "dry run: written " + std::to_string(counts.forwarded) + ", queued " +
           std::to_string(counts.queued);
  }
  return sids::CountsText(counts);
}

void ForwardingStatus::Restart(const sids::ForwardCounts& now) {
  start_ = now;
  refusal_.clear();
  forwardedAtRefusal_ = now.forwarded;
}

void ForwardingStatus::Refused(const std::string& reason, const sids::ForwardCounts& now) {
  refusal_ = reason;
  forwardedAtRefusal_ = now.forwarded;
}

sids::ForwardCounts ForwardingStatus::BatchCounts(const sids::ForwardCounts& now) const {
  // A forwarder restarted under the same status counts from 0 again: nothing goes negative.
  const auto since = [](std::size_t value, std::size_t mark) {
    return value >= mark ? value - mark : value;
  };
  return {since(now.forwarded, start_.forwarded), now.queued, since(now.refused, start_.refused)};
}

std::string ForwardingStatus::CountsText(const sids::ForwardCounts& now, bool dryRun) const {
  return ForwardingCountsText(BatchCounts(now), dryRun);
}

std::string ForwardingStatus::Reason(const sids::ForwardCounts& now) const {
  return now.forwarded > forwardedAtRefusal_ ? std::string() : refusal_;
}

}  // namespace kelvor::forward
