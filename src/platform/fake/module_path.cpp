/*
 * Replaces only the modulePath entry of platform::processOps while an object lives; the whole
 * table saved at construction is put back when it ends. The answer lives in file-level variables
 * because the entry is a plain function pointer, so a second object overwrites the first one's
 * answer.
 */
#include "platform/fake/module_path.h"

#include <cstring>

namespace fake {
namespace {

std::string answer;
bool terminated = true;

}  // namespace

ModulePath::ModulePath(const std::string& path, bool terminate) : saved_(platform::processOps) {
  answer = path;
  terminated = terminate;
  platform::processOps.modulePath = Answer;
}

ModulePath::~ModulePath() { platform::processOps = saved_; }

void ModulePath::Answer(char* buffer, std::uint32_t capacity) {
  if (capacity == 0) return;
  if (!terminated) {
    // The buffer is padded with 'x' so that no NUL appears anywhere. With capacity 4 and "ab", the
    // result is "abxx".
    std::memset(buffer, 'x', capacity);
    std::memcpy(buffer, answer.data(), answer.size() < capacity ? answer.size() : capacity);
    return;
  }
  // One byte is kept for the NUL. With capacity 1, the answer is an empty string.
  const std::size_t n = answer.size() < capacity - 1 ? answer.size() : capacity - 1;
  std::memcpy(buffer, answer.data(), n);
  buffer[n] = '\0';
}

}  // namespace fake
