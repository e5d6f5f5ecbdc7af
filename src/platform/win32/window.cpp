/*
 * Maps the dialog-control and message-queue table onto the system. A QueuedMessage's raw bytes
 * hold the system's MSG, which the take, dialog and dispatch calls all share. id copies the
 * message number, so callers can test for QUIT_MESSAGE without the system's headers.
 */
#include "platform/window.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

namespace platform {
namespace {

// raw must hold a whole MSG, or Msg would reach past the record.
static_assert(sizeof(MSG) <= sizeof(QueuedMessage::raw), "a MSG must fit a QueuedMessage");

HWND Hwnd(WindowHandle w) { return reinterpret_cast<HWND>(w); }
MSG* Msg(QueuedMessage* m) { return reinterpret_cast<MSG*>(m->raw); }

WindowHandle Control(WindowHandle dialog, int id) {
  return dialog ? reinterpret_cast<WindowHandle>(GetDlgItem(Hwnd(dialog), id)) : 0;
}

void SetText(WindowHandle window, const char* text) { SetWindowTextA(Hwnd(window), text); }

void SetProgressRange(WindowHandle bar, std::uint32_t low, std::uint32_t high) {
  SendMessageA(Hwnd(bar), PBM_SETRANGE32, low, high);
}

void SetProgressPos(WindowHandle bar, std::uint32_t position) { SendMessageA(Hwnd(bar), PBM_SETPOS, position, 0); }

int TakeMessage(QueuedMessage* message) {
  // PM_REMOVE takes the message out; a null window and 0, 0 filters accept any message of the
  // thread.
  if (!PeekMessageA(Msg(message), nullptr, 0, 0, PM_REMOVE)) return 0;
  message->id = Msg(message)->message;
  return 1;
}

int DialogMessage(WindowHandle dialog, QueuedMessage* message) {
  return IsDialogMessageA(Hwnd(dialog), Msg(message)) ? 1 : 0;
}

void DispatchQueued(QueuedMessage* message) {
  TranslateMessage(Msg(message));
  DispatchMessageA(Msg(message));
}

}  // namespace

WindowOps windowOps = {Control, SetText, SetProgressRange, SetProgressPos, TakeMessage, DialogMessage, DispatchQueued};

}  // namespace platform
