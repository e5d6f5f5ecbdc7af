// Shared by the fuzz targets: a failed invariant that stops the run, and an in-memory file that reads
// like FileAccess.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// Sanitizers see memory faults; this stops on a wrong answer, so that the fuzzer keeps the input.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// `zeroPrefix` zero bytes followed by the input, with FileAccess's observable behaviour: 32-bit size,
// seeks refused from 2 GiB, a position past the end that reads nothing, short reads at the end.
// A read fills all n bytes of the caller's buffer (the tail with a pattern), so that a buffer
// smaller than the count asked for shows under AddressSanitizer whatever the input's length.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size, std::uint32_t zeroPrefix)
      : data_(data), size_(size), prefix_(zeroPrefix) {}

  std::uint64_t Length() const { return std::uint64_t{prefix_} + size_; }
  // The byte at an absolute position, for checking answers against the input.
  std::uint8_t At(std::uint64_t position) const { return position < prefix_ ? 0 : data_[position - prefix_]; }

  std::uint32_t Size() { return static_cast<std::uint32_t>(Length()); }
  int Seek(std::uint32_t position) {
    if (position >= 0x80000000u) return 0;
    at_ = position;
    return 1;
  }
  std::uint32_t Read(void* buffer, std::uint32_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < n && at_ < Length()) out[done++] = At(at_++);
    if (done < n) std::memset(out + done, 0xCD, n - done);
    return done;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint32_t prefix_;
  std::uint64_t at_ = 0;
};

}  // namespace fuzz
