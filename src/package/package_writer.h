// Builds an updater file: the program image zero-filled to the package offset, then a package whose
// entries are laid out back to back in install order, with the hash list entry last. Every file is
// read once, in chunks, and its checksum is taken on the way through.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/checksum.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  std::string label;  // the input's name in messages (a path); empty for anonymous sources
  // Total bytes this source will deliver.
  virtual std::uint64_t Size() = 0;
  // Up to n next bytes; 0 at the end or on failure.
  virtual std::uint32_t Read(void* buffer, std::uint32_t n) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when not all n bytes were stored.
  virtual bool Write(const void* buffer, std::uint32_t n) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::uint32_t Read(void* buffer, std::uint32_t n) override;

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

class MemorySink : public ByteSink {
 public:
  bool Write(const void* buffer, std::uint32_t n) override;
  std::vector<std::uint8_t> bytes;
};

struct PackItem {
  std::string name;        // the entry's name
  std::string storedName;  // its hash record's stored name; empty means the entry's name
  ByteSource* source = nullptr;
};

// Limits the updater cannot live with, checked before anything is written.
constexpr std::uint64_t MAX_UPDATER_SIZE = 0xFFFFFFFFu;  // the updater takes its own size as 32 bits

struct HashRecordSpec {
  std::string storedName;
  std::uint8_t checksum[CHECKSUM_SIZE] = {};
};

struct HashListPlan {
  bool include = true;  // append a hash list entry with a record per packaged file
  std::string entryName = "OVX.hvl";
  std::vector<HashRecordSpec> merged;  // records placed first; a packaged file's record replaces
                                       // the merged one the updater would match to that file
  std::string mergedFrom;              // where the merged records came from, for messages
};

// Called after every chunk copied, with the bytes done so far and the total.
using WriteProgress = void (*)(std::uint64_t done, std::uint64_t total, void* context);

struct WriteResult {
  bool ok = false;
  std::string error;                    // one line naming the input and the limit broken
  bool outputFailed = false;            // the sink refused bytes (the error names no input then)
  std::vector<HashRecordSpec> records;  // the hash list as written
};

// Checks every limit of the format and of the updater first, then writes: a refusal writes nothing.
// A read or write failure later leaves a partial file in `out`: the caller writes to a temporary
// file and keeps it only on success.
WriteResult WriteUpdater(ByteSink& out, ByteSource& image, const std::vector<PackItem>& items, const HashListPlan& plan,
                         WriteProgress progress = nullptr, void* context = nullptr);

// Why a name cannot be a Windows file name (a character Windows refuses, a component ending in a dot
// or space, a device name such as CON); empty when it can. Separators are allowed.
std::string WindowsNameProblem(const std::string& name);

// A name as Windows compares file names: lower-cased, every separator a single backslash.
std::string FileNameKey(const std::string& name);

// Encoders of the format's records, shared with the tests.
void EncodeHeader(std::uint8_t out[16], std::uint32_t count);
void EncodeEntry(std::uint8_t out[32], const std::string& name, std::uint32_t offset, std::uint32_t size);
std::vector<std::uint8_t> EncodeHashList(const std::vector<HashRecordSpec>& records);

// In-memory form for tests: items are (name, bytes, stored name).
struct MemoryItem {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::string storedName;
};
// Checked like WriteUpdater; empty when a limit is broken.
std::vector<std::uint8_t> BuildUpdaterBytes(const std::vector<std::uint8_t>& image,
                                            const std::vector<MemoryItem>& items, bool withHashList = true);
// The bare layout with no checks and no hash list of its own, so that tests can make packages the
// publisher tool would refuse (repeated names, unsafe names).
std::vector<std::uint8_t> LayOutPackage(const std::vector<std::uint8_t>& image, const std::vector<MemoryItem>& items);
