// Writes the tiny program image of tiny_pe.h to a file, for tests that run the real tool.
#include <cstdio>

#include "tiny_pe.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tiny_pe FILE\n");
    return 2;
  }
  const std::vector<std::uint8_t> image = test::TinyPe();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return std::fclose(f) == 0 && written ? 0 : 1;
}
