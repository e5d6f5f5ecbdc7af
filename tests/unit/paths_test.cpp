// Composed paths and the status text never pass their 260-byte buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "install/paths.h"

namespace {

TEST(JoinPath, FitsUpTo259Bytes) {
  struct Case {
    std::size_t folder, name;
    const char* suffix;
    int fits;
  };
  const Case cases[] = {{250, 8, "", 1}, {250, 9, "", 0}, {244, 10, ".tmp", 1}, {244, 11, ".tmp", 0},
                        {259, 0, "", 0}, {0, 258, "", 1}, {300, 1, "", 0},      {1, 300, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder) + " + " + std::to_string(c.name) + c.suffix);
    char out[PATH_SIZE + 8];
    std::memset(out, '#', sizeof out);
    const std::string folder(c.folder, 'f'), name(c.name, 'n');
    EXPECT_EQ(JoinPath(reinterpret_cast<char(&)[PATH_SIZE]>(out), folder.c_str(), name.c_str(), c.suffix), c.fits);
    if (c.fits) EXPECT_EQ(std::string(out), folder + "\\" + name + c.suffix);
    else EXPECT_EQ(out[0], '\0');
    for (std::size_t i = PATH_SIZE; i < sizeof out; ++i) ASSERT_EQ(out[i], '#');
  }
}

TEST(ComposeStatusText, CutsALongNameAtAWholeCharacter) {
  const std::string suffix = "\x82\xf0\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x92\x86";
  char out[PATH_SIZE];
  ComposeStatusText(out, "a.dat");
  EXPECT_EQ(std::string(out), "a.dat" + suffix);

  // 243 bytes of room for the name: "a" and double-byte characters (ア = 83 41) fill it exactly;
  // "ab" and the same characters would split one at byte 243, so the cut comes a byte earlier.
  std::string name = "a";
  while (name.size() < 300) name += "\x83\x41";
  ComposeStatusText(out, name.c_str());
  EXPECT_EQ(std::string(out), name.substr(0, 243) + suffix);
  std::string even = "ab";
  while (even.size() < 300) even += "\x83\x41";
  ComposeStatusText(out, even.c_str());
  EXPECT_EQ(std::string(out), even.substr(0, 242) + suffix);
  EXPECT_EQ(std::strlen(out), 242 + suffix.size());
}

}  // namespace
