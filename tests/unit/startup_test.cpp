// The start-up sequence's order and exit statuses, with recording locks, registry, dialog and message
// boxes, and a double for the update run; the report table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "install/paths.h"
#include "install/run_state.h"
#include "platform/fake/desktop.h"
#include "startup/startup.h"
#include "startup/texts.h"
#include "ui/monitors.h"
#include "ui/progress_dialog.h"

namespace {

constexpr platform::WindowHandle DIALOG = 0x1000;
constexpr int YES = 6, NO = 7;
// The value the run must pass on unchanged to the show call.
constexpr int SHOW_COMMAND = 4;  // SW_SHOWNOACTIVATE: anything the starter may ask for
// These are the type values recorded for each box; QUESTION is the same value the stop question
// uses.
constexpr std::uint32_t INFO = 0x40, WARNING = 0x30, QUESTION = 0x124;

// The update run's double: logs its call, may close the dialog as the user would, returns a result.
struct RunScript {
  // The result the double hands back as the update run's result.
  UpdateResult result = 0;
  // When nonzero, the double sends CLOSE through the real procedure partway through the run, so
  // the dialog is destroyed before the run returns.
  int closesDialog = 0;
};
// This is a global so that the plain function RunDouble can read the current scenario's script.
RunScript runScript;

// The double records the folder, the dialog handle at that moment and whether the monitor list
// exists, which the checks read later.
UpdateResult RunDouble(const char* folder) {
  fake::CurrentDesktop()->Log({"run", folder, progressDialog, monitorList.head != nullptr, 0});
  if (runScript.closesDialog) ProgressDialogProc(progressDialog, 0x10 /* WM_CLOSE */, 0, 0);
  return runScript.result;
}

struct Box {
  const char* text;
  std::uint32_t type;
};

struct Scenario {
  const char* what;
  // This is the error value and the handle the fake lock call returns for the updater's own lock.
  std::uint32_t updaterLockError;
  int updaterLockHandle;
  std::uint32_t engineLockError;
  int engineLockHandle;
  // When zero, the registry key path is left unset and opening the key fails.
  int installed;
  std::vector<int> answers;
  int dialogCreated;
  RunScript run;
  // This is the exit status UpdaterMain must return; for a run, it is the run's result cast to
  // int.
  int status;
  std::vector<std::string> ops;
  std::vector<Box> boxes;
};

using Ops = std::vector<std::string>;
// LOCKED means both locks were taken; FOUND adds the registry key opened, queried and closed; RUN
// goes on through the question, dialog creation, monitor enumeration, caption, placement and
// showing, up to the run.
const Ops LOCKED = {"lock", "lock"};
const Ops FOUND = {"lock", "lock", "openKey", "query", "closeKey"};
const Ops RUN = {"lock",         "lock",    "openKey",    "query", "closeKey", "box", "create",
                 "enumMonitors", "setText", "windowRect", "move",  "show",     "run"};

Ops Then(Ops ops, const Ops& more) {
  ops.insert(ops.end(), more.begin(), more.end());
  return ops;
}

// The monitor list is freed on teardown as well as being checked empty, so a failing scenario does
// not leak it into the next.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    FreeMonitorList();
    Reset();
  }
  static void Reset() {
    cancelRequested = 0;
    windowClosed = 0;
    progressDialog = 0;
    runScript = RunScript();
  }
};

TEST_F(StartUp, SequenceOrderAndStatus) {
  const Box confirm = {MSG_CONFIRM, QUESTION};
  // clang-format off
  const Scenario scenarios[] = {
      {"another updater runs", 183, 1, 0, 1, 1, {}, 1, {}, EXIT_ALREADY_RUNNING, {"lock", "unlock"}, {}},
      {"own lock without a handle", 5, 0, 0, 1, 1, {}, 1, {}, EXIT_ALREADY_RUNNING, {"lock"}, {}},
      {"game runs", 0, 1, 183, 1, 1, {}, 1, {}, EXIT_BUSY, Then(LOCKED, {"box", "unlock", "unlock"}),
       {{MSG_BUSY, WARNING}}},
      {"engine lock without a handle", 0, 1, 5, 0, 1, {}, 1, {}, EXIT_BUSY, Then(LOCKED, {"box", "unlock"}),
       {{MSG_BUSY, WARNING}}},
      {"not installed", 0, 1, 0, 1, 0, {}, 1, {}, EXIT_NOT_INSTALLED,
       Then(LOCKED, {"openKey", "box", "unlock", "unlock"}), {{MSG_NOT_INSTALLED, WARNING}}},
      {"declined", 0, 1, 0, 1, 1, {NO}, 1, {}, EXIT_DECLINED, Then(FOUND, {"box", "unlock", "unlock"}), {confirm}},
      {"question failed to appear", 0, 1, 0, 1, 1, {0}, 1, {}, EXIT_DECLINED,
       Then(FOUND, {"box", "unlock", "unlock"}), {confirm}},
      {"dialog not created", 0, 1, 0, 1, 1, {YES}, 0, {}, EXIT_DIALOG_FAILED,
       Then(FOUND, {"box", "create", "box", "unlock", "unlock"}), {confirm, {MSG_DIALOG_FAILED, WARNING}}},
      {"done", 0, 1, 0, 1, 1, {YES}, 1, {0, 0}, 0, Then(RUN, {"destroy", "box", "unlock", "unlock"}),
       {confirm, {MSG_DONE, INFO}}},
      {"corrupt", 0, 1, 0, 1, 1, {YES}, 1, {0x80000001, 0}, static_cast<int>(0x80000001),
       Then(RUN, {"destroy", "box", "unlock", "unlock"}), {confirm, {MSG_CORRUPT, WARNING}}},
      {"record failed", 0, 1, 0, 1, 1, {YES}, 1, {0x80000005, 0}, static_cast<int>(0x80000005),
       Then(RUN, {"destroy", "box", "unlock", "unlock"}), {confirm, {MSG_RECORD_FAILED, WARNING}}},
      {"cancelled", 0, 1, 0, 1, 1, {YES}, 1, {0x80000006, 0}, static_cast<int>(0x80000006),
       Then(RUN, {"destroy", "unlock", "unlock"}), {confirm}},
      // The procedure destroyed the dialog during the run: it is not destroyed a second time.
      {"window closed", 0, 1, 0, 1, 1, {YES}, 1, {0x80000007, 1}, static_cast<int>(0x80000007),
       Then(RUN, {"destroy", "unlock", "unlock"}), {confirm}},
      {"closed, run reports success", 0, 1, 0, 1, 1, {YES}, 1, {0, 1}, 0,
       Then(RUN, {"destroy", "box", "unlock", "unlock"}), {confirm, {MSG_DONE, INFO}}},
  };
  // clang-format on
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    Reset();
    fake::Desktop desktop;
    // A handle of 0 makes a lock that must never be released, as in "own lock without a handle",
    // which records only "lock".
    desktop.locks[UPDATER_LOCK_NAME] = {s.updaterLockError, s.updaterLockHandle};
    desktop.locks[ENGINE_LOCK_NAME] = {s.engineLockError, s.engineLockHandle};
    if (s.installed) desktop.keyPath = std::string("Software\\Tallowmint\\") + PRODUCT_KEY;
    desktop.valueName = "InstalledFolder";
    // The stored folder ends in a backslash and is NUL-terminated; the run must receive it exactly
    // as stored.
    desktop.valueData = {'C', ':', '\\', 'Q', '\\', 0};
    desktop.answers.assign(s.answers.begin(), s.answers.end());
    desktop.dialog = s.dialogCreated ? DIALOG : 0;
    desktop.monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    desktop.windowRect = {0, 0, 413, 190};
    int monitorsDuringReport = -1;
    // This records whether the monitor list still exists at the moment each box is shown.
    desktop.whileBoxOpen = [&](const fake::Call&) { monitorsDuringReport = monitorList.head != nullptr; };
    runScript = s.run;

    EXPECT_EQ(UpdaterMain(SHOW_COMMAND, RunDouble), s.status);
    EXPECT_EQ(desktop.Ops(), s.ops);

    const auto boxes = desktop.Of("box");
    ASSERT_EQ(boxes.size(), s.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, s.boxes[i].text) << "box " << i;
      EXPECT_EQ(boxes[i].value, s.boxes[i].type) << "box " << i;
      EXPECT_EQ(boxes[i].caption, CAPTION) << "box " << i;
      // No start-up box has an owner window, unlike the stop question, which the dialog owns.
      EXPECT_EQ(boxes[i].window, 0u) << "box " << i << " has an owner";
    }
    // The engine's lock is given up before the updater's own.
    const auto locks = desktop.Of("lock");
    const auto unlocks = desktop.Of("unlock");
    if (!locks.empty()) {
      EXPECT_EQ(locks[0].text, UPDATER_LOCK_NAME);
    }
    if (locks.size() > 1) {
      EXPECT_EQ(locks[1].text, ENGINE_LOCK_NAME);
    }
    if (unlocks.size() == 2) {
      EXPECT_EQ(unlocks[0].text, ENGINE_LOCK_NAME);
      EXPECT_EQ(unlocks[1].text, UPDATER_LOCK_NAME);
    }
    // Whatever the path out, every lock and registry key taken is released, and the dialog and
    // monitor list are gone.
    EXPECT_EQ(desktop.OpenLocks(), 0);
    EXPECT_EQ(desktop.OpenKeys(), 0);
    EXPECT_EQ(progressDialog, 0u);
    EXPECT_EQ(monitorList.head, nullptr);

    const auto runs = desktop.Of("run");
    // Scenarios that end before the run skip the checks on the dialog.
    if (runs.empty()) continue;
    // The run: once, with the folder as stored, inside the captioned, placed and shown dialog.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "C:\\Q\\");
    EXPECT_EQ(runs[0].window, DIALOG);
    // The monitor list had been built when the run began.
    EXPECT_EQ(runs[0].value, 1);  // monitors collected before the run
    const auto create = desktop.Of("create");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].value, IDD_PROGRESS);
    EXPECT_EQ(desktop.procedure, &ProgressDialogProc);
    const auto caption = desktop.Of("setText");
    ASSERT_EQ(caption.size(), 1u);
    EXPECT_EQ(caption[0].window, DIALOG);
    EXPECT_EQ(caption[0].text, CAPTION);
    const auto move = desktop.Of("move");
    ASSERT_EQ(move.size(), 1u);
    // These values are the 413×190 rectangle centred on the 1920×1080 monitor at the origin: (1920
    // − 413) / 2 = 753 in integer division, and (1080 − 190) / 2 = 445.
    EXPECT_EQ(move[0].value, 753);
    EXPECT_EQ(move[0].value2, 445);
    const auto show = desktop.Of("show");
    ASSERT_EQ(show.size(), 1u);
    EXPECT_EQ(show[0].window, DIALOG);
    EXPECT_EQ(show[0].value, SHOW_COMMAND);
    const auto destroy = desktop.Of("destroy");
    ASSERT_EQ(destroy.size(), 1u);  // once, by the procedure or after the run
    EXPECT_EQ(destroy[0].window, DIALOG);
    // The report is shown while the monitor list still exists; it is freed afterwards.
    if (s.boxes.size() > 1) {
      // Only scenarios with a report after the confirm box reach here, and that report must see
      // the monitor list still built.
      EXPECT_EQ(monitorsDuringReport, 1);
    }
  }
}

TEST_F(StartUp, ReportTable) {
  struct Row {
    UpdateResult result;
    const char* text;  // null: nothing shown
    std::uint32_t type;
  };
  // Results 0x80000001 to 0x80000003 share the corrupt text; cancelled (0x80000006), window closed
  // (0x80000007) and every value outside the table show nothing.
  const Row rows[] = {
      {0, MSG_DONE, INFO},
      {0x80000001, MSG_CORRUPT, WARNING},
      {0x80000002, MSG_CORRUPT, WARNING},
      {0x80000003, MSG_CORRUPT, WARNING},
      {0x80000004, MSG_FAILED, WARNING},
      {0x80000005, MSG_RECORD_FAILED, WARNING},
      {0x80000006, nullptr, 0},
      {0x80000007, nullptr, 0},
      {0x80000000, nullptr, 0},
      {0x80000008, nullptr, 0},
      {1, nullptr, 0},
      {0xFFFFFFFF, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.result);
    fake::Desktop desktop;
    ReportResult(r.result);
    const auto boxes = desktop.Of("box");
    if (!r.text) {
      // A silent result makes no desktop call at all, not just no box.
      EXPECT_TRUE(desktop.calls.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, r.text);
    EXPECT_EQ(boxes[0].value, r.type);
    EXPECT_EQ(boxes[0].caption, CAPTION);
    EXPECT_EQ(boxes[0].window, 0u);
  }
}

// The update run composes the status line itself; it must say what the text table says.
TEST(TextTableInUse, StatusLineOfTheRun) {
  // One plain name and one with a folder part and non-ASCII bytes.
  for (const char* name : {"data.arc", "sub\\\x83\x51\x81\x5b\x83\x80.dat"}) {
    char expected[PATH_SIZE];
    // The expected line is STATUS_FORMAT applied to the name, so the composed line must match the
    // text table byte for byte.
    std::snprintf(expected, sizeof expected, STATUS_FORMAT, name);
    char composed[PATH_SIZE];
    ComposeStatusText(composed, name);
    EXPECT_STREQ(composed, expected);
  }
}

}  // namespace
