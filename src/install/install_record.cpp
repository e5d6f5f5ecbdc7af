#include "install/install_record.h"

#include <cstring>
#include <memory>
#include <new>

#include "install/file_access.h"
#include "install/paths.h"
#include "install/update_run.h"
#include "platform/file.h"

namespace {

constexpr char RECORD_NAME[] = "uninst.lst";
constexpr char RECORD_TEMPORARY_NAME[] = "uninst.lst.tmp";
constexpr std::uint32_t RECORD_LIMIT = CHUNK_SIZE;  // terminator included, before and after

// True when text[0, length) holds name as a contiguous run of bytes; an empty name is in any text.
bool Contains(const char* text, std::size_t length, const char* name, std::size_t nameLength) {
  if (nameLength == 0) return true;
  const char* p = text;
  const char* const end = text + length;
  while (static_cast<std::size_t>(end - p) >= nameLength) {
    p = static_cast<const char*>(std::memchr(p, name[0], static_cast<std::size_t>(end - p) - nameLength + 1));
    if (!p) return false;
    if (std::memcmp(p, name, nameLength) == 0) return true;
    ++p;
  }
  return false;
}

// True when this update itself installed a file under the record's temporary name.
bool InstalledUnder(const char* const* names, const char* temporaryName) {
  char wanted[PATH_SIZE], installed[PATH_SIZE];
  if (!FoldPath(wanted, temporaryName, "")) return false;
  for (const char* const* name = names; *name; ++name)
    if (FoldPath(installed, *name, "") && std::strcmp(installed, wanted) == 0) return true;
  return false;
}

// Writes the record to a new file beside it and moves that over the old one.
int ReplaceRecord(const char* recordPath, const char* temporaryPath, const char* const* names, const char* bytes,
                  std::uint32_t size) {
  FileAccess out;
  if (!out.OpenNew(temporaryPath)) {
    // A file under the temporary name is left over from an interrupted record update and is ours to
    // replace, unless this update has just installed a file of that name.
    if (InstalledUnder(names, RECORD_TEMPORARY_NAME)) return 0;
    // A read-only leftover cannot be deleted until its attributes are reset; a link is removed
    // itself, and its attributes are left alone since resetting them may reach its target.
    if (!platform::fileOps.remove(temporaryPath)) {
      if (!platform::fileOps.isLink(temporaryPath)) platform::fileOps.setNormalAttributes(temporaryPath);
      platform::fileOps.remove(temporaryPath);
    }
    if (!out.OpenNew(temporaryPath)) return 0;
  }
  // Flushed before the move: otherwise a power loss could leave the record's name on lost bytes.
  const bool written = out.Write(bytes, size) == size && out.Flush();
  out.Close();
  // The move is refused while the record is read-only or open elsewhere; the old record then stays.
  if (written && platform::fileOps.moveReplace(temporaryPath, recordPath)) return 1;
  platform::fileOps.remove(temporaryPath);
  return 0;
}

}  // namespace

bool RecordHolds(const char* record, std::uint32_t size, const char* name) {
  const std::uint32_t length = size > 0 && record[size - 1] == '\0' ? size - 1 : size;
  return Contains(record, length, name, std::strlen(name));
}

std::uint32_t ExtendRecord(char* record, std::uint32_t size, std::uint32_t capacity, const char* const* names) {
  if (size == 0 || size > capacity) return 0;
  // A record whose terminator went missing (cut short by an earlier writer) keeps every byte as text.
  std::uint32_t length = record[size - 1] == '\0' ? size - 1 : size;
  // The uninstaller stops at the first NUL: a name added behind an inner one would never be seen,
  // and dropping the bytes behind it would lose lines.
  if (std::memchr(record, '\0', length)) return 0;

  for (const char* const* name = names; *name; ++name) {
    const std::size_t nameLength = std::strlen(*name);
    // A line break inside a name would make two lines, the second a path nobody installed.
    if (std::memchr(*name, '\n', nameLength) || std::memchr(*name, '\r', nameLength)) return 0;
    if (Contains(record, length, *name, nameLength)) continue;
    // A last line without its line feed gets one first, so the name does not run on from it.
    const std::uint32_t separator = length > 0 && record[length - 1] != '\n' ? 1 : 0;
    // Room for the separator, the name, its line feed and the terminator after it.
    if (std::uint64_t{length} + separator + nameLength + 2 > capacity) return 0;
    if (separator) record[length++] = '\n';
    std::memcpy(record + length, *name, nameLength);
    length += static_cast<std::uint32_t>(nameLength);
    record[length++] = '\n';
  }
  if (length >= capacity) return 0;  // no room left for the terminator
  record[length] = '\0';
  return length + 1;
}

int UpdateInstallRecord(const char* folder, const char* const* names) {
  char recordPath[PATH_SIZE], temporaryPath[PATH_SIZE];
  if (!JoinPath(recordPath, folder, RECORD_NAME) || !JoinPath(temporaryPath, folder, RECORD_TEMPORARY_NAME)) return 0;

  FileAccess file;
  if (!file.OpenRead(recordPath)) return 0;  // never created here: only an existing record is extended
  // A read-only record stays as it is: the move over it would be refused on Windows anyway, but not
  // everywhere the program runs, and nobody clears the attribute behind its owner's back.
  if (platform::fileOps.isReadOnly(recordPath)) return 0;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[RECORD_LIMIT]);
  if (!buffer) return 0;
  const std::uint32_t size = file.Size();  // 0xFFFFFFFF when unknown, refused as too large
  if (size == 0 || size > RECORD_LIMIT) return 0;
  if (file.Read(buffer.get(), size) != size) return 0;
  file.Close();

  const std::uint32_t newSize = ExtendRecord(buffer.get(), size, RECORD_LIMIT, names);
  if (newSize == 0) return 0;
  return ReplaceRecord(recordPath, temporaryPath, names, buffer.get(), newSize) && platform::fileOps.syncFolder(folder)
             ? 1
             : 0;
}
