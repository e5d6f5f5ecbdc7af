// The Windows entry point of updater.exe.
#include <windows.h>

#include <cstdlib>

#include "startup/startup.h"

// libstdc++'s default terminate handler prints the exception's demangled type, which links its whole
// demangler into this small program. Nothing can be printed from a GUI program anyway: end at once.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

// Loading the common-controls library registers its window classes, "msctls_progress32" among them,
// without importing from it or calling its initialisation. It stays loaded until the program ends.
class ControlsLibrary {
 public:
  ControlsLibrary() : module_(LoadLibraryA("comctl32.dll")) {}
  ~ControlsLibrary() {
    if (module_) FreeLibrary(module_);
  }
  ControlsLibrary(const ControlsLibrary&) = delete;
  ControlsLibrary& operator=(const ControlsLibrary&) = delete;

 private:
  HMODULE module_;
};

// The show command the starter asked for, else the default.
int StartShowCommand() {
  STARTUPINFOA info;
  info.cb = sizeof info;
  GetStartupInfoA(&info);
  return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ControlsLibrary controls;
  return UpdaterMain(StartShowCommand(), RunUpdate);
}
