/*
 * Decodes one directory record: its 16-byte name field, then offset and size as 32-bit words.
 */
#include "package/package.h"

#include <cstring>

void DecodeEntry(const std::uint8_t* record, PackageEntry& entry) {
  std::memcpy(entry.name, record, ENTRY_NAME_SIZE);
  entry.name[ENTRY_NAME_SIZE] = '\0';
  entry.offset = ReadU32(record + 16);
  entry.size = ReadU32(record + 20);
}
