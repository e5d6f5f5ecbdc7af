// Arbitrary bytes as the hash list file that `mkupdater build --records` merges. Every answer is
// held against the bytes themselves: a list is taken exactly when it is sound, its records are the
// bytes as they stand, and a refusal is one line naming the file.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mkupdater/commands.h"
#include "package/byte_order.h"

using fuzz::Require;

namespace {

// The file as a plain reading of the format states it: a header with the signature, at most
// MAX_MERGED_RECORDS records that all lie inside the file, each name with its NUL in the field.
bool Sound(const std::uint8_t* data, std::size_t size) {
  if (size < 16 || std::memcmp(data, "QZK_____", 8) != 0) return false;
  const std::uint64_t count = ReadU32(data + 12);
  if (count > 0x10000 || 16 + 64 * count > size) return false;
  for (std::uint64_t i = 0; i < count; ++i)
    if (!std::memchr(data + 16 + 64 * i, 0, 56)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  MemorySource source(bytes);
  source.label = "list.hvl";
  std::vector<HashRecordSpec> records;
  std::string error;
  const bool taken = tool::ReadRecords(source, records, error);
  Require(taken == Sound(data, size), "a list is taken exactly when it is sound");
  if (!taken) {
    Require(error.compare(0, 10, "list.hvl: ") == 0, "a refusal names the file");
    Require(error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  Require(records.size() == ReadU32(data + 12), "every stated record is taken");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* raw = data + 16 + 64 * i;
    const std::size_t length = static_cast<const std::uint8_t*>(std::memchr(raw, 0, 56)) - raw;
    Require(records[i].storedName == std::string(reinterpret_cast<const char*>(raw), length), "stored name as written");
    Require(std::memcmp(records[i].checksum, raw + 56, 8) == 0, "checksum as written");
  }
  // What the writer makes of the records reads back as the same records.
  const std::vector<std::uint8_t> again = EncodeHashList(records);
  MemorySource rewritten(again);
  std::vector<HashRecordSpec> reread;
  Require(tool::ReadRecords(rewritten, reread, error) && reread.size() == records.size(), "a written list reads back");
  for (std::size_t i = 0; i < records.size(); ++i)
    Require(
        reread[i].storedName == records[i].storedName && std::memcmp(reread[i].checksum, records[i].checksum, 8) == 0,
        "a written record reads back");
  return 0;
}
