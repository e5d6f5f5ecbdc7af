// No named locks are shared between processes here, and nothing else takes them: every creation
// makes a new lock of its own. Tests put the doubles of fake/desktop.h in place to meet a held lock.
#include "platform/instance_lock.h"

namespace platform {
namespace {

std::uint32_t Create(const char*, LockHandle* handle) {
  *handle = 1;
  return 0;
}

void Close(LockHandle) {}

}  // namespace

LockOps lockOps = {Create, Close};

}  // namespace platform
