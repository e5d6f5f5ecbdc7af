// The one way the installer touches file contents: owns at most one open file and closes it at the
// end of its scope. Results are plain numbers; nothing throws.
#pragma once
#include <cstdint>

#include "platform/file.h"

class FileAccess {
 public:
  FileAccess() = default;
  ~FileAccess() { Close(); }
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  // 1 when the file is now open; 0 when it could not be opened or this object is already open
  // (the open file then stays as it was).
  int OpenRead(const char* path);
  // Creates the file or truncates it to length 0; nobody else may open it meanwhile.
  int OpenWrite(const char* path);
  // Like OpenWrite, but only for a file that does not exist yet: an existing one is left untouched.
  int OpenNew(const char* path);
  // Bytes read or written in one system call (fewer than n at the end of the file); 0 on failure.
  std::uint32_t Read(void* buffer, std::uint32_t n);
  std::uint32_t Write(const void* buffer, std::uint32_t n);
  // 1 when the position from the start of the file is now `position`; positions from 2 GiB fail.
  int Seek(std::uint32_t position);
  // Low 32 bits of the size; 0xFFFFFFFF when it cannot be had (for example on a closed object).
  std::uint32_t Size();
  // 1 when the data written so far is on the disk (it survives a power loss); 0 on failure.
  int Flush();
  void Close();
  bool IsOpen() const { return handle_ != platform::INVALID_FILE; }

 private:
  platform::FileHandle handle_ = platform::INVALID_FILE;
};
