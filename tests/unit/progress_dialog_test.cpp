// The dialog procedure message by message, with a recording message box in place of the system's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/run_state.h"
#include "platform/fake/desktop.h"
#include "startup/texts.h"
#include "ui/progress_dialog.h"

namespace {

// These are arbitrary handle values that the test only compares with what the recorded calls
// carry.
constexpr platform::WindowHandle DIALOG = 0x1000;
constexpr platform::WindowHandle BUTTON = 0x1001;
// These are the answers the fake message box gives, and an answer of 0 stands for a box that
// failed to appear.
constexpr int YES = 6, NO = 7;

constexpr std::uint32_t CLOSE = 0x10, INIT_DIALOG = 0x110, COMMAND = 0x111, SYS_COMMAND = 0x112;
constexpr std::uint32_t DESTROY = 0x2, PAINT = 0xF, TIMER = 0x113;

// The notification code goes in the high 16 bits and the control id in the low bits, so
// Command(1000, 1) = 0x103E8, which the procedure must ignore.
std::uintptr_t Command(unsigned id, unsigned code) { return (code << 16) | id; }

struct Case {
  const char* what;
  std::uint32_t message;
  std::uintptr_t wParam;
  // This sets cancelRequested before the message, to check that no second question is asked.
  int alreadyCancelled;
  std::vector<int> answers;  // of the stop question, in order
  // When set, the fake desktop finds control 1000; without it, a Yes is never followed by a
  // disable.
  int hasButton;
  // This is the value the procedure must return: 1 for messages it takes, 0 for those it leaves to
  // the system.
  std::intptr_t handled;
  int cancelled;  // cancelRequested afterwards
  std::vector<std::string> ops;
};

// Each test starts and ends with the three shared flags cleared, so no state passes from one test
// to the next.
class ProgressDialog : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    cancelRequested = 0;
    windowClosed = 0;
    progressDialog = 0;
  }
};

TEST_F(ProgressDialog, MessageTable) {
  const Case cases[] = {
      {"init", INIT_DIALOG, 0, 0, {}, 1, 1, 0, {}},
      {"stop answered No", COMMAND, Command(1000, 0), 0, {NO}, 1, 1, 0, {"box"}},
      {"stop answered Yes", COMMAND, Command(1000, 0), 0, {YES}, 1, 1, 1, {"box", "control", "enable"}},
      {"Yes without a button to disable", COMMAND, Command(1000, 0), 0, {YES}, 0, 1, 1, {"box", "control"}},
      {"question box failed", COMMAND, Command(1000, 0), 0, {0}, 1, 1, 0, {"box"}},
      {"already stopping: no second question", COMMAND, Command(1000, 0), 1, {}, 1, 1, 1, {}},
      {"stop button, other notification", COMMAND, Command(1000, 1), 0, {YES}, 1, 0, 0, {}},
      {"status label command", COMMAND, Command(1001, 0), 0, {YES}, 1, 0, 0, {}},
      {"Escape (IDCANCEL)", COMMAND, Command(2, 0), 0, {YES}, 1, 0, 0, {}},
      {"Enter (IDOK)", COMMAND, Command(1, 0), 0, {YES}, 1, 0, 0, {}},
      {"SC_CLOSE swallowed", SYS_COMMAND, 0xF060, 0, {}, 1, 1, 0, {}},
      {"SC_CLOSE with low bits swallowed", SYS_COMMAND, 0xF061, 0, {}, 1, 1, 0, {}},
      {"SC_CLOSE with all low bits swallowed", SYS_COMMAND, 0xF06F, 0, {}, 1, 1, 0, {}},
      {"SC_MOVE left to the system", SYS_COMMAND, 0xF010, 0, {}, 1, 0, 0, {}},
      {"SC_MOVE by the caption left to the system", SYS_COMMAND, 0xF012, 0, {}, 1, 0, 0, {}},
      {"destroy", DESTROY, 0, 0, {}, 1, 0, 0, {}},
      {"paint", PAINT, 0, 0, {}, 1, 0, 0, {}},
      {"timer", TIMER, 0, 0, {}, 1, 0, 0, {}},
  };
  // Each case gets a fresh desktop and fresh flags, so its recorded operations are its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    fake::Desktop desktop;
    if (c.hasButton) desktop.controls[1000] = BUTTON;
    desktop.answers.assign(c.answers.begin(), c.answers.end());
    progressDialog = DIALOG;
    cancelRequested = c.alreadyCancelled;

    EXPECT_EQ(ProgressDialogProc(DIALOG, c.message, c.wParam, 0), c.handled);
    EXPECT_EQ(cancelRequested, c.cancelled);
    // No message in the table closes the window or drops the shared handle; only CLOSE does that.
    EXPECT_EQ(windowClosed, 0);
    EXPECT_EQ(progressDialog, DIALOG);
    EXPECT_EQ(desktop.Ops(), c.ops);

    for (const fake::Call& box : desktop.Of("box")) {
      EXPECT_EQ(box.window, DIALOG);  // owned by the dialog
      EXPECT_EQ(box.text, MSG_CANCEL_CONFIRM);
      EXPECT_EQ(box.caption, CAPTION);
      EXPECT_EQ(box.value, 0x124);  // Yes/No, question icon, No by default
    }
    // The button is looked up by id 1000 on the dialog itself.
    for (const fake::Call& control : desktop.Of("control")) {
      EXPECT_EQ(control.window, DIALOG);
      EXPECT_EQ(control.value, 1000);
    }
    // An enable value of 0 greys out the stop button once stopping is confirmed.
    for (const fake::Call& enable : desktop.Of("enable")) {
      EXPECT_EQ(enable.window, BUTTON);
      EXPECT_EQ(enable.value, 0);
    }
  }
}

// Five clicks against No, No, Yes give three questions and one disable, because every click after
// the Yes finds cancelRequested already set.
TEST_F(ProgressDialog, StopAskedUntilConfirmedThenNeverAgain) {
  fake::Desktop desktop;
  desktop.controls[1000] = BUTTON;
  desktop.answers = {NO, NO, YES};
  progressDialog = DIALOG;
  for (int click = 0; click < 5; ++click) ProgressDialogProc(DIALOG, COMMAND, Command(1000, 0), 0);
  EXPECT_EQ(desktop.Of("box").size(), 3u);
  EXPECT_EQ(desktop.Of("enable").size(), 1u);
  EXPECT_EQ(cancelRequested, 1);
}

// Closing sets windowClosed but not cancelRequested, destroys the dialog, and zeroes
// progressDialog so that the start-up sequence does not destroy it a second time.
TEST_F(ProgressDialog, CloseSetsTheFlagAndDestroysTheSharedDialog) {
  fake::Desktop desktop;
  progressDialog = DIALOG;
  EXPECT_EQ(ProgressDialogProc(DIALOG, CLOSE, 0, 0), 1);
  EXPECT_EQ(windowClosed, 1);
  EXPECT_EQ(cancelRequested, 0);
  EXPECT_EQ(progressDialog, 0u);
  ASSERT_EQ(desktop.Ops(), std::vector<std::string>{"destroy"});
  EXPECT_EQ(desktop.calls[0].window, DIALOG);
}

}  // namespace
