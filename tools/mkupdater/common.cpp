/*
 * Shared helpers of the publisher tool's commands: turning package bytes into console text, JSON
 * strings and hex, parsing the command line, creating randomly named temporary files that are
 * later renamed over a target, reading hash list files, and opening an updater to ask which
 * entries it would refuse. Console text goes through ForConsole, which Quoted and WriterMessage
 * wrap. Usage and Refuse pass every message through Line before printing, and both return
 * STATUS_INPUT_ERROR. OpenUpdater must succeed before EntryRefusal, HashListRefusal, EntryStart
 * and InFile are used, since they read the directory, names and list state it fills in.
 */
#include "mkupdater/commands.h"

namespace tool {

// Writes the bytes as they are, so no newline is added and embedded NULs pass too.
void Print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

namespace {

// Appends one byte as \xNN in lower-case hex, high nibble first: 0x1B becomes \x1b.
void Escape(std::uint8_t c, std::string& text) {
  static const char digits[] = "0123456789abcdef";
  text += "\\x";
  text.push_back(digits[c >> 4]);
  text.push_back(digits[c & 15]);
}

// Bytes [0, n) of `p` that form one character: 2 for a lead byte with a trail byte of the page's
// range, else 1.
std::size_t CharacterLength(const std::uint8_t* p, std::size_t n) {
  // A lead byte at the very end, or before a byte outside 0x40-0x7E and 0x80-0xFC (0x0A, for one),
  // counts as a single byte of its own.
  if (n >= 2 && platform::IsLeadByte(p[0]) && ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFC)))
    return 2;
  return 1;
}

// ASCII without its controls and DEL, the half-width katakana, and every double-byte character.
bool MayBePrintable(const std::uint8_t* p, std::size_t length) {
  // Only a first sieve: a double-byte pair passes whatever its codes, and ConsoleText later
  // decides whether the page holds it.
  return length == 2 || (p[0] >= 0x20 && p[0] < 0x7F) || (p[0] >= 0xA1 && p[0] <= 0xDF);
}

}  // namespace

std::string ForConsole(const std::string& ansi) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(ansi.data());
  const std::size_t n = ansi.size();
  std::string text, shown;
  // Runs of printable characters go to the console together; a run with a code the page does not
  // hold is taken apart character by character.
  for (std::size_t i = 0; i < n;) {
    // Gathers the longest run from i whose characters may be printable; a pair is never split,
    // since end advances by whole characters.
    std::size_t end = i;
    while (end < n) {
      const std::size_t length = CharacterLength(p + end, n - end);
      if (!MayBePrintable(p + end, length)) break;
      end += length;
    }
    // The whole run is converted at once when ConsoleText accepts it; for "ab" then ESC, the run
    // is "ab" and ESC is handled below on the next pass.
    if (end > i && tool::ConsoleText(ansi.substr(i, end - i), shown)) {
      text += shown;
      i = end;
      continue;
    }
    // The run was empty or not convertible as a whole, so one character is taken alone and i moves
    // past it only. For "a", an unheld pair, "b": the run fails, "a" is converted alone, the next
    // pass escapes the pair as two \xNN, and the pass after that converts "b" as a run of its own.
    const std::size_t length = CharacterLength(p + i, n - i);
    if (MayBePrintable(p + i, length) && tool::ConsoleText(ansi.substr(i, length), shown)) {
      text += shown;
    } else {
      for (std::size_t k = 0; k < length; ++k) Escape(p[i + k], text);
    }
    i += length;
  }
  return text;
}

// The quotes are added outside the conversion, so they are never escaped.
std::string Quoted(const std::string& s) { return "\"" + ForConsole(s) + "\""; }

// Converts only the text between each pair of double quotes; text outside them, and a last
// unmatched quote with all that follows it, pass unchanged. In 'cannot write "X" to out.bin' only
// X goes through ForConsole.
std::string WriterMessage(const std::string& message) {
  std::string text;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = message.find('"', at);
    // Without an opening quote, close is npos too, so the rest of the message is returned as it
    // stands.
    const std::size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) return text + message.substr(at);
    text += message.substr(at, open + 1 - at) + ForConsole(message.substr(open + 1, close - open - 1)) + "\"";
    at = close + 1;
  }
}

// Two lower-case digits for each byte, high nibble first; n of zero gives an empty string.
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

// Upper-case digits after "0x": 255 gives 0xFF. The buffer holds the 18 characters of the largest
// value and the NUL.
std::string HexNumber(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string JsonString(const std::string& ansi) {
  std::string text;
  // When the conversion fails, every byte from 0x80 on becomes the three UTF-8 bytes of U+FFFD, so
  // a double-byte character gives two replacement characters.
  if (!tool::AnsiToUtf8(ansi, text)) {
    text.clear();
    for (unsigned char c : ansi) text += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
  }
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8; some terminals obey them as controls.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F || c1) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c1 ? static_cast<unsigned char>(text[++i]) : c);
      json += escape;
    } else {
      json.push_back(static_cast<char>(c));
    }
  }
  return json + "\"";
}

// Removes the file only when Create made one and MoveTo did not succeed; a failed MoveTo leaves
// kept_ false, so that file is removed here.
TemporaryFile::~TemporaryFile() {
  stream_.Close();
  if (!kept_ && !path_.empty()) platform::fileOps.remove(path_.c_str());
}

bool TemporaryFile::Create(const std::string& target) {
  // A name taken in between (by chance or planted) is passed over for a fresh one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint8_t token[8];
    if (!tool::RandomBytes(token, sizeof token)) return false;
    const std::string path = target + "." + Hex(token, sizeof token) + ".tmp";
    stream_.file = tool::CreateNewFile(path.c_str());
    if (stream_.file) {
      path_ = path;
      return true;
    }
  }
  return false;
}

bool TemporaryFile::MoveTo(const std::string& target) {
  // A failed close returns before any rename, so a file whose buffered bytes were lost is never
  // put in place; the destructor then removes it.
  if (!stream_.Close()) return false;
  kept_ = platform::fileOps.moveReplace(path_.c_str(), target.c_str()) != 0;
  return kept_;
}

// Scans args from index `from` on and keeps options in the order given, a repeated one each time.
// Only a long option splits at '=': "--image=X" gives key --image and value X, while "-x=1" is
// matched whole. The first error stops the scan and returns what was gathered so far with the
// error set.
Arguments Parse(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags) {
  Arguments parsed;
  bool optionsEnd = false;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is too short to be an option and is kept as positional, as is everything after
    // "--".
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
    // Flags match only as a whole argument: "--json=1" matches no flag and, unless --json also
    // takes a value, is an unknown option.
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

// Presence only, by a linear search; a valued option counts as present even with an empty value.
bool Has(const Arguments& a, const std::string& key) {
  for (const auto& o : a.options)
    if (o.first == key) return true;
  return false;
}

bool SplitStored(const std::string& spec, const std::vector<std::string>& files, std::size_t& which,
                 std::string& stored) {
  // Each '=' is tried from the left until one has a known file on its left side. With files
  // {"a=b.dat"} and spec "a=b.dat=x", the '=' after "a" names nothing, the next gives file 0 and
  // stored name "x". A spec ending in '=' gives an empty stored name.
  for (std::size_t eq = spec.find('='); eq != std::string::npos; eq = spec.find('=', eq + 1)) {
    const std::string file = spec.substr(0, eq);
    // An argument as given wins over another argument's file name.
    for (int byName = 0; byName < 2; ++byName)
      for (std::size_t i = 0; i < files.size(); ++i)
        if ((byName ? tool::BaseName(files[i]) : files[i]) == file) {
          which = i;
          stored = spec.substr(eq + 1);
          return true;
        }
  }
  return false;
}

namespace {

// Reads n bytes, as many calls as the source needs; false when fewer arrive.
bool ReadFull(ByteSource& source, void* buffer, std::uint32_t n) {
  // Loops because a source may return fewer bytes than asked. A return of 0, or more than asked,
  // fails; FileSource returns 0 once interrupted, so an interruption ends the read as a short one.
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    const std::uint32_t got = source.Read(p, n);
    if (got == 0 || got > n) return false;
    p += got;
    n -= got;
  }
  return true;
}

}  // namespace

// Checks in order: signature, record count limit, declared size against the source size, then each
// record. Records are appended and `records` is not cleared first, so records read before a
// failure stay in it. The count is read at offset 12 of the header.
bool ReadRecords(ByteSource& source, std::vector<HashRecordSpec>& records, std::string& error) {
  const std::string& path = source.label;
  const std::uint64_t size = source.Size();
  std::uint8_t header[HASH_LIST_HEADER_SIZE];
  if (!ReadFull(source, header, sizeof header) || std::memcmp(header, HASH_LIST_SIGNATURE, HASH_SIGNATURE_SIZE) != 0) {
    error = path + ": is no hash list (it does not begin with \"QZK_____\")";
    return false;
  }
  const std::uint32_t count = ReadU32(header + 12);
  if (count > MAX_MERGED_RECORDS) {
    error = path + ": holds " + std::to_string(count) + " records, more than " + std::to_string(MAX_MERGED_RECORDS);
    return false;
  }
  // The product is taken in 64 bits so it cannot wrap. Only a shortfall is refused: a count of 3
  // needs the header plus 3 records, and bytes past them are allowed.
  if (HASH_LIST_HEADER_SIZE + std::uint64_t{HASH_RECORD_SIZE} * count > size) {
    error = path + ": states " + std::to_string(count) + " records but is only " + std::to_string(size) + " bytes";
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t raw[HASH_RECORD_SIZE];
    if (!ReadFull(source, raw, sizeof raw)) {
      error = path + ": cannot be read in full";
      return false;
    }
    // The NUL must lie within the stored name's field, so the char* assignment below stops inside
    // this record.
    if (!std::memchr(raw, 0, STORED_NAME_SIZE)) {
      error = path + ": record " + std::to_string(i) + " has a stored name of 56 bytes without its NUL";
      return false;
    }
    HashRecordSpec record;
    record.storedName = reinterpret_cast<const char*>(raw);
    // The checksum follows the name field within the same record.
    std::memcpy(record.checksum, raw + STORED_NAME_SIZE, CHECKSUM_SIZE);
    records.push_back(record);
  }
  return true;
}

bool ReadRecords(const std::string& path, std::vector<HashRecordSpec>& records, std::string& error) {
  std::uint64_t size = 0;
  std::FILE* list = tool::OpenInput(path.c_str(), size);
  if (!list) {
    error = path + ": cannot be read";
    return false;
  }
  // The FileSource takes ownership of the stream, which is closed when `source` goes out of scope.
  FileSource source(list, size, path);
  return ReadRecords(source, records, error);
}

namespace {

// A message for the terminal: the command line's own text may hold control bytes too (a file name
// with an escape sequence, a line break), and they are shown as \xNN like a package's.
std::string Line(const std::string& message) {
  // Only C0 controls and DEL are escaped; bytes from 0x80 on pass untouched, unlike ForConsole. A
  // newline is appended.
  std::string text;
  for (const char c : message) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b == 0x7F) Escape(b, text);
    else text.push_back(c);
  }
  return text + "\n";
}

}  // namespace

int Usage(const Console& console, const std::string& command, const std::string& why) {
  // For command "diff" and why "give OLD_DIR and NEW_DIR": "mkupdater diff: give OLD_DIR and
  // NEW_DIR (see mkupdater diff --help)"; with an empty command both inserted spaces are left out.
  Print(console.err, Line("mkupdater" + (command.empty() ? "" : " " + command) + ": " + why + " (see mkupdater " +
                          (command.empty() ? "" : command + " ") + "--help)"));
  return STATUS_INPUT_ERROR;
}

int Refuse(const Console& console, const std::string& why) {
  // The input-error status is returned even when nothing is printed.
  if (!tool::Interrupted()) Print(console.err, Line("mkupdater: " + why));
  return STATUS_INPUT_ERROR;
}

bool OpenUpdater(const std::string& path, OpenedUpdater& u, const Console& console) {
  // Each failure prints one reason and returns false, leaving u only partly filled.
  if (!u.file.OpenRead(path.c_str())) {
    Refuse(console, path + ": cannot be opened");
    return false;
  }
  u.size = u.file.Size();
  switch (ReadPackageDirectory(u.file, u.directory)) {
    case DirectoryRead::OK: break;
    case DirectoryRead::TOO_MANY_ENTRIES:
      Refuse(console, path + ": the package declares more than 32 entries");
      return false;
    case DirectoryRead::NO_PACKAGE:
      Refuse(console,
             path + ": holds no package (shorter than 0x20000 bytes, or its header or directory is cut short)");
      return false;
  }
  // A DAMAGED list is no failure here; it stays in listState for HashListRefusal to report.
  u.listState = LoadHashList(u.file, u.directory, u.hashList);
  if (u.listState == HashListState::NO_MEMORY) {
    Refuse(console, path + ": its hash list's records cannot be held in memory");
    return false;
  }
  u.hashListEntry = FindHashListEntry(u.directory);
  // Both vectors are sized to the directory's count before SettleInstallNames fills them through
  // raw pointers; installNames then copies the strings that names points to.
  u.names.resize(u.directory.count);
  u.records.resize(u.directory.count);
  SettleInstallNames(u.directory, u.hashList, u.names.data(), u.records.data());
  u.installNames.assign(u.names.begin(), u.names.end());
  return true;
}

std::string EntryRefusal(const OpenedUpdater& u, std::uint32_t i) {
  // Only the unsafe name and the temporary clash add detail; every other problem is its
  // description after "it ".
  const EntryProblem problem = CheckEntry(u.directory, u.names.data(), i);
  switch (problem) {
    case ENTRY_OK: return "";
    case ENTRY_UNSAFE_NAME:
      return "its install name " + Quoted(u.installNames[i]) + " " +
             DescribeNameProblem(InstallNameProblem(u.installNames[i].c_str()));
    case ENTRY_TEMPORARY_CLASH: {
      // The other entry's index is cast to size_t to index installNames, so the code takes it to
      // be a valid entry index.
      const int other = ClashingEntry(u.names.data(), u.directory.count, i);
      return "it " + std::string(DescribeEntryProblem(problem)) + " (entry " + std::to_string(other) + ", " +
             Quoted(u.installNames[static_cast<std::size_t>(other)]) + ")";
    }
    default: return "it " + std::string(DescribeEntryProblem(problem));
  }
}

std::string HashListRefusal(const OpenedUpdater& u) {
  // DAMAGED means the hash list entry is there, so hashListEntry indexes the directory below.
  if (u.listState != HashListState::DAMAGED) return "";
  const PackageEntry& e = u.directory.entries[u.hashListEntry];
  return "the hash list entry " + std::to_string(u.hashListEntry) + " " + Quoted(e.name) + " (offset " +
         std::to_string(e.offset) + ", size " + std::to_string(e.size) +
         ") cannot be loaded: it cannot be reached, its header is cut short or its signature differs, or its "
         "records reach past the end of the file";
}

std::uint64_t EntryStart(const OpenedUpdater& u, std::uint32_t i) {
  // Added in 64 bits so the sum cannot wrap: 0xFFFFFFF0 plus 0x20 gives 0x100000010, not 0x10.
  return std::uint64_t{u.directory.dataStart} + u.directory.entries[i].offset;
}

bool InFile(const OpenedUpdater& u, std::uint32_t i) {
  const std::uint64_t start = EntryStart(u, i);
  // A start at or past MAX_ENTRY_START is refused even for an empty entry. Otherwise an empty
  // entry passes, and any other must end at or before the file's size: start 0x1000 with size
  // 0x200 in a file of 0x1200 bytes passes, size 0x201 fails.
  if (start >= MAX_ENTRY_START) return false;
  return u.directory.entries[i].size == 0 || start + u.directory.entries[i].size <= u.size;
}

}  // namespace tool
