// The hash list: one package entry that names files with their 8-byte checksums and, through a
// stored name that may carry folder parts, the place each file is installed at.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "package/byte_order.h"
#include "package/checksum.h"
#include "package/package.h"

constexpr char HASH_LIST_NAME[] = "ovx.hvl";  // matched after lower-casing the entry's name
constexpr char HASH_LIST_SIGNATURE[] = "QZK_____";
constexpr std::uint32_t HASH_LIST_HEADER_SIZE = 16;
constexpr std::uint32_t HASH_SIGNATURE_SIZE = 8;
constexpr std::uint32_t HASH_RECORD_SIZE = 64;
constexpr std::uint32_t STORED_NAME_SIZE = 56;  // NUL-terminated within the field: 55 bytes at most

struct HashRecord {
  char storedName[STORED_NAME_SIZE + 1];  // always NUL-terminated: a full field is cut at 56 bytes
  std::uint8_t checksum[CHECKSUM_SIZE];
};

struct HashList {
  std::uint32_t count = 0;
  std::unique_ptr<HashRecord[]> records;
};

// Index of the entry that carries the hash list (the first whose name lowers to "ovx.hvl"), or -1.
int FindHashListEntry(const PackageDirectory& directory);

// Decodes `count` records of 64 bytes each into `list`; false when they cannot be held.
bool DecodeHashRecords(const std::uint8_t* raw, std::uint32_t count, HashList& list);

// How loading the hash list went. A package without a list installs unverified, as its publisher
// chose; a list that is there but cannot be read is a damaged download, never an empty list.
enum class HashListState {
  ABSENT,     // no entry lowers to "ovx.hvl"
  LOADED,     // a sound list, possibly of 0 records
  DAMAGED,    // its start wraps past 32 bits or cannot be reached, its header is short, its
              // signature differs, or its records reach past the end of the file
  NO_MEMORY,  // sound as far as read, but its records cannot be held
};

// Loads the hash list from the package in `file` into `list` (left empty unless LOADED). A count
// whose records could not lie inside the file is DAMAGED without allocating for them. Moves the
// file's position.
template <class File>
HashListState LoadHashList(File& file, const PackageDirectory& directory, HashList& list) {
  list = HashList();
  const int index = FindHashListEntry(directory);
  if (index < 0) return HashListState::ABSENT;
  std::uint32_t start = 0;
  if (!EntryStart(directory, static_cast<std::uint32_t>(index), start) || !file.Seek(start))
    return HashListState::DAMAGED;
  std::uint8_t header[HASH_LIST_HEADER_SIZE];
  if (file.Read(header, HASH_LIST_HEADER_SIZE) != HASH_LIST_HEADER_SIZE) return HashListState::DAMAGED;
  if (std::memcmp(header, HASH_LIST_SIGNATURE, HASH_SIGNATURE_SIZE) != 0) return HashListState::DAMAGED;
  const std::uint32_t count = ReadU32(header + 12);
  if (count == 0) return HashListState::LOADED;

  // The records must follow the header inside the file; larger counts would only read short.
  const std::uint64_t bytes = std::uint64_t{count} * HASH_RECORD_SIZE;
  const std::uint32_t fileSize = file.Size();
  const std::uint64_t recordsStart = std::uint64_t{start} + HASH_LIST_HEADER_SIZE;
  if (fileSize == 0xFFFFFFFFu || recordsStart + bytes > fileSize) return HashListState::DAMAGED;

  std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
  if (!raw) return HashListState::NO_MEMORY;
  if (file.Read(raw.get(), static_cast<std::uint32_t>(bytes)) != bytes) return HashListState::DAMAGED;
  if (!DecodeHashRecords(raw.get(), count, list)) return HashListState::NO_MEMORY;
  return HashListState::LOADED;
}

// The list alone, for readers that install nothing: empty unless LOADED.
template <class File>
HashList LoadHashList(File& file, const PackageDirectory& directory) {
  HashList list;
  LoadHashList(file, directory, list);
  return list;
}

// The first record whose stored name's final component equals the entry's name, ignoring case; null
// when none does.
const HashRecord* FindHashRecord(const HashList& list, const char* entryName);
