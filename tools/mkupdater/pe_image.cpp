/*
 * Checks the headers of a Windows program image and works out the facts that building and
 * inspecting an updater rely on. ReadPeHeaders accepts only a 32-bit i386 GUI executable and
 * records where its checksum field lies and what its certificate table entry holds.
 * CheckUpdaterImage builds on that to find where the sections' file data end, and rejects an image
 * that reaches past PACKAGE_OFFSET or already carries a signature. PeChecksum adds up the image
 * checksum over bytes streamed in file order, and PeChecksumSink feeds it from ByteSink writes on
 * their way to another sink. PackageEnd and FindCertificateTable together decide whether an
 * updater's certificate table sits right behind the package, and DescribeCertificateTable turns
 * that verdict into one printed line.
 */
#include "mkupdater/pe_image.h"

#include <cstring>

#include "mkupdater/commands.h"
#include "package/byte_order.h"

namespace tool {
namespace {

constexpr std::uint32_t DOS_HEADER_SIZE = 64;
constexpr std::uint32_t NEW_HEADER_AT = 0x3C;  // the DOS header's pointer to the "PE" header
constexpr std::uint32_t COFF_HEADER_SIZE = 20;
constexpr std::uint32_t OPTIONAL_HEADER_MIN = 96;  // the fields up to the data directory count
constexpr std::uint32_t SECTION_HEADER_SIZE = 40;
constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr std::uint16_t PE32_MAGIC = 0x010B;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr std::uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t FILE_DLL = 0x2000;
constexpr std::uint32_t SECURITY_DIRECTORY = 4;  // the data directory entry of the certificate table
constexpr std::uint32_t CERTIFICATE_ALIGNMENT = 8;

// Where the optional header begins, for headers that ReadPeHeaders accepted.
std::uint32_t OptionalHeaderAt(const std::uint8_t* bytes) {
  // The 4-byte "PE\0\0" signature and the 20-byte COFF header come before the optional header. For
  // example, a pointer of 0x80 gives 0x80 + 4 + 20 = 0x98. The pointer is read again without a
  // bounds check, so call this only after ReadPeHeaders has accepted the same bytes.
  return ReadU32(bytes + NEW_HEADER_AT) + 4 + COFF_HEADER_SIZE;
}

// Section names are 8 bytes padded with NUL, so a full-length name has no terminator; bytes
// outside printable ASCII become '?' so the name can go into a message.
std::string SectionName(const std::uint8_t* header) {
  std::string name;
  for (int i = 0; i < 8 && header[i]; ++i)
    name.push_back(header[i] >= 0x20 && header[i] < 0x7F ? static_cast<char>(header[i]) : '?');
  return name;
}

}  // namespace

std::string ReadPeHeaders(const std::uint8_t* bytes, std::size_t n, PeImage& pe) {
  if (n < DOS_HEADER_SIZE || bytes[0] != 'M' || bytes[1] != 'Z')
    return "is no Windows program (no \"MZ\" header at its start)";
  // Held in 64 bits so that adding the header sizes to a pointer near 0xFFFFFFFF cannot wrap;
  // memcmp on the next line runs only once the bounds test has passed.
  const std::uint64_t peAt = ReadU32(bytes + NEW_HEADER_AT);
  if (peAt + 4 + COFF_HEADER_SIZE > n || std::memcmp(bytes + peAt, "PE\0\0", 4) != 0)
    return "is no Windows program (no \"PE\" header where its DOS header points)";
  const std::uint8_t* coff = bytes + peAt + 4;
  const std::uint16_t machine = ReadU16(coff);
  if (machine != MACHINE_I386) return "is a program for machine " + HexNumber(machine) + ", not a 32-bit i386 program";
  // The COFF header holds the characteristics flags at offset 18; the image must be marked
  // executable and must not be a DLL.
  const std::uint16_t characteristics = ReadU16(coff + 18);
  if (!(characteristics & FILE_EXECUTABLE_IMAGE) || (characteristics & FILE_DLL))
    return "is no program (a library or an object file: characteristics " + HexNumber(characteristics) + ")";
  // The optional header's length comes from COFF offset 16 and must be at least 96 bytes, so that
  // the fields read below (checksum at 64, subsystem at 68, directory count at 92) lie inside it
  // and inside the buffer.
  const std::uint32_t optionalSize = ReadU16(coff + 16);
  const std::uint64_t optionalAt = peAt + 4 + COFF_HEADER_SIZE;
  if (optionalSize < OPTIONAL_HEADER_MIN || optionalAt + optionalSize > n) return "has its headers cut short";
  const std::uint8_t* optional = bytes + optionalAt;
  if (ReadU16(optional) != PE32_MAGIC)
    return "is no 32-bit program (optional header magic " + HexNumber(ReadU16(optional)) + ")";
  const std::uint16_t subsystem = ReadU16(optional + 68);
  if (subsystem != SUBSYSTEM_WINDOWS_GUI)
    return "is no Windows GUI program (subsystem " + std::to_string(subsystem) +
           (subsystem == 3 ? ", the console" : "") + ")";
  // Stored as a file offset so that PeChecksum can leave these four bytes out while the whole file
  // streams through.
  pe.checksumAt = static_cast<std::uint32_t>(optionalAt + 64);
  pe.checksum = ReadU32(optional + 64);
  // The directory entries that the header both counts and holds.
  const std::uint32_t held = (optionalSize - OPTIONAL_HEADER_MIN) / 8;
  const std::uint32_t counted = ReadU32(optional + 92);
  // Reset here so a PeImage reused from an earlier call cannot keep an old table.
  pe.certificateAt = pe.certificateSize = 0;
  if (SECURITY_DIRECTORY < held && SECURITY_DIRECTORY < counted) {
    pe.certificateAt = ReadU32(optional + OPTIONAL_HEADER_MIN + 8 * SECURITY_DIRECTORY);
    pe.certificateSize = ReadU32(optional + OPTIONAL_HEADER_MIN + 8 * SECURITY_DIRECTORY + 4);
  }
  return "";
}

std::string CheckUpdaterImage(const std::vector<std::uint8_t>& image, PeImage& pe) {
  std::string problem = ReadPeHeaders(image.data(), image.size(), pe);
  if (!problem.empty()) return problem;
  // Either field being non-zero counts as a table.
  if (pe.certificateAt || pe.certificateSize)
    return "carries a certificate table (a signature), which packing would break: sign the finished updater, "
           "not the image";
  const std::uint8_t* coff = image.data() + ReadU32(image.data() + NEW_HEADER_AT) + 4;
  // The section table follows the optional header at its declared length, not at a fixed size.
  const std::uint64_t sectionsAt = OptionalHeaderAt(image.data()) + std::uint64_t{ReadU16(coff + 16)};
  const std::uint32_t sections = ReadU16(coff + 2);
  // Computed in 64 bits, so even 65535 sections of 40 bytes cannot overflow the test.
  if (sectionsAt + std::uint64_t{SECTION_HEADER_SIZE} * sections > image.size())
    return "has its section table cut short";
  // SizeOfHeaders, at optional header offset 60, is the starting point; an image with no section
  // data in the file therefore ends at its headers, and lastSection stays empty.
  pe.sectionsEnd = ReadU32(image.data() + OptionalHeaderAt(image.data()) + 60);  // the headers' size
  pe.lastSection.clear();
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::uint8_t* header = image.data() + sectionsAt + SECTION_HEADER_SIZE * i;
    // SizeOfRawData at offset 16 and PointerToRawData at offset 20. For example, a pointer of
    // 0x400 and a size of 0x1200 end at 0x1600.
    const std::uint32_t size = ReadU32(header + 16);
    if (size == 0) continue;  // no bytes in the file (uninitialised data)
    const std::uint64_t end = std::uint64_t{ReadU32(header + 20)} + size;
    if (end > pe.sectionsEnd) {
      pe.sectionsEnd = end;
      pe.lastSection = SectionName(header);
    }
  }
  const std::string what = pe.lastSection.empty() ? "its headers end" : "section \"" + pe.lastSection + "\" ends";
  // Tested before the file size, so a section that runs past the package's start is reported as
  // such even when the image is also cut short.
  if (pe.sectionsEnd > PACKAGE_OFFSET)
    return what + " at " + HexNumber(pe.sectionsEnd) + ", beyond " + HexNumber(PACKAGE_OFFSET) +
           " where the package begins";
  if (pe.sectionsEnd > image.size())
    return what + " at " + HexNumber(pe.sectionsEnd) + ", beyond the file's end at " + HexNumber(image.size()) +
           " (the image is cut short)";
  return "";
}

// length_ carries the file offset across calls, so the even/odd split and the skipped checksum
// field stay right however the writes are divided. When length_ is below checksumAt_, the
// subtraction wraps to a huge value, so those bytes count. For example, with the field at 0x128,
// only the bytes at 0x128 through 0x12B are skipped.
void PeChecksum::Update(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, ++length_) {
    // The unsigned difference is below 4 only for the checksum field's own four bytes.
    if (length_ - checksumAt_ >= 4) sums_[length_ & 1] += bytes[i];
  }
}

std::uint32_t PeChecksum::Value() const {
  // Bytes at odd offsets are the high halves of the little-endian words, hence the shift by 8.
  // Carries are folded back in until the sum fits 16 bits: 0x2FFFE gives 0xFFFE + 2 = 0x10000,
  // then 0 + 1 = 0x1. The file's length is added last.
  std::uint64_t sum = sums_[0] + (sums_[1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + length_);
}

bool PeChecksumSink::Write(const void* buffer, std::uint32_t n) {
  // The bytes are counted before they are passed on, whether or not the next sink accepts them;
  // its result is what this returns.
  sum_.Update(static_cast<const std::uint8_t*>(buffer), n);
  return next_.Write(buffer, n);
}

std::uint64_t PackageEnd(const PackageDirectory& directory) {
  // Starting at dataStart means a package with no entries, or only empty ones, ends there. An
  // empty entry is skipped whatever its offset. For example, a data start of 0x1000 and an entry
  // at offset 0x200 of 0x300 bytes give 0x1500.
  std::uint64_t end = directory.dataStart;
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    const PackageEntry& e = directory.entries[i];
    if (e.size && std::uint64_t{directory.dataStart} + e.offset + e.size > end)
      end = std::uint64_t{directory.dataStart} + e.offset + e.size;
  }
  return end;
}

CertificateTable FindCertificateTable(FileAccess& file, std::uint32_t fileSize, std::uint64_t packageEnd) {
  CertificateTable table;
  // The headers lie in the image, before the package.
  std::vector<std::uint8_t> headers(fileSize < PACKAGE_OFFSET ? fileSize : PACKAGE_OFFSET);
  PeImage pe;
  // A failed seek, a short read, headers that are not those of a 32-bit GUI program, or both table
  // fields zero all give present false.
  if (!file.Seek(0) || file.Read(headers.data(), static_cast<std::uint32_t>(headers.size())) != headers.size() ||
      !ReadPeHeaders(headers.data(), headers.size(), pe).empty() || (!pe.certificateAt && !pe.certificateSize))
    return table;
  table.present = true;
  table.offset = pe.certificateAt;
  table.size = pe.certificateSize;
  // Kept in 64 bits so that offset plus size cannot wrap.
  const std::uint64_t end = std::uint64_t{table.offset} + table.size;
  // The first failing test sets the problem. Past this test offset is at least packageEnd, so the
  // subtraction below cannot go negative, and a gap of up to 7 bytes is allowed. For example, with
  // the package ending at 0x5003, a table at 0x5008 leaves a 5-byte gap and passes, while one at
  // 0x5010 leaves 13 and fails.
  if (table.offset < packageEnd) {
    table.problem = "it starts inside the updater, before the package's end at " + HexNumber(packageEnd);
  } else if (table.offset % CERTIFICATE_ALIGNMENT) {
    table.problem = "it is not aligned to 8 bytes";
  } else if (table.offset - packageEnd >= CERTIFICATE_ALIGNMENT) {
    table.problem = std::to_string(table.offset - packageEnd) + " bytes lie between the package's end at " +
                    HexNumber(packageEnd) + " and the table";
  } else if (end > fileSize) {
    table.problem = "it runs " + std::to_string(end - fileSize) + " bytes past the file's end";
  } else if (end < fileSize) {
    table.problem = std::to_string(fileSize - end) + " bytes follow it to the file's end";
  } else {
    // The gap is under 8 bytes here, so it fits the buffer; it is read only when it is not empty,
    // and every byte of it must be zero.
    std::uint8_t padding[CERTIFICATE_ALIGNMENT] = {};
    const std::uint32_t n = static_cast<std::uint32_t>(table.offset - packageEnd);
    if (n && (!file.Seek(static_cast<std::uint32_t>(packageEnd)) || file.Read(padding, n) != n))
      table.problem = "the bytes before it cannot be read";
    for (std::uint32_t i = 0; i < n && table.problem.empty(); ++i)
      if (padding[i]) table.problem = "the alignment bytes between the package and the table are not zero";
  }
  // The table counts as in place only when none of the tests set a problem.
  table.inPlace = table.problem.empty();
  return table;
}

std::string DescribeCertificateTable(const CertificateTable& table) {
  if (!table.present) return "certificate table: none (the updater is not signed)";
  return "certificate table: offset " + HexNumber(table.offset) + ", " + std::to_string(table.size) + " bytes, " +
         (table.inPlace ? "in place (the last thing in the file, behind the package)"
                        : "NOT in place: " + table.problem + "; no signature there can be valid");
}

}  // namespace tool
