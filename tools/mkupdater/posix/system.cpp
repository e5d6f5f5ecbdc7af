// The tool on Linux: command-line names are UTF-8 and are converted to code page 932 for the
// package, so the same command gives the same package bytes here and on Windows.
#include "mkupdater/system.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {
namespace {

// One iconv conversion of a whole string; false on any byte that has no form in the target.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = &result[0];
  std::size_t dstLeft = result.size();
  const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return false;
  result.resize(result.size() - dstLeft);
  out = result;
  return true;
}

}  // namespace

std::FILE* OpenInput(const char* path, std::uint64_t& size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool IsFolder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const char* path) { return ::mkdir(path, 0777) == 0 || (errno == EEXIST && IsFolder(path)); }

bool RemoveFolder(const char* path) { return ::rmdir(path) == 0; }

bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
  struct Folder {
    DIR* dir;
    ~Folder() {
      if (dir) ::closedir(dir);
    }
  } f{::opendir(folder.c_str())};
  if (!f.dir) return false;
  items.clear();
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(f.dir);
    if (!e) return errno == 0;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // The item itself, not what a link points to.
    if (::fstatat(::dirfd(f.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    FolderItem item;
    item.systemName = name;
    item.utf8 = name;
    item.hasName = NameFromCommandLine(name, item.name);
    item.kind = S_ISLNK(st.st_mode)   ? ItemKind::LINK
                : S_ISDIR(st.st_mode) ? ItemKind::FOLDER
                : S_ISREG(st.st_mode) ? ItemKind::FILE
                                      : ItemKind::OTHER;
    if (item.kind == ItemKind::FILE) item.size = static_cast<std::uint64_t>(st.st_size);
    items.push_back(item);
  }
}

std::string ChildPath(const std::string& folder, const std::string& systemName) {
  return folder.empty() || folder.back() == '/' ? folder + systemName : folder + "/" + systemName;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NameFromCommandLine(const std::string& arg, std::string& name) { return Convert("CP932", "UTF-8", arg, name); }

bool PathFromInstallName(const std::string& folder, const std::string& installName, std::string& path) {
  std::string converted;
  if (!Convert("UTF-8", "CP932", installName, converted)) return false;
  // In UTF-8 a backslash byte is always the character itself, never part of another one.
  for (char& c : converted)
    if (c == '\\') c = '/';
  path = folder.empty() || folder.back() == '/' ? folder + converted : folder + "/" + converted;
  return true;
}

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) { return Convert("UTF-8", "CP932", ansi, utf8); }

std::string ForConsole(const std::string& ansi) {
  std::string text;
  if (AnsiToUtf8(ansi, text)) return text;
  // Bytes that are no text in code page 932 are shown as escapes rather than as noise.
  static const char hex[] = "0123456789abcdef";
  text.clear();
  for (unsigned char c : ansi) {
    if (c >= 0x20 && c < 0x7F) {
      text.push_back(static_cast<char>(c));
    } else {
      text += "\\x";
      text.push_back(hex[c >> 4]);
      text.push_back(hex[c & 15]);
    }
  }
  return text;
}

}  // namespace tool
