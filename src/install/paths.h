// Paths and texts the installer composes into the system's fixed 260-byte buffers. Nothing is ever
// written past a buffer: a path that does not fit is refused, a label text is cut.
#pragma once
#include <cstdint>

constexpr std::uint32_t PATH_SIZE = 260;  // MAX_PATH, the NUL included

// out = folder + "\" + name + suffix. 1 when it fits; 0 when it does not, with out left empty.
int JoinPath(char (&out)[PATH_SIZE], const char* folder, const char* name, const char* suffix = "");

// out = name + "をインストール中" (the status label). A name too long for the buffer is cut at a
// whole character, so the label still ends with the suffix and no double-byte character is split.
void ComposeStatusText(char (&out)[PATH_SIZE], const char* name);

// out = name + suffix as the file system resolves relative paths (FoldInstallName). 0 when it does
// not fit.
int FoldPath(char (&out)[PATH_SIZE], const char* name, const char* suffix);
