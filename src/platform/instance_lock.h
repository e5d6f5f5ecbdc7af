// Named mutexes, the only coordination with other processes.
#pragma once
#include <cstdint>

namespace platform {

// A lock's handle; 0 when there is none.
using LockHandle = std::uintptr_t;

constexpr std::uint32_t LOCK_EXISTED = 183;  // ERROR_ALREADY_EXISTS

struct LockOps {
  // CreateMutexA with default security and initial ownership. *handle receives the handle or 0; the
  // answer is the error state read right after the call: 0 only when the lock was created new and is
  // owned by the caller, LOCK_EXISTED when the name existed (the handle then names the other owner's
  // lock, without ownership), another code when no handle could be had.
  std::uint32_t (*create)(const char* name, LockHandle* handle);
  // Closes a handle; ownership ends with it.
  void (*close)(LockHandle handle);
};

extern LockOps lockOps;

}  // namespace platform
