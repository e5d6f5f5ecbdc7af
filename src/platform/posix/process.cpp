/*
 * Reads the running program's path from the /proc/self/exe link.
 */
#include "platform/process.h"

#include <unistd.h>

namespace platform {
namespace {

void ModulePath(char* buffer, std::uint32_t capacity) {
  if (capacity == 0) return;
  // readlink stores no NUL, so one byte of capacity is kept for it.
  ssize_t n = ::readlink("/proc/self/exe", buffer, capacity - 1);
  if (n >= 0) buffer[n] = '\0';
}

}  // namespace

ProcessOps processOps = {ModulePath};

}  // namespace platform
