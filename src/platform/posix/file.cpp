// The file table on POSIX. It reproduces what the core can observe of the Windows calls: opens that
// fail on a missing file, truncation on open for writing, whole-call reads and writes, an absolute
// seek that refuses positions from 2 GiB up, and a 32-bit size. POSIX cannot reproduce the share
// modes (another opener is not refused here) nor file attributes (read-only, archive), so the
// attribute reset is a no-op; the Wine leg covers both.
#include "platform/file.h"

#include "platform/codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace {

// The system's paths use backslashes; here they are folder separators too. A trail byte 0x5C of a
// double-byte character (ソ is 83 5C) is part of its character, not a separator.
std::string NativePath(const char* path) {
  std::string p(path);
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (IsLeadByte(static_cast<std::uint8_t>(p[k])) && k + 1 < p.size()) ++k;
    else if (p[k] == '\\') p[k] = '/';
  }
  return p;
}

FileHandle Wrap(int fd) { return fd < 0 ? INVALID_FILE : static_cast<FileHandle>(fd); }

FileHandle OpenRead(const char* path) {
  int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return INVALID_FILE;
    }
  }
  return Wrap(fd);
}

FileHandle OpenWrite(const char* path) {
  return Wrap(::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

int Read(FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done) {
  // ReadFile reads until n bytes or the end of the file; read(2) may return less on its own.
  std::uint32_t total = 0;
  while (total < n) {
    ssize_t got = ::read(static_cast<int>(file), static_cast<char*>(buffer) + total, n - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      *done = 0;
      return 0;
    }
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  *done = total;
  return 1;
}

int Write(FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done) {
  std::uint32_t total = 0;
  while (total < n) {
    ssize_t put = ::write(static_cast<int>(file), static_cast<const char*>(buffer) + total, n - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      *done = 0;
      return 0;
    }
    total += static_cast<std::uint32_t>(put);
  }
  *done = total;
  return 1;
}

int Seek(FileHandle file, std::uint32_t position) {
  // SetFilePointer without a high part takes the position as signed: from 2 GiB up it is negative.
  if (position >= 0x80000000u) return 0;
  off_t got = ::lseek(static_cast<int>(file), static_cast<off_t>(position), SEEK_SET);
  return got == static_cast<off_t>(position) ? 1 : 0;
}

std::uint32_t Size(FileHandle file) {
  struct stat st;
  if (file == INVALID_FILE || ::fstat(static_cast<int>(file), &st) != 0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size));
}

void Close(FileHandle file) { ::close(static_cast<int>(file)); }

int SetNormalAttributes(const char*) { return 1; }

int MoveReplace(const char* from, const char* to) {
  std::string source = NativePath(from);
  struct stat st;
  if (::stat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return ::rename(source.c_str(), NativePath(to).c_str()) == 0 ? 1 : 0;
}

FileHandle OpenNew(const char* path) {
  return Wrap(::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}

int Remove(const char* path) {
  std::string p = NativePath(path);
  return ::unlink(p.c_str()) == 0 || errno == ENOENT ? 1 : 0;
}

// A file that nobody may write stands for the read-only attribute.
int IsReadOnly(const char* path) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

int Flush(FileHandle file) { return ::fsync(static_cast<int>(file)) == 0 ? 1 : 0; }

int SyncFolder(const char* path) {
  int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int ok = ::fsync(fd) == 0 ? 1 : 0;
  ::close(fd);
  return ok;
}

int IsLink(const char* path) {
  struct stat st;
  return ::lstat(NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? 1 : 0;
}

}  // namespace

FileOps fileOps = {OpenRead,    OpenWrite, Read,    Write,      Seek,  Size,       Close, SetNormalAttributes,
                   MoveReplace, Remove,    OpenNew, IsReadOnly, Flush, SyncFolder, IsLink};

}  // namespace platform
