// The forwarding's part of the status line, for one batch or reception at a time: its own
// counts, said as a dry run says them, and the newest refusal until later frames go through.
#pragma once

#include <string>

#include "sids/forward_engine.h"

namespace kelvor::forward {

// "forwarded N, queued M, refused K"; a dry run sends nothing: "dry run: written N, queued M".
std::string ForwardingCountsText(const sids::ForwardCounts& counts, bool dryRun);

class ForwardingStatus {
 public:
  // A new batch or reception begins: its counts start at 0 and no refusal is shown.
  // Queued stays the forwarder's whole queue, since frames an earlier batch left waiting
  // still wait.
  void Restart(const sids::ForwardCounts& now);
  // A server refused a frame, for this reason; shown until a later frame is forwarded.
  void Refused(const std::string& reason, const sids::ForwardCounts& now);

  // The counts since the start: forwarded and refused since then, queued as now.
  sids::ForwardCounts BatchCounts(const sids::ForwardCounts& now) const;
  std::string CountsText(const sids::ForwardCounts& now, bool dryRun) const;
  // The refusal while it still explains something; empty once a later frame went through.
  std::string Reason(const sids::ForwardCounts& now) const;

 private:
  sids::ForwardCounts start_;
  std::string refusal_;
  std::size_t forwardedAtRefusal_ = 0;
};

}  // namespace kelvor::forward
