// A batch's health as --health prints it and the window shows it, and as JSON for scripts.
#pragma once

#include <string>

#include "health/capture_health.h"

namespace kelvor::reports {

// One block per capture, then the batch's.
std::string HealthText(const health::BatchHealth& health);
// The same as JSON. Every string is valid UTF-8: a capture name that is not has each stray
// byte shown as U+FFFD in "path", and its bytes percent-encoded in "path_bytes".
std::string HealthJson(const health::BatchHealth& health);

}  // namespace kelvor::reports
