#include "mkupdater/mkupdater.h"

#include <cstring>
#include <memory>

#include "install/file_access.h"
#include "mkupdater/system.h"
#include "package/checksum.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace {

constexpr std::uint32_t READ_CHUNK = 0x100000;
// A merged hash list is held in memory whole; this keeps it to 4 MiB.
constexpr std::uint32_t MAX_MERGED_RECORDS = 0x10000;

const char TOOL_HELP[] =
    "usage: mkupdater COMMAND [OPTIONS] ...\n"
    "\n"
    "Builds updaters (a program image followed by an update package) and inspects them with the\n"
    "same package code that the updater runs.\n"
    "\n"
    "commands:\n"
    "  build --image IMAGE -o OUT FILE...   write an updater carrying FILE... and a hash list\n"
    "  list [--json] UPDATER                show the package, the hash list and every install name\n"
    "  verify UPDATER                       check every entry against its hash record\n"
    "  extract UPDATER DIR                  write every entry to DIR under its install name\n"
    "\n"
    "`mkupdater COMMAND --help` describes a command.\n"
    "exit status: 0 success, 1 verification failure, 2 usage or input error.\n";

const char BUILD_HELP[] =
    "usage: mkupdater build --image IMAGE -o OUT [OPTIONS] FILE...\n"
    "\n"
    "Writes IMAGE zero-filled to 0x20000 bytes, then a package with one entry per FILE in the order\n"
    "given, each under its file name, and last the hash list entry \"OVX.hvl\" with one record per\n"
    "packaged file (its checksum taken while the file is copied in). OUT is written to a temporary\n"
    "file beside it and renamed at the end; a refusal leaves no file behind.\n"
    "\n"
    "options:\n"
    "  --image IMAGE       the finished updater program, at most 131072 (0x20000) bytes\n"
    "  -o, --output OUT    the updater to write\n"
    "  --stored FILE=NAME  give FILE's record the stored name NAME, which may carry folders\n"
    "                      (sub\\data.arc); the updater installs the file there. NAME must end in\n"
    "                      FILE's name. FILE is the argument as given, or its file name.\n"
    "  --records LIST      merge the records of the hash list file LIST: they come first, in their\n"
    "                      order; a packaged file's record replaces the one the updater would match\n"
    "                      to that file\n"
    "  --no-hash-list      pack without a hash list: every file installs unverified\n"
    "  -h, --help          show this text\n"
    "\n"
    "refused (exit status 2): an image over 0x20000 bytes; more than 32 entries (the hash list\n"
    "counts); entry names empty, over 15 bytes or with folders; stored names over 55 bytes,\n"
    "absolute, with a drive or a component of dots; names Windows cannot hold; two entries that\n"
    "would share an install name; data starting at or beyond 2 GiB; an unreadable input; OUT\n"
    "equal to an input.\n";

const char LIST_HELP[] =
    "usage: mkupdater list [--json] UPDATER\n"
    "\n"
    "Shows the package's entry count and data start, every entry (index, name, offset, size), the\n"
    "hash list's records, and for every entry the name it installs under and whether the updater\n"
    "will verify it. --json writes the same as one JSON object (names as UTF-8, with their exact\n"
    "bytes in hexadecimal beside them).\n";

const char VERIFY_HELP[] =
    "usage: mkupdater verify UPDATER\n"
    "\n"
    "Reads every entry once, takes its checksum and reports it as OK, MISMATCH (its hash record\n"
    "holds another checksum), UNVERIFIED (no record) or OUT OF FILE (its data does not lie inside\n"
    "the updater). Exit status 0 when no entry is MISMATCH or OUT OF FILE, 1 when one is, 2 when\n"
    "the package cannot be read.\n";

const char EXTRACT_HELP[] =
    "usage: mkupdater extract UPDATER DIR\n"
    "\n"
    "Writes every entry's bytes to DIR (created when missing) under its install name, creating the\n"
    "folders an install name carries below DIR. Refuses, before writing anything, names that would\n"
    "leave DIR, names Windows cannot hold, two entries with one install name, and entries whose\n"
    "data lies outside the updater.\n";

void Print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

std::string Quoted(const std::string& s) { return "\"" + tool::ForConsole(s) + "\""; }

// A message of the package writer for the console: the names it quotes are package bytes, the rest
// (paths) is the command line's own text.
std::string WriterMessage(const std::string& message) {
  std::string text;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = message.find('"', at);
    const std::size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) return text + message.substr(at);
    text += message.substr(at, open + 1 - at) + tool::ForConsole(message.substr(open + 1, close - open - 1)) + "\"";
    at = close + 1;
  }
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(digits[bytes[i] >> 4]);
    s.push_back(digits[bytes[i] & 15]);
  }
  return s;
}

std::string Hex(const std::string& s) { return Hex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

std::string HexNumber(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

// A JSON string of package bytes: UTF-8 text when they convert, else with U+FFFD for every byte
// that is not ASCII (the exact bytes go beside it in hexadecimal).
std::string JsonString(const std::string& ansi) {
  std::string text;
  if (!tool::AnsiToUtf8(ansi, text)) {
    text.clear();
    for (unsigned char c : ansi) text += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
  }
  std::string json = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json.push_back(static_cast<char>(c));
    }
  }
  return json + "\"";
}

// Shows how far a long job has come, on a terminal only, and clears its line at the end.
class Progress {
 public:
  Progress(const Console& console, std::string what, std::uint64_t total)
      : err_(console.err), what_(std::move(what)), total_(total), shown_(console.progress && total > PROGRESS_THRESHOLD) {}
  ~Progress() {
    if (shown_ && percent_ >= 0) std::fprintf(err_, "\r%*s\r", static_cast<int>(what_.size() + 16), "");
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::uint64_t done) {
    if (!shown_) return;
    const int percent = done >= total_ ? 100 : static_cast<int>(done * 100 / total_);
    if (percent == percent_) return;
    percent_ = percent;
    std::fprintf(err_, "\rmkupdater: %s %3d%%", what_.c_str(), percent);
    std::fflush(err_);
  }

  static void Callback(std::uint64_t done, std::uint64_t, void* context) { static_cast<Progress*>(context)->Update(done); }

 private:
  std::FILE* err_;
  std::string what_;
  std::uint64_t total_;
  bool shown_;
  int percent_ = -1;
};

// Owns a stdio stream.
struct Stream {
  std::FILE* file = nullptr;
  Stream() = default;
  explicit Stream(std::FILE* f) : file(f) {}
  ~Stream() { Close(); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // False when buffered bytes could not be written.
  bool Close() {
    if (!file) return true;
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    return ok;
  }
};

class FileSource : public ByteSource {
 public:
  FileSource(std::FILE* file, std::uint64_t size, std::string path) : file_(file), size_(size) { label = std::move(path); }
  std::uint64_t Size() override { return size_; }
  std::uint32_t Read(void* buffer, std::uint32_t n) override {
    return static_cast<std::uint32_t>(std::fread(buffer, 1, n, file_.file));
  }

 private:
  Stream file_;
  std::uint64_t size_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool Write(const void* buffer, std::uint32_t n) override { return std::fwrite(buffer, 1, n, file_) == n; }

 private:
  std::FILE* file_;
};

// Removes a temporary file unless it has been kept.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) platform::fileOps.remove(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  // Renames the file to `target`, replacing it; true on success, and then nothing is removed.
  bool MoveTo(const std::string& target) {
    kept_ = platform::fileOps.moveReplace(path_.c_str(), target.c_str()) != 0;
    return kept_;
  }

 private:
  std::string path_;
  bool kept_ = false;
};

std::string TemporaryPath(const std::string& target) {
  return target + "." + std::to_string(tool::ProcessId()) + ".tmp";
}

// Command line: options with a value ("--image X" or "--image=X"), flags, and the rest in order.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  std::string error;
};

Arguments Parse(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags) {
  Arguments parsed;
  bool optionsEnd = false;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    const std::size_t eq = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
    const std::string key = a.substr(0, eq);
    bool known = false;
    for (const std::string& v : valued) {
      if (key != v) continue;
      known = true;
      if (eq != std::string::npos) {
        parsed.options.emplace_back(key, a.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        parsed.options.emplace_back(key, args[++i]);
      } else {
        parsed.error = "option " + key + " needs a value";
        return parsed;
      }
    }
    for (const std::string& f : flags)
      if (a == f) {
        known = true;
        parsed.options.emplace_back(a, "");
      }
    if (!known) {
      parsed.error = "unknown option " + a;
      return parsed;
    }
  }
  return parsed;
}

bool Has(const Arguments& a, const std::string& key) {
  for (const auto& o : a.options)
    if (o.first == key) return true;
  return false;
}

int Usage(const Console& console, const std::string& command, const std::string& why) {
  Print(console.err, "mkupdater" + (command.empty() ? "" : " " + command) + ": " + why + " (see mkupdater " +
                         (command.empty() ? "" : command + " ") + "--help)\n");
  return STATUS_INPUT_ERROR;
}

int Refuse(const Console& console, const std::string& why) {
  Print(console.err, "mkupdater: " + why + "\n");
  return STATUS_INPUT_ERROR;
}

// Reads a hash list file (header and records) for merging.
bool ReadRecords(const std::string& path, std::vector<HashRecordSpec>& records, std::string& error) {
  std::uint64_t size = 0;
  Stream file(tool::OpenInput(path.c_str(), size));
  if (!file.file) {
    error = path + ": cannot be read";
    return false;
  }
  std::uint8_t header[HASH_LIST_HEADER_SIZE];
  if (std::fread(header, 1, sizeof header, file.file) != sizeof header ||
      std::memcmp(header, HASH_LIST_SIGNATURE, HASH_SIGNATURE_SIZE) != 0) {
    error = path + ": is no hash list (it does not begin with \"QZK_____\")";
    return false;
  }
  const std::uint32_t count = ReadU32(header + 12);
  if (count > MAX_MERGED_RECORDS) {
    error = path + ": holds " + std::to_string(count) + " records, more than " + std::to_string(MAX_MERGED_RECORDS);
    return false;
  }
  if (HASH_LIST_HEADER_SIZE + std::uint64_t{HASH_RECORD_SIZE} * count > size) {
    error = path + ": states " + std::to_string(count) + " records but is only " + std::to_string(size) + " bytes";
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t raw[HASH_RECORD_SIZE];
    if (std::fread(raw, 1, sizeof raw, file.file) != sizeof raw) {
      error = path + ": cannot be read in full";
      return false;
    }
    if (!std::memchr(raw, 0, STORED_NAME_SIZE)) {
      error = path + ": record " + std::to_string(i) + " has a stored name of 56 bytes without its NUL";
      return false;
    }
    HashRecordSpec record;
    record.storedName = reinterpret_cast<const char*>(raw);
    std::memcpy(record.checksum, raw + STORED_NAME_SIZE, CHECKSUM_SIZE);
    records.push_back(record);
  }
  return true;
}

int Build(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {"--image", "-o", "--output", "--stored", "--records"},
                            {"--no-hash-list", "--help", "-h"});
  if (!a.error.empty()) return Usage(console, "build", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, BUILD_HELP);
    return STATUS_OK;
  }
  std::string image, out, recordsPath;
  std::vector<std::string> storedSpecs;
  for (const auto& o : a.options) {
    std::string* single = o.first == "--image" ? &image : o.first == "--records" ? &recordsPath
                          : (o.first == "-o" || o.first == "--output") ? &out : nullptr;
    if (o.first == "--stored") storedSpecs.push_back(o.second);
    if (!single) continue;
    if (!single->empty()) return Usage(console, "build", "option " + o.first + " given twice");
    if (o.second.empty()) return Usage(console, "build", "option " + o.first + " needs a value");
    *single = o.second;
  }
  if (image.empty()) return Usage(console, "build", "--image IMAGE is missing");
  if (out.empty()) return Usage(console, "build", "-o OUT is missing");
  const bool hashList = !Has(a, "--no-hash-list");
  if (!hashList && (!storedSpecs.empty() || !recordsPath.empty()))
    return Usage(console, "build", "--stored and --records need the hash list that --no-hash-list leaves out");
  const std::vector<std::string>& files = a.positional;

  // Entry names and stored names as package bytes.
  std::vector<PackItem> items(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!tool::NameFromCommandLine(tool::BaseName(files[i]), items[i].name))
      return Refuse(console, files[i] + ": its file name has no form in code page 932");
  for (const std::string& spec : storedSpecs) {
    // FILE=NAME: the first '=' whose left side names an input splits it, so either side may hold '='.
    std::size_t which = files.size();
    std::string stored;
    for (std::size_t eq = spec.find('='); eq != std::string::npos && which == files.size(); eq = spec.find('=', eq + 1)) {
      const std::string file = spec.substr(0, eq);
      for (std::size_t i = 0; i < files.size() && which == files.size(); ++i)
        if (files[i] == file) which = i;
      for (std::size_t i = 0; i < files.size() && which == files.size(); ++i)
        if (tool::BaseName(files[i]) == file) which = i;
      stored = spec.substr(eq + 1);
    }
    if (which == files.size())
      return Usage(console, "build", "--stored " + spec + " names no FILE of this command (FILE=NAME)");
    if (!items[which].storedName.empty())
      return Usage(console, "build", "--stored given twice for " + files[which]);
    if (stored.empty()) return Refuse(console, "--stored " + spec + ": stored name is empty");
    if (!tool::NameFromCommandLine(stored, items[which].storedName))
      return Refuse(console, "--stored " + spec + ": the stored name has no form in code page 932");
  }

  // Every input must be readable, and none of them may be the output.
  std::vector<std::string> inputs = files;
  inputs.push_back(image);
  if (!recordsPath.empty()) inputs.push_back(recordsPath);
  const std::string temporary = TemporaryPath(out);
  for (const std::string& input : inputs) {
    if (tool::SameFile(input.c_str(), out.c_str())) return Refuse(console, out + ": the output is also an input");
    if (tool::SameFile(input.c_str(), temporary.c_str()))
      return Refuse(console, temporary + ": the temporary output is also an input");
  }
  HashListPlan plan;
  plan.include = hashList;
  plan.mergedFrom = recordsPath;
  std::string error;
  if (!recordsPath.empty() && !ReadRecords(recordsPath, plan.merged, error)) return Refuse(console, error);
  std::uint64_t size = 0;
  std::FILE* imageFile = tool::OpenInput(image.c_str(), size);
  if (!imageFile) return Refuse(console, image + ": cannot be read");
  FileSource imageSource(imageFile, size, image);
  std::vector<std::unique_ptr<FileSource>> sources;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::FILE* file = tool::OpenInput(files[i].c_str(), size);
    if (!file) return Refuse(console, files[i] + ": cannot be read");
    sources.emplace_back(new FileSource(file, size, files[i]));
    items[i].source = sources.back().get();
  }

  TemporaryFile temp(temporary);
  Stream output(std::fopen(temporary.c_str(), "wb"));
  if (!output.file) return Refuse(console, temporary + ": cannot be created beside the output");
  FileSink sink(output.file);
  std::uint64_t total = 0;
  for (const auto& s : sources) total += s->Size();
  WriteResult result;
  {
    Progress progress(console, "writing " + out, total);
    result = WriteUpdater(sink, imageSource, items, plan, &Progress::Callback, &progress);
  }
  if (!result.ok) return Refuse(console, result.outputFailed ? out + ": " + result.error : WriterMessage(result.error));
  if (!output.Close()) return Refuse(console, out + ": the output could not be written");
  if (!temp.MoveTo(out)) return Refuse(console, out + ": the finished output could not be renamed into place");

  const std::size_t count = items.size() + (hashList ? 1 : 0);
  std::string summary = out + ": " + std::to_string(count) + " entries, data start " +
                        HexNumber(PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count);
  if (hashList) summary += ", hash list with " + std::to_string(result.records.size()) + " records";
  Print(console.out, summary + "\n");
  return STATUS_OK;
}

// An updater opened and read the way the updater reads itself.
struct OpenedUpdater {
  FileAccess file;
  PackageDirectory directory;
  HashList hashList;
  int hashListEntry = -1;
  std::uint32_t size = 0;
  std::vector<std::string> installNames;
  std::vector<const HashRecord*> records;  // the record of each entry, or null
};

bool OpenUpdater(const std::string& path, OpenedUpdater& u, const Console& console) {
  if (!u.file.OpenRead(path.c_str())) {
    Refuse(console, path + ": cannot be opened");
    return false;
  }
  u.size = u.file.Size();
  switch (ReadPackageDirectory(u.file, u.directory)) {
    case DirectoryRead::OK:
      break;
    case DirectoryRead::TOO_MANY_ENTRIES:
      Refuse(console, path + ": the package declares more than 32 entries");
      return false;
    case DirectoryRead::NO_PACKAGE:
      Refuse(console, path + ": holds no package (shorter than 0x20000 bytes, or its header or directory is cut short)");
      return false;
  }
  u.hashList = LoadHashList(u.file, u.directory);
  u.hashListEntry = FindHashListEntry(u.directory);
  for (std::uint32_t i = 0; i < u.directory.count; ++i) {
    const HashRecord* record = FindHashRecord(u.hashList, u.directory.entries[i].name);
    u.records.push_back(record);
    u.installNames.push_back(record ? record->storedName : u.directory.entries[i].name);
  }
  return true;
}

std::uint64_t EntryStart(const OpenedUpdater& u, std::uint32_t i) {
  return std::uint64_t{u.directory.dataStart} + u.directory.entries[i].offset;
}

// Whether the updater can reach all of an entry's bytes: a start it can seek to, and an end inside
// the file (an empty entry is never read).
bool InFile(const OpenedUpdater& u, std::uint32_t i) {
  const std::uint64_t start = EntryStart(u, i);
  if (start >= MAX_ENTRY_START) return false;
  return u.directory.entries[i].size == 0 || start + u.directory.entries[i].size <= u.size;
}

int List(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--json", "--help", "-h"});
  if (!a.error.empty()) return Usage(console, "list", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, LIST_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 1) return Usage(console, "list", "give one UPDATER");
  OpenedUpdater u;
  if (!OpenUpdater(a.positional[0], u, console)) return STATUS_INPUT_ERROR;
  const PackageDirectory& d = u.directory;
  auto recordIndex = [&](std::uint32_t i) { return u.records[i] ? static_cast<long>(u.records[i] - u.hashList.records.get()) : -1L; };

  std::string text;
  if (Has(a, "--json")) {
    text = "{\"file_size\": " + std::to_string(u.size) + ", \"count\": " + std::to_string(d.count) +
           ", \"data_start\": " + std::to_string(d.dataStart) + ", \"hash_list_entry\": " +
           (u.hashListEntry < 0 ? std::string("null") : std::to_string(u.hashListEntry)) + ",\n \"entries\": [";
    for (std::uint32_t i = 0; i < d.count; ++i) {
      const PackageEntry& e = d.entries[i];
      const long r = recordIndex(i);
      text += std::string(i ? ",\n  " : "\n  ") + "{\"index\": " + std::to_string(i) + ", \"name\": " +
              JsonString(e.name) + ", \"name_hex\": \"" + Hex(e.name) + "\", \"offset\": " + std::to_string(e.offset) +
              ", \"size\": " + std::to_string(e.size) + ", \"install_name\": " + JsonString(u.installNames[i]) +
              ", \"install_name_hex\": \"" + Hex(u.installNames[i]) + "\", \"verified\": " +
              (r >= 0 ? "true" : "false") + ", \"record\": " + (r >= 0 ? std::to_string(r) : "null") +
              ", \"in_file\": " + (InFile(u, i) ? "true" : "false") + "}";
    }
    text += "],\n \"records\": [";
    for (std::uint32_t k = 0; k < u.hashList.count; ++k) {
      const HashRecord& r = u.hashList.records[k];
      text += std::string(k ? ",\n  " : "\n  ") + "{\"index\": " + std::to_string(k) + ", \"stored_name\": " +
              JsonString(r.storedName) + ", \"stored_name_hex\": \"" + Hex(r.storedName) + "\", \"checksum\": \"" +
              Hex(r.checksum, CHECKSUM_SIZE) + "\"}";
    }
    text += "]}\n";
    Print(console.out, text);
    return STATUS_OK;
  }

  char line[512];
  std::snprintf(line, sizeof line, "package: %u entries, data start 0x%X (%u), file %u bytes\n", d.count, d.dataStart,
                d.dataStart, u.size);
  text += line;
  std::snprintf(line, sizeof line, "entries:\n  %4s  %-15s %10s  %10s  %-10s  %s\n", "#", "name", "offset", "size", "check",
                "install name");
  text += line;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const PackageEntry& e = d.entries[i];
    std::snprintf(line, sizeof line, "  %4u  %-15s %10u  %10u  %-10s  %s%s%s\n", i, tool::ForConsole(e.name).c_str(),
                  e.offset, e.size, u.records[i] ? "verified" : "unverified", tool::ForConsole(u.installNames[i]).c_str(),
                  static_cast<int>(i) == u.hashListEntry ? "  (hash list)" : "", InFile(u, i) ? "" : "  (out of file)");
    text += line;
  }
  if (u.hashListEntry < 0) {
    text += "hash list: none (every entry installs unverified)\n";
  } else {
    std::snprintf(line, sizeof line, "hash list: entry %d \"%s\", %u records%s\n", u.hashListEntry,
                  tool::ForConsole(d.entries[u.hashListEntry].name).c_str(), u.hashList.count,
                  u.hashList.count ? "" : " (unreadable or empty: every entry installs unverified)");
    text += line;
  }
  if (u.hashList.count) {
    std::snprintf(line, sizeof line, "  %4s  %-16s  %s\n", "#", "checksum", "stored name");
    text += line;
  }
  for (std::uint32_t k = 0; k < u.hashList.count; ++k) {
    const HashRecord& r = u.hashList.records[k];
    std::snprintf(line, sizeof line, "  %4u  %s  %s\n", k, Hex(r.checksum, CHECKSUM_SIZE).c_str(),
                  tool::ForConsole(r.storedName).c_str());
    text += line;
  }
  Print(console.out, text);
  return STATUS_OK;
}

int Verify(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--help", "-h"});
  if (!a.error.empty()) return Usage(console, "verify", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, VERIFY_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 1) return Usage(console, "verify", "give one UPDATER");
  OpenedUpdater u;
  if (!OpenUpdater(a.positional[0], u, console)) return STATUS_INPUT_ERROR;
  const PackageDirectory& d = u.directory;
  if (u.hashListEntry >= 0 && u.hashList.count == 0)
    Print(console.out, "note: the hash list entry " + Quoted(d.entries[u.hashListEntry].name) +
                           " gives no records: every entry installs unverified\n");

  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < d.count; ++i)
    if (InFile(u, i)) total += d.entries[i].size;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_CHUNK]);
  std::uint32_t ok = 0, mismatch = 0, unverified = 0, outOfFile = 0;
  std::uint64_t done = 0;
  Progress progress(console, "verifying " + a.positional[0], total);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const PackageEntry& e = d.entries[i];
    bool readable = InFile(u, i) && u.file.Seek(static_cast<std::uint32_t>(EntryStart(u, i)));
    FileChecksum sum;
    for (std::uint32_t left = e.size; readable && left > 0;) {
      const std::uint32_t n = left < READ_CHUNK ? left : READ_CHUNK;
      if (u.file.Read(buffer.get(), n) != n) readable = false;
      sum.Update(buffer.get(), n);
      left -= n;
      done += n;
      progress.Update(done);
    }
    std::uint8_t actual[CHECKSUM_SIZE];
    sum.Bytes(actual);
    std::string status, detail;
    if (!readable) {
      status = "OUT OF FILE";
      ++outOfFile;
      detail = "data at " + std::to_string(EntryStart(u, i)) + ".." + std::to_string(EntryStart(u, i) + e.size) +
               ", file " + std::to_string(u.size) + " bytes";
    } else if (!u.records[i]) {
      status = "UNVERIFIED";
      ++unverified;
      detail = Hex(actual, CHECKSUM_SIZE);
    } else if (sum.Matches(u.records[i]->checksum)) {
      status = "OK";
      ++ok;
      detail = Hex(actual, CHECKSUM_SIZE);
    } else {
      status = "MISMATCH";
      ++mismatch;
      detail = "expected " + Hex(u.records[i]->checksum, CHECKSUM_SIZE) + ", got " + Hex(actual, CHECKSUM_SIZE);
    }
    char line[512];
    std::snprintf(line, sizeof line, "  %4u  %-11s  %-15s  %s  (%s)\n", i, status.c_str(),
                  tool::ForConsole(e.name).c_str(), tool::ForConsole(u.installNames[i]).c_str(), detail.c_str());
    Print(console.out, line);
  }
  char summary[160];
  std::snprintf(summary, sizeof summary, "%u entries: %u OK, %u MISMATCH, %u UNVERIFIED, %u OUT OF FILE\n", d.count,
                ok, mismatch, unverified, outOfFile);
  Print(console.out, summary);
  return mismatch || outOfFile ? STATUS_VERIFY_FAILED : STATUS_OK;
}

// The folders an install name carries, each as a prefix of it ("a", "a\b" for "a\b\c.dat").
std::vector<std::string> FolderPrefixes(const std::string& installName) {
  std::vector<std::string> prefixes;
  const auto* p = reinterpret_cast<const std::uint8_t*>(installName.c_str());
  for (std::size_t i = 0; p[i]; ++i) {
    if (platform::IsLeadByte(p[i]) && p[i + 1]) {
      ++i;
      continue;
    }
    if ((p[i] == '\\' || p[i] == '/') && i > 0) prefixes.push_back(installName.substr(0, i));
  }
  return prefixes;
}

int Extract(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--help", "-h"});
  if (!a.error.empty()) return Usage(console, "extract", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, EXTRACT_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 2) return Usage(console, "extract", "give UPDATER and DIR");
  const std::string& path = a.positional[0];
  const std::string& dir = a.positional[1];
  OpenedUpdater u;
  if (!OpenUpdater(path, u, console)) return STATUS_INPUT_ERROR;
  const PackageDirectory& d = u.directory;

  // Everything is checked before the first byte is written.
  std::vector<std::string> targets(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const std::string& name = u.installNames[i];
    const std::string entry = "entry " + std::to_string(i) + " " + Quoted(d.entries[i].name);
    if (!IsSafeInstallName(name.c_str()))
      return Refuse(console, path + ": " + entry + " installs as " + Quoted(name) + ", which would leave " + dir);
    const std::string problem = WindowsNameProblem(name);
    if (!problem.empty()) return Refuse(console, path + ": " + entry + " installs as " + Quoted(name) + ", which " + problem);
    if (!InFile(u, i)) return Refuse(console, path + ": " + entry + " has data outside the file");
    for (std::uint32_t k = 0; k < i; ++k)
      if (FileNameKey(u.installNames[k]) == FileNameKey(name))
        return Refuse(console, path + ": entries " + std::to_string(k) + " and " + std::to_string(i) +
                                   " would both be written as " + Quoted(name));
    if (!tool::PathFromInstallName(dir, name, targets[i]))
      return Refuse(console, path + ": " + entry + " installs as " + Quoted(name) + ", which has no name on this system");
  }

  // Folders made here are removed again when the extraction fails; temporary files always are.
  struct Cleanup {
    std::vector<std::string> folders;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      for (auto f = folders.rbegin(); f != folders.rend(); ++f) tool::RemoveFolder(f->c_str());
    }
  } cleanup;
  if (!tool::IsFolder(dir.c_str())) {
    if (!tool::MakeFolder(dir.c_str())) return Refuse(console, dir + ": cannot be created");
    cleanup.folders.push_back(dir);
  }
  std::vector<std::unique_ptr<TemporaryFile>> temps;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_CHUNK]);
  std::uint64_t total = 0, done = 0;
  for (std::uint32_t i = 0; i < d.count; ++i) total += d.entries[i].size;
  {
    Progress progress(console, "extracting " + path, total);
    for (std::uint32_t i = 0; i < d.count; ++i) {
      for (const std::string& prefix : FolderPrefixes(u.installNames[i])) {
        std::string folder;
        tool::PathFromInstallName(dir, prefix, folder);
        if (tool::IsFolder(folder.c_str())) continue;
        if (!tool::MakeFolder(folder.c_str())) return Refuse(console, folder + ": cannot be created");
        cleanup.folders.push_back(folder);
      }
      temps.emplace_back(new TemporaryFile(TemporaryPath(targets[i])));
      Stream out(std::fopen(temps.back()->path().c_str(), "wb"));
      if (!out.file) return Refuse(console, temps.back()->path() + ": cannot be created");
      const PackageEntry& e = d.entries[i];
      if (e.size && !u.file.Seek(static_cast<std::uint32_t>(EntryStart(u, i))))
        return Refuse(console, path + ": entry " + std::to_string(i) + " cannot be reached");
      for (std::uint32_t left = e.size; left > 0;) {
        const std::uint32_t n = left < READ_CHUNK ? left : READ_CHUNK;
        if (u.file.Read(buffer.get(), n) != n)
          return Refuse(console, path + ": entry " + std::to_string(i) + " cannot be read in full");
        if (std::fwrite(buffer.get(), 1, n, out.file) != n) return Refuse(console, targets[i] + ": cannot be written");
        left -= n;
        done += n;
        progress.Update(done);
      }
      if (!out.Close()) return Refuse(console, targets[i] + ": cannot be written");
    }
  }
  for (std::uint32_t i = 0; i < d.count; ++i)
    if (!temps[i]->MoveTo(targets[i])) return Refuse(console, targets[i] + ": cannot be put in place");
  cleanup.keep = true;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    char line[600];
    std::snprintf(line, sizeof line, "  %4u  %10u  %s\n", i, d.entries[i].size, tool::ForConsole(u.installNames[i]).c_str());
    Print(console.out, line);
  }
  Print(console.out, std::to_string(d.count) + " entries written to " + dir + "\n");
  return STATUS_OK;
}

}  // namespace

int RunMkupdater(const std::vector<std::string>& args, const Console& console) {
  if (args.empty()) {
    Print(console.err, TOOL_HELP);
    return STATUS_INPUT_ERROR;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    Print(console.out, TOOL_HELP);
    return STATUS_OK;
  }
  if (command == "build") return Build(args, console);
  if (command == "list") return List(args, console);
  if (command == "verify") return Verify(args, console);
  if (command == "extract") return Extract(args, console);
  return Usage(console, "", "unknown command " + command);
}
