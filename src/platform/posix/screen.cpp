// There is no window system here: the enumeration finds no monitor and no window can be placed.
#include "platform/screen.h"

namespace platform {
namespace {

int EnumMonitors(MonitorCallback, std::intptr_t) { return 0; }
int WindowRect(WindowHandle, Rect*) { return 0; }
void Move(WindowHandle, std::int32_t, std::int32_t) {}

}  // namespace

ScreenOps screenOps = {EnumMonitors, WindowRect, Move};

}  // namespace platform
