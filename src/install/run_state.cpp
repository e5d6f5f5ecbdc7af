/*
 * Each starts at zero: no stop requested, no close, no dialog.
 */
#include "install/run_state.h"

int cancelRequested = 0;
int windowClosed = 0;
platform::WindowHandle progressDialog = 0;
