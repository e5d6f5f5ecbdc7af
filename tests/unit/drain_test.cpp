// Draining the thread's queue: dialog messages go to the dialog, others are dispatched, a quit or a
// handler that throws ends the drain with 1 and leaves later messages queued.
#include <gtest/gtest.h>

#include <stdexcept>

#include "install/run_state.h"
#include "install/update_run.h"
#include "platform/fake/scripted_window.h"

namespace {

constexpr std::uint32_t COMMAND = 0x111;

class Drain : public ::testing::Test {
 protected:
  void TearDown() override { progressDialog = 0; }
  fake::ScriptedWindow window;
};

TEST_F(Drain, EmptyQueue) {
  EXPECT_EQ(PumpMessage(), 0);
  EXPECT_EQ(DrainMessages(), 0);
}

TEST_F(Drain, DialogMessagesGoToTheDialogWhileThereIsOne) {
  int handled = 0;
  auto count = [&] { ++handled; };
  window.QueueAtDrain(1, COMMAND, count, /*forDialog=*/true);
  window.QueueAtDrain(1, 0x200, count);
  window.QueueAtDrain(2, COMMAND, count, /*forDialog=*/true);
  progressDialog = window.Dialog();
  EXPECT_EQ(DrainMessages(), 0);
  progressDialog = 0;  // the dialog is gone: its messages are dispatched like any other
  EXPECT_EQ(DrainMessages(), 0);
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(window.Log(),
            (std::vector<std::string>{"drain 1", "dialog 273", "dispatch 512", "drain 2", "dispatch 273"}));
}

TEST_F(Drain, QuitEndsTheDrainAndIsConsumed) {
  window.QueueAtDrain(1, 0x200);
  window.QuitAtDrain(1);
  window.QueueAtDrain(1, 0x201);
  EXPECT_EQ(DrainMessages(), 1);
  EXPECT_EQ(window.Pending(), 1u);  // the message behind the quit stays queued
  EXPECT_EQ(DrainMessages(), 0);
  EXPECT_EQ(window.Log(), (std::vector<std::string>{"drain 1", "dispatch 512", "drain 2", "dispatch 513"}));

  window.QuitAtDrain(3);
  EXPECT_THROW(PumpMessage(), int);
}

TEST_F(Drain, AHandlerThatThrowsCountsAsAQuit) {
  window.QueueAtDrain(1, 0x200, [] { throw std::runtime_error("handler failed"); });
  window.QueueAtDrain(1, 0x201);
  EXPECT_EQ(DrainMessages(), 1);
  EXPECT_EQ(window.Pending(), 1u);
}

}  // namespace
