#include "package/package_writer.h"

#include <cstring>
#include <memory>

#include "package/byte_order.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"

namespace {

constexpr std::uint32_t COPY_CHUNK = 0x100000;

std::string Lowered(std::string name) {
  if (!name.empty()) LowerName(&name[0]);
  return name;
}

bool HasSeparator(const std::string& name) { return std::strcmp(FinalComponent(name.c_str()), name.c_str()) != 0; }

std::string CheckEntryName(const std::string& name) {
  if (name.empty()) return "entry name is empty";
  if (name.size() > ENTRY_NAME_SIZE - 1) return "entry name \"" + name + "\" is longer than 15 bytes";
  if (HasSeparator(name)) return "entry name \"" + name + "\" holds a folder separator or a drive";
  return "";
}

std::string CheckStoredName(const std::string& stored) {
  if (stored.size() > STORED_NAME_SIZE - 1) return "stored name \"" + stored + "\" is longer than 55 bytes";
  if (!IsSafeInstallName(stored.c_str()))
    return "stored name \"" + stored + "\" is empty, absolute, carries a drive or has a component of dots only";
  return "";
}

bool SameName(const std::string& a, const std::string& b) { return Lowered(a) == Lowered(b); }

// Copies `size` bytes from source to out, feeding the checksum on the way.
bool Copy(ByteSource& source, std::uint64_t size, ByteSink& out, std::uint8_t* buffer, FileChecksum* sum,
          std::uint64_t& done, std::uint64_t total, WriteProgress progress, void* context) {
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(COPY_CHUNK, size - copied));
    if (source.Read(buffer, n) != n) return false;
    if (sum) sum->Update(buffer, n);
    if (!out.Write(buffer, n)) return false;
    copied += n;
    done += n;
    if (progress) progress(done, total, context);
  }
  return true;
}

}  // namespace

std::uint32_t MemorySource::Read(void* buffer, std::uint32_t n) {
  const std::size_t left = bytes_.size() - at_;
  const std::size_t take = n < left ? n : left;
  if (take) std::memcpy(buffer, bytes_.data() + at_, take);
  at_ += take;
  return static_cast<std::uint32_t>(take);
}

bool MemorySink::Write(const void* buffer, std::uint32_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  bytes.insert(bytes.end(), p, p + n);
  return true;
}

void EncodeHeader(std::uint8_t out[16], std::uint32_t count) {
  std::memcpy(out, PACKAGE_SIGNATURE, 12);
  WriteU32(out + COUNT_OFFSET, count);
}

void EncodeEntry(std::uint8_t out[32], const std::string& name, std::uint32_t offset, std::uint32_t size) {
  std::memset(out, 0, ENTRY_SIZE);
  std::memcpy(out, name.data(), std::min<std::size_t>(name.size(), ENTRY_NAME_SIZE - 1));
  WriteU32(out + 16, offset);
  WriteU32(out + 20, size);
}

std::vector<std::uint8_t> EncodeHashList(const std::vector<HashRecordSpec>& records) {
  std::vector<std::uint8_t> bytes(HASH_LIST_HEADER_SIZE + HASH_RECORD_SIZE * records.size(), 0);
  std::memcpy(bytes.data(), HASH_LIST_SIGNATURE, HASH_SIGNATURE_SIZE);
  WriteU32(bytes.data() + 12, static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::uint8_t* r = bytes.data() + HASH_LIST_HEADER_SIZE + i * HASH_RECORD_SIZE;
    std::memcpy(r, records[i].storedName.data(), std::min<std::size_t>(records[i].storedName.size(), STORED_NAME_SIZE - 1));
    std::memcpy(r + STORED_NAME_SIZE, records[i].checksum, CHECKSUM_SIZE);
  }
  return bytes;
}

WriteResult WriteUpdater(ByteSink& out, ByteSource& image, const std::vector<PackItem>& items,
                         const HashListPlan& plan, WriteProgress progress, void* context) {
  WriteResult result;
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };

  // Limits first, so that nothing is written for input that cannot make a sound package.
  const std::uint64_t imageSize = image.Size();
  if (imageSize > PACKAGE_OFFSET) return fail("image is " + std::to_string(imageSize) + " bytes, over the 131072 before the package");
  const std::size_t count = items.size() + (plan.include ? 1 : 0);
  if (count > MAX_ENTRIES) return fail(std::to_string(count) + " entries (with the hash list), over the limit of 32");

  std::vector<std::string> names;
  for (const PackItem& item : items) names.push_back(item.name);
  if (plan.include) names.push_back(plan.entryName);
  for (const std::string& name : names) {
    std::string problem = CheckEntryName(name);
    if (!problem.empty()) return fail(problem);
  }

  // The hash list: merged records first, then one per packaged file (replacing a merged one of the same name).
  std::vector<HashRecordSpec> records;
  std::vector<std::size_t> recordOf(items.size(), 0);
  if (plan.include) {
    records = plan.merged;
    for (const HashRecordSpec& r : records) {
      std::string problem = CheckStoredName(r.storedName);
      if (!problem.empty()) return fail("merged " + problem);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      HashRecordSpec record;
      record.storedName = items[i].storedName.empty() ? items[i].name : items[i].storedName;
      std::string problem = CheckStoredName(record.storedName);
      if (!problem.empty()) return fail(problem);
      std::size_t at = records.size();
      for (std::size_t k = 0; k < plan.merged.size() && k < records.size(); ++k)
        if (SameName(records[k].storedName, record.storedName)) at = k;
      if (at == records.size()) records.push_back(record);
      else records[at] = record;
      recordOf[i] = at;
    }
  }

  // Install names as the updater will settle them, with the same matching it uses.
  HashList lookup;
  {
    std::vector<std::uint8_t> encoded = EncodeHashList(records);
    DecodeHashRecords(encoded.data() + HASH_LIST_HEADER_SIZE, static_cast<std::uint32_t>(records.size()), lookup);
  }
  std::vector<std::string> installNames;
  for (const std::string& name : names) {
    const HashRecord* match = FindHashRecord(lookup, name.c_str());
    installNames.push_back(match ? match->storedName : name);
  }
  for (std::size_t i = 0; i < installNames.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (SameName(installNames[i], installNames[k]))
        return fail("entries \"" + names[k] + "\" and \"" + names[i] + "\" would both install as \"" + installNames[i] + "\"");

  std::vector<std::uint8_t> hashList;
  if (plan.include) hashList = EncodeHashList(records);

  // Layout: every entry's data must start below 2 GiB and every size fit 32 bits.
  const std::uint64_t dataStart = PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count;
  std::vector<std::uint64_t> sizes;
  for (const PackItem& item : items) sizes.push_back(item.source->Size());
  if (plan.include) sizes.push_back(hashList.size());
  std::vector<std::uint8_t> directory(HEADER_SIZE + ENTRY_SIZE * count);
  EncodeHeader(directory.data(), static_cast<std::uint32_t>(count));
  std::uint64_t offset = 0, total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (dataStart + offset >= MAX_ENTRY_START)
      return fail("entry \"" + names[i] + "\" would start at or beyond 2 GiB");
    if (sizes[i] > 0xFFFFFFFFu) return fail("entry \"" + names[i] + "\" is 4 GiB or larger");
    EncodeEntry(directory.data() + HEADER_SIZE + ENTRY_SIZE * i, names[i], static_cast<std::uint32_t>(offset),
                static_cast<std::uint32_t>(sizes[i]));
    offset += sizes[i];
    total += sizes[i];
  }

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[COPY_CHUNK]);
  std::uint64_t done = 0;
  if (!Copy(image, imageSize, out, buffer.get(), nullptr, done, total, nullptr, nullptr))
    return fail("image could not be read in full");
  done = 0;
  std::memset(buffer.get(), 0, COPY_CHUNK);
  if (imageSize < PACKAGE_OFFSET && !out.Write(buffer.get(), static_cast<std::uint32_t>(PACKAGE_OFFSET - imageSize)))
    return fail("output could not be written");
  if (!out.Write(directory.data(), static_cast<std::uint32_t>(directory.size()))) return fail("output could not be written");

  for (std::size_t i = 0; i < items.size(); ++i) {
    FileChecksum sum;
    if (!Copy(*items[i].source, sizes[i], out, buffer.get(), &sum, done, total, progress, context))
      return fail("file for entry \"" + names[i] + "\" could not be read in full or the output written");
    if (plan.include) sum.Bytes(records[recordOf[i]].checksum);
  }
  if (plan.include) {
    hashList = EncodeHashList(records);
    if (!out.Write(hashList.data(), static_cast<std::uint32_t>(hashList.size()))) return fail("output could not be written");
    done += hashList.size();
    if (progress) progress(done, total, context);
  }
  result.ok = true;
  result.records = records;
  return result;
}

std::vector<std::uint8_t> BuildUpdaterBytes(const std::vector<std::uint8_t>& image,
                                            const std::vector<MemoryItem>& items, bool withHashList) {
  MemorySource imageSource(image);
  std::vector<std::unique_ptr<MemorySource>> sources;
  std::vector<PackItem> packItems;
  for (const MemoryItem& item : items) {
    sources.emplace_back(new MemorySource(item.bytes));
    packItems.push_back(PackItem{item.name, item.storedName, sources.back().get()});
  }
  HashListPlan plan;
  plan.include = withHashList;
  MemorySink sink;
  WriteResult result = WriteUpdater(sink, imageSource, packItems, plan);
  if (!result.ok) return {};
  return sink.bytes;
}

std::vector<std::uint8_t> LayOutPackage(const std::vector<std::uint8_t>& image, const std::vector<MemoryItem>& items) {
  std::vector<std::uint8_t> out = image;
  out.resize(PACKAGE_OFFSET, 0);
  std::uint8_t header[HEADER_SIZE];
  EncodeHeader(header, static_cast<std::uint32_t>(items.size()));
  out.insert(out.end(), header, header + HEADER_SIZE);
  std::uint32_t offset = 0;
  for (const MemoryItem& item : items) {
    std::uint8_t entry[ENTRY_SIZE];
    EncodeEntry(entry, item.name, offset, static_cast<std::uint32_t>(item.bytes.size()));
    out.insert(out.end(), entry, entry + ENTRY_SIZE);
    offset += static_cast<std::uint32_t>(item.bytes.size());
  }
  for (const MemoryItem& item : items) out.insert(out.end(), item.bytes.begin(), item.bytes.end());
  return out;
}
