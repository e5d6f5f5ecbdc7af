/*
 * Passes monitor enumeration, window rectangles and window moves to the system, copying between
 * the system's RECT and Rect.
 */
#include "platform/screen.h"

#include <windows.h>

namespace platform {
namespace {

HWND Hwnd(WindowHandle w) { return reinterpret_cast<HWND>(w); }

// EnumDisplayMonitors carries one LPARAM: it points at the caller's callback and value.
struct Enumeration {
  MonitorCallback callback;
  std::intptr_t value;
};

// Runs once per monitor: copies its rectangle into a Rect, calls the caller's callback with the
// stored value, and turns a nonzero answer into TRUE to go on or FALSE to stop.
BOOL CALLBACK MonitorThunk(HMONITOR monitor, HDC deviceContext, LPRECT rect, LPARAM data) noexcept {
  const Enumeration* e = reinterpret_cast<const Enumeration*>(data);
  Rect r = {rect->left, rect->top, rect->right, rect->bottom};
  return e->callback(reinterpret_cast<std::uintptr_t>(monitor), reinterpret_cast<std::uintptr_t>(deviceContext), &r,
                     e->value)
             ? TRUE
             : FALSE;
}

int EnumMonitors(MonitorCallback callback, std::intptr_t value) {
  // e can live on this frame because EnumDisplayMonitors calls the thunk only before it returns.
  Enumeration e = {callback, value};
  return EnumDisplayMonitors(nullptr, nullptr, MonitorThunk, reinterpret_cast<LPARAM>(&e)) ? 1 : 0;
}

int WindowRect(WindowHandle window, Rect* rect) {
  RECT r;
  if (!GetWindowRect(Hwnd(window), &r)) return 0;
  *rect = {r.left, r.top, r.right, r.bottom};
  return 1;
}

void Move(WindowHandle window, std::int32_t x, std::int32_t y) {
  // Under SWP_NOSIZE the 0, 0 width and height are ignored.
  SetWindowPos(Hwnd(window), HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

}  // namespace

ScreenOps screenOps = {EnumMonitors, WindowRect, Move};

}  // namespace platform
