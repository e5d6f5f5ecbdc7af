/*
 * Keeps the monitors the system reports in a linked list, in the system's order, numbered from 0,
 * and uses it to centre a window on monitor 0. CollectMonitors fills the list through
 * AppendMonitor and FindMonitor reads it. FreeMonitorList empties it, so a list must be collected
 * before centring.
 */
#include "ui/monitors.h"

#include <new>

using platform::Rect;
using platform::screenOps;

MonitorList monitorList = {nullptr, nullptr};

int CollectMonitors() { return screenOps.enumMonitors(AppendMonitor, 0); }

int AppendMonitor(std::uintptr_t, std::uintptr_t, const Rect* rect, std::intptr_t) noexcept {
  // nothrow because this runs inside the system's enumeration; a 0 answer stops it and keeps the
  // monitors gathered so far.
  MonitorNode* node = new (std::nothrow) MonitorNode;
  if (!node) return 0;
  node->rect = *rect;
  node->next = nullptr;
  if (monitorList.tail) {
    node->index = monitorList.tail->index + 1;
    monitorList.tail->next = node;
  } else {
    node->index = 0;
    monitorList.head = node;
  }
  monitorList.tail = node;
  return 1;
}

int FindMonitor(Rect* rect, std::int32_t index) {
  for (const MonitorNode* node = monitorList.head; node; node = node->next) {
    if (node->index == index) {
      *rect = node->rect;
      return 1;
    }
  }
  return 0;
}

void FreeMonitorList() {
  while (monitorList.head) {
    MonitorNode* node = monitorList.head;
    monitorList.head = node->next;
    delete node;
  }
  monitorList.tail = nullptr;
}

namespace {

// Half the free room, truncated toward zero (7 px too wide gives -3). Formed in 64 bits so that no
// rectangle the system reports can overflow it.
std::int32_t HalfRoom(std::int32_t outerLow, std::int32_t outerHigh, std::int32_t innerLow, std::int32_t innerHigh) {
  const std::int64_t room = (std::int64_t(outerHigh) - outerLow) - (std::int64_t(innerHigh) - innerLow);
  return static_cast<std::int32_t>(room / 2);
}

}  // namespace

void CenterWindow(platform::WindowHandle window) {
  Rect own;
  if (!screenOps.windowRect(window, &own)) return;
  Rect monitor;
  if (!FindMonitor(&monitor, 0)) return;
  // Example: for a monitor spanning 0 to 1920 and a window 800 wide, x is (1920 - 800) / 2 = 560.
  screenOps.move(window, HalfRoom(monitor.left, monitor.right, own.left, own.right),
                 HalfRoom(monitor.top, monitor.bottom, own.top, own.bottom));
}
