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

// Loads the hash list from the package in `file`. Never fails as such: every problem gives an empty
// list. A count whose records could not lie inside the file gives an empty list without allocating
// for them. Moves the file's position.
template <class File>
HashList LoadHashList(File& file, const PackageDirectory& directory) {
  HashList list;
  const int index = FindHashListEntry(directory);
  if (index < 0) return list;
  const std::uint32_t start = directory.dataStart + directory.entries[index].offset;
  if (!file.Seek(start)) return list;
  std::uint8_t header[HASH_LIST_HEADER_SIZE];
  if (file.Read(header, HASH_LIST_HEADER_SIZE) != HASH_LIST_HEADER_SIZE) return list;
  if (std::memcmp(header, HASH_LIST_SIGNATURE, HASH_SIGNATURE_SIZE) != 0) return list;
  const std::uint32_t count = ReadU32(header + 12);
  if (count == 0) return list;

  // The records must follow the header inside the file; larger counts would only read short.
  const std::uint64_t bytes = std::uint64_t{count} * HASH_RECORD_SIZE;
  const std::uint32_t fileSize = file.Size();
  const std::uint64_t recordsStart = std::uint64_t{start} + HASH_LIST_HEADER_SIZE;
  if (fileSize == 0xFFFFFFFFu || recordsStart + bytes > fileSize) return list;

  std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[bytes]);
  if (!raw) return list;
  if (file.Read(raw.get(), static_cast<std::uint32_t>(bytes)) != bytes) return list;
  DecodeHashRecords(raw.get(), count, list);
  return list;
}

// The first record whose stored name's final component equals the entry's name, ignoring case; null
// when none does.
const HashRecord* FindHashRecord(const HashList& list, const char* entryName);
