// An in-memory file system behind platform::fileOps for the fuzz target of the whole run. It resolves
// names as Windows does (letter case, "/" and "\" and runs of them, trailing dots and spaces of each
// component, "." and "..", devices, links on the way), refuses what Windows refuses (a read-only file
// cannot be replaced or deleted, a folder is no file), can fail the n-th changing call, and records
// every change made outside the install folder: a device, a stream or anything that resolves outside
// "c:\game".
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "name_reference.h"
#include "platform/file.h"

namespace fuzz {

class MemoryFiles {
 public:
  enum class Kind { FILE, FOLDER, LINK };
  struct Node {
    Kind kind = Kind::FILE;
    std::string bytes;
    bool readOnly = false;
    std::string target;  // a link's resolved target
  };

  static constexpr const char* INSIDE = "c:\\game";

  MemoryFiles() : saved_(platform::fileOps) {
    active_ = this;
    platform::fileOps = {OpenRead,    OpenWrite, Read,    Write,      Seek,  Size,       Close, SetNormalAttributes,
                         MoveReplace, Remove,    OpenNew, IsReadOnly, Flush, SyncFolder, IsLink};
  }
  ~MemoryFiles() {
    platform::fileOps = saved_;
    active_ = nullptr;
  }
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Set-up, with resolved keys ("c:\game\a.dat").
  void Folder(const std::string& key) { nodes[key] = Node{Kind::FOLDER, "", false, ""}; }
  void File(const std::string& key, const std::string& bytes, bool readOnly = false) {
    nodes[key] = Node{Kind::FILE, bytes, readOnly, ""};
  }
  void Link(const std::string& key, const std::string& target) { nodes[key] = Node{Kind::LINK, "", false, target}; }

  // The n-th changing call from now on (1 = the next) fails; 0: none does.
  void FailAt(unsigned n) { failAt_ = n; }

  // How `path` resolves: its key, and whether it stays a plain file name inside the install folder.
  struct Place {
    std::string key;
    bool inside = false;
    bool valid = false;
  };
  Place Resolve(const std::string& path, bool followLast) const {
    Place place;
    std::vector<std::string> parts;
    bool special = false;
    const auto components = reference::Components(path);
    for (std::size_t i = 0; i < components.size(); ++i) {
      std::string raw;
      for (const std::string& c : components[i]) raw += c;
      if (raw.empty() && i > 0) continue;  // a separator run
      // "..", and to be safe any run of two dots or more with dots and spaces, climbs a level.
      if (raw.find_first_not_of(". ") == std::string::npos && raw.find("..") == 0) {
        if (parts.size() > 1) parts.pop_back();
        continue;
      }
      const std::string folded = reference::FoldComponent(components[i]);
      if (folded.empty() && i > 0) continue;  // "." and other dots and spaces
      if (i > 0 && (reference::IsDevice(components[i]) || folded.find(':') != std::string::npos)) special = true;
      parts.push_back(folded);
      // A link on the way is followed; the last part only when asked.
      const bool last = i + 1 == components.size();
      std::string key = Join(parts);
      for (int hops = 0; hops < 8 && (!last || followLast); ++hops) {
        const auto it = nodes.find(key);
        if (it == nodes.end() || it->second.kind != Kind::LINK) break;
        key = it->second.target;
        parts = Split(key);
      }
    }
    if (parts.empty() || parts[0] != "c:") return place;
    place.key = Join(parts);
    place.valid = true;
    place.inside = !special && place.key.compare(0, std::string(INSIDE).size() + 1, std::string(INSIDE) + "\\") == 0;
    return place;
  }

  const Node* Find(const std::string& path, bool followLast) const {
    const Place p = Resolve(path, followLast);
    const auto it = nodes.find(p.key);
    return p.valid && it != nodes.end() ? &it->second : nullptr;
  }

  std::map<std::string, Node> nodes;
  std::vector<std::string> outsideChanges;  // what was changed outside the install folder

 private:
  struct Open {
    std::string key;
    std::size_t at = 0;  // below 2 GiB: seeks go no further
  };

  static std::string Join(const std::vector<std::string>& parts) {
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) key += (i ? "\\" : "") + parts[i];
    return key;
  }
  static std::vector<std::string> Split(const std::string& key) {
    std::vector<std::string> parts(1);
    for (char c : key) {
      if (c == '\\') parts.emplace_back();
      else parts.back() += c;
    }
    return parts;
  }
  static std::string Parent(const std::string& key) { return key.substr(0, key.rfind('\\')); }

  bool ParentIsFolder(const std::string& key) const {
    const auto it = nodes.find(Parent(key));
    return it != nodes.end() && it->second.kind == Kind::FOLDER;
  }

  // A changing call: records it when it lands outside the folder; true when it must fail.
  bool Change(const Place& place) {
    if (place.valid && !place.inside) outsideChanges.push_back(place.key);
    ++changes_;
    return !place.valid || !place.inside || (failAt_ != 0 && changes_ == failAt_);
  }

  platform::FileHandle Handle(const std::string& key) {
    open_.push_back(Open{key, 0});
    return open_.size();
  }
  Open* Opened(platform::FileHandle h) {
    return h >= 1 && h <= open_.size() && !open_[h - 1].key.empty() ? &open_[h - 1] : nullptr;
  }

  static MemoryFiles& Self() { return *active_; }

  static platform::FileHandle OpenRead(const char* path) {
    const Place p = Self().Resolve(path, true);
    const auto it = Self().nodes.find(p.key);
    if (!p.valid || it == Self().nodes.end() || it->second.kind != Kind::FILE) return platform::INVALID_FILE;
    return Self().Handle(p.key);
  }
  static platform::FileHandle Create(const char* path, bool mustBeNew) {
    MemoryFiles& s = Self();
    if (mustBeNew && s.nodes.count(s.Resolve(path, false).key)) return platform::INVALID_FILE;  // even a link
    const Place p = s.Resolve(path, true);
    if (s.Change(p)) return platform::INVALID_FILE;
    const auto it = s.nodes.find(p.key);
    if (it != s.nodes.end()) {
      if (it->second.kind != Kind::FILE || it->second.readOnly) return platform::INVALID_FILE;
      it->second.bytes.clear();
    } else {
      if (!s.ParentIsFolder(p.key)) return platform::INVALID_FILE;
      s.nodes[p.key] = Node{};
    }
    return s.Handle(p.key);
  }
  static platform::FileHandle OpenWrite(const char* path) { return Create(path, false); }
  static platform::FileHandle OpenNew(const char* path) { return Create(path, true); }

  static int Read(platform::FileHandle h, void* buffer, std::uint32_t n, std::uint32_t* done) {
    Open* o = Self().Opened(h);
    *done = 0;
    if (!o) return 0;
    const std::string& bytes = Self().nodes[o->key].bytes;
    while (*done < n && o->at < bytes.size()) static_cast<char*>(buffer)[(*done)++] = bytes[o->at++];
    return 1;
  }
  static int Write(platform::FileHandle h, const void* buffer, std::uint32_t n, std::uint32_t* done) {
    MemoryFiles& s = Self();
    Open* o = s.Opened(h);
    *done = 0;
    if (!o) return 0;
    Place p;
    p.key = o->key;
    p.valid = true;
    p.inside = o->key.compare(0, std::string(INSIDE).size() + 1, std::string(INSIDE) + "\\") == 0;
    if (s.Change(p)) return 0;
    std::string& bytes = s.nodes[o->key].bytes;
    if (bytes.size() < o->at) bytes.resize(o->at);
    bytes.replace(o->at, n, static_cast<const char*>(buffer), n);
    o->at += n;
    *done = n;
    return 1;
  }
  static int Seek(platform::FileHandle h, std::uint32_t position) {
    Open* o = Self().Opened(h);
    if (!o || position >= 0x80000000u) return 0;
    o->at = position;
    return 1;
  }
  static std::uint32_t Size(platform::FileHandle h) {
    Open* o = Self().Opened(h);
    return o ? static_cast<std::uint32_t>(Self().nodes[o->key].bytes.size()) : 0xFFFFFFFFu;
  }
  static void Close(platform::FileHandle h) {
    if (Open* o = Self().Opened(h)) o->key.clear();
  }
  static int SetNormalAttributes(const char* path) {
    MemoryFiles& s = Self();
    const Place p = s.Resolve(path, true);
    const auto it = s.nodes.find(p.key);
    if (!p.valid || it == s.nodes.end()) return 0;
    if (s.Change(p)) return 0;
    it->second.readOnly = false;
    return 1;
  }
  static int MoveReplace(const char* from, const char* to) {
    MemoryFiles& s = Self();
    const Place source = s.Resolve(from, false);
    const Place target = s.Resolve(to, false);
    if (s.Change(source) || s.Change(target)) return 0;
    const auto it = s.nodes.find(source.key);
    if (it == s.nodes.end() || it->second.kind == Kind::FOLDER || !s.ParentIsFolder(target.key)) return 0;
    const auto old = s.nodes.find(target.key);
    if (old != s.nodes.end() && (old->second.kind == Kind::FOLDER || old->second.readOnly)) return 0;
    Node moved = it->second;
    s.nodes.erase(it);
    s.nodes[target.key] = moved;
    return 1;
  }
  static int Remove(const char* path) {
    MemoryFiles& s = Self();
    const Place p = s.Resolve(path, false);
    const auto it = s.nodes.find(p.key);
    if (p.valid && it == s.nodes.end()) return 1;  // nothing to remove
    if (s.Change(p)) return 0;
    if (it->second.kind == Kind::FOLDER || it->second.readOnly) return 0;
    s.nodes.erase(it);
    return 1;
  }
  static int IsReadOnly(const char* path) {
    const Node* n = Self().Find(path, true);
    return n && n->kind == Kind::FILE && n->readOnly ? 1 : 0;
  }
  static int Flush(platform::FileHandle h) { return Self().Opened(h) ? 1 : 0; }
  static int SyncFolder(const char*) { return 1; }
  static int IsLink(const char* path) {
    const Node* n = Self().Find(path, false);
    return n && n->kind == Kind::LINK ? 1 : 0;
  }

  static inline MemoryFiles* active_ = nullptr;
  platform::FileOps saved_;
  std::vector<Open> open_;
  unsigned failAt_ = 0;
  unsigned changes_ = 0;
};

}  // namespace fuzz
