// A scripted stand-in for the progress dialog's controls and the thread's message queue. While an
// object lives it replaces every entry of platform::windowOps (and puts them back at the end): a
// test schedules what happens at the k-th drain and reads back every control operation in order.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace fake {

class ScriptedWindow {
 public:
  ScriptedWindow();
  ~ScriptedWindow();
  ScriptedWindow(const ScriptedWindow&) = delete;
  ScriptedWindow& operator=(const ScriptedWindow&) = delete;

  // The dialog whose controls 1001, 1002 and 1003 exist; any other handle has no controls.
  platform::WindowHandle Dialog() const { return DIALOG; }
  // Makes control `id` absent from the dialog.
  void RemoveControl(int id);

  // At the k-th drain (counted from 1), before its first message is taken, run `action` (for
  // instance the dialog setting a flag). Drains are told apart by the queue running empty or a
  // quit being taken.
  void AtDrain(int k, std::function<void()> action);
  // At the k-th drain, queue a message; handling it runs `handler`. A dialog message is handled by
  // the dialog (dialogMessage answers 1 for the dialog's handle), any other one is dispatched.
  void QueueAtDrain(int k, std::uint32_t id, std::function<void()> handler = {}, bool forDialog = false);
  void QuitAtDrain(int k) { QueueAtDrain(k, platform::QUIT_MESSAGE); }

  int Drains() const { return drains_; }
  std::size_t Pending() const { return queue_.size(); }
  // Every operation in order: "range 1002 0 65535", "pos 1003 1", "text 1001 <bytes>", "drain 2",
  // "dialog 1025", "dispatch 1025".
  const std::vector<std::string>& Log() const { return log_; }

 private:
  static constexpr platform::WindowHandle DIALOG = 0x5000;

  struct Message {
    std::uint32_t id;
    std::function<void()> handler;
    bool forDialog;
  };
  struct Scheduled {
    int drain;
    std::function<void()> action;
    bool isMessage;
    Message message;
  };

  static ScriptedWindow* active_;
  static platform::WindowHandle Control(platform::WindowHandle dialog, int id);
  static void SetText(platform::WindowHandle window, const char* text);
  static void SetProgressRange(platform::WindowHandle bar, std::uint32_t low, std::uint32_t high);
  static void SetProgressPos(platform::WindowHandle bar, std::uint32_t position);
  static int TakeMessage(platform::QueuedMessage* message);
  static int DialogMessage(platform::WindowHandle dialog, platform::QueuedMessage* message);
  static void DispatchQueued(platform::QueuedMessage* message);
  void Handle(platform::QueuedMessage* message, const char* how);
  static std::string Name(platform::WindowHandle window);

  platform::WindowOps saved_;
  ScriptedWindow* previous_;
  std::vector<int> controls_ = {1001, 1002, 1003};
  std::vector<Scheduled> schedule_;
  std::vector<Message> queue_;
  std::vector<Message> taken_;  // handled messages, indexed from QueuedMessage::raw
  std::vector<std::string> log_;
  int drains_ = 0;
  bool betweenDrains_ = true;
};

}  // namespace fake
