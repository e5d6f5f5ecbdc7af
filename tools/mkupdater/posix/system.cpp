// The tool on Linux: command-line names are UTF-8 and are converted to code page 932 for the
// package, so the same command gives the same package bytes here and on Windows.
#include "mkupdater/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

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

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// The one process-wide value a signal handler may write: the first signal caught, 0 before.
volatile std::sig_atomic_t caughtSignal = 0;

void NoteSignal(int signal) {
  if (caughtSignal == 0) caughtSignal = signal;
}

// The dispositions in force before the scope, put back when it ends.
struct sigaction savedActions[sizeof INTERRUPTS / sizeof INTERRUPTS[0]];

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

std::FILE* CreateNewFile(const char* path) {
  // O_EXCL makes the creation fail on any existing name, a dangling link included; O_NOFOLLOW says so
  // once more for systems that would otherwise follow a link in the last component.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(path);
  }
  return file;
}

bool RandomBytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::getrandom(out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

InterruptScope::InterruptScope() {
  for (std::size_t i = 0; i < sizeof INTERRUPTS / sizeof INTERRUPTS[0]; ++i) {
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(INTERRUPTS[i], nullptr, &savedActions[i]);
    // nohup and background jobs ignore some of these on purpose; that choice is kept.
    if (savedActions[i].sa_handler != SIG_IGN) ::sigaction(INTERRUPTS[i], &action, nullptr);
  }
}

InterruptScope::~InterruptScope() {
  for (std::size_t i = 0; i < sizeof INTERRUPTS / sizeof INTERRUPTS[0]; ++i)
    ::sigaction(INTERRUPTS[i], &savedActions[i], nullptr);
}

bool Interrupted() { return caughtSignal != 0; }

void EndAsInterrupted() {
  const int signal = caughtSignal;
  if (signal == 0) return;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // The signal is blocked or ignored after all: end with the status a shell gives a signal's death.
  ::_exit(128 + signal);
}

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

bool ConsoleText(const std::string& ansi, std::string& text) { return AnsiToUtf8(ansi, text); }

}  // namespace tool
