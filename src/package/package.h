// The update package carried behind the program image: a 16-byte header, a directory of at most 32
// entries of 32 bytes, and the packaged files' bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <new>

#include "package/byte_order.h"

constexpr std::uint32_t PACKAGE_OFFSET = 0x20000;
constexpr std::uint32_t HEADER_SIZE = 16;
constexpr std::uint32_t ENTRY_SIZE = 32;
constexpr std::uint32_t MAX_ENTRIES = 32;
constexpr std::uint32_t ENTRY_NAME_SIZE = 16;          // NUL-terminated within the field: 15 bytes at most
constexpr std::uint32_t COUNT_OFFSET = 12;             // after the 12 signature bytes, which are never examined
constexpr std::uint32_t MAX_ENTRY_START = 0x80000000;  // the file access object cannot seek further
constexpr char PACKAGE_SIGNATURE[] = "PackFile    ";

struct PackageEntry {
  char name[ENTRY_NAME_SIZE + 1];  // always NUL-terminated: a full field is cut at 16 bytes
  std::uint32_t offset;            // from the data start
  std::uint32_t size;
};

struct PackageDirectory {
  std::uint32_t count = 0;
  std::uint32_t dataStart = 0;  // absolute file offset of the data area
  std::unique_ptr<PackageEntry[]> entries;
};

// The absolute file offset of entry i's first byte in `start`: the data start + the entry's offset.
// False when that sum does not fit in 32 bits; it would wrap round into the program image.
inline bool EntryStart(const PackageDirectory& directory, std::uint32_t i, std::uint32_t& start) {
  const std::uint64_t sum = std::uint64_t{directory.dataStart} + directory.entries[i].offset;
  if (sum > 0xFFFFFFFFu) return false;
  start = static_cast<std::uint32_t>(sum);
  return true;
}

enum class DirectoryRead { OK, NO_PACKAGE, TOO_MANY_ENTRIES };

// Decodes one 32-byte directory record; reserved bytes are ignored.
void DecodeEntry(const std::uint8_t* record, PackageEntry& entry);

// Reads the header and directory of the package in `file` (anything with Size, Seek and Read as
// FileAccess has them). Entries are not validated: a bad offset shows when the entry is read.
// A directory that cannot be allocated counts as no package.
template <class File>
DirectoryRead ReadPackageDirectory(File& file, PackageDirectory& out) {
  if (file.Size() < PACKAGE_OFFSET) return DirectoryRead::NO_PACKAGE;
  file.Seek(PACKAGE_OFFSET);
  std::uint8_t header[HEADER_SIZE];
  if (file.Read(header, HEADER_SIZE) != HEADER_SIZE) return DirectoryRead::NO_PACKAGE;
  const std::uint32_t count = ReadU32(header + COUNT_OFFSET);
  if (count > MAX_ENTRIES) return DirectoryRead::TOO_MANY_ENTRIES;

  std::uint8_t raw[MAX_ENTRIES * ENTRY_SIZE];
  if (file.Read(raw, count * ENTRY_SIZE) != count * ENTRY_SIZE) return DirectoryRead::NO_PACKAGE;
  out.entries.reset(new (std::nothrow) PackageEntry[count]);
  if (!out.entries) return DirectoryRead::NO_PACKAGE;
  for (std::uint32_t i = 0; i < count; ++i) DecodeEntry(raw + i * ENTRY_SIZE, out.entries[i]);
  out.count = count;
  out.dataStart = PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count;
  return DirectoryRead::OK;
}
