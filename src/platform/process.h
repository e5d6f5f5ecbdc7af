// What the process knows about itself.
#pragma once
#include <cstdint>

namespace platform {

struct ProcessOps {
  // Writes the running program's full path into buffer, NUL-terminated and cut to capacity; the
  // buffer is left as it was when the system gives nothing.
  void (*modulePath)(char* buffer, std::uint32_t capacity);
};

// The system's answers. The headless runner points modulePath at the package file it is given.
extern ProcessOps processOps;

}  // namespace platform
