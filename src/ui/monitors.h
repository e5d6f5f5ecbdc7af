// The display monitors in the system's enumeration order, and the dialog's placement by monitor 0.
#pragma once
#include <cstdint>

#include "platform/screen.h"

struct MonitorNode {
  std::int32_t index;  // position in enumeration order, from 0
  platform::Rect rect;
  MonitorNode* next;
};

struct MonitorList {
  MonitorNode* head;
  MonitorNode* tail;
};

// The process's one list, built once before the dialog is placed and freed after the outcome.
extern MonitorList monitorList;

// Appends every monitor the system reports; the enumeration's answer, which nobody needs.
int CollectMonitors();

// The enumeration's callback: appends one node. Goes on with the enumeration unless a node cannot be
// allocated; it then stops, so that the list stays the system's order without gaps. Never throws.
int AppendMonitor(std::uintptr_t monitor, std::uintptr_t deviceContext, const platform::Rect* rect,
                  std::intptr_t value) noexcept;

// Copies the rectangle of the monitor with this index into *rect and returns 1; 0 leaves *rect as it was.
int FindMonitor(platform::Rect* rect, std::int32_t index);

// Deletes every node; the list is empty afterwards.
void FreeMonitorList();

// Moves the window to the middle of a monitor-0-sized area measured from the screen origin (not from
// monitor 0's own corner); the size is kept. Without a monitor 0 the window stays where it is.
void CenterWindow(platform::WindowHandle window);
