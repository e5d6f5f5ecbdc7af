// What the commands of the publisher tool share: console output, the command line, streams and
// temporary files, and an updater opened the way the updater reads itself. Each command lives in a
// file of its own and is reached through RunMkupdater.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

namespace tool {

constexpr std::uint32_t READ_CHUNK = 0x100000;

void Print(std::FILE* stream, const std::string& text);

std::string Quoted(const std::string& s);

// A message of the package writer for the console: the names it quotes are package bytes, the rest
// (paths) is the command line's own text.
std::string WriterMessage(const std::string& message);

std::string Hex(const std::uint8_t* bytes, std::size_t n);

std::string Hex(const std::string& s);

std::string HexNumber(std::uint64_t v);

// A JSON string of package bytes: UTF-8 text when they convert, else with U+FFFD for every byte
// that is not ASCII (the exact bytes go beside it in hexadecimal).
std::string JsonString(const std::string& ansi);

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

std::string TemporaryPath(const std::string& target);

// Reads a hash list file (header and records) for merging; false with `error` naming the file and
// what is wrong with it.
bool ReadRecords(const std::string& path, std::vector<HashRecordSpec>& records, std::string& error);

// Command line: options with a value ("--image X" or "--image=X"), flags, and the rest in order.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  std::string error;
};

Arguments Parse(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags);

bool Has(const Arguments& a, const std::string& key);

int Usage(const Console& console, const std::string& command, const std::string& why);

int Refuse(const Console& console, const std::string& why);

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

bool OpenUpdater(const std::string& path, OpenedUpdater& u, const Console& console);

std::uint64_t EntryStart(const OpenedUpdater& u, std::uint32_t i);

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
