/*
 * Builds paths and label texts in PATH_SIZE buffers: JoinPath checks every length before copying
 * anything, ComposeStatusText shortens the name at a character boundary so the suffix always fits
 * behind it, and FoldPath hands its work to FoldInstallName.
 */
#include "install/paths.h"

#include <cstring>

#include "package/names.h"
#include "platform/codepage.h"

namespace {

// "をインストール中" in code page 932: "(name) is being installed".
constexpr char STATUS_SUFFIX[] = "\x82\xf0\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x92\x86";

}  // namespace

int JoinPath(char (&out)[PATH_SIZE], const char* folder, const char* name, const char* suffix) {
  const std::size_t folderLength = std::strlen(folder);
  const std::size_t nameLength = std::strlen(name);
  const std::size_t suffixLength = std::strlen(suffix);
  // Summed one at a time so that no length can wrap around.
  if (folderLength >= PATH_SIZE || nameLength >= PATH_SIZE || suffixLength >= PATH_SIZE ||
      folderLength + 1 + nameLength + suffixLength >= PATH_SIZE) {
    out[0] = '\0';
    return 0;
  }
  char* p = out;
  std::memcpy(p, folder, folderLength);
  p += folderLength;
  *p++ = '\\';
  std::memcpy(p, name, nameLength);
  p += nameLength;
  // Copying suffixLength + 1 bytes brings the suffix's NUL along, so out is terminated even when
  // the suffix is empty.
  std::memcpy(p, suffix, suffixLength + 1);
  return 1;
}

void ComposeStatusText(char (&out)[PATH_SIZE], const char* name) {
  const std::size_t room = PATH_SIZE - sizeof STATUS_SUFFIX;  // for the name, the NUL counted in sizeof
  std::size_t length = 0;
  while (name[length] != '\0') {
    // A lead byte right before the NUL counts as one byte, so the scan never steps over the
    // terminator.
    const bool pair = platform::IsLeadByte(static_cast<std::uint8_t>(name[length])) && name[length + 1] != '\0';
    const std::size_t step = pair ? 2 : 1;
    // When only one byte of room is left and a double-byte pair comes next, the step of 2 stops
    // the loop, so the lead byte is never copied alone.
    if (length + step > room) break;
    length += step;
  }
  std::memcpy(out, name, length);
  std::memcpy(out + length, STATUS_SUFFIX, sizeof STATUS_SUFFIX);
}

int FoldPath(char (&out)[PATH_SIZE], const char* name, const char* suffix) {
  return FoldInstallName(out, PATH_SIZE, name, suffix);
}
