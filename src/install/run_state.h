// The few process-wide values shared by the update run and the progress dialog.
#pragma once
#include "platform/window.h"

// Set to 1 (never back to 0) when the user confirmed stopping the update.
extern int cancelRequested;
// Set to 1 (never back to 0) when the dialog was closed or a quit message arrived.
extern int windowClosed;
// The progress dialog, or 0 when there is none.
extern platform::WindowHandle progressDialog;
