// What the publisher tool needs from the system beyond the updater's own seam: 64-bit input sizes,
// file identity, terminals, folders, new files that no link can redirect, random names, Ctrl-C and
// the termination signals, and the translation between the command line's names and the code page
// 932 bytes that the package holds. One implementation per system beside this header.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool {

// Opens a regular file for reading and gives its full size; null when it cannot be read (missing,
// a folder, no permission).
std::FILE* OpenInput(const char* path, std::uint64_t& size);

// True when both paths name one existing file (hard links included); false when either is missing.
bool SameFile(const char* a, const char* b);

// True when the stream is a terminal (progress is shown only there).
bool IsTerminal(std::FILE* stream);

// True when the path names an existing folder.
bool IsFolder(const char* path);

// Creates one folder; true when the folder exists afterwards.
bool MakeFolder(const char* path);

// Removes an empty folder; false when it is not empty or cannot be removed.
bool RemoveFolder(const char* path);

// What a folder holds, one item a name. Links are reported as links, never followed: a release
// folder is packed as files, and nothing outside it may slip in.
enum class ItemKind { FILE, FOLDER, LINK, OTHER };
struct FolderItem {
  std::string systemName;  // as this system's paths write it
  bool hasName = false;    // whether the name has a code page 932 form
  std::string name;        // that form (package bytes)
  std::string utf8;        // the name as UTF-8 bytes, for messages about a name without that form
  ItemKind kind = ItemKind::OTHER;
  std::uint64_t size = 0;  // files only
};

// The items of a folder ("." and ".." left out) in no particular order; false when the folder
// cannot be read.
bool ListFolder(const std::string& folder, std::vector<FolderItem>& items);

// A path below a folder: the folder, this system's separator and an item's system name.
std::string ChildPath(const std::string& folder, const std::string& systemName);

// Creates a file that did not exist, for writing: fails when anything bears the name, a link (even
// one pointing nowhere) included, so nothing is ever written through a link planted there. Null on
// failure.
std::FILE* CreateNewFile(const char* path);

// Fills `out` with bytes from the system's random source; false when it gives none.
bool RandomBytes(std::uint8_t* out, std::size_t n);

// While one lives, an interruption (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C and Ctrl-Break) does
// not end the process at once but is only noted: the command sees it at its next chunk through
// Interrupted(), removes what it made, and the program then ends through EndAsInterrupted. A signal
// that was ignored when the scope began stays ignored.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// True once an interruption has been noted.
bool Interrupted();

// Ends the process as the noted interruption would have: the signal again, with its default action
// (on Windows the Ctrl-C exit status 0xC000013A). Returns only when nothing was noted.
void EndAsInterrupted();

// The last component of a path as the command line wrote it.
std::string BaseName(const std::string& path);

// A name from the command line as package bytes in the ANSI code page (932); false when it has no
// such form.
bool NameFromCommandLine(const std::string& arg, std::string& name);

// An install name (package bytes, backslashes or slashes between folders) as a path below a folder
// of this system; false when it has no such form.
bool PathFromInstallName(const std::string& folder, const std::string& installName, std::string& path);

// Package bytes as UTF-8 (for JSON); false when they do not convert.
bool AnsiToUtf8(const std::string& ansi, std::string& utf8);

// Printable code page 932 characters (no control bytes) as this system's console shows them; false
// when one has no form there.
bool ConsoleText(const std::string& ansi, std::string& text);

}  // namespace tool
