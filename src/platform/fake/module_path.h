// Points platform::processOps.modulePath at a file of the test's choosing, so that the update run
// reads its package from there; the system's answer is put back at the end.
#pragma once
#include <cstdint>
#include <string>

#include "platform/process.h"

namespace fake {

class ModulePath {
 public:
  // The answer's bytes are copied cut to the capacity; `terminate` false leaves a path that fills the
  // buffer without its NUL, as older systems do.
  explicit ModulePath(const std::string& path, bool terminate = true);
  ~ModulePath();
  ModulePath(const ModulePath&) = delete;
  ModulePath& operator=(const ModulePath&) = delete;

 private:
  static void Answer(char* buffer, std::uint32_t capacity);
  platform::ProcessOps saved_;
};

}  // namespace fake
