// The plain copy that `make bench-e2e` sets beside the updater: the same bytes read from the same
// package file in 1 MiB ReadFile/WriteFile chunks into temporary files, which are then moved over
// their targets. No checksum, no window, the same open flags as the updater's file access.
//
//   copy_baseline PACKAGE_FILE INSTALL_DIR NAME OFFSET SIZE [NAME OFFSET SIZE]...
//
// OFFSET is the file offset of the entry's bytes in PACKAGE_FILE. Exit status 0 when every file
// was copied and moved, 1 otherwise (with a line on stderr), 2 for a wrong command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const DWORD CHUNK = 0x100000;
const DWORD OPEN_FLAGS = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_ARCHIVE;

class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (ok()) CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

struct Entry {
  std::string name;
  DWORD offset, size;
};

int Failed(const std::string& what) {
  std::fprintf(stderr, "copy_baseline: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: copy_baseline PACKAGE_FILE INSTALL_DIR NAME OFFSET SIZE [NAME OFFSET SIZE]...\n");
    return 2;
  }
  const std::string folder = argv[2];
  std::vector<Entry> entries;
  for (int i = 3; i + 2 < argc; i += 3)
    entries.push_back({argv[i], static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 0)),
                       static_cast<DWORD>(std::strtoul(argv[i + 2], nullptr, 0))});
  std::unique_ptr<char[]> buffer(new char[CHUNK]);
  File package(CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, OPEN_FLAGS, nullptr));
  if (!package.ok()) return Failed(std::string("cannot open ") + argv[1]);
  for (const Entry& e : entries) {
    const std::string temporary = folder + "\\" + e.name + ".tmp";
    File out(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, OPEN_FLAGS, nullptr));
    if (!out.ok()) return Failed("cannot create " + temporary);
    if (SetFilePointer(package.get(), static_cast<LONG>(e.offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return Failed("cannot seek to " + e.name);
    for (DWORD done = 0; done < e.size;) {
      const DWORD n = e.size - done < CHUNK ? e.size - done : CHUNK;
      DWORD got = 0, put = 0;
      if (!ReadFile(package.get(), buffer.get(), n, &got, nullptr) || got != n) return Failed("cannot read " + e.name);
      if (!WriteFile(out.get(), buffer.get(), n, &put, nullptr) || put != n) return Failed("cannot write " + temporary);
      done += n;
    }
  }
  for (const Entry& e : entries) {
    const std::string target = folder + "\\" + e.name;
    if (!MoveFileExA((target + ".tmp").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
      return Failed("cannot move over " + target);
  }
  return 0;
}
