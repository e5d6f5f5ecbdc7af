// The modeless progress dialog: its template, controls and procedure.
#pragma once
#include <cstdint>

#include "platform/window.h"

// Template 102 of the resource script, and its controls.
constexpr int IDD_PROGRESS = 102;
constexpr int IDC_STOP_BUTTON = 1000;
constexpr int IDC_STATUS_LABEL = 1001;
constexpr int IDC_FILE_PROGRESS = 1002;   // progress within the current file
constexpr int IDC_TOTAL_PROGRESS = 1003;  // files done

// Answers the stop button (asking first) and the window's closing by setting the run flags; the
// update run sees them between its steps. Nonzero for a message it handled. Never throws: the
// system calls it from inside DispatchMessageA and the modal loops.
std::intptr_t ProgressDialogProc(platform::WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) noexcept;
