// The progress dialog made by the system from the program's own template: the controls are the ones
// the run drives, with the progress-bar class there once the common-controls library is loaded, and
// the procedure answers the system's messages. Needs a display. Under Wine the dialog is created even
// without that loading (its user32 finds the common controls by itself), so only Windows can show
// that the program's own loading is needed.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "install/run_state.h"
#include "platform/dialog.h"
#include "startup/texts.h"
#include "ui/monitors.h"
#include "ui/progress_dialog.h"

namespace {

HWND Hwnd(platform::WindowHandle w) { return reinterpret_cast<HWND>(w); }

std::string ClassOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

std::string TextOf(HWND w) {
  char text[64] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

class RealDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { comctl32 = LoadLibraryA("comctl32.dll"); }
  static void TearDownTestSuite() { FreeLibrary(comctl32); }
  void SetUp() override {
    cancelRequested = 0;
    windowClosed = 0;
    progressDialog = platform::dialogOps.create(IDD_PROGRESS, ProgressDialogProc);
    ASSERT_NE(progressDialog, 0u) << "no dialog: is there a display?";
  }
  void TearDown() override {
    if (progressDialog) DestroyWindow(Hwnd(progressDialog));
    progressDialog = 0;
    FreeMonitorList();
  }
  static HMODULE comctl32;
};
HMODULE RealDialog::comctl32 = nullptr;

TEST_F(RealDialog, TemplateMakesTheControlsTheRunDrives) {
  WNDCLASSA info;
  EXPECT_TRUE(GetClassInfoA(nullptr, "msctls_progress32", &info));

  const HWND dialog = Hwnd(progressDialog);
  EXPECT_FALSE(IsWindowVisible(dialog));  // created hidden
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_EQ(style & WS_SYSMENU, 0);  // no close box
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION), WS_POPUP | WS_CAPTION);

  struct Control {
    int id;
    const char* className;
  };
  const Control controls[] = {{IDC_STOP_BUTTON, "Button"},
                              {IDC_STATUS_LABEL, "Static"},
                              {IDC_FILE_PROGRESS, "msctls_progress32"},
                              {IDC_TOTAL_PROGRESS, "msctls_progress32"}};
  for (const Control& c : controls) {
    const HWND w = GetDlgItem(dialog, c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_STREQ(ClassOf(w).c_str(), c.className) << c.id;
  }
  // The button's UTF-16 text reads back as the table's code page 932 bytes.
  EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_STOP_BUTTON)), STOP_BUTTON_TEXT);
  EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_STATUS_LABEL)), "");

  // The bars take the run's ranges and positions.
  const HWND bar = GetDlgItem(dialog, IDC_FILE_PROGRESS);
  SendMessageA(bar, 0x406 /* PBM_SETRANGE32 */, 0, 65535);
  SendMessageA(bar, 0x402 /* PBM_SETPOS */, 21845, 0);
  EXPECT_EQ(SendMessageA(bar, 0x408 /* PBM_GETPOS */, 0, 0), 21845);
}

TEST_F(RealDialog, PlacedByMonitorZero) {
  CollectMonitors();
  platform::Rect monitor;
  ASSERT_EQ(FindMonitor(&monitor, 0), 1);
  RECT before;
  GetWindowRect(Hwnd(progressDialog), &before);
  CenterWindow(progressDialog);
  RECT after;
  GetWindowRect(Hwnd(progressDialog), &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);  // size kept
  EXPECT_EQ(after.left, ((monitor.right - monitor.left) - (before.right - before.left)) / 2);
  EXPECT_EQ(after.top, ((monitor.bottom - monitor.top) - (before.bottom - before.top)) / 2);
}

TEST_F(RealDialog, CloseCommandIsSwallowedButClosingDestroys) {
  const HWND dialog = Hwnd(progressDialog);
  SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(windowClosed, 0);

  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(windowClosed, 1);
  EXPECT_EQ(progressDialog, 0u);
}

}  // namespace
