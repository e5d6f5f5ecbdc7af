// The few fields of a Windows program image that the publisher tool checks and writes: the headers
// of a 32-bit GUI program, where its sections end, its certificate table (the Authenticode
// signature) and its checksum. Fields are read from byte buffers, little-endian.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "install/file_access.h"
#include "package/package.h"
#include "package/package_writer.h"

namespace tool {

struct PeImage {
  std::uint32_t checksumAt = 0;       // file offset of the optional header's checksum field
  std::uint32_t checksum = 0;         // its value
  std::uint64_t sectionsEnd = 0;      // end of the headers and of every section's data in the file
  std::string lastSection;            // the section that ends there (empty: the headers)
  std::uint32_t certificateAt = 0;    // the certificate table's entry: a file offset and a size, both 0
  std::uint32_t certificateSize = 0;  // when the image carries none
};

// Reads the headers from the first n bytes of a file. Empty when they are those of a 32-bit (i386)
// Windows GUI program; otherwise why not, one line to follow "FILE: ".
std::string ReadPeHeaders(const std::uint8_t* bytes, std::size_t n, PeImage& pe);

// Empty when a whole image file can carry a package: a 32-bit Windows GUI program whose sections all
// end at or before PACKAGE_OFFSET and within the file, and that carries no certificate table
// (packing would break the signature); otherwise why not.
std::string CheckUpdaterImage(const std::vector<std::uint8_t>& image, PeImage& pe);

// The image checksum of a file streamed through Update from its first byte: 16-bit little-endian
// words added with end-around carry, the checksum field counted as zero, plus the file's length.
class PeChecksum {
 public:
  explicit PeChecksum(std::uint32_t checksumAt) : checksumAt_(checksumAt) {}
  void Update(const std::uint8_t* bytes, std::size_t n);
  std::uint32_t Value() const;

 private:
  std::uint64_t checksumAt_;
  std::uint64_t length_ = 0;
  std::uint64_t sums_[2] = {0, 0};  // bytes at even and at odd offsets
};

// Passes bytes on to another sink and takes their image checksum on the way.
class PeChecksumSink : public ByteSink {
 public:
  PeChecksumSink(ByteSink& next, std::uint32_t checksumAt) : next_(next), sum_(checksumAt) {}
  bool Write(const void* buffer, std::uint32_t n) override;
  std::uint32_t Value() const { return sum_.Value(); }

 private:
  ByteSink& next_;
  PeChecksum sum_;
};

// An updater's certificate table, as its headers name it, and whether it stands where a valid
// signature must: the last thing in the file, right behind the package (after at most the zero
// bytes that align it to 8).
struct CertificateTable {
  bool present = false;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool inPlace = false;
  std::string problem;  // why it is not in place
};

// Where the package's bytes end: the furthest end of a non-empty entry's data, or the data start.
std::uint64_t PackageEnd(const PackageDirectory& directory);

// Reads the headers of an updater file of fileSize bytes, and the bytes between the package's end
// and the table when there are any. No table (or no Windows program headers) gives present false.
CertificateTable FindCertificateTable(FileAccess& file, std::uint32_t fileSize, std::uint64_t packageEnd);

// One line for list and verify: "certificate table: ..." with its place.
std::string DescribeCertificateTable(const CertificateTable& table);

}  // namespace tool
