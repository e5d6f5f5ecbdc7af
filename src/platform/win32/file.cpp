// The file table on Windows: the ANSI calls with the access, share modes and flags the installer
// relies on.
#include "platform/file.h"

#include <windows.h>

#include <cstddef>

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

int MoveReplace(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : 0; }

// Owns one handle of the system.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) : h_(h) {}
  ~ScopedHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// The path the system resolves `path` to, as "\\?\C:\..."; false when it cannot be had (no such
// file, or a system before Vista, which has no links to resolve).
bool FinalPath(const char* path, char (&out)[MAX_PATH + 8]) {
  const auto finalPath = reinterpret_cast<FinalPathFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
  if (!finalPath) return false;
  // No access asked: only the name is wanted. Backup semantics open a folder as well.
  ScopedHandle h(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return false;
  const DWORD n = finalPath(h.get(), out, sizeof out, 0);
  return n > 0 && n < sizeof out;
}

// Wine shows a Unix link to a file as that file, with no reparse point, but resolves its name to
// the target's: the link is seen when the path does not resolve to its folder's resolved path plus
// its own name. Links above the file (a junction on the way to the install folder) resolve alike on
// both sides and do not count.
bool ResolvesElsewhere(const char* path) {
  char full[MAX_PATH];
  char* name = nullptr;
  const DWORD n = GetFullPathNameA(path, MAX_PATH, full, &name);
  if (n == 0 || n >= MAX_PATH || !name || !*name || name == full) return false;
  char resolved[MAX_PATH + 8];
  if (!FinalPath(full, resolved)) return false;
  char folder[MAX_PATH];
  const std::size_t folderLength = static_cast<std::size_t>(name - full);
  lstrcpynA(folder, full, static_cast<int>(folderLength + 1));
  char expected[MAX_PATH + 8];
  if (!FinalPath(folder, expected)) return false;
  const std::size_t length = static_cast<std::size_t>(lstrlenA(expected));
  if (length + 1 + static_cast<std::size_t>(lstrlenA(name)) >= sizeof expected) return false;
  if (length > 0 && expected[length - 1] != '\\') lstrcatA(expected, "\\");
  lstrcatA(expected, name);
  return lstrcmpiA(resolved, expected) != 0;
}

int IsLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || ResolvesElsewhere(path) ? 1 : 0;
}

bool Removed() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // nothing to remove
}

int Remove(const char* path) {
  // Windows deletes a link itself, but Wine deletes the file a Unix link points to. A new empty file
  // renamed over the link replaces the link alone (a rename never follows one), and that file can
  // then go.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      ResolvesElsewhere(path)) {
    char scratch[MAX_PATH];
    if (lstrlenA(path) + 5 >= MAX_PATH) return 0;
    lstrcpyA(scratch, path);
    lstrcatA(scratch, ".del");
    {
      ScopedHandle made(CreateFileA(scratch, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!made.valid()) return 0;
    }
    if (!MoveFileExA(scratch, path, MOVEFILE_REPLACE_EXISTING)) {
      DeleteFileA(scratch);
      return 0;
    }
  }
  return DeleteFileA(path) || Removed() ? 1 : 0;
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

}  // namespace

FileOps fileOps = {OpenRead,    OpenWrite, Read,    Write,      Seek,  Size,       Close, SetNormalAttributes,
                   MoveReplace, Remove,    OpenNew, IsReadOnly, Flush, SyncFolder, IsLink};

}  // namespace platform
