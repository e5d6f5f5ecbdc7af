#include "platform/dialog.h"

#include <windows.h>

namespace platform {
namespace {

HWND Hwnd(WindowHandle w) { return reinterpret_cast<HWND>(w); }

// The one dialog's procedure. CreateDialogParamA's initialisation value stays 0 as the program
// documents, so the procedure is kept here rather than passed through it.
DialogProcedure dialogProcedure = nullptr;

INT_PTR CALLBACK ProcedureThunk(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (!dialogProcedure) return FALSE;
  return dialogProcedure(reinterpret_cast<WindowHandle>(dialog), message, wParam, lParam);
}

WindowHandle Create(int templateId, DialogProcedure procedure) {
  dialogProcedure = procedure;
  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), nullptr, ProcedureThunk, 0);
  return reinterpret_cast<WindowHandle>(dialog);
}

void Destroy(WindowHandle window) { DestroyWindow(Hwnd(window)); }

void Show(WindowHandle window, int showCommand) { ShowWindow(Hwnd(window), showCommand); }

void Enable(WindowHandle window, int enabled) { EnableWindow(Hwnd(window), enabled ? TRUE : FALSE); }

int AskBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t type) {
  return MessageBoxA(Hwnd(owner), text, caption, type);
}

}  // namespace

DialogOps dialogOps = {Create, Destroy, Show, Enable, AskBox};

}  // namespace platform
