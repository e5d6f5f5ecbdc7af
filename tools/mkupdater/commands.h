// What the commands of the publisher tool share: console output, the command line, streams and
// temporary files, and an updater opened the way the updater reads itself. Each command lives in a
// file of its own and is reached through RunMkupdater.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <cstring>
#include <memory>
#include "install/file_access.h"
#include "mkupdater/mkupdater.h"
#include "mkupdater/system.h"
#include "package/checksum.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"
#include "package/package_check.h"
#include "package/package_writer.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace tool {

constexpr std::uint32_t READ_CHUNK = 0x100000;

void Print(std::FILE* stream, const std::string& text);

// Package bytes for a terminal: code page 932 text as the console shows it, and every byte that is
// no printable character (control bytes, ESC, DEL, a lead byte without its trail, codes the page
// does not hold) as \xNN, so that no name can move the cursor or recolour the screen.
std::string ForConsole(const std::string& ansi);

std::string Quoted(const std::string& s);

// A message of the package writer for the console: the names it quotes are package bytes, the rest
// (paths) is the command line's own text.
std::string WriterMessage(const std::string& message);

std::string Hex(const std::uint8_t* bytes, std::size_t n);

std::string Hex(const std::string& s);

std::string HexNumber(std::uint64_t v);

// A JSON string of package bytes: UTF-8 text when they convert, else with U+FFFD for every byte
// that is not ASCII (the exact bytes go beside it in hexadecimal). Control characters, DEL and the
// C1 controls are \u escapes, so the text is valid JSON and safe on a terminal.
std::string JsonString(const std::string& ansi);

// Shows how far a long job has come, on a terminal only, and clears its line at the end.
class Progress {
 public:
  Progress(const Console& console, std::string what, std::uint64_t total)
      : err_(console.err),
        what_(std::move(what)),
        total_(total),
        shown_(console.progress && total > PROGRESS_THRESHOLD) {}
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

  static void Callback(std::uint64_t done, std::uint64_t, void* context) {
    static_cast<Progress*>(context)->Update(done);
  }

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
  FileSource(std::FILE* file, std::uint64_t size, std::string path) : file_(file), size_(size) {
    label = std::move(path);
  }
  std::uint64_t Size() override { return size_; }
  // Reads nothing once interrupted, so that the copy stops at its next chunk.
  std::uint32_t Read(void* buffer, std::uint32_t n) override {
    if (tool::Interrupted()) return 0;
    return static_cast<std::uint32_t>(std::fread(buffer, 1, n, file_.file));
  }

 private:
  Stream file_;
  std::uint64_t size_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool Write(const void* buffer, std::uint32_t n) override {
    return !tool::Interrupted() && std::fwrite(buffer, 1, n, file_) == n;
  }

 private:
  std::FILE* file_;
};

// A new file beside a target, in the target's folder (so that the rename at the end stays on one
// volume), under a name no other process can guess: the target's name, "." and 16 random hex digits,
// ".tmp". It is created exclusively, so a link or file planted at the name is never written through
// or truncated. Removed at the end unless moved over its target.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Creates the file; false when none could be created beside `target`.
  bool Create(const std::string& target);
  std::FILE* file() const { return stream_.file; }
  const std::string& path() const { return path_; }
  // Writes out what is buffered and closes the file; false when that fails.
  bool Close() { return stream_.Close(); }
  // Closes the file and renames it to `target`, replacing it; true on success, and then nothing is
  // removed.
  bool MoveTo(const std::string& target);

 private:
  Stream stream_;
  std::string path_;
  bool kept_ = false;
};

// Command line: options with a value ("--image X" or "--image=X"), flags, and the rest in order.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  std::string error;
};

Arguments Parse(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags);

bool Has(const Arguments& a, const std::string& key);

// Splits a "--stored FILE=NAME" value: FILE is one of `files` as given, or its file name. The first
// '=' whose left side names a file splits it, so either side may hold '='. Gives the index of the
// file and the stored name; false when no '=' does.
bool SplitStored(const std::string& spec, const std::vector<std::string>& files, std::size_t& which,
                 std::string& stored);

// Reads a hash list file (header and records, as `build --records` merges it) from `source`; false
// with a one-line reason naming `source.label` when it is no sound list.
bool ReadRecords(ByteSource& source, std::vector<HashRecordSpec>& records, std::string& error);
// The same from the file at `path`.
bool ReadRecords(const std::string& path, std::vector<HashRecordSpec>& records, std::string& error);

// A merged hash list is held in memory whole; this keeps it to 4 MiB.
constexpr std::uint32_t MAX_MERGED_RECORDS = 0x10000;

int Usage(const Console& console, const std::string& command, const std::string& why);

// Prints why the input is refused; nothing once the command has been interrupted, since the
// interruption is the reason then.
int Refuse(const Console& console, const std::string& why);

// An updater opened and read the way the updater reads itself.
struct OpenedUpdater {
  FileAccess file;
  PackageDirectory directory;
  HashList hashList;
  HashListState listState = HashListState::ABSENT;  // DAMAGED: the updater installs nothing
  int hashListEntry = -1;
  std::uint32_t size = 0;
  std::vector<std::string> installNames;
  std::vector<const char*> names;          // the same, as the updater's checks take them
  std::vector<const HashRecord*> records;  // the record of each entry, or null
};

bool OpenUpdater(const std::string& path, OpenedUpdater& u, const Console& console);

std::uint64_t EntryStart(const OpenedUpdater& u, std::uint32_t i);

// Why the updater refuses entry i before staging it, and with it the whole package (0x80000001): the
// rule the entry breaks, as a phrase; empty when it stages the entry.
std::string EntryRefusal(const OpenedUpdater& u, std::uint32_t i);

// Why the updater refuses a package whose hash list entry is there but cannot be loaded; empty when
// the list is sound or absent.
std::string HashListRefusal(const OpenedUpdater& u);

// Whether the updater can reach all of an entry's bytes: a start it can seek to, and an end inside
// the file (an empty entry is never read).
bool InFile(const OpenedUpdater& u, std::uint32_t i);

// The commands, each with its own options and help.
int BuildCommand(const std::vector<std::string>& args, const Console& console);
int ListCommand(const std::vector<std::string>& args, const Console& console);
int VerifyCommand(const std::vector<std::string>& args, const Console& console);
int ExtractCommand(const std::vector<std::string>& args, const Console& console);
int DiffCommand(const std::vector<std::string>& args, const Console& console);
int CheckCommand(const std::vector<std::string>& args, const Console& console);

}  // namespace tool
