#include "install/file_access.h"

using platform::fileOps;

int FileAccess::OpenRead(const char* path) {
  if (IsOpen()) return 0;
  handle_ = fileOps.openRead(path);
  return IsOpen() ? 1 : 0;
}

int FileAccess::OpenWrite(const char* path) {
  if (IsOpen()) return 0;
  handle_ = fileOps.openWrite(path);
  return IsOpen() ? 1 : 0;
}

int FileAccess::OpenNew(const char* path) {
  if (IsOpen()) return 0;
  handle_ = fileOps.openNew(path);
  return IsOpen() ? 1 : 0;
}

// A closed object fails in the system call itself on Windows; the table is not asked here so that the
// POSIX adapter answers the same way without a descriptor.
std::uint32_t FileAccess::Read(void* buffer, std::uint32_t n) {
  std::uint32_t done = 0;
  if (!IsOpen() || !fileOps.read(handle_, buffer, n, &done)) return 0;
  return done;
}

std::uint32_t FileAccess::Write(const void* buffer, std::uint32_t n) {
  std::uint32_t done = 0;
  if (!IsOpen() || !fileOps.write(handle_, buffer, n, &done)) return 0;
  return done;
}

int FileAccess::Seek(std::uint32_t position) { return IsOpen() ? fileOps.seek(handle_, position) : 0; }

std::uint32_t FileAccess::Size() { return IsOpen() ? fileOps.size(handle_) : 0xFFFFFFFFu; }

int FileAccess::Flush() { return IsOpen() ? fileOps.flush(handle_) : 0; }

void FileAccess::Close() {
  if (!IsOpen()) return;
  fileOps.close(handle_);
  handle_ = platform::INVALID_FILE;
}
