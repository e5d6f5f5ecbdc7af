// The progress dialog's life and the message boxes, as start-up and the dialog procedure see them.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace platform {

// A dialog procedure in our own types: nonzero for a message it handled. The system calls it from
// inside its own frames, so it must not throw.
using DialogProcedure = std::intptr_t (*)(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

// MessageBoxA's answers that the program tells apart.
constexpr int ANSWER_YES = 6;  // IDYES

struct DialogOps {
  // CreateDialogParamA from the program's own template `templateId`, no owner, initialisation value 0.
  // The dialog, or 0 when it could not be created.
  WindowHandle (*create)(int templateId, DialogProcedure procedure);
  // DestroyWindow; the answer is not examined.
  void (*destroy)(WindowHandle window);
  // ShowWindow with a SW_ command; the answer is not examined.
  void (*show)(WindowHandle window, int showCommand);
  // EnableWindow; the answer is not examined.
  void (*enable)(WindowHandle window, int enabled);
  // MessageBoxA, modal until dismissed: the button chosen, or 0 when the box could not be shown.
  int (*messageBox)(WindowHandle owner, const char* text, const char* caption, std::uint32_t type);
};

// The system's operations; tests put recording doubles in their place (fake/desktop.h).
extern DialogOps dialogOps;

}  // namespace platform
