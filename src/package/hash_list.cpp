/*
 * Locates the hash-list entry in a package directory and decodes its fixed-size records into names
 * with checksums. A lookup matches the final component of each stored name against an entry name,
 * with LowerName applied to both sides.
 */
#include "package/hash_list.h"

#include "package/names.h"

int FindHashListEntry(const PackageDirectory& directory) {
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    char name[ENTRY_NAME_SIZE + 1];
    std::memcpy(name, directory.entries[i].name, sizeof name);
    LowerName(name);
    if (std::strcmp(name, HASH_LIST_NAME) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool DecodeHashRecords(const std::uint8_t* raw, std::uint32_t count, HashList& list) {
  // If allocation fails, this returns false and leaves count as it was.
  list.records.reset(new (std::nothrow) HashRecord[count]);
  if (!list.records) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* record = raw + std::size_t{i} * HASH_RECORD_SIZE;
    std::memcpy(list.records[i].storedName, record, STORED_NAME_SIZE);
    // Raw stored names may fill their field, so the terminator is added here.
    list.records[i].storedName[STORED_NAME_SIZE] = '\0';
    std::memcpy(list.records[i].checksum, record + STORED_NAME_SIZE, CHECKSUM_SIZE);
  }
  list.count = count;
  return true;
}

const HashRecord* FindHashRecord(const HashList& list, const char* entryName) {
  char key[ENTRY_NAME_SIZE + 1] = {};
  // strncpy may leave the copy unterminated, but the zeroed spare byte always ends the key.
  std::strncpy(key, entryName, ENTRY_NAME_SIZE);
  LowerName(key);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    char candidate[STORED_NAME_SIZE + 1];
    // Only the final component is compared, so among records sharing it, the first one wins.
    std::strcpy(candidate, FinalComponent(list.records[i].storedName));
    LowerName(candidate);
    if (std::strcmp(candidate, key) == 0) return &list.records[i];
  }
  return nullptr;
}
