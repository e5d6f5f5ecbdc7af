// End-to-end test driver: starts the real updater, watches and answers its windows, and prints what it
// saw, one line per event, for the harness to check. Steps run in the order given:
//
//   reg-set FOLDER          HKLM\Software\Tallowmint\Quenmarra ＷＥＢ体験版, InstalledFolder = FOLDER (REG_SZ)
//   reg-set-expand FOLDER   the same value as REG_EXPAND_SZ
//   reg-delete              removes the value (a missing one is fine)
//   hold updater|engine     creates that named lock, owned, until the driver ends
//   start NAME EXE          starts EXE as process NAME (nothing waited for)
//   box NAME                waits for a new message box of NAME; prints caption, text, buttons,
//                           owner and icon
//   answer NAME yes|no|ok   clicks that button of NAME's open message box and waits until the box is gone
//   dialog NAME             waits for NAME's progress dialog to be shown; prints caption, style, place
//   running NAME            waits until the dialog's file bar has moved; prints label and bars
//   stop NAME               clicks the dialog's stop button
//   close NAME              posts WM_CLOSE to the dialog
//   quit NAME               posts WM_QUIT to NAME's thread
//   exit NAME               waits for NAME to end; prints the exit code. A message box meanwhile fails.
//   wait NAME               waits without a time limit for NAME to end while a person answers its
//                           windows; prints every message box it shows and the exit code
//   sleep MS                pauses
//   shot FILE               saves the whole screen as a 24-bit BMP file
//   shot-dialog NAME FILE   the same, once a capture shows NAME's progress dialog painted (its face
//                           and the file bar's fill), and that capture
//
// Every wait ends after --timeout seconds (default 60). On a failure the driver prints "fail: ...",
// ends every process it started and exits with 1. Texts are printed as hex bytes (code page 932).
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const UPDATER_LOCK = "Updater for Glasswick is executing.";
const char* const ENGINE_LOCK = "Ostrevane for Vorlintide is executing.";
// Software\Tallowmint\Quenmarra ＷＥＢ体験版: the fullwidth letters need the wide API to be written
// whatever the driver's own code page is.
const wchar_t* const PRODUCT_KEY = L"Software\\Tallowmint\\Quenmarra \xFF37\xFF25\xFF22\x4F53\x9A13\x7248";
const wchar_t* const FOLDER_VALUE = L"InstalledFolder";

const int STOP_BUTTON = 1000;
const int STATUS_LABEL = 1001;
const int FILE_BAR = 1002;
const int TOTAL_BAR = 1003;
const int MESSAGE_TEXT = 0xFFFF;  // the static control that holds a message box's text
const DWORD POLL_MS = 20;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = other.h_;
      other.h_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  void Reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owners of the GDI objects screenshots and icon comparisons need.
struct ScreenDC {
  HDC dc = GetDC(nullptr);
  ScreenDC() = default;
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  ~ScreenDC() {
    if (dc) ReleaseDC(nullptr, dc);
  }
};
struct MemoryDC {
  HDC dc;
  explicit MemoryDC(HDC like) : dc(CreateCompatibleDC(like)) {}
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  ~MemoryDC() {
    if (dc) DeleteDC(dc);
  }
};
struct Bitmap {
  HBITMAP bitmap;
  Bitmap(HDC like, int w, int h) : bitmap(CreateCompatibleBitmap(like, w, h)) {}
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() {
    if (bitmap) DeleteObject(bitmap);
  }
};

struct Process {
  std::string name;
  Handle process;
  DWORD pid = 0;
  DWORD tid = 0;
  std::vector<HWND> boxes;  // message boxes already reported
  HWND openBox = nullptr;   // the last box reported, until it is answered
  HWND dialog = nullptr;
  bool dialogSeen = false;
  bool ended = false;
};

std::vector<Process> processes;
std::vector<Handle> locks;
DWORD timeoutMs = 60000;

void Fail(const std::string& why) { std::printf("fail: %s\n", why.c_str()); }

std::string Hex(const char* bytes, int n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out.empty() ? "-" : out;
}

// A window's own text, read without sending it a message (so a busy window cannot hang the driver).
std::string TextHex(HWND window) {
  char text[1024];
  int n = window ? GetWindowTextA(window, text, sizeof text) : 0;
  return Hex(text, n > 0 ? n : 0);
}

bool IsClass(HWND window, const char* name) {
  char cls[64];
  return GetClassNameA(window, cls, sizeof cls) > 0 && lstrcmpiA(cls, name) == 0;
}

// The visible dialog-class windows of one process; the callback only fills a fixed array.
struct WindowScan {
  DWORD pid;
  int count;
  HWND windows[64];
};

BOOL CALLBACK ScanWindow(HWND window, LPARAM context) {
  WindowScan* scan = reinterpret_cast<WindowScan*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == scan->pid && IsWindowVisible(window) && IsClass(window, "#32770") && scan->count < 64)
    scan->windows[scan->count++] = window;
  return TRUE;
}

bool IsProgressDialog(HWND window) { return GetDlgItem(window, STOP_BUTTON) != nullptr; }

// Notes the progress dialog and returns a message box not reported yet, or null.
HWND Look(Process& p) {
  WindowScan scan = {p.pid, 0, {}};
  EnumWindows(ScanWindow, reinterpret_cast<LPARAM>(&scan));
  HWND fresh = nullptr;
  for (int i = 0; i < scan.count; ++i) {
    HWND w = scan.windows[i];
    // A dialog being destroyed loses its controls before it disappears: once known, it stays known.
    if (w == p.dialog || IsProgressDialog(w)) {
      p.dialog = w;
      p.dialogSeen = true;
    } else if (!fresh && GetDlgItem(w, MESSAGE_TEXT)) {
      bool known = false;
      for (HWND b : p.boxes) known = known || b == w;
      if (!known) fresh = w;
    }
  }
  return fresh;
}

bool Ended(Process& p) {
  if (!p.ended && WaitForSingleObject(p.process.get(), 0) == WAIT_OBJECT_0) p.ended = true;
  return p.ended;
}

std::string ButtonsOf(HWND box, int* defaultId) {
  std::string ids;
  *defaultId = 0;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsClass(c, "Button") || !IsWindowVisible(c)) continue;
    int id = GetDlgCtrlID(c);
    if (!ids.empty()) ids += ',';
    ids += std::to_string(id);
    if ((GetWindowLongA(c, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) *defaultId = id;
  }
  return ids.empty() ? "-" : ids;
}

// The pixels of a w x h area of a device context, top-down, as 0x00RRGGBB values; empty on failure.
std::vector<DWORD> Pixels(HDC source, int x, int y, int w, int h) {
  MemoryDC memory(source);
  Bitmap bitmap(source, w, h);
  std::vector<DWORD> pixels(static_cast<size_t>(w) * h);
  if (!memory.dc || !bitmap.bitmap) return {};
  HGDIOBJ old = SelectObject(memory.dc, bitmap.bitmap);
  BOOL copied = BitBlt(memory.dc, 0, 0, w, h, source, x, y, SRCCOPY);
  SelectObject(memory.dc, old);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = -h;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  if (!copied || GetDIBits(memory.dc, bitmap.bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                           DIB_RGB_COLORS) != h)
    return {};
  for (DWORD& px : pixels) px &= 0xFFFFFF;
  return pixels;
}

long Difference(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
  long sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      sum += std::labs(static_cast<long>((a[i] >> shift) & 0xFF) - static_cast<long>((b[i] >> shift) & 0xFF));
  return sum;
}

// Which system icon a message box shows. The icon's handle belongs to the updater's process, so the
// driver compares pixels: the box's icon as the screen shows it against each system icon drawn here
// on the same background. "unknown" unless one candidate is clearly the closest.
std::string IconOf(HWND box) {
  HWND icon = nullptr;
  for (HWND c = GetWindow(box, GW_CHILD); c && !icon; c = GetWindow(c, GW_HWNDNEXT))
    if (IsClass(c, "Static") && IsWindowVisible(c) && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = c;
  if (!icon) return "none";
  RECT r;
  GetWindowRect(icon, &r);
  int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  ScreenDC screen;
  std::vector<DWORD> shown = Pixels(screen.dc, r.left, r.top, w, h);
  if (shown.empty()) return "unknown";
  DWORD background = shown[0];
  const struct {
    const char* name;
    LPCSTR id;
  } candidates[] = {
      {"question", IDI_QUESTION}, {"warning", IDI_WARNING}, {"information", IDI_INFORMATION}, {"error", IDI_ERROR}};
  const char* best = "unknown";
  long bestDiff = -1, secondDiff = -1;
  for (const auto& candidate : candidates) {
    MemoryDC memory(screen.dc);
    Bitmap bitmap(screen.dc, w, h);
    HGDIOBJ old = SelectObject(memory.dc, bitmap.bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(background >> 16, (background >> 8) & 0xFF, background & 0xFF));
    RECT all = {0, 0, w, h};
    FillRect(memory.dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory.dc, 0, 0, LoadIconA(nullptr, candidate.id), w, h, 0, nullptr, DI_NORMAL);
    SelectObject(memory.dc, old);
    MemoryDC reader(screen.dc);
    HGDIOBJ held = SelectObject(reader.dc, bitmap.bitmap);
    long diff = Difference(shown, Pixels(reader.dc, 0, 0, w, h));
    SelectObject(reader.dc, held);
    if (bestDiff < 0 || diff < bestDiff) {
      secondDiff = bestDiff;
      bestDiff = diff;
      best = candidate.name;
    } else if (secondDiff < 0 || diff < secondDiff) {
      secondDiff = diff;
    }
  }
  return bestDiff * 4 < secondDiff ? best : "unknown";
}

void ReportBox(Process& p, HWND box) {
  p.boxes.push_back(box);
  p.openBox = box;
  // Give the box a moment to finish initialising (its text and buttons are set in WM_INITDIALOG,
  // before it is shown, but the default button is settled when it takes the focus).
  Sleep(100);
  int defaultId = 0;
  std::string buttons = ButtonsOf(box, &defaultId);
  HWND owner = GetWindow(box, GW_OWNER);
  const char* ownerName = !owner ? "none" : owner == p.dialog ? "dialog" : "other";
  // On a loaded machine the box may not have painted its icon yet: look again for a while.
  std::string icon = IconOf(box);
  for (int tries = 0; tries < 30 && icon == "unknown"; ++tries) {
    Sleep(100);
    icon = IconOf(box);
  }
  std::printf("box %s caption=%s text=%s buttons=%s default=%d owner=%s icon=%s\n", p.name.c_str(),
              TextHex(box).c_str(), TextHex(GetDlgItem(box, MESSAGE_TEXT)).c_str(), buttons.c_str(), defaultId,
              ownerName, icon.c_str());
}

Process* Find(const std::string& name) {
  for (Process& p : processes)
    if (p.name == name) return &p;
  Fail("no process named " + name);
  return nullptr;
}

// Polls until ready() holds, the process ends or the time runs out.
template <typename Ready>
bool WaitFor(Process& p, const char* what, Ready ready) {
  DWORD start = GetTickCount();
  for (;;) {
    if (ready()) return true;
    if (Ended(p)) {
      DWORD code = 0;
      GetExitCodeProcess(p.process.get(), &code);
      char line[160];
      std::snprintf(line, sizeof line, "%s ended (exit 0x%08lX) while waiting for %s", p.name.c_str(),
                    static_cast<unsigned long>(code), what);
      Fail(line);
      return false;
    }
    if (GetTickCount() - start > timeoutMs) {
      Fail(p.name + ": timed out waiting for " + what);
      return false;
    }
    Sleep(POLL_MS);
  }
}

std::wstring Wide(const std::string& ansi) {
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &out[0], n);
  out.resize(out.size() - 1);
  return out;
}

bool SetFolder(const std::wstring& folder, DWORD type) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    Fail("cannot create the product key, error " + std::to_string(rc));
    return false;
  }
  rc = RegSetValueExW(key, FOLDER_VALUE, 0, type, reinterpret_cast<const BYTE*>(folder.c_str()),
                      static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    Fail("cannot set InstalledFolder, error " + std::to_string(rc));
    return false;
  }
  std::printf("registry set\n");
  return true;
}

bool DeleteFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    LONG rc = RegDeleteValueW(key, FOLDER_VALUE);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      Fail("cannot delete InstalledFolder, error " + std::to_string(rc));
      return false;
    }
  }
  std::printf("registry deleted\n");
  return true;
}

bool Hold(const std::string& which) {
  const char* name = which == "updater" ? UPDATER_LOCK : which == "engine" ? ENGINE_LOCK : nullptr;
  if (!name) {
    Fail("hold takes updater or engine, not " + which);
    return false;
  }
  HANDLE h = CreateMutexA(nullptr, TRUE, name);
  DWORD error = GetLastError();
  if (!h || error != 0) {
    if (h) CloseHandle(h);
    Fail("the " + which + " lock is already taken (error " + std::to_string(error) + ")");
    return false;
  }
  locks.emplace_back(h);
  std::printf("holding %s\n", which.c_str());
  return true;
}

bool Start(const std::string& name, const std::string& exe) {
  std::string commandLine = "\"" + exe + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    Fail("cannot start " + exe + ", error " + std::to_string(GetLastError()));
    return false;
  }
  CloseHandle(pi.hThread);
  Process p;
  p.name = name;
  p.process = Handle(pi.hProcess);
  p.pid = pi.dwProcessId;
  p.tid = pi.dwThreadId;
  processes.push_back(std::move(p));
  std::printf("started %s\n", name.c_str());
  return true;
}

bool Box(Process& p) {
  HWND box = nullptr;
  if (!WaitFor(p, "a message box", [&] { return (box = Look(p)) != nullptr; })) return false;
  ReportBox(p, box);
  return true;
}

bool Answer(Process& p, const std::string& answer) {
  int id = answer == "yes" ? IDYES : answer == "no" ? IDNO : answer == "ok" ? IDOK : 0;
  if (!id) {
    Fail("answer takes yes, no or ok, not " + answer);
    return false;
  }
  HWND box = p.openBox;
  if (!box || !IsWindow(box)) {
    Fail(p.name + " has no open message box to answer");
    return false;
  }
  HWND button = GetDlgItem(box, id);
  if (!button || !IsWindowVisible(button)) {
    Fail(p.name + "'s message box has no " + answer + " button");
    return false;
  }
  // The box's own handling of a click on a button: WM_COMMAND with the button's id.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  if (!WaitFor(p, "the message box to close", [&] { return !IsWindow(box) || !IsWindowVisible(box); })) return false;
  p.openBox = nullptr;
  std::printf("answered %s %s\n", p.name.c_str(), answer.c_str());
  return true;
}

std::string Rect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

BOOL CALLBACK FirstMonitor(HMONITOR, HDC, LPRECT rect, LPARAM context) {
  RECT* out = reinterpret_cast<RECT*>(context);
  *out = *rect;
  return FALSE;  // the first one enumerated is enough
}

bool Dialog(Process& p) {
  HWND box = nullptr;
  if (!WaitFor(p, "the progress dialog", [&] {
        box = Look(p);
        return box || (p.dialog && IsWindow(p.dialog));
      }))
    return false;
  if (box) {
    ReportBox(p, box);
    Fail(p.name + " showed a message box before its progress dialog");
    return false;
  }
  HWND d = p.dialog;
  RECT place = {};
  GetWindowRect(d, &place);
  RECT monitor = {};
  EnumDisplayMonitors(nullptr, nullptr, FirstMonitor, reinterpret_cast<LPARAM>(&monitor));
  std::printf("dialog %s caption=%s style=0x%08lX exstyle=0x%08lX rect=%s monitor=%s stop=%s\n", p.name.c_str(),
              TextHex(d).c_str(), static_cast<unsigned long>(GetWindowLongA(d, GWL_STYLE)),
              static_cast<unsigned long>(GetWindowLongA(d, GWL_EXSTYLE)), Rect(place).c_str(), Rect(monitor).c_str(),
              TextHex(GetDlgItem(d, STOP_BUTTON)).c_str());
  return true;
}

// A bar's value through a message with a time limit; -1 when the bar did not answer.
long Ask(HWND bar, UINT message, WPARAM wParam) {
  DWORD_PTR answer = 0;
  if (!bar || !SendMessageTimeoutA(bar, message, wParam, 0, SMTO_ABORTIFHUNG, 5000, &answer)) return -1;
  return static_cast<long>(answer);
}

bool Running(Process& p) {
  if (!Dialog(p)) return false;
  HWND fileBar = GetDlgItem(p.dialog, FILE_BAR);
  long position = 0;
  if (!WaitFor(p, "the file bar to move", [&] {
        position = IsWindow(p.dialog) ? Ask(fileBar, PBM_GETPOS, 0) : -1;
        return position > 0;
      }))
    return false;
  HWND totalBar = GetDlgItem(p.dialog, TOTAL_BAR);
  std::printf("running %s label=%s file=%ld/%ld total=%ld/%ld..%ld\n", p.name.c_str(),
              TextHex(GetDlgItem(p.dialog, STATUS_LABEL)).c_str(), position, Ask(fileBar, PBM_GETRANGE, FALSE),
              Ask(totalBar, PBM_GETPOS, 0), Ask(totalBar, PBM_GETRANGE, TRUE), Ask(totalBar, PBM_GETRANGE, FALSE));
  return true;
}

bool NeedDialog(Process& p) {
  Look(p);
  if (p.dialog && IsWindow(p.dialog)) return true;
  Fail(p.name + " shows no progress dialog");
  return false;
}

bool Stop(Process& p) {
  if (!NeedDialog(p)) return false;
  // A click as the button itself reports it; posted, since the answer is a modal question.
  HWND button = GetDlgItem(p.dialog, STOP_BUTTON);
  PostMessageA(p.dialog, WM_COMMAND, MAKEWPARAM(STOP_BUTTON, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  std::printf("stopped %s\n", p.name.c_str());
  return true;
}

bool Close(Process& p) {
  if (!NeedDialog(p)) return false;
  PostMessageA(p.dialog, WM_CLOSE, 0, 0);
  std::printf("closed %s\n", p.name.c_str());
  return true;
}

bool Quit(Process& p) {
  if (!PostThreadMessageA(p.tid, WM_QUIT, 0, 0)) {
    Fail("cannot post WM_QUIT to " + p.name + ", error " + std::to_string(GetLastError()));
    return false;
  }
  std::printf("quit %s\n", p.name.c_str());
  return true;
}

bool Exit(Process& p) {
  DWORD start = GetTickCount();
  while (!Ended(p)) {
    HWND box = Look(p);
    if (box) {
      ReportBox(p, box);
      Fail(p.name + " showed a message box instead of ending");
      return false;
    }
    if (GetTickCount() - start > timeoutMs) {
      Fail(p.name + ": timed out waiting for it to end");
      return false;
    }
    WaitForSingleObject(p.process.get(), POLL_MS);
  }
  DWORD code = 0;
  GetExitCodeProcess(p.process.get(), &code);
  std::printf("exit %s 0x%08lX dialog-seen=%d\n", p.name.c_str(), static_cast<unsigned long>(code),
              p.dialogSeen ? 1 : 0);
  return true;
}

bool Wait(Process& p) {
  while (!Ended(p)) {
    HWND box = Look(p);
    if (box) ReportBox(p, box);
    WaitForSingleObject(p.process.get(), 100);
  }
  DWORD code = 0;
  GetExitCodeProcess(p.process.get(), &code);
  std::printf("exit %s 0x%08lX dialog-seen=%d\n", p.name.c_str(), static_cast<unsigned long>(code),
              p.dialogSeen ? 1 : 0);
  return true;
}

// The whole screen as a 24-bit bottom-up bitmap, as a BMP file stores it.
struct Screen {
  BITMAPINFOHEADER info = {};
  DWORD row = 0;
  std::vector<char> pixels;
  // The colour at a point of the screen, as GetSysColor gives colours (0x00BBGGRR); -1 outside.
  long At(LONG x, LONG y) const {
    if (x < 0 || y < 0 || x >= info.biWidth || y >= info.biHeight) return -1;
    const unsigned char* px = reinterpret_cast<const unsigned char*>(pixels.data()) +
                              static_cast<size_t>(info.biHeight - 1 - y) * row + static_cast<size_t>(x) * 3;
    return static_cast<long>(RGB(px[2], px[1], px[0]));
  }
};

bool Capture(Screen& out) {
  int w = GetSystemMetrics(SM_CXSCREEN);
  int h = GetSystemMetrics(SM_CYSCREEN);
  ScreenDC screen;
  MemoryDC memory(screen.dc);
  Bitmap bitmap(screen.dc, w, h);
  if (!screen.dc || !memory.dc || !bitmap.bitmap) {
    Fail("cannot capture the screen");
    return false;
  }
  HGDIOBJ old = SelectObject(memory.dc, bitmap.bitmap);
  BOOL copied = BitBlt(memory.dc, 0, 0, w, h, screen.dc, 0, 0, SRCCOPY);
  SelectObject(memory.dc, old);
  out.info = {};
  out.info.biSize = sizeof out.info;
  out.info.biWidth = w;
  out.info.biHeight = h;  // bottom-up rows, as a BMP file stores them
  out.info.biPlanes = 1;
  out.info.biBitCount = 24;
  out.info.biCompression = BI_RGB;
  out.row = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  out.pixels.assign(static_cast<size_t>(out.row) * h, 0);
  if (!copied || GetDIBits(memory.dc, bitmap.bitmap, 0, h, out.pixels.data(), reinterpret_cast<BITMAPINFO*>(&out.info),
                           DIB_RGB_COLORS) != h) {
    Fail("cannot read the screen's pixels");
    return false;
  }
  return true;
}

bool Save(const Screen& shot, const std::string& path) {
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof shot.info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(shot.pixels.size());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&shot.info, sizeof shot.info, 1, out) == 1 &&
            std::fwrite(shot.pixels.data(), 1, shot.pixels.size(), out) == shot.pixels.size();
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok) {
    Fail("cannot write " + path);
    return false;
  }
  std::printf("shot %s\n", path.c_str());
  return true;
}

bool Shot(const std::string& path) {
  Screen shot;
  return Capture(shot) && Save(shot, path);
}

// Whether a capture shows the progress dialog painted: the dialog's face inside it, and the file
// bar's fill at the bar's left end (the bar has moved, as `running` waits for).
bool ShowsDialogPainted(const Screen& shot, HWND dialog) {
  RECT bar = {};
  POINT inside = {2, 2};
  if (!IsWindowVisible(dialog) || !GetWindowRect(GetDlgItem(dialog, FILE_BAR), &bar) ||
      !ClientToScreen(dialog, &inside))
    return false;
  return shot.At(inside.x, inside.y) == static_cast<long>(GetSysColor(COLOR_3DFACE)) &&
         shot.At(bar.left + 3, (bar.top + bar.bottom) / 2) == static_cast<long>(GetSysColor(COLOR_HIGHLIGHT));
}

// Saves a capture of the screen that shows NAME's progress dialog painted. Under Wine a window can
// be on the screen before its contents are: a capture taken then shows nothing of it.
bool ShotDialog(Process& p, const std::string& path) {
  if (!NeedDialog(p)) return false;
  Screen shot;
  bool failed = false;
  if (!WaitFor(p, "the progress dialog to show painted", [&] {
        failed = failed || !Capture(shot);
        return failed || (IsWindow(p.dialog) && ShowsDialogPainted(shot, p.dialog));
      }))
    return false;
  return !failed && Save(shot, path);
}

bool RunSteps(const std::vector<std::string>& args) {
  size_t i = 0;
  auto next = [&](std::string* out) {
    if (i >= args.size()) return false;
    *out = args[i++];
    return true;
  };
  std::string step, a, b;
  while (next(&step)) {
    bool ok = false;
    if (step == "--timeout" && next(&a)) {
      timeoutMs = static_cast<DWORD>(std::strtoul(a.c_str(), nullptr, 10) * 1000);
      ok = true;
    } else if (step == "reg-set" && next(&a)) {
      ok = SetFolder(Wide(a), REG_SZ);
    } else if (step == "reg-set-expand" && next(&a)) {
      ok = SetFolder(Wide(a), REG_EXPAND_SZ);
    } else if (step == "sleep" && next(&a)) {
      Sleep(static_cast<DWORD>(std::strtoul(a.c_str(), nullptr, 10)));
      ok = true;
    } else if (step == "shot" && next(&a)) {
      ok = Shot(a);
    } else if (step == "shot-dialog" && next(&a) && next(&b)) {
      Process* p = Find(a);
      ok = p && ShotDialog(*p, b);
    } else if (step == "reg-delete") {
      ok = DeleteFolder();
    } else if (step == "hold" && next(&a)) {
      ok = Hold(a);
    } else if (step == "start" && next(&a) && next(&b)) {
      ok = Start(a, b);
    } else if (step == "answer" && next(&a) && next(&b)) {
      Process* p = Find(a);
      ok = p && Answer(*p, b);
    } else if ((step == "box" || step == "dialog" || step == "running" || step == "stop" || step == "close" ||
                step == "quit" || step == "exit" || step == "wait") &&
               next(&a)) {
      Process* p = Find(a);
      if (!p) return false;
      ok = step == "box"       ? Box(*p)
           : step == "dialog"  ? Dialog(*p)
           : step == "running" ? Running(*p)
           : step == "stop"    ? Stop(*p)
           : step == "close"   ? Close(*p)
           : step == "quit"    ? Quit(*p)
           : step == "exit"    ? Exit(*p)
                               : Wait(*p);
    } else {
      Fail("unknown step or missing argument: " + step);
    }
    std::fflush(stdout);
    if (!ok) return false;
  }
  return true;
}

// The arguments as the wide command line holds them, in the system's code page: Japanese folder
// names arrive intact whatever the starting program's encoding was.
std::vector<std::string> Arguments() {
  std::vector<std::string> out;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    int n = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, argv[i], -1, &s[0], n, nullptr, nullptr);
    s.resize(s.size() - 1);
    out.push_back(s);
  }
  LocalFree(argv);
  return out;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::vector<std::string> args = Arguments();
  if (args.empty()) {
    std::printf("usage: driver STEP... (see the top of driver.cpp)\n");
    return 2;
  }
  bool ok = RunSteps(args);
  // A failed case must not leave an updater holding the locks for the next one.
  for (Process& p : processes) {
    if (!Ended(p)) {
      TerminateProcess(p.process.get(), 0xDEAD);
      WaitForSingleObject(p.process.get(), 5000);
      std::printf("killed %s\n", p.name.c_str());
    }
  }
  return ok ? 0 : 1;
}
