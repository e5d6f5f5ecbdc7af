#include "ui/progress_dialog.h"

#include "install/run_state.h"
#include "platform/dialog.h"
#include "startup/texts.h"

using platform::dialogOps;
using platform::WindowHandle;

namespace {

constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_INITDIALOG = 0x0110;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uintptr_t SC_CLOSE = 0xF060;
constexpr std::uint32_t BN_CLICKED = 0;
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2: No is the default, so a stray Enter does not stop.
constexpr std::uint32_t QUESTION_TYPE = 0x124;

std::intptr_t OnClose() {
  windowClosed = 1;
  dialogOps.destroy(progressDialog);
  progressDialog = 0;
  return 1;
}

// The question is modal: the update run waits inside its message draining until it is answered.
void OnStopClicked(WindowHandle dialog) {
  if (cancelRequested) return;
  if (dialogOps.messageBox(dialog, MSG_CANCEL_CONFIRM, CAPTION, QUESTION_TYPE) != platform::ANSWER_YES) return;
  cancelRequested = 1;
  // Once stopping is confirmed there is nothing left to ask.
  WindowHandle button = platform::windowOps.control(dialog, IDC_STOP_BUTTON);
  if (button) dialogOps.enable(button, 0);
}

std::intptr_t OnCommand(WindowHandle dialog, std::uintptr_t wParam) {
  const std::uint32_t id = wParam & 0xFFFF;
  const std::uint32_t code = (wParam >> 16) & 0xFFFF;
  if (id != IDC_STOP_BUTTON || code != BN_CLICKED) return 0;
  OnStopClicked(dialog);
  return 1;
}

// The caption has no close box, but Alt+F4 still sends SC_CLOSE: swallow it. Everything else (moving
// by the caption bar) keeps its default handling.
std::intptr_t OnSysCommand(std::uintptr_t wParam) { return (wParam & 0xFFF0) == SC_CLOSE ? 1 : 0; }

}  // namespace

std::intptr_t ProgressDialogProc(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t) noexcept {
  switch (message) {
    case WM_INITDIALOG: return 1;
    case WM_CLOSE: return OnClose();
    case WM_COMMAND: return OnCommand(dialog, wParam);
    case WM_SYSCOMMAND: return OnSysCommand(wParam);
    default: return 0;
  }
}
