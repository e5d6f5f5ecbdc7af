/*
 * Replaces all of platform::windowOps with static forwarders to the newest object, and restores
 * the saved table in reverse order of construction. Control hands out DIALOG plus id as each
 * control's handle, and Name turns such handles back into ids for the log. TakeMessage splits
 * message taking into numbered drains. At the start of each drain it runs the actions and queues
 * the messages scheduled for that drain. DialogMessage and DispatchQueued both go through Handle,
 * which runs the handler of the taken message.
 */
#include "platform/fake/scripted_window.h"

#include <algorithm>
#include <cstring>

namespace fake {

using platform::QueuedMessage;
using platform::WindowHandle;

ScriptedWindow* ScriptedWindow::active_ = nullptr;

ScriptedWindow::ScriptedWindow() : saved_(platform::windowOps), previous_(active_) {
  active_ = this;
  platform::windowOps = {Control,     SetText,       SetProgressRange, SetProgressPos,
                         TakeMessage, DialogMessage, DispatchQueued};
}

ScriptedWindow::~ScriptedWindow() {
  platform::windowOps = saved_;
  active_ = previous_;
}

void ScriptedWindow::RemoveControl(int id) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), id), controls_.end());
}

void ScriptedWindow::AtDrain(int k, std::function<void()> action) {
  schedule_.push_back(Scheduled{k, std::move(action), false, Message{}});
}

void ScriptedWindow::QueueAtDrain(int k, std::uint32_t id, std::function<void()> handler, bool forDialog) {
  schedule_.push_back(Scheduled{k, {}, true, Message{id, std::move(handler), forDialog}});
}

std::string ScriptedWindow::Name(WindowHandle window) {
  // DIALOG itself is not above DIALOG, so it logs as "window 20480".
  return window > DIALOG && window < DIALOG + 0x10000 ? std::to_string(window - DIALOG)
                                                      : "window " + std::to_string(window);
}

WindowHandle ScriptedWindow::Control(WindowHandle dialog, int id) {
  const std::vector<int>& c = active_->controls_;
  // A removed control, or any handle other than DIALOG, gets no control handle.
  if (dialog != DIALOG || std::find(c.begin(), c.end(), id) == c.end()) return 0;
  return DIALOG + static_cast<WindowHandle>(id);
}

void ScriptedWindow::SetText(WindowHandle window, const char* text) {
  active_->log_.push_back("text " + Name(window) + " " + text);
}

void ScriptedWindow::SetProgressRange(WindowHandle bar, std::uint32_t low, std::uint32_t high) {
  active_->log_.push_back("range " + Name(bar) + " " + std::to_string(low) + " " + std::to_string(high));
}

void ScriptedWindow::SetProgressPos(WindowHandle bar, std::uint32_t position) {
  active_->log_.push_back("pos " + Name(bar) + " " + std::to_string(position));
}

int ScriptedWindow::TakeMessage(QueuedMessage* message) {
  ScriptedWindow& w = *active_;
  // The first take after a drain ended opens the next one. Scheduled items for that drain run or
  // queue in the order they were scheduled.
  if (w.betweenDrains_) {
    w.betweenDrains_ = false;
    ++w.drains_;
    w.log_.push_back("drain " + std::to_string(w.drains_));
    for (Scheduled& s : w.schedule_) {
      if (s.drain != w.drains_) continue;
      if (s.isMessage) w.queue_.push_back(s.message);
      else if (s.action) s.action();
    }
  }
  // An empty queue ends the drain. The next call then starts drain k+1, even if nothing is
  // scheduled for it.
  if (w.queue_.empty()) {
    w.betweenDrains_ = true;
    return 0;
  }
  const Message m = w.queue_.front();
  w.queue_.erase(w.queue_.begin());
  // Messages still queued behind a quit carry over into the next drain.
  if (m.id == platform::QUIT_MESSAGE) w.betweenDrains_ = true;  // the drain ends with it
  w.taken_.push_back(m);
  message->id = m.id;
  const std::size_t index = w.taken_.size() - 1;
  // The raw bytes carry an index into taken_, which only grows, so Handle can find the handler
  // later.
  std::memcpy(message->raw, &index, sizeof index);
  return 1;
}

void ScriptedWindow::Handle(QueuedMessage* message, const char* how) {
  std::size_t index;
  std::memcpy(&index, message->raw, sizeof index);
  log_.push_back(std::string(how) + " " + std::to_string(message->id));
  // The handler is copied because running it may take more messages and grow taken_, which would
  // move the stored one.
  const std::function<void()> handler = taken_.at(index).handler;
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    // Marking the drain ended before rethrowing makes the next take start a fresh drain.
    betweenDrains_ = true;  // a handler that throws ends the drain
    throw;
  }
}

int ScriptedWindow::DialogMessage(WindowHandle dialog, QueuedMessage* message) {
  std::size_t index;
  std::memcpy(&index, message->raw, sizeof index);
  // The answer 0, with nothing logged, leaves the message to the caller's dispatch.
  if (dialog != DIALOG || !active_->taken_.at(index).forDialog) return 0;
  active_->Handle(message, "dialog");
  return 1;
}

void ScriptedWindow::DispatchQueued(QueuedMessage* message) { active_->Handle(message, "dispatch"); }

}  // namespace fake
