// The progress dialog's controls and the thread's message queue, as the update run sees them.
#pragma once
#include <cstdint>

namespace platform {

// A window of the system; 0 when there is none.
using WindowHandle = std::uintptr_t;

// A message taken from the thread's queue; `raw` holds the system's own record of it.
struct QueuedMessage {
  std::uint32_t id;
  alignas(8) unsigned char raw[64];
};

constexpr std::uint32_t QUIT_MESSAGE = 0x12;  // WM_QUIT

struct WindowOps {
  // The child control `id` of dialog; 0 when dialog is 0 or has no such control.
  WindowHandle (*control)(WindowHandle dialog, int id);
  // Sets a window's text; the answer is not examined.
  void (*setText)(WindowHandle window, const char* text);
  // PBM_SETRANGE32 and PBM_SETPOS on a progress bar; the answers are not examined.
  void (*setProgressRange)(WindowHandle bar, std::uint32_t low, std::uint32_t high);
  void (*setProgressPos)(WindowHandle bar, std::uint32_t position);
  // Removes the next message of any window of the thread into *message; 0 when the queue is empty.
  int (*takeMessage)(QueuedMessage* message);
  // IsDialogMessageA: nonzero when the dialog handled the message.
  int (*dialogMessage)(WindowHandle dialog, QueuedMessage* message);
  // TranslateMessage, then DispatchMessageA.
  void (*dispatchMessage)(QueuedMessage* message);
};

// The system's operations; tests put a scripted queue and recorded controls in their place.
extern WindowOps windowOps;

}  // namespace platform
