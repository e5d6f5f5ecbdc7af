#include "platform/instance_lock.h"

#include <windows.h>

namespace platform {
namespace {

std::uint32_t Create(const char* name, LockHandle* handle) {
  // Asking for ownership makes ERROR_ALREADY_EXISTS the sign of another owner: an existing mutex is
  // opened but not taken.
  HANDLE h = CreateMutexA(nullptr, TRUE, name);
  DWORD error = GetLastError();
  *handle = reinterpret_cast<LockHandle>(h);
  return error;
}

void Close(LockHandle handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace

LockOps lockOps = {Create, Close};

}  // namespace platform
