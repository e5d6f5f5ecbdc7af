// The smallest image the publisher tool takes for an updater: a 32-bit Windows GUI program with one
// section holding `ret`, laid out as a linker would, with fields that tests change to make the
// images it must refuse.
#pragma once
#include <cstdint>
#include <vector>

namespace test {

struct TinyPeOptions {
  std::uint16_t machine = 0x014C;          // i386
  std::uint16_t characteristics = 0x0102;  // executable, 32-bit
  std::uint16_t magic = 0x010B;            // PE32
  std::uint16_t subsystem = 2;             // Windows GUI
  std::uint32_t sectionAt = 0x200;         // the section's data in the file
  std::uint32_t sectionSize = 0x200;
  std::uint32_t fileSize = 0x400;  // zero bytes after the section up to here
  std::uint32_t certificateAt = 0, certificateSize = 0;
};

// Where the fields live in these images (the "PE" header at 0x40).
constexpr std::uint32_t TINY_PE_CHECKSUM_AT = 0x58 + 64;
constexpr std::uint32_t TINY_PE_CERTIFICATE_ENTRY_AT = 0x58 + 96 + 8 * 4;

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

inline std::vector<std::uint8_t> TinyPe(const TinyPeOptions& o = {}) {
  std::vector<std::uint8_t> b(o.fileSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b[0x40] = 'P';
  b[0x41] = 'E';
  const std::size_t coff = 0x44, opt = 0x58, section = opt + 0xE0;
  Put16(b, coff, o.machine);
  Put16(b, coff + 2, 1);      // sections
  Put16(b, coff + 16, 0xE0);  // optional header size: 96 bytes and 16 directory entries
  Put16(b, coff + 18, o.characteristics);
  Put16(b, opt, o.magic);
  Put32(b, opt + 4, o.sectionSize);                                  // size of code
  Put32(b, opt + 16, 0x1000);                                        // entry point
  Put32(b, opt + 20, 0x1000);                                        // base of code
  Put32(b, opt + 28, 0x400000);                                      // image base
  Put32(b, opt + 32, 0x1000);                                        // section alignment
  Put32(b, opt + 36, 0x200);                                         // file alignment
  Put16(b, opt + 40, 4);                                             // operating system version
  Put16(b, opt + 48, 4);                                             // subsystem version
  Put32(b, opt + 56, 0x1000 + ((o.sectionSize + 0xFFF) & ~0xFFFu));  // image size
  Put32(b, opt + 60, 0x200);                                         // headers size
  Put16(b, opt + 68, o.subsystem);
  Put32(b, opt + 72, 0x100000);  // stack and heap, reserved and committed
  Put32(b, opt + 76, 0x1000);
  Put32(b, opt + 80, 0x100000);
  Put32(b, opt + 84, 0x1000);
  Put32(b, opt + 92, 16);  // directory entries
  Put32(b, TINY_PE_CERTIFICATE_ENTRY_AT, o.certificateAt);
  Put32(b, TINY_PE_CERTIFICATE_ENTRY_AT + 4, o.certificateSize);
  const char name[] = ".text";
  for (std::size_t i = 0; i < 5; ++i) b[section + i] = static_cast<std::uint8_t>(name[i]);
  Put32(b, section + 8, 1);        // virtual size
  Put32(b, section + 12, 0x1000);  // virtual address
  Put32(b, section + 16, o.sectionSize);
  Put32(b, section + 20, o.sectionAt);
  Put32(b, section + 36, 0x60000020);                 // code, executable, readable
  if (o.sectionAt < b.size()) b[o.sectionAt] = 0xC3;  // ret
  return b;
}

}  // namespace test
