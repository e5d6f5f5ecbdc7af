// There is no window system here: no dialog can be created and no message box shown, so start-up
// stops with its dialog failure and every question counts as not answered Yes. Tests put the
// recording doubles of fake/desktop.h in place of these.
#include "platform/dialog.h"

namespace platform {
namespace {

WindowHandle Create(int, DialogProcedure) { return 0; }
void Destroy(WindowHandle) {}
void Show(WindowHandle, int) {}
void Enable(WindowHandle, int) {}
int AskBox(WindowHandle, const char*, const char*, std::uint32_t) { return 0; }

}  // namespace

DialogOps dialogOps = {Create, Destroy, Show, Enable, AskBox};

}  // namespace platform
