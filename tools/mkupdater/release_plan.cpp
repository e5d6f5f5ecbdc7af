#include "mkupdater/release_plan.h"

#include <algorithm>
#include <map>

namespace tool {
namespace {

// One file or folder of a release tree.
struct TreeItem {
  std::string path;        // code page 932, backslashes; an escaped text when the name has no such form
  std::string systemPath;  // as this system opens it
  ItemKind kind = ItemKind::FILE;
  std::uint64_t size = 0;
};

struct Tree {
  std::string label;  // "OLD" or "NEW", for messages
  std::vector<TreeItem> items;
  std::map<std::string, std::size_t> byKey;  // FileNameKey of the path: as Windows finds files

  const TreeItem* Find(const std::string& path) const {
    const auto at = byKey.find(FileNameKey(path));
    return at == byKey.end() ? nullptr : &items[at->second];
  }
};

std::string Lowered(std::string name) {
  if (!name.empty()) LowerName(&name[0]);
  return name;
}

std::string FileName(const std::string& path) { return FinalComponent(path.c_str()); }

// The folder part of a path ("movie" of "movie\op.dat"); empty for a root file.
std::string FolderOf(const std::string& path) {
  const std::size_t name = path.size() - FileName(path).size();
  return name == 0 ? "" : path.substr(0, name - 1);
}

// A name that has no code page 932 form, shown with its bytes that are not plain ASCII escaped.
std::string Escaped(const std::string& utf8) {
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : utf8) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      text += "\\x";
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 15]);
    }
  }
  return text;
}

// A name that holds \ or / as a character of its own (a file name on Linux may): Windows would take
// it for a folder separator.
bool HoldsSeparator(const std::string& name) {
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (platform::IsLeadByte(static_cast<std::uint8_t>(name[k]))) ++k;
    else if (name[k] == '\\' || name[k] == '/') return true;
  }
  return false;
}

// Lists a folder of a release tree and everything below it. Items that cannot be packed are
// problems and are not entered (nor is anything below them).
bool Walk(const std::string& folder, const std::string& prefix, Tree& tree, std::vector<std::string>& problems,
          std::string& error) {
  std::vector<FolderItem> items;
  if (!ListFolder(folder, items)) {
    error = folder + ": cannot be read";
    return false;
  }
  auto shown = [](const FolderItem& item) { return item.hasName ? item.name : Escaped(item.utf8); };
  std::sort(items.begin(), items.end(), [&](const FolderItem& x, const FolderItem& y) { return shown(x) < shown(y); });
  for (const FolderItem& item : items) {
    const std::string path = prefix.empty() ? shown(item) : prefix + "\\" + shown(item);
    const std::string where = tree.label + " " + path + ": ";
    if (!item.hasName) {
      problems.push_back(where + "the name has no form in code page 932, so the updater cannot name it");
      continue;
    }
    if (HoldsSeparator(item.name)) {
      problems.push_back(where + "the name holds a slash or backslash, which Windows takes for a folder separator");
      continue;
    }
    if (item.kind == ItemKind::LINK) {
      problems.push_back(
          where + "is a symbolic link or junction: a release folder is packed as files, never followed elsewhere");
      continue;
    }
    if (item.kind == ItemKind::OTHER) {
      problems.push_back(where + "is neither a regular file nor a folder");
      continue;
    }
    const std::string key = FileNameKey(path);
    const auto same = tree.byKey.find(key);
    if (same != tree.byKey.end()) {
      problems.push_back(where + "is the same file on Windows as " + tree.items[same->second].path +
                         " (names are compared ignoring case)");
      continue;
    }
    TreeItem entry;
    entry.path = path;
    entry.systemPath = ChildPath(folder, item.systemName);
    entry.kind = item.kind;
    entry.size = item.size;
    tree.byKey[key] = tree.items.size();
    tree.items.push_back(entry);
    if (item.kind == ItemKind::FOLDER && !Walk(entry.systemPath, path, tree, problems, error)) return false;
  }
  return true;
}

// Reads files in 1 MiB chunks, with the progress of the whole comparison.
class Reader {
 public:
  Reader(const Console& console, std::uint64_t total)
      : progress_(console, "comparing", total),
        one_(new std::uint8_t[READ_CHUNK]),
        two_(new std::uint8_t[READ_CHUNK]) {}

  // Whether two files of `size` bytes hold the same bytes; the second one's checksum goes to `sum`
  // (taken in full even when they differ, since the plan needs it).
  bool Compare(const TreeItem& old, const TreeItem& now, bool& same, FileChecksum& sum, std::string& error) {
    Stream a, b;
    if (!Open(old, a, error) || !Open(now, b, error)) return false;
    same = true;
    for (std::uint64_t left = now.size; left > 0;) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, READ_CHUNK));
      if (std::fread(one_.get(), 1, n, a.file) != n) return Short(old, error);
      if (std::fread(two_.get(), 1, n, b.file) != n) return Short(now, error);
      if (same && std::memcmp(one_.get(), two_.get(), n) != 0) same = false;
      sum.Update(two_.get(), n);
      left -= n;
      Advance(n);
    }
    return true;
  }

  bool Checksum(const TreeItem& file, FileChecksum& sum, std::string& error) {
    Stream f;
    if (!Open(file, f, error)) return false;
    for (std::uint64_t left = file.size; left > 0;) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, READ_CHUNK));
      if (std::fread(two_.get(), 1, n, f.file) != n) return Short(file, error);
      sum.Update(two_.get(), n);
      left -= n;
      Advance(n);
    }
    return true;
  }

  void Skip(std::uint64_t n) { Advance(n); }

 private:
  static bool Open(const TreeItem& item, Stream& stream, std::string& error) {
    std::uint64_t size = 0;
    stream.file = OpenInput(item.systemPath.c_str(), size);
    if (stream.file && size == item.size) return true;
    error = item.systemPath + (stream.file ? ": changed while the folders were compared" : ": cannot be read");
    return false;
  }
  static bool Short(const TreeItem& item, std::string& error) {
    error = item.systemPath + ": cannot be read in full";
    return false;
  }
  void Advance(std::uint64_t n) {
    done_ += n;
    progress_.Update(done_);
  }

  Progress progress_;
  std::unique_ptr<std::uint8_t[]> one_, two_;
  std::uint64_t done_ = 0;
};

// Takes every byte it is given and refuses the first: the writer's limits are checked, nothing is kept.
class RefusingSink : public ByteSink {
 public:
  bool Write(const void*, std::uint32_t) override { return false; }
};

// A file of a known size whose bytes are never read.
class SizeOnlySource : public ByteSource {
 public:
  explicit SizeOnlySource(std::uint64_t size) : size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::uint32_t Read(void*, std::uint32_t) override { return 0; }

 private:
  std::uint64_t size_;
};

// The package writer's answer for these inputs without writing anything: empty when it takes them.
std::string WriterRefusal(const std::vector<PackItem>& items, const HashListPlan& list) {
  const std::vector<std::uint8_t> none;
  MemorySource image(none);
  RefusingSink sink;
  const WriteResult result = WriteUpdater(sink, image, items, list);
  return result.ok || result.outputFailed ? "" : result.error;
}

HashList AsHashList(const std::vector<HashRecordSpec>& records) {
  HashList list;
  const std::vector<std::uint8_t> encoded = EncodeHashList(records);
  DecodeHashRecords(encoded.data() + HASH_LIST_HEADER_SIZE, static_cast<std::uint32_t>(records.size()), list);
  return list;
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool MakeReleasePlan(const std::string& oldDir, const std::string& newDir, const Console& console, ReleasePlan& plan,
                     std::string& error) {
  plan = ReleasePlan();
  for (const std::string* dir : {&oldDir, &newDir})
    if (!IsFolder(dir->c_str())) {
      error = *dir + ": is no folder";
      return false;
    }
  Tree old{"OLD", {}, {}}, now{"NEW", {}, {}};
  if (!Walk(oldDir, "", old, plan.problems, error) || !Walk(newDir, "", now, plan.problems, error)) return false;

  // NEW's own hash list: a root file whose name lowers to the list's name.
  const TreeItem* list = nullptr;
  for (const TreeItem& item : now.items)
    if (item.kind == ItemKind::FILE && item.path.find('\\') == std::string::npos &&
        Lowered(item.path) == HASH_LIST_NAME)
      list = &item;
  if (list) {
    plan.listName = list->path;
    plan.listPath = list->systemPath;
    std::string why;
    if (!ReadRecords(list->systemPath, plan.base, why)) {
      // The reader names the file by its system path; the plan names it by its place in NEW.
      plan.problems.push_back("NEW " + list->path + why.substr(list->systemPath.size()));
      plan.base.clear();
    }
  }
  const bool needSums = list != nullptr;

  std::uint64_t total = 0;
  for (const TreeItem& item : now.items) total += item.kind == ItemKind::FILE ? item.size : 0;
  Reader reader(console, total);
  std::vector<FileChecksum> sums;  // of the shipped files, in the order of plan.files before sorting
  std::vector<PlannedFile> shipped;
  for (const TreeItem& item : now.items) {
    if (item.kind != ItemKind::FILE || &item == list) continue;
    if (Lowered(FileName(item.path)) == HASH_LIST_NAME)
      plan.problems.push_back(item.path +
                              ": only a root file of this name can be the game's hash list; as an "
                              "entry the updater would take it for the package's list");
    const TreeItem* before = old.Find(item.path);
    FileChecksum sum;
    bool same = false;
    if (before && before->kind == ItemKind::FILE && before->size == item.size) {
      if (!reader.Compare(*before, item, same, sum, error)) return false;
    } else if (needSums) {
      if (!reader.Checksum(item, sum, error)) return false;
    } else {
      reader.Skip(item.size);
    }
    if (same) {
      ++plan.unchanged;
      continue;
    }
    if (before && before->kind == ItemKind::FOLDER)
      plan.problems.push_back(item.path +
                              ": is a file in NEW but a folder in OLD, and the updater cannot put a "
                              "file in a folder's place");
    PlannedFile file;
    file.path = item.path;
    file.systemPath = item.systemPath;
    file.change = before && before->kind == ItemKind::FILE ? Change::CHANGED : Change::NEW;
    file.size = item.size;
    shipped.push_back(file);
    sums.push_back(sum);
  }
  // Byte order of the paths, the same on every system: the package's order.
  std::vector<std::size_t> order(shipped.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return shipped[x].path < shipped[y].path; });
  std::vector<FileChecksum> sorted;
  for (std::size_t i : order) {
    plan.files.push_back(shipped[i]);
    sorted.push_back(sums[i]);
  }
  plan.shipped = static_cast<std::uint32_t>(plan.files.size());

  std::vector<PlannedFile> deleted;
  for (const TreeItem& item : old.items) {
    if (item.kind != ItemKind::FILE) continue;
    const TreeItem* after = now.Find(item.path);
    if (after && after->kind == ItemKind::FILE) continue;
    PlannedFile file;
    file.path = item.path;
    file.systemPath = item.systemPath;
    file.change = Change::DELETED;
    file.size = item.size;
    deleted.push_back(file);
  }
  std::sort(deleted.begin(), deleted.end(), [](const PlannedFile& x, const PlannedFile& y) { return x.path < y.path; });
  for (const PlannedFile& file : deleted) {
    plan.files.push_back(file);
    plan.warnings.push_back("DELETED " + file.path + ": the updater removes no files, so players keep it");
  }

  // Every file to ship, by the limits of the entry, the stored name and the updater's matching.
  for (const PlannedFile& file : plan.files) {
    if (file.change == Change::DELETED) break;
    const std::string name = FileName(file.path);
    const std::string where = file.path + ": ";
    if (name.size() > ENTRY_NAME_SIZE - 1)
      plan.problems.push_back(where + "its file name is " + std::to_string(name.size()) +
                              " bytes in code page 932, longer than the 15 of an entry name");
    if (file.path.size() > STORED_NAME_SIZE - 1)
      plan.problems.push_back(where + "its path is " + std::to_string(file.path.size()) +
                              " bytes in code page 932, longer than the 55 of a stored name");
    const std::string windows = WindowsNameProblem(file.path);
    if (!windows.empty()) plan.problems.push_back(where + "the name " + windows);
    const std::string key = FileNameKey(name);
    if (key == "uninst.lst") plan.problems.push_back(where + "\"uninst.lst\" is the updater's own install record");
    else if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".tmp") == 0)
      plan.problems.push_back(where +
                              "names ending in \".tmp\" are the updater's staging files, deleted after the update");
    const std::string folder = FolderOf(file.path);
    const TreeItem* there = folder.empty() ? nullptr : old.Find(folder);
    if (!folder.empty() && !(there && there->kind == ItemKind::FOLDER))
      plan.problems.push_back(where + "its folder " + folder +
                              " is not in OLD, so players do not have it, and "
                              "the updater creates no folders");
  }
  // Pairs: the updater gives each entry the first record whose final component matches its name.
  for (std::uint32_t i = 0; i < plan.shipped; ++i)
    for (std::uint32_t k = 0; k < i; ++k)
      if (Lowered(FileName(plan.files[k].path)) == Lowered(FileName(plan.files[i].path)))
        plan.problems.push_back(plan.files[i].path + ": has the file name of " + plan.files[k].path +
                                " ignoring case; the updater gives every entry the first record whose file name "
                                "matches, so both would install as " +
                                plan.files[k].path);

  // The package's list: NEW's records, each shipped file's record in the place of the one the
  // updater would match to it, or added.
  std::vector<HashRecordSpec> records = plan.base;
  const HashList baseList = AsHashList(plan.base);
  std::vector<std::string> stale;
  for (std::uint32_t i = 0; i < plan.shipped; ++i) {
    HashRecordSpec record;
    record.storedName = plan.files[i].path;
    sorted[i].Bytes(record.checksum);
    const HashRecord* match = FindHashRecord(baseList, FileName(plan.files[i].path).c_str());
    if (!match) {
      ++plan.added;
      records.push_back(record);
      if (list) stale.push_back(record.storedName + " has no record");
      continue;
    }
    ++plan.replaced;
    const std::size_t at = static_cast<std::size_t>(match - baseList.records.get());
    if (records[at].storedName != record.storedName)
      stale.push_back("record " + std::to_string(at) + " names " + records[at].storedName + ", the file is " +
                      record.storedName);
    else if (std::memcmp(records[at].checksum, record.checksum, CHECKSUM_SIZE) != 0)
      stale.push_back("record " + std::to_string(at) + " " + record.storedName + " holds checksum " +
                      Hex(records[at].checksum, CHECKSUM_SIZE) + ", the file's is " +
                      Hex(record.checksum, CHECKSUM_SIZE));
    records[at] = record;
  }
  if (list) {
    plan.notes.push_back("hash list: NEW's " + list->path + " (" + Plural(plan.base.size(), "record", "records") +
                         ") is the base of the package's list: " + std::to_string(plan.replaced) + " replaced, " +
                         std::to_string(plan.added) + " added");
    for (const std::string& s : stale)
      plan.warnings.push_back("NEW's " + list->path +
                              " differs from the list the package installs (a stale release "
                              "list): " +
                              s);
  } else {
    plan.notes.push_back("hash list: NEW holds none; the package's list " + plan.listName + " (" +
                         Plural(records.size(), "record", "records") + ") installs as a new file");
  }

  // Layout: at most 32 entries, every entry's data starting below 2 GiB, the updater below 4 GiB.
  const std::uint64_t count = std::uint64_t{plan.shipped} + 1;
  if (count > MAX_ENTRIES)
    plan.problems.push_back(Plural(plan.shipped, "file", "files") + " to ship and the hash list make " +
                            std::to_string(count) + " entries, more than the 32 a package holds");
  std::uint64_t at = PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count;
  for (std::size_t i = 0; i <= plan.shipped; ++i) {
    const bool isList = i == plan.shipped;
    const std::string what = isList ? "the hash list" : plan.files[i].path;
    const std::uint64_t size =
        isList ? HASH_LIST_HEADER_SIZE + std::uint64_t{HASH_RECORD_SIZE} * records.size() : plan.files[i].size;
    if (at >= MAX_ENTRY_START)
      plan.problems.push_back(what + ": would start at byte " + std::to_string(at) +
                              " of the updater, at or beyond 2 GiB, where the updater cannot seek");
    else if (at + size > MAX_UPDATER_SIZE)
      plan.problems.push_back(what + ": would end the updater at byte " + std::to_string(at + size) +
                              ", beyond the 4 GiB the updater can take as its size");
    at += size;
  }

  // The writer's own checks: NEW's list always (its stored names, a record for the list itself),
  // and the whole package when the rules above found nothing, so that build never refuses a plan
  // that diff accepts.
  HashListPlan listPlan;
  listPlan.entryName = plan.listName;
  listPlan.merged = plan.base;
  listPlan.mergedFrom = "NEW " + plan.listName;
  const std::string refusal = WriterRefusal({}, listPlan);
  if (!refusal.empty()) plan.problems.push_back(refusal);
  if (plan.problems.empty()) {
    std::vector<std::string> files;
    std::vector<PackItem> items;
    ReleaseInputs(plan, files, items, listPlan);
    std::vector<std::unique_ptr<SizeOnlySource>> sources;
    for (std::size_t i = 0; i < items.size(); ++i) {
      sources.emplace_back(new SizeOnlySource(plan.files[i].size));
      items[i].source = sources.back().get();
    }
    const std::string whole = WriterRefusal(items, listPlan);
    if (!whole.empty()) plan.problems.push_back(whole);
  }
  return true;
}

std::string PlanSummary(const ReleasePlan& plan) {
  std::uint32_t deleted = 0;
  for (const PlannedFile& f : plan.files) deleted += f.change == Change::DELETED ? 1 : 0;
  std::string text = "plan: " + Plural(plan.shipped, "file", "files") + " to ship (" +
                     std::to_string(plan.shipped + 1) + " entries with the hash list), " + std::to_string(deleted) +
                     " deleted, " + std::to_string(plan.unchanged) + " unchanged: ";
  if (plan.problems.empty()) return text + "can be shipped";
  return text + "cannot be shipped (" + std::to_string(plan.problems.size()) +
         (plan.problems.size() == 1 ? " reason)" : " reasons)");
}

void ReleaseInputs(const ReleasePlan& plan, std::vector<std::string>& files, std::vector<PackItem>& items,
                   HashListPlan& list) {
  files.clear();
  items.clear();
  for (std::uint32_t i = 0; i < plan.shipped; ++i) {
    files.push_back(plan.files[i].systemPath);
    PackItem item;
    item.name = FileName(plan.files[i].path);
    item.storedName = plan.files[i].path;
    items.push_back(item);
  }
  list.include = true;
  list.entryName = plan.listName;
  list.merged = plan.base;
  list.mergedFrom = plan.listPath.empty() ? "" : "NEW " + plan.listName;
}

int PlanReleaseBuild(const std::string& oldDir, const std::string& newDir, const Console& console,
                     std::vector<std::string>& files, std::vector<PackItem>& items, HashListPlan& list) {
  ReleasePlan plan;
  std::string error;
  if (!MakeReleasePlan(oldDir, newDir, console, plan, error)) return Refuse(console, error);
  for (const std::string& warning : plan.warnings)
    Print(console.err, "mkupdater: warning: " + ForConsole(warning) + "\n");
  if (!plan.problems.empty()) {
    for (const std::string& problem : plan.problems)
      Print(console.err, "mkupdater: cannot ship: " + ForConsole(problem) + "\n");
    return Refuse(console, PlanSummary(plan) + "; nothing written");
  }
  ReleaseInputs(plan, files, items, list);
  return STATUS_OK;
}

}  // namespace tool
