/*
 * Puts static forwarders into platform::fileOps while an object lives, and restores the table
 * saved at construction when it is destroyed. active_ names the newest object and previous_ the
 * one before, so nested objects must end in reverse order. Every forwarder except Close passes
 * through Trip, which records the call and checks the rules. Calls that take a handle look up its
 * path in open_; a successful open fills open_, and Close empties it.
 */
#include "platform/fake/fault_files.h"

namespace fake {

using platform::FileHandle;
using platform::INVALID_FILE;

FaultFiles* FaultFiles::active_ = nullptr;

FaultFiles::FaultFiles() : real_(platform::fileOps), previous_(active_) {
  active_ = this;
  // The entries follow the field order of FileOps, so each forwarder lands on the operation it
  // wraps.
  platform::fileOps = {OpenRead,    OpenWrite, Read,    Write,      Seek,  Size,       Close, SetNormalAttributes,
                       MoveReplace, Remove,    OpenNew, IsReadOnly, Flush, SyncFolder, IsLink};
}

FaultFiles::~FaultFiles() {
  platform::fileOps = real_;
  active_ = previous_;
}

void FaultFiles::Fail(FileOp op, const std::string& ending, int nth, std::uint32_t keep) {
  // The rule starts with seen at 0. Rules are kept in the order they were added.
  rules_.push_back(Rule{op, ending, nth, keep, 0});
}

std::vector<std::string> FaultFiles::Calls(FileOp op) const {
  std::vector<std::string> paths;
  for (const Call& c : calls_)
    if (c.op == op) paths.push_back(c.path);
  return paths;
}

bool FaultFiles::Trip(FileOp op, const std::string& path, std::uint32_t* keep) {
  calls_.push_back(Call{op, path});
  for (Rule& r : rules_) {
    if (r.op != op) continue;
    // The ending must be a suffix of the path, so an empty ending matches every path.
    if (path.size() < r.ending.size() || path.compare(path.size() - r.ending.size(), r.ending.size(), r.ending) != 0)
      continue;
    // seen counts every matching call, including those that go through. With nth 2, the first
    // match passes, the second fails and the third passes. Trip returns at the first rule that
    // fires, so rules after it do not count that call.
    ++r.seen;
    if (r.nth == 0 || r.seen == r.nth) {
      if (keep) *keep = r.keep;
      return true;
    }
  }
  return false;
}

std::string FaultFiles::PathOf(FileHandle file) const {
  auto it = open_.find(file);
  // A handle that was never opened here gets an empty path, which only a rule with an empty ending
  // matches.
  return it == open_.end() ? std::string() : it->second;
}

FileHandle FaultFiles::OpenRead(const char* path) {
  // A tripped open never reaches the system, so no handle is recorded for it.
  if (active_->Trip(FileOp::OPEN_READ, path)) return INVALID_FILE;
  FileHandle f = active_->real_.openRead(path);
  if (f != INVALID_FILE) active_->open_[f] = path;
  return f;
}

FileHandle FaultFiles::OpenWrite(const char* path) {
  if (active_->Trip(FileOp::OPEN_WRITE, path)) return INVALID_FILE;
  FileHandle f = active_->real_.openWrite(path);
  if (f != INVALID_FILE) active_->open_[f] = path;
  return f;
}

FileHandle FaultFiles::OpenNew(const char* path) {
  if (active_->Trip(FileOp::OPEN_NEW, path)) return INVALID_FILE;
  FileHandle f = active_->real_.openNew(path);
  if (f != INVALID_FILE) active_->open_[f] = path;
  return f;
}

int FaultFiles::Read(FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done) {
  std::uint32_t keep = 0;
  if (active_->Trip(FileOp::READ, active_->PathOf(file), &keep)) {
    // keep is capped at n. With n 100 and keep 40, only 40 bytes go to the real read, and its
    // answer is returned. With keep 0 the call fails with nothing done.
    if (keep >= n) keep = n;
    if (keep == 0) {
      *done = 0;
      return 0;
    }
    return active_->real_.read(file, buffer, keep, done);
  }
  return active_->real_.read(file, buffer, n, done);
}

int FaultFiles::Write(FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done) {
  std::uint32_t keep = 0;
  if (active_->Trip(FileOp::WRITE, active_->PathOf(file), &keep)) {
    if (keep >= n) keep = n;
    if (keep == 0) {
      *done = 0;
      return 0;
    }
    return active_->real_.write(file, buffer, keep, done);
  }
  return active_->real_.write(file, buffer, n, done);
}

int FaultFiles::Seek(FileHandle file, std::uint32_t position) {
  if (active_->Trip(FileOp::SEEK, active_->PathOf(file))) return 0;
  return active_->real_.seek(file, position);
}

std::uint32_t FaultFiles::Size(FileHandle file) {
  // The value is the same one the table uses for a size that cannot be had.
  if (active_->Trip(FileOp::SIZE, active_->PathOf(file))) return 0xFFFFFFFFu;
  return active_->real_.size(file);
}

// Close is neither recorded nor subject to rules.
void FaultFiles::Close(FileHandle file) {
  active_->open_.erase(file);
  active_->real_.close(file);
}

int FaultFiles::SetNormalAttributes(const char* path) {
  if (active_->Trip(FileOp::SET_ATTRIBUTES, path)) return 0;
  return active_->real_.setNormalAttributes(path);
}

int FaultFiles::MoveReplace(const char* from, const char* to) {
  // A move is recorded and matched only by its target; the source path does not appear in Calls.
  if (active_->Trip(FileOp::MOVE, to)) return 0;
  return active_->real_.moveReplace(from, to);
}

int FaultFiles::IsReadOnly(const char* path) {
  if (active_->Trip(FileOp::IS_READ_ONLY, path)) return 1;
  return active_->real_.isReadOnly(path);
}

int FaultFiles::Remove(const char* path) {
  if (active_->Trip(FileOp::REMOVE, path)) return 0;
  return active_->real_.remove(path);
}

int FaultFiles::Flush(FileHandle file) {
  if (active_->Trip(FileOp::FLUSH, active_->PathOf(file))) return 0;
  return active_->real_.flush(file);
}

int FaultFiles::SyncFolder(const char* path) {
  if (active_->Trip(FileOp::SYNC_FOLDER, path)) return 0;
  return active_->real_.syncFolder(path);
}

int FaultFiles::IsLink(const char* path) {
  if (active_->Trip(FileOp::IS_LINK, path)) return 1;
  return active_->real_.isLink(path);
}

}  // namespace fake
