// The display monitors and window placement.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace platform {

// A rectangle in screen pixels; the primary monitor's top-left corner is 0, 0.
struct Rect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// Called once per monitor in the system's order with the monitor's handle, device context (0 here),
// rectangle and the value given to the enumeration; a 0 answer stops it. Must not throw: the system
// calls it from inside its own frames.
using MonitorCallback = int (*)(std::uintptr_t monitor, std::uintptr_t deviceContext, const Rect* rect,
                                std::intptr_t value);

struct ScreenOps {
  // EnumDisplayMonitors over the whole desktop; nonzero when the enumeration ran to its end or was
  // stopped by the callback, 0 when it failed.
  int (*enumMonitors)(MonitorCallback callback, std::intptr_t value);
  // GetWindowRect: 1 with *rect in screen coordinates; 0 leaves *rect as it was.
  int (*windowRect)(WindowHandle window, Rect* rect);
  // SetWindowPos to x, y in screen coordinates, on top, size kept; the answer is not examined.
  void (*move)(WindowHandle window, std::int32_t x, std::int32_t y);
};

extern ScreenOps screenOps;

}  // namespace platform
