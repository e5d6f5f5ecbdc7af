// Arbitrary install records and names through the in-memory record update. Input: one byte of slack
// (the buffer holds the record plus that many bytes), two bytes of record length (little-endian, cut
// to what follows), the record, then the names, each ended by a NUL. The buffer is allocated at its
// exact capacity, so that a write past it shows under AddressSanitizer.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/install_record.h"

namespace {

using fuzz::Require;

constexpr std::size_t MAX_NAMES = 64;

bool HasLineBreak(const std::string& s) {
  return s.find('\n') != std::string::npos || s.find('\r') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint32_t slack = data[0];
  std::size_t length = data[1] | data[2] << 8;
  if (length > size - 3) length = size - 3;
  const char* recordBytes = reinterpret_cast<const char*>(data + 3);
  const std::string old(recordBytes, length);

  std::vector<std::string> names;
  for (std::size_t at = 3 + length; at < size && names.size() < MAX_NAMES;) {
    const std::uint8_t* end = static_cast<const std::uint8_t*>(std::memchr(data + at, 0, size - at));
    const std::size_t n = end ? static_cast<std::size_t>(end - (data + at)) : size - at;
    names.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n + 1;
  }
  std::vector<const char*> list;
  for (const std::string& n : names) list.push_back(n.c_str());
  list.push_back(nullptr);

  const std::uint32_t capacity = static_cast<std::uint32_t>(length) + slack;
  std::unique_ptr<char[]> buffer(new char[capacity ? capacity : 1]);
  std::memcpy(buffer.get(), recordBytes, length);
  const std::uint32_t result = ExtendRecord(buffer.get(), static_cast<std::uint32_t>(length), capacity, list.data());

  // The old text: every byte of the record but a final NUL.
  const std::string text = !old.empty() && old.back() == '\0' ? old.substr(0, old.size() - 1) : old;
  if (result == 0) {
    // A refusal needs a reason: no record, a NUL inside it, a name with a line break, or a record
    // that could outgrow the buffer.
    std::size_t most = text.size() + 1;
    bool lineBreak = false;
    for (const std::string& n : names) {
      most += n.size() + 2;
      lineBreak = lineBreak || HasLineBreak(n);
    }
    Require(old.empty() || text.find('\0') != std::string::npos || lineBreak || most > capacity,
            "refused without a reason");
    return 0;
  }

  Require(result <= capacity, "result inside the buffer");
  const std::string now(buffer.get(), result);
  Require(now.compare(0, text.size(), text) == 0, "every old byte kept in front");
  Require(now.back() == '\0' && now.find('\0') == result - 1, "exactly one NUL, at the end");
  for (const std::string& n : names) Require(now.find(n) != std::string::npos, "every name present");
  // What was added is whole lines: it starts after a line feed (or at the start) and ends with one.
  if (result - 1 > text.size()) {
    Require(text.empty() || now[text.size() - 1] == '\n' || now[text.size()] == '\n', "added lines stand apart");
    Require(now[result - 2] == '\n', "the last added line ends with a line feed");
  }
  return 0;
}
