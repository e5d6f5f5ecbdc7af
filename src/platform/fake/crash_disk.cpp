/*
 * Implements the power-loss disk declared in the header. The static functions placed in
 * platform::fileOps reach the live CrashDisk through active_. They change what the program sees:
 * the live_ names and each inode's changed bytes. They also record what a crash could still lose:
 * each inode's cached writes and the journal of uncommitted name changes. Flush and SyncFolder
 * move that record into the durable state. Survivor replays a seeded part of it onto copies. Each
 * change is made first and then reported to Changed, which may cut the power.
 */
#include "platform/fake/crash_disk.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/codepage.h"

namespace fake {

using platform::FileHandle;
using platform::INVALID_FILE;

// The disk the installed functions act on. Each CrashDisk sets it when constructed and puts back
// the previous one when destroyed, so disks nest only when destroyed in reverse order.
CrashDisk* CrashDisk::active_ = nullptr;

// Folds in one pass. A lead byte followed by another byte skips that trail byte untouched, '/'
// becomes '\\', and only ASCII A..Z are lowered. "C:/Game/A.DAT" gives "c:\game\a.dat".
std::string DiskKey(const std::string& path) {
  std::string key(path);
  for (std::size_t k = 0; k < key.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(key[k]);
    if (platform::IsLeadByte(b) && k + 1 < key.size())
      ++k;  // a trail byte 0x5C is part of its character, not a separator
    else if (key[k] == '/') key[k] = '\\';
    else if (b >= 'A' && b <= 'Z') key[k] = static_cast<char>(b - 'A' + 'a');
  }
  return key;
}

namespace {

// The key up to its last separator, without that separator: "c:\game\a.dat" gives "c:\game". A key
// with no separator gives an empty string.
std::string FolderOf(const std::string& key) {
  // Scanned forwards so that a trail byte 0x5C is never taken for the last separator.
  std::size_t last = std::string::npos;
  for (std::size_t k = 0; k < key.size(); ++k) {
    if (platform::IsLeadByte(static_cast<std::uint8_t>(key[k])) && k + 1 < key.size()) ++k;
    else if (key[k] == '\\') last = k;
  }
  return last == std::string::npos ? std::string() : key.substr(0, last);
}

// A truncate empties the bytes whatever offset and data hold. A write past the end first grows the
// bytes with zeros: writing 3 bytes at offset 10 into a 4-byte file leaves bytes 4..9 zero and a
// size of 13.
void Apply(DiskBytes& bytes, bool truncate, std::uint32_t offset, const std::uint8_t* data, std::size_t n) {
  if (truncate) {
    bytes.clear();
    return;
  }
  if (bytes.size() < offset + n) bytes.resize(offset + n);
  if (n) std::memcpy(bytes.data() + offset, data, n);
}

}  // namespace

// Unchanged files stay shared with the images that hold them.
DiskBytes& CrashDisk::Inode::Changing() {
  // Copy-on-write. A change copies first while `changed` is null, or while an image from Current()
  // or the durable pointer set by Flush still shares it, so taken images and durable bytes never
  // move.
  if (!changed || changed.use_count() > 1) changed = std::make_shared<DiskBytes>(*Current());
  return *changed;
}

// The image's buffers are shared, not copied. Both name maps start equal because the whole image
// counts as durable.
CrashDisk::CrashDisk(const DiskImage& image) : saved_(platform::fileOps), previous_(active_) {
  for (const auto& f : image.files) {
    inodes_.push_back(Inode{f.second, {}, nullptr});
    live_[f.first] = durable_[f.first] = inodes_.size() - 1;
  }
  folders_ = image.folders;
  active_ = this;
  platform::fileOps = {OpenRead,    OpenWrite, Read,    WriteTo,    Seek,  Size,       Close, SetNormalAttributes,
                       MoveReplace, Remove,    OpenNew, IsReadOnly, Flush, SyncFolder, IsLink};
}

CrashDisk::~CrashDisk() {
  platform::fileOps = saved_;
  active_ = previous_;
}

void CrashDisk::Changed(const std::string& what) {
  log_.push_back(what);
  // Checked after logging, so the k-th change itself is made and stays in the view; only later
  // calls fail.
  if (crashAt_ != 0 && log_.size() >= crashAt_) crashed_ = true;
}

bool CrashDisk::HasFolderOf(const std::string& key) const { return folders_.count(FolderOf(key)) != 0; }

// Replays in order, so a create and then a move leave only the moved name. Every file's metadata
// is committed, not only the flushed file's.
void CrashDisk::Commit() {
  for (const MetaOp& m : journal_) {
    if (m.kind == Meta::CREATE) durable_[m.to] = m.inode;
    if (m.kind == Meta::MOVE) {
      durable_.erase(m.from);
      durable_[m.to] = m.inode;
    }
    if (m.kind == Meta::REMOVE) durable_.erase(m.from);
  }
  journal_.clear();
}

CrashDisk::Open* CrashDisk::Find(FileHandle file) {
  auto it = open_.find(file);
  return it == open_.end() ? nullptr : &it->second;
}

DiskImage CrashDisk::Current() const {
  DiskImage image;
  for (const auto& n : live_) image.files[n.first] = inodes_[n.second].Current();
  image.folders = folders_;
  return image;
}

// Reads copies only and never changes the disk, so one moment can be tried under many seeds. A
// seed always draws in the same order: names in map order, then each name's cached writes.
DiskImage CrashDisk::Survivor(std::uint32_t seed) const {
  std::mt19937 rng(seed);
  std::map<std::string, std::size_t> names = durable_;
  // Half the time the whole journal made it; otherwise it was cut anywhere.
  std::size_t kept = journal_.size();
  // A cut keeps 0..journal size entries: anything from no uncommitted metadata to all of it.
  if (rng() % 2) kept = rng() % (journal_.size() + 1);
  for (std::size_t j = 0; j < kept; ++j) {
    const MetaOp& m = journal_[j];
    // CREATE has no `from` and REMOVE no `to`, so one loop replays all three kinds.
    if (m.kind != Meta::CREATE) names.erase(m.from);
    if (m.kind != Meta::REMOVE) names[m.to] = m.inode;
  }

  DiskImage image;
  image.folders = folders_;
  for (const auto& n : names) {
    const Inode& inode = inodes_[n.second];
    if (inode.cached.empty()) {
      image.files[n.first] = inode.durable;
      continue;
    }
    DiskBytes bytes = *inode.durable;
    for (const Write& w : inode.cached) {
      switch (rng() % 4) {
        case 0:  // reached the disk
          Apply(bytes, w.truncate, w.offset, w.bytes.data(), w.bytes.size());
          break;
        case 1:  // lost
          break;
        case 2:  // torn: a prefix of it reached the disk
          // The prefix is 0..size-1 bytes, so a non-empty write is always cut short. An empty
          // write draws nothing.
          Apply(bytes, w.truncate, w.offset, w.bytes.data(), w.bytes.empty() ? 0 : rng() % w.bytes.size());
          break;
        // The file still grows to where the write would have ended.
        default: {  // the size was recorded, the data never written
          const DiskBytes zeros(w.bytes.size(), 0);
          Apply(bytes, w.truncate, w.offset, zeros.data(), zeros.size());
        }
      }
    }
    image.files[n.first] = std::make_shared<const DiskBytes>(std::move(bytes));
  }
  return image;
}

// An existing file is truncated in place: its inode and name stay, and the truncation is cached
// data, not metadata. A new file gets empty durable bytes and a CREATE in the journal; durable_
// learns its name only at the next commit.
FileHandle CrashDisk::Create(const std::string& key, bool mustBeNew) {
  CrashDisk& d = *active_;
  if (!d.Alive() || !d.HasFolderOf(key)) return INVALID_FILE;
  auto it = d.live_.find(key);
  if (it != d.live_.end() && mustBeNew) return INVALID_FILE;
  std::size_t inode;
  if (it != d.live_.end()) {
    inode = it->second;
    d.inodes_[inode].Changing().clear();
    d.inodes_[inode].cached.push_back(Write{true, 0, {}});
    d.Changed("truncate " + key);
  } else {
    d.inodes_.push_back(Inode{std::make_shared<const DiskBytes>(), {}, nullptr});
    inode = d.inodes_.size() - 1;
    d.live_[key] = inode;
    d.journal_.push_back(MetaOp{Meta::CREATE, "", key, inode});
    d.Changed("create " + key);
  }
  // Handles count up from 1 and are never reused, so a closed handle stays unknown to Find.
  const FileHandle handle = d.nextHandle_++;
  d.open_[handle] = Open{inode, 0, true, key};
  return handle;
}

// Opening to read changes nothing, so it is neither logged nor counted.
FileHandle CrashDisk::OpenRead(const char* path) {
  CrashDisk& d = *active_;
  if (!d.Alive()) return INVALID_FILE;
  auto it = d.live_.find(DiskKey(path));
  if (it == d.live_.end()) return INVALID_FILE;
  const FileHandle handle = d.nextHandle_++;
  d.open_[handle] = Open{it->second, 0, false, it->first};
  return handle;
}

FileHandle CrashDisk::OpenWrite(const char* path) { return Create(DiskKey(path), false); }

FileHandle CrashDisk::OpenNew(const char* path) { return Create(DiskKey(path), true); }

// Reads the view with the cache included. At or past the end it succeeds with *done at 0.
int CrashDisk::Read(FileHandle file, void* buffer, std::uint32_t n, std::uint32_t* done) {
  Open* o = active_->Find(file);
  *done = 0;
  if (!active_->Alive() || !o) return 0;
  const SharedBytes bytes = active_->inodes_[o->inode].Current();
  if (o->position < bytes->size()) {
    *done = static_cast<std::uint32_t>(std::min<std::size_t>(n, bytes->size() - o->position));
    std::memcpy(buffer, bytes->data() + o->position, *done);
    o->position += *done;
  }
  return 1;
}

// The same bytes go into the view and into the cache with their offset, so Survivor can keep,
// drop, tear or zero this write on its own.
int CrashDisk::WriteTo(FileHandle file, const void* buffer, std::uint32_t n, std::uint32_t* done) {
  CrashDisk& d = *active_;
  Open* o = d.Find(file);
  *done = 0;
  if (!d.Alive() || !o || !o->writable) return 0;
  Inode& inode = d.inodes_[o->inode];
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  Apply(inode.Changing(), false, o->position, data, n);
  inode.cached.push_back(Write{false, o->position, DiskBytes(data, data + n)});
  o->position += n;
  *done = n;
  d.Changed("write " + std::to_string(n) + " bytes to " + o->name);
  return 1;
}

// Not logged. A position past the end is allowed, and a later write there zero-fills the gap.
int CrashDisk::Seek(FileHandle file, std::uint32_t position) {
  Open* o = active_->Find(file);
  if (!active_->Alive() || !o || position >= 0x80000000u) return 0;
  o->position = position;
  return 1;
}

std::uint32_t CrashDisk::Size(FileHandle file) {
  Open* o = active_->Find(file);
  if (!active_->Alive() || !o) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(active_->inodes_[o->inode].Current()->size());
}

// Does not check Alive, so handles can be released after the power is out.
void CrashDisk::Close(FileHandle file) { active_->open_.erase(file); }

int CrashDisk::SetNormalAttributes(const char*) { return active_->Alive() ? 1 : 0; }

// A file already named `target` loses its name in live_. Its inode stays under durable_ until a
// commit of this MOVE overwrites it.
int CrashDisk::MoveReplace(const char* from, const char* to) {
  CrashDisk& d = *active_;
  const std::string source = DiskKey(from), target = DiskKey(to);
  auto it = d.live_.find(source);
  if (!d.Alive() || it == d.live_.end() || !d.HasFolderOf(target)) return 0;
  const std::size_t inode = it->second;
  d.live_.erase(it);
  d.live_[target] = inode;
  d.journal_.push_back(MetaOp{Meta::MOVE, source, target, inode});
  d.Changed("move " + source + " to " + target);
  return 1;
}

// A missing file answers success without logging, so it adds no operation and cannot be the crash
// point.
int CrashDisk::Remove(const char* path) {
  CrashDisk& d = *active_;
  if (!d.Alive()) return 0;
  const std::string key = DiskKey(path);
  auto it = d.live_.find(key);
  if (it == d.live_.end()) return 1;
  d.journal_.push_back(MetaOp{Meta::REMOVE, key, "", it->second});
  d.live_.erase(it);
  d.Changed("remove " + key);
  return 1;
}

int CrashDisk::IsReadOnly(const char*) { return 0; }

// Makes this file's bytes durable but commits every file's journal entries. Under IgnoreFlushes it
// is still logged, so it still counts as a place where the power can fail.
int CrashDisk::Flush(FileHandle file) {
  CrashDisk& d = *active_;
  Open* o = d.Find(file);
  if (!d.Alive() || !o) return 0;
  if (!d.ignoreFlushes_) {
    Inode& inode = d.inodes_[o->inode];
    inode.durable = inode.Current();
    inode.cached.clear();
    d.Commit();
  }
  d.Changed("flush " + o->name);
  return 1;
}

// Commits the whole journal, not only this folder's names, and leaves cached data alone.
int CrashDisk::SyncFolder(const char* path) {
  CrashDisk& d = *active_;
  const std::string key = DiskKey(path);
  if (!d.Alive() || !d.folders_.count(key)) return 0;
  if (!d.ignoreFlushes_) d.Commit();
  d.Changed("sync " + key);
  return 1;
}

int CrashDisk::IsLink(const char*) { return 0; }

}  // namespace fake
