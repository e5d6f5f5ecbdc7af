// glibc's converter, independent of the script that wrote the table's escapes.
#include <iconv.h>

#include <stdexcept>

#include "text_table_test.h"

std::string Cp932FromUtf8(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string in = utf8;
  // Each character takes at least one UTF-8 byte and at most two CP932 bytes, so twice the input
  // plus four is enough room.
  std::string out(in.size() * 2 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size();
  size_t dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // Failure is (size_t)-1, returned on an unconvertible or incomplete sequence or a full buffer;
  // input that is left over counts as a failure too.
  if (r == static_cast<size_t>(-1) || srcLeft != 0) throw std::runtime_error("not convertible: " + utf8);
  // dstLeft is the unused tail, so trimming it leaves only the converted bytes.
  out.resize(out.size() - dstLeft);
  return out;
}
