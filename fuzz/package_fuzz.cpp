// Arbitrary bytes as the package behind an updater's program image: the directory reader, the hash
// list loader and the matcher for every entry, each answer checked against the bytes themselves.
// The input starts at the package offset (the image before it is zeros, and the reader never looks
// at it), so that short inputs reach every path.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"

namespace {

using fuzz::Require;

std::uint32_t U32At(const fuzz::InputFile& file, std::uint64_t position) {
  return file.At(position) | file.At(position + 1) << 8 | file.At(position + 2) << 16 |
         std::uint32_t{file.At(position + 3)} << 24;
}

// A name field as it must come out: its bytes up to the first NUL, at most the whole field.
bool NameMatchesField(const char* name, const fuzz::InputFile& file, std::uint64_t field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && file.At(field + n) != 0) ++n;
  if (std::memchr(name, 0, width + 1) != name + n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<std::uint8_t>(name[i]) != file.At(field + i)) return false;
  return true;
}

DirectoryRead ExpectedOutcome(const fuzz::InputFile& file) {
  const std::uint64_t length = file.Length();
  if (length < PACKAGE_OFFSET + HEADER_SIZE) return DirectoryRead::NO_PACKAGE;
  const std::uint32_t count = U32At(file, PACKAGE_OFFSET + COUNT_OFFSET);
  if (count > MAX_ENTRIES) return DirectoryRead::TOO_MANY_ENTRIES;
  if (length < PACKAGE_OFFSET + HEADER_SIZE + std::uint64_t{count} * ENTRY_SIZE) return DirectoryRead::NO_PACKAGE;
  return DirectoryRead::OK;
}

void CheckDirectory(const PackageDirectory& directory, const fuzz::InputFile& file) {
  Require(directory.count <= MAX_ENTRIES, "at most 32 entries");
  Require(directory.dataStart == PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * directory.count, "data start");
  Require(directory.count == U32At(file, PACKAGE_OFFSET + COUNT_OFFSET), "count from the header");
  Require(directory.count == 0 || directory.entries != nullptr, "entries held");
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    const PackageEntry& entry = directory.entries[i];
    const std::uint64_t record = PACKAGE_OFFSET + HEADER_SIZE + std::uint64_t{i} * ENTRY_SIZE;
    Require(NameMatchesField(entry.name, file, record, ENTRY_NAME_SIZE), "entry name cut at its NUL or field");
    Require(entry.offset == U32At(file, record + 16), "entry offset");
    Require(entry.size == U32At(file, record + 20), "entry size");
  }
}

// What the loader must give: the records behind the first entry that lowers to "ovx.hvl", when its
// start fits 32 bits and can be reached, its header is there and signed, and all its records lie
// inside the file; a damaged list otherwise; no list without such an entry.
void CheckHashList(const HashList& list, HashListState state, const PackageDirectory& directory,
                   const fuzz::InputFile& file) {
  HashListState expectedState = HashListState::ABSENT;
  std::uint32_t expected = 0;
  std::uint64_t records = 0;
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    char name[ENTRY_NAME_SIZE + 1];
    std::memcpy(name, directory.entries[i].name, sizeof name);
    LowerName(name);
    if (std::strcmp(name, "ovx.hvl") != 0) continue;
    // A start past 32 bits would wrap round into the program image: the list is damaged.
    const std::uint64_t start = std::uint64_t{directory.dataStart} + directory.entries[i].offset;
    bool present = start < 0x80000000u && start + HASH_LIST_HEADER_SIZE <= file.Length();
    for (std::uint32_t k = 0; present && k < HASH_SIGNATURE_SIZE; ++k)
      present = file.At(start + k) == static_cast<std::uint8_t>(HASH_LIST_SIGNATURE[k]);
    if (present) {
      const std::uint32_t count = U32At(file, start + 12);
      records = start + HASH_LIST_HEADER_SIZE;
      present = records + std::uint64_t{count} * HASH_RECORD_SIZE <= file.Length();
      if (present) expected = count;
    }
    expectedState = present ? HashListState::LOADED : HashListState::DAMAGED;
    break;
  }
  Require(state == expectedState, "hash list state");
  Require(list.count == expected, "hash list record count");
  Require(list.count == 0 || list.records != nullptr, "records held");
  for (std::uint32_t r = 0; r < list.count; ++r) {
    const std::uint64_t at = records + std::uint64_t{r} * HASH_RECORD_SIZE;
    Require(NameMatchesField(list.records[r].storedName, file, at, STORED_NAME_SIZE),
            "stored name cut at its NUL or field");
    for (std::uint32_t k = 0; k < CHECKSUM_SIZE; ++k)
      Require(list.records[r].checksum[k] == file.At(at + STORED_NAME_SIZE + k), "record checksum");
  }
}

void CheckMatches(const HashList& list, const PackageDirectory& directory) {
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    const HashRecord* record = FindHashRecord(list, directory.entries[i].name);
    if (!record) continue;
    Require(record >= list.records.get() && record < list.records.get() + list.count, "match is a record of the list");
    char key[ENTRY_NAME_SIZE + 1];
    std::memcpy(key, directory.entries[i].name, sizeof key);
    LowerName(key);
    const char* component = FinalComponent(record->storedName);
    Require(component >= record->storedName && component <= record->storedName + STORED_NAME_SIZE,
            "final component inside the stored name");
    char candidate[STORED_NAME_SIZE + 1];
    std::strcpy(candidate, component);
    LowerName(candidate);
    Require(std::strcmp(candidate, key) == 0, "match has the entry's name as its final component");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x100000) return 0;  // 1 MiB reaches every field; longer inputs only slow the search
  fuzz::InputFile file(data, size, PACKAGE_OFFSET);
  PackageDirectory directory;
  const DirectoryRead outcome = ReadPackageDirectory(file, directory);
  Require(outcome == ExpectedOutcome(file), "directory outcome");
  if (outcome != DirectoryRead::OK) return 0;
  CheckDirectory(directory, file);
  HashList list;
  const HashListState state = LoadHashList(file, directory, list);
  CheckHashList(list, state, directory, file);
  CheckMatches(list, directory);
  return 0;
}
