#include "mkupdater/commands.h"

namespace tool {

void Print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

std::string Quoted(const std::string& s) { return "\"" + tool::ForConsole(s) + "\""; }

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

// A merged hash list is held in memory whole; this keeps it to 4 MiB.
constexpr std::uint32_t MAX_MERGED_RECORDS = 0x10000;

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

std::string TemporaryPath(const std::string& target) {
  return target + "." + std::to_string(tool::ProcessId()) + ".tmp";
}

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

bool InFile(const OpenedUpdater& u, std::uint32_t i) {
  const std::uint64_t start = EntryStart(u, i);
  if (start >= MAX_ENTRY_START) return false;
  return u.directory.entries[i].size == 0 || start + u.directory.entries[i].size <= u.size;
}

}  // namespace tool
