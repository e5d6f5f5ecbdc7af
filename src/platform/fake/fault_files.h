// A fault-injecting file layer. While an object lives it stands in front of platform::fileOps (and
// puts the table back at the end): every call goes through to the real files unless a rule makes it
// fail, and every call is recorded with the path it concerns.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file.h"

namespace fake {

enum class FileOp {
  OPEN_READ,
  OPEN_WRITE,
  OPEN_NEW,
  READ,
  WRITE,
  SEEK,
  SIZE,
  SET_ATTRIBUTES,
  MOVE,
  REMOVE,
  IS_READ_ONLY,
  FLUSH,
  SYNC_FOLDER,
  IS_LINK
};

class FaultFiles {
 public:
  FaultFiles();
  ~FaultFiles();
  FaultFiles(const FaultFiles&) = delete;
  FaultFiles& operator=(const FaultFiles&) = delete;

  // The nth call (from 1) of `op` whose path ends with `ending` (any path when empty) fails without
  // reaching the system. For READ and WRITE, `keep` bytes still go through and are reported: a
  // short transfer rather than a failed call. A MOVE is matched by its target path; an IS_READ_ONLY
  // that "fails" answers that the file is read-only, an IS_LINK that "fails" that the path is a link. nth 0: every
  // matching call fails.
  void Fail(FileOp op, const std::string& ending = "", int nth = 1, std::uint32_t keep = 0);

  // The paths of the calls of `op` so far, in order (a READ or WRITE names the file it went to).
  std::vector<std::string> Calls(FileOp op) const;

 private:
  struct Rule {
    FileOp op;
    std::string ending;
    int nth;
    std::uint32_t keep;
    int seen;
  };
  struct Call {
    FileOp op;
    std::string path;
  };

  static FaultFiles* active_;
  // Records the call; true when a rule makes it fail (with *keep set for short transfers).
  bool Trip(FileOp op, const std::string& path, std::uint32_t* keep = nullptr);
  std::string PathOf(platform::FileHandle file) const;

  static platform::FileHandle OpenRead(const char* path);
  static platform::FileHandle OpenWrite(const char* path);
  static platform::FileHandle OpenNew(const char* path);
  static int Read(platform::FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done);
  static int Write(platform::FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done);
  static int Seek(platform::FileHandle file, std::uint32_t position);
  static std::uint32_t Size(platform::FileHandle file);
  static void Close(platform::FileHandle file);
  static int SetNormalAttributes(const char* path);
  static int MoveReplace(const char* from, const char* to);
  static int Remove(const char* path);
  static int IsReadOnly(const char* path);
  static int Flush(platform::FileHandle file);
  static int SyncFolder(const char* path);
  static int IsLink(const char* path);

  platform::FileOps real_;
  FaultFiles* previous_;
  std::vector<Rule> rules_;
  std::vector<Call> calls_;
  std::map<platform::FileHandle, std::string> open_;
};

}  // namespace fake
