/*
 * Builds an updater file from a program image padded to the package offset, then a header and
 * directory, each packaged file's bytes, and optionally a hash list as the last entry.
 * WriteUpdater checks every limit and name before writing anything. It settles install names with
 * the same FindHashRecord matching the updater uses, then lays out the offsets. It then streams
 * the image and each source through Copy, which feeds each file's checksum into its hash record.
 * The records are encoded again and written last, at the size used in the layout. MemorySource,
 * MemorySink, BuildUpdaterBytes and LayOutPackage do the same work in memory.
 */
#include "package/package_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "package/byte_order.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"
#include "platform/codepage.h"

namespace {

// Copy moves at most 1 MiB at a time through one buffer, so a 2.5 MiB file goes as 1 MiB, 1 MiB
// and 0.5 MiB. The zeroed buffer also supplies the image padding, which is at most 0x20000 bytes
// and so fits.
constexpr std::uint32_t COPY_CHUNK = 0x100000;

std::string Lowered(std::string name) {
  if (!name.empty()) LowerName(&name[0]);
  return name;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "path: " in front of a message about an input, when the input has a name.
std::string From(const std::string& label) { return label.empty() ? "" : label + ": "; }

// FinalComponent returns a suffix of the name, which equals the whole name only when nothing was
// skipped; "a:b" gives "b", so a drive counts here as well.
bool HasSeparator(const std::string& name) { return std::strcmp(FinalComponent(name.c_str()), name.c_str()) != 0; }

std::string CheckEntryName(const std::string& name) {
  if (name.empty()) return "entry name is empty";
  if (name.size() > ENTRY_NAME_SIZE - 1)
    return "entry name " + Quoted(name) + " is " + std::to_string(name.size()) + " bytes, longer than 15";
  if (HasSeparator(name)) return "entry name " + Quoted(name) + " holds a folder separator or a drive";
  // Checked on its own because WindowsNameProblem lets NAME_RESERVED through to its dot-and-space
  // scan instead of reporting it.
  if (InstallNameProblem(name.c_str()) == NAME_RESERVED)
    return "entry name " + Quoted(name) + " " + DescribeNameProblem(NAME_RESERVED);
  const std::string problem = WindowsNameProblem(name);
  if (!problem.empty()) return "entry name " + Quoted(name) + " " + problem;
  return "";
}

// The stored field is 56 bytes, so it holds 55 bytes and a NUL; a stored name may hold folders, so
// there is no separator test.
std::string CheckStoredName(const std::string& stored) {
  if (stored.size() > STORED_NAME_SIZE - 1)
    return "stored name " + Quoted(stored) + " is " + std::to_string(stored.size()) + " bytes, longer than 55";
  if (stored.empty()) return "stored name is empty";
  if (InstallNameProblem(stored.c_str()) == NAME_RESERVED)
    return "stored name " + Quoted(stored) + " " + DescribeNameProblem(NAME_RESERVED);
  const std::string problem = WindowsNameProblem(stored);
  if (!problem.empty()) return "stored name " + Quoted(stored) + " " + problem;
  return "";
}

// Encodes and then decodes the records, so lookups here run on the same cut, NUL-terminated
// HashRecord form the updater decodes from the package.
HashList AsHashList(const std::vector<HashRecordSpec>& records) {
  HashList list;
  std::vector<std::uint8_t> encoded = EncodeHashList(records);
  DecodeHashRecords(encoded.data() + HASH_LIST_HEADER_SIZE, static_cast<std::uint32_t>(records.size()), list);
  return list;
}

// Copies `size` bytes from source to out, feeding the checksum on the way.
bool Copy(ByteSource& source, std::uint64_t size, ByteSink& out, std::uint8_t* buffer, FileChecksum* sum,
          bool& readFailed, std::uint64_t& done, std::uint64_t total, WriteProgress progress, void* context) {
  // done runs across calls and is what progress reports against total. Both a short read and a
  // failed write return false, and readFailed tells the caller which one happened.
  std::uint64_t copied = 0;
  while (copied < size) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(COPY_CHUNK, size - copied));
    // A short read fails because the directory already records this many bytes for the entry;
    // fewer would shift every later entry.
    if (source.Read(buffer, n) != n) {
      readFailed = true;
      return false;
    }
    if (sum) sum->Update(buffer, n);
    if (!out.Write(buffer, n)) return false;
    copied += n;
    done += n;
    if (progress) progress(done, total, context);
  }
  return true;
}

}  // namespace

// Hands out what is left from at_ onward, which may be fewer than n bytes, and 0 once the end is
// reached.
std::uint32_t MemorySource::Read(void* buffer, std::uint32_t n) {
  const std::size_t left = bytes_.size() - at_;
  const std::size_t take = n < left ? n : left;
  if (take) std::memcpy(buffer, bytes_.data() + at_, take);
  at_ += take;
  return static_cast<std::uint32_t>(take);
}

// Always returns true, so a write into memory never sets outputFailed.
bool MemorySink::Write(const void* buffer, std::uint32_t n) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  bytes.insert(bytes.end(), p, p + n);
  return true;
}

// Copies the 12 signature characters without their NUL, then puts the entry count in bytes 12 to
// 15.
void EncodeHeader(std::uint8_t out[16], std::uint32_t count) {
  std::memcpy(out, PACKAGE_SIGNATURE, 12);
  WriteU32(out + COUNT_OFFSET, count);
}

// The record is zeroed first, so a short name is NUL-padded and the bytes from 24 on stay zero. At
// most 15 name bytes are copied, so byte 15 stays a NUL.
void EncodeEntry(std::uint8_t out[32], const std::string& name, std::uint32_t offset, std::uint32_t size) {
  std::memset(out, 0, ENTRY_SIZE);
  std::memcpy(out, name.data(), std::min<std::size_t>(name.size(), ENTRY_NAME_SIZE - 1));
  WriteU32(out + 16, offset);
  WriteU32(out + 20, size);
}

// The header holds 8 signature bytes, 4 zero bytes and the count at byte 12. Each 64-byte record
// holds a NUL-padded name and its checksum at byte 56. Two records make 16 + 128 = 144 bytes.
std::vector<std::uint8_t> EncodeHashList(const std::vector<HashRecordSpec>& records) {
  std::vector<std::uint8_t> bytes(HASH_LIST_HEADER_SIZE + HASH_RECORD_SIZE * records.size(), 0);
  std::memcpy(bytes.data(), HASH_LIST_SIGNATURE, HASH_SIGNATURE_SIZE);
  WriteU32(bytes.data() + 12, static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::uint8_t* r = bytes.data() + HASH_LIST_HEADER_SIZE + i * HASH_RECORD_SIZE;
    std::memcpy(r, records[i].storedName.data(),
                std::min<std::size_t>(records[i].storedName.size(), STORED_NAME_SIZE - 1));
    std::memcpy(r + STORED_NAME_SIZE, records[i].checksum, CHECKSUM_SIZE);
  }
  return bytes;
}

// InstallNameProblem accepts "a.dat." because folding drops the final dot, but this scan refuses
// it.
std::string WindowsNameProblem(const std::string& name) {
  const NameProblem problem = InstallNameProblem(name.c_str());
  // The updater folds what Windows drops; a publisher's name that relies on it is a mistake.
  if (problem == NAME_OK || problem == NAME_RESERVED) {
    for (std::size_t k = 0; k < name.size(); ++k) {
      const bool componentEnd = k + 1 == name.size() || name[k + 1] == '\\' || name[k + 1] == '/';
      // Skips the trail byte, so it is never tested as a character of its own.
      if (platform::IsLeadByte(static_cast<std::uint8_t>(name[k]))) {
        ++k;
      } else if (componentEnd && (name[k] == '.' || name[k] == ' ')) {
        return "has a component ending in a dot or a space, which Windows drops";
      }
    }
    return "";
  }
  return DescribeNameProblem(problem);
}

// A buffer of the name's length plus one always fits, since folding never lengthens a name, and
// the key is then cut at the fold's NUL. "Maps//A.DAT." keys as "maps\a.dat".
std::string FileNameKey(const std::string& name) {
  std::string key(name.size() + 1, '\0');
  FoldInstallName(&key[0], key.size(), name.c_str());
  key.resize(std::strlen(key.c_str()));
  return key;
}

WriteResult WriteUpdater(ByteSink& out, ByteSource& image, const std::vector<PackItem>& items, const HashListPlan& plan,
                         WriteProgress progress, void* context) {
  WriteResult result;
  // Records the message and returns a copy of result, whose ok is still false.
  auto fail = [&](const std::string& why) {
    result.error = why;
    return result;
  };

  // Limits first, so that nothing is written for input that cannot make a sound package.
  const std::uint64_t imageSize = image.Size();
  // The directory sits at a fixed 0x20000, and a smaller image is padded with zeros up to it.
  if (imageSize > PACKAGE_OFFSET)
    return fail(From(image.label) + "image is " + std::to_string(imageSize) +
                " bytes, larger than the 131072 (0x20000) before the package");
  // The hash list takes a slot of its own: 31 files and the list make 32 and pass, while 32 files
  // and the list make 33 and fail.
  const std::size_t count = items.size() + (plan.include ? 1 : 0);
  if (count > MAX_ENTRIES)
    return fail(std::to_string(count) + " entries" + (plan.include ? " (the hash list counts)" : "") +
                ", more than 32");

  std::vector<std::string> names, labels;
  for (const PackItem& item : items) {
    names.push_back(item.name);
    labels.push_back(item.source ? item.source->label : "");
  }
  // The hash list is the last entry and has no source label for its messages.
  if (plan.include) {
    names.push_back(plan.entryName);
    labels.push_back("");
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::string problem = CheckEntryName(names[i]);
    if (!problem.empty()) return fail(From(labels[i]) + problem);
  }

  // The hash list: merged records first, then one per packaged file. A packaged file's record takes
  // the place of the merged record the updater would have matched to it, so that its fresh checksum
  // is the one the updater finds.
  std::vector<HashRecordSpec> records;
  // recordOf[i] is the index in records of item i's own record, which gets its checksum after the
  // item's bytes are copied.
  std::vector<std::size_t> recordOf(items.size(), 0);
  if (plan.include) {
    records = plan.merged;
    for (std::size_t k = 0; k < records.size(); ++k) {
      std::string problem = CheckStoredName(records[k].storedName);
      if (!problem.empty()) return fail(From(plan.mergedFrom) + "record " + std::to_string(k) + ": " + problem);
    }
    // Indexes found in the merged list are also indexes into records, which starts as a copy of it
    // and only grows at its end.
    const HashList mergedList = AsHashList(plan.merged);
    // The list cannot hold its own checksum, so a record for it would fail the update every time.
    if (const HashRecord* self = FindHashRecord(mergedList, plan.entryName.c_str()))
      return fail(From(plan.mergedFrom) + "record " + Quoted(self->storedName) + " would verify the hash list " +
                  Quoted(plan.entryName) + " itself, which cannot hold its own checksum");
    for (std::size_t i = 0; i < items.size(); ++i) {
      HashRecordSpec record;
      record.storedName = items[i].storedName.empty() ? items[i].name : items[i].storedName;
      std::string problem = CheckStoredName(record.storedName);
      if (!problem.empty()) return fail(From(labels[i]) + problem);
      // The updater matches a record to an entry by its final component, ignoring case:
      // "Maps\A.DAT" matches entry "a.dat".
      if (Lowered(FinalComponent(record.storedName.c_str())) != Lowered(items[i].name))
        return fail(From(labels[i]) + "stored name " + Quoted(record.storedName) + " does not end in the entry name " +
                    Quoted(items[i].name) + ", so the updater would never match it");
      const HashRecord* match = FindHashRecord(mergedList, items[i].name.c_str());
      // A merged record that already matches this entry is replaced in place, so the first match
      // the updater finds carries the fresh checksum.
      const std::size_t at = match ? static_cast<std::size_t>(match - mergedList.records.get()) : records.size();
      if (at == records.size()) records.push_back(record);
      else records[at] = record;
      recordOf[i] = at;
    }
  }

  // Install names as the updater will settle them, with the same matching it uses.
  const HashList lookup = AsHashList(records);
  std::vector<std::string> installNames;
  for (const std::string& name : names) {
    const HashRecord* match = FindHashRecord(lookup, name.c_str());
    installNames.push_back(match ? match->storedName : name);
  }
  // Entries that share an install name stage into one temporary file; an install name that is
  // another's temporary name would be deleted by the clean-up after the commit.
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t k = 0; k < count; ++k) {
      // k < i reports each pair once, naming the earlier entry first.
      if (k < i && FileNameKey(installNames[i]) == FileNameKey(installNames[k]))
        return fail("entries " + Quoted(names[k]) + " and " + Quoted(names[i]) + " would both install as " +
                    Quoted(installNames[i]));
      // An entry installing as "a.dat.tmp" beside one installing as "a.dat" is refused here.
      if (k != i && FileNameKey(installNames[i]) == FileNameKey(installNames[k] + ".tmp"))
        return fail("entry " + Quoted(names[i]) + " would install as " + Quoted(installNames[i]) +
                    ", the temporary file of entry " + Quoted(names[k]) + ", and be deleted after the update");
    }

  // Layout: every entry's data must start below 2 GiB, and the whole file stay below 4 GiB.
  std::vector<std::uint8_t> hashList;
  // Encoded now only for its size, which depends on the record count alone; the packaged files'
  // checksums are not known yet.
  if (plan.include) hashList = EncodeHashList(records);
  // This must equal the data start ReadPackageDirectory computes, since offsets are relative to
  // it. Three entries give 0x20000 + 16 + 96 = 0x20070.
  const std::uint64_t dataStart = PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count;
  std::vector<std::uint64_t> sizes;
  for (const PackItem& item : items) sizes.push_back(item.source->Size());
  if (plan.include) sizes.push_back(hashList.size());
  std::vector<std::uint8_t> directory(HEADER_SIZE + ENTRY_SIZE * count);
  EncodeHeader(directory.data(), static_cast<std::uint32_t>(count));
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // MAX_ENTRY_START is 0x80000000, past which the file access object cannot seek.
    if (dataStart + offset >= MAX_ENTRY_START)
      return fail(From(labels[i]) + "entry " + Quoted(names[i]) + " would start at byte " +
                  std::to_string(dataStart + offset) + ", at or beyond 2 GiB");
    if (dataStart + offset + sizes[i] > MAX_UPDATER_SIZE)
      return fail(From(labels[i]) + "entry " + Quoted(names[i]) + " would end the updater at byte " +
                  std::to_string(dataStart + offset + sizes[i]) + ", beyond 4 GiB");
    // The offset fits 32 bits because the start check above keeps it below 2 GiB.
    EncodeEntry(directory.data() + HEADER_SIZE + ENTRY_SIZE * i, names[i], static_cast<std::uint32_t>(offset),
                static_cast<std::uint32_t>(sizes[i]));
    offset += sizes[i];
  }
  // total counts the data area, hash list included; the image and directory are not part of
  // progress.
  const std::uint64_t total = offset;

  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[COPY_CHUNK]);
  if (!buffer) return fail("no memory for the copy buffer");
  const std::string writeFailed = "the output could not be written";
  auto failOutput = [&]() {
    result.outputFailed = true;
    return fail(writeFailed);
  };
  std::uint64_t done = 0;
  bool readFailed = false;
  // The image is copied with no checksum and no progress, and done is reset afterwards.
  if (!Copy(image, imageSize, out, buffer.get(), nullptr, readFailed, done, total, nullptr, nullptr))
    return readFailed ? fail(From(image.label) + "image could not be read in full") : failOutput();
  done = 0;
  // An image of 0x1F000 bytes gets 0x1000 zero bytes here, so the directory starts at 0x20000.
  std::memset(buffer.get(), 0, COPY_CHUNK);
  if (imageSize < PACKAGE_OFFSET && !out.Write(buffer.get(), static_cast<std::uint32_t>(PACKAGE_OFFSET - imageSize)))
    return failOutput();
  if (!out.Write(directory.data(), static_cast<std::uint32_t>(directory.size()))) return failOutput();

  // Each item follows the last with no gap, matching the offsets laid out above.
  for (std::size_t i = 0; i < items.size(); ++i) {
    FileChecksum sum;
    if (!Copy(*items[i].source, sizes[i], out, buffer.get(), &sum, readFailed, done, total, progress, context))
      return readFailed ? fail(From(labels[i]) + "could not be read in full (" + std::to_string(sizes[i]) +
                               " bytes) for entry " + Quoted(names[i]))
                        : failOutput();
    if (plan.include) sum.Bytes(records[recordOf[i]].checksum);
  }
  if (plan.include) {
    // Encoded again now that the checksums are filled in; the record count is unchanged, so the
    // size matches the layout.
    hashList = EncodeHashList(records);
    if (!out.Write(hashList.data(), static_cast<std::uint32_t>(hashList.size()))) return failOutput();
    done += hashList.size();
    if (progress) progress(done, total, context);
  }
  result.ok = true;
  result.records = records;
  return result;
}

// Any failure gives an empty vector, and the message is dropped.
std::vector<std::uint8_t> BuildUpdaterBytes(const std::vector<std::uint8_t>& image,
                                            const std::vector<MemoryItem>& items, bool withHashList) {
  MemorySource imageSource(image);
  // Each source has its own allocation, so the pointers held by packItems stay valid while sources
  // grows.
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

// Makes no name, size or limit checks and writes no hash list. An image longer than 0x20000 is cut
// to that length, and a shorter one is zero-padded.
std::vector<std::uint8_t> LayOutPackage(const std::vector<std::uint8_t>& image, const std::vector<MemoryItem>& items) {
  std::vector<std::uint8_t> out = image;
  out.resize(PACKAGE_OFFSET, 0);
  std::uint8_t header[HEADER_SIZE];
  EncodeHeader(header, static_cast<std::uint32_t>(items.size()));
  out.insert(out.end(), header, header + HEADER_SIZE);
  // Offsets run from the data start, each entry following the last: sizes 10 and 20 give offsets 0
  // and 10.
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
