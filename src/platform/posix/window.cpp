// There is no window system here: no control exists and the queue is always empty. Tests put the
// scripted queue of fake/scripted_window.h in place of these.
#include "platform/window.h"

namespace platform {
namespace {

WindowHandle Control(WindowHandle, int) { return 0; }
void SetText(WindowHandle, const char*) {}
void SetProgressRange(WindowHandle, std::uint32_t, std::uint32_t) {}
void SetProgressPos(WindowHandle, std::uint32_t) {}
int TakeMessage(QueuedMessage*) { return 0; }
int DialogMessage(WindowHandle, QueuedMessage*) { return 0; }
void DispatchMessage(QueuedMessage*) {}

}  // namespace

WindowOps windowOps = {Control, SetText, SetProgressRange, SetProgressPos, TakeMessage, DialogMessage, DispatchMessage};

}  // namespace platform
