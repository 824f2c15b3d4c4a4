// The permissions of the files that hold a station's queue, logs, settings or token: its
// owner's alone, whichever of forwarding or the import writes them.
#pragma once

#include <QFileDevice>

namespace kelvor::net {

inline constexpr QFileDevice::Permissions kPrivateFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace kelvor::net
