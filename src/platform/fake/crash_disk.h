// A disk in memory with a volatile cache, to lose power on. While an object lives it stands in front
// of platform::fileOps (and puts the table back at the end).
//
// Truncations and writes stay in the cache until their file is flushed. Names are metadata: a
// create, a move or a delete reaches the disk in the order it was made (as a journaling file system
// commits them), and a flush or a folder sync commits every one made before it, so a new file keeps
// its name only once something was flushed or synced after its creation. A power loss keeps what was
// durable, a seeded prefix of the metadata not committed yet, and for each cached write of a
// surviving file, by a seeded choice, the write, nothing, a prefix of it, or zeros in its place.
//
// Paths compare as Windows compares them: / and \ alike, ASCII letters without case. Files live in
// folders that exist from the start; nothing creates or removes a folder.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"

namespace fake {

using DiskBytes = std::vector<std::uint8_t>;
// A file's bytes, shared between the images that hold them unchanged.
using SharedBytes = std::shared_ptr<const DiskBytes>;

// Files (by folded path) and folders of a disk.
struct DiskImage {
  std::map<std::string, SharedBytes> files;
  std::set<std::string> folders;

  // The bytes of a file, or null when there is none.
  const DiskBytes* Find(const std::string& key) const {
    auto it = files.find(key);
    return it == files.end() ? nullptr : it->second.get();
  }
};

// The folded form of a path as DiskImage keys it ("C:/Game/A.DAT" is "c:\game\a.dat").
std::string DiskKey(const std::string& path);

class CrashDisk {
 public:
  // `image` is the disk as it stands, all of it durable.
  explicit CrashDisk(const DiskImage& image);
  ~CrashDisk();
  CrashDisk(const CrashDisk&) = delete;
  CrashDisk& operator=(const CrashDisk&) = delete;

  // The power fails right after the k-th operation that changes the disk (from 1): that one is made,
  // and every later call fails. 0: never.
  void CrashAfter(std::uint64_t k) { crashAt_ = k; }
  // Flushes and folder syncs answer success but commit nothing, as if the program never asked.
  void IgnoreFlushes() { ignoreFlushes_ = true; }

  // Operations that changed the disk so far, and what each was ("write c:\game\a.dat.tmp").
  std::uint64_t Operations() const { return log_.size(); }
  const std::vector<std::string>& Log() const { return log_; }
  bool Crashed() const { return crashed_; }

  // What a power loss now leaves, by the choices of `seed`.
  DiskImage Survivor(std::uint32_t seed) const;
  // The disk as the running program sees it, cache included.
  DiskImage Current() const;

 private:
  struct Write {
    bool truncate;
    std::uint32_t offset;
    DiskBytes bytes;
  };
  struct Inode {
    SharedBytes durable;
    std::vector<Write> cached;
    std::shared_ptr<DiskBytes> changed;  // null while the file is as durable holds it
    // What the program sees.
    SharedBytes Current() const { return changed ? changed : durable; }
    // The bytes to change, copied first while anyone else holds them.
    DiskBytes& Changing();
  };
  enum class Meta { CREATE, MOVE, REMOVE };
  struct MetaOp {
    Meta kind;
    std::string from, to;
    std::size_t inode;
  };
  struct Open {
    std::size_t inode;
    std::uint32_t position;
    bool writable;
    std::string name;  // as opened, for the log
  };

  static CrashDisk* active_;
  // False once the power is out: every call then fails.
  bool Alive() const { return !crashed_; }
  // Logs a change that was made, and cuts the power when it is the chosen one.
  void Changed(const std::string& what);
  bool HasFolderOf(const std::string& key) const;
  void Commit();
  static platform::FileHandle Create(const std::string& key, bool mustBeNew);
  Open* Find(platform::FileHandle file);

  static platform::FileHandle OpenRead(const char* path);
  static platform::FileHandle OpenWrite(const char* path);
  static platform::FileHandle OpenNew(const char* path);
  static int Read(platform::FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done);
  static int WriteTo(platform::FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done);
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

  platform::FileOps saved_;
  CrashDisk* previous_;
  std::vector<Inode> inodes_;
  std::map<std::string, std::size_t> live_;     // names as the program sees them
  std::map<std::string, std::size_t> durable_;  // names as the disk holds them
  std::vector<MetaOp> journal_;                 // metadata made but not yet committed, in order
  std::set<std::string> folders_;
  std::map<platform::FileHandle, Open> open_;
  platform::FileHandle nextHandle_ = 1;
  std::vector<std::string> log_;
  std::uint64_t crashAt_ = 0;
  bool crashed_ = false;
  bool ignoreFlushes_ = false;
};

}  // namespace fake
