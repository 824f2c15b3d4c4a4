// Root reads and writes whatever the permission bits say, through two capabilities. While a
// PermissionBitsBind lives, the thread that made it (and any thread it starts) works
// without them, so a test of a file it may not read or a folder it may not write runs the
// same for root as for anyone else. They stay permitted and come back at the end.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace kelvor::testdata {

class PermissionBitsBind {
 public:
  PermissionBitsBind() {
    if (Call(SYS_capget, saved_) != 0) return;
    __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3] = {saved_[0], saved_[1]};
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      lowered[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    changed_ = Call(SYS_capset, lowered) == 0;
  }
  ~PermissionBitsBind() {
    if (changed_) Call(SYS_capset, saved_);
  }
  PermissionBitsBind(const PermissionBitsBind&) = delete;
  PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;

 private:
  static long Call(long call, __user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(call, &header, data);
  }

  __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
  bool changed_ = false;
};

}  // namespace kelvor::testdata
