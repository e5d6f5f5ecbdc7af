// File services of the system, as one table of operations so that a test can swap single entries
// (the n-th call fails, a write falls short, a move is refused) without touching the core.
#pragma once
#include <cstdint>

namespace platform {

// An open file of the system; INVALID_FILE when there is none.
using FileHandle = std::uintptr_t;
constexpr FileHandle INVALID_FILE = ~FileHandle(0);

struct FileOps {
  // Opens an existing file for reading; others may read it meanwhile but not write or delete it.
  // INVALID_FILE on failure.
  FileHandle (*openRead)(const char* path);
  // Creates a file, or truncates an existing one, for writing with no sharing; a new file bears the
  // archive attribute. INVALID_FILE on failure.
  FileHandle (*openWrite)(const char* path);
  // One system read of up to n bytes: 1 with *done set (fewer than n at the end of the file), 0 on failure.
  int (*read)(FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done);
  // One system write of n bytes: 1 with *done set, 0 on failure.
  int (*write)(FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done);
  // Moves to an absolute position below 2 GiB; 1 when the position is now the one asked for, else 0.
  // A position past the end of the file is valid.
  int (*seek)(FileHandle file, std::uint32_t position);
  // Low 32 bits of the file's size; 0xFFFFFFFF when it cannot be had.
  std::uint32_t (*size)(FileHandle file);
  // Closes the handle; the answer is not examined.
  void (*close)(FileHandle file);
  // Resets a file's attributes to normal (read-only, hidden, system and archive cleared); a missing
  // file is no error. Nonzero on success.
  int (*setNormalAttributes)(const char* path);
  // Renames `from` to `to`, replacing an existing `to`. Nonzero on success.
  int (*moveReplace)(const char* from, const char* to);
  // Deletes a file; a missing file is no error. Nonzero on success.
  int (*remove)(const char* path);
  // Creates a file for writing like openWrite, but fails when the path exists already, so that a
  // file of someone else's is never truncated. INVALID_FILE on failure.
  FileHandle (*openNew)(const char* path);
  // 1 when path names an existing file marked read-only, else 0. Windows refuses to replace such a
  // file by a move, but not every system that runs the program does (Wine replaces it).
  int (*isReadOnly)(const char* path);
  // Writes the file's data and size from the system's cache to the disk (FlushFileBuffers, fsync),
  // so that a power loss after it cannot take them back. Nonzero on success.
  int (*flush)(FileHandle file);
  // Makes the renames and deletions inside a folder durable. Windows journals them with the file
  // system's metadata, so there it is nothing; POSIX syncs the folder itself. Nonzero on success.
  int (*syncFolder)(const char* path);
  // 1 when path itself (not what it points to) is a symbolic link, a junction or another reparse
  // point; 0 when it is anything else or nothing.
  int (*isLink)(const char* path);
};

// The system's operations. Tests swap entries and put them back (fake/fault_files.h).
extern FileOps fileOps;

}  // namespace platform
