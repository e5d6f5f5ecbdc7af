// The file table on Windows: the ANSI calls with the access, share modes and flags the installer
// relies on.
#include "platform/file.h"

#include <windows.h>

namespace platform {
namespace {

// FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_ARCHIVE: a streaming hint, and new files marked for backup.
constexpr DWORD OPEN_FLAGS = 0x08000020;

FileHandle Wrap(HANDLE h) { return reinterpret_cast<FileHandle>(h); }
HANDLE Unwrap(FileHandle f) { return reinterpret_cast<HANDLE>(f); }

FileHandle OpenRead(const char* path) {
  return Wrap(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, OPEN_FLAGS, nullptr));
}

FileHandle OpenWrite(const char* path) {
  return Wrap(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, OPEN_FLAGS, nullptr));
}

int Read(FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done) {
  DWORD count = 0;
  BOOL ok = ReadFile(Unwrap(file), buffer, n, &count, nullptr);
  *done = ok ? count : 0;
  return ok ? 1 : 0;
}

int Write(FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done) {
  DWORD count = 0;
  BOOL ok = WriteFile(Unwrap(file), buffer, n, &count, nullptr);
  *done = ok ? count : 0;
  return ok ? 1 : 0;
}

int Seek(FileHandle file, std::uint32_t position) {
  // Without a high part the position is taken as signed, so 2 GiB and above fail as negative seeks.
  SetLastError(NO_ERROR);
  DWORD got = SetFilePointer(Unwrap(file), static_cast<LONG>(position), nullptr, FILE_BEGIN);
  if (got == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
  return got == position ? 1 : 0;
}

std::uint32_t Size(FileHandle file) { return GetFileSize(Unwrap(file), nullptr); }

void Close(FileHandle file) { CloseHandle(Unwrap(file)); }

int SetNormalAttributes(const char* path) { return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) ? 1 : 0; }

int MoveReplace(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int Remove(const char* path) {
  if (DeleteFileA(path)) return 1;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 1 : 0;  // nothing to remove
}

FileHandle OpenNew(const char* path) {
  return Wrap(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, OPEN_FLAGS, nullptr));
}

int IsReadOnly(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

int Flush(FileHandle file) { return FlushFileBuffers(Unwrap(file)) ? 1 : 0; }

int SyncFolder(const char*) { return 1; }

int IsLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 1 : 0;
}

}  // namespace

FileOps fileOps = {OpenRead, OpenWrite, Read, Write, Seek, Size, Close, SetNormalAttributes, MoveReplace, Remove,
                   OpenNew, IsReadOnly, Flush, SyncFolder, IsLink};

}  // namespace platform
