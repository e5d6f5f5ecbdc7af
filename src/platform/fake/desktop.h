// A recording stand-in for the dialog, message boxes, screen, locks and registry: while a Desktop
// exists the platform tables point at it; every call is logged in order, and the answers come from
// the script the test fills in. The tables are put back when it ends. One Desktop at a time.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/instance_lock.h"
#include "platform/registry.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace fake {

struct Call {
  std::string op;                       // lock, unlock, openKey, query, closeKey, box, create, destroy, show, enable,
                                        // setText, control, enumMonitors, windowRect, move
  std::string text;                     // lock name, key path, value name, box or window text
  std::uintptr_t window;                // handle the call was about (lock, key, window, box owner)
  std::int64_t value;                   // box type, show command, control id, enable flag; x for move
  std::int64_t value2;                  // y for move
  std::string caption = std::string();  // a box's caption
};

struct LockScript {
  std::uint32_t error = 0;  // error state after creation
  int handle = 1;           // whether a handle is returned
};

class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Locks: a name without a script is created new.
  std::map<std::string, LockScript> locks;

  // Registry: the one key that exists (its path below HKEY_LOCAL_MACHINE), and its one value.
  std::string keyPath;
  std::string valueName;
  std::vector<std::uint8_t> valueData;
  std::uint32_t valueType = platform::REGISTRY_STRING;

  // Message boxes answer in this order; when none is left they answer `boxAnswer`.
  std::deque<int> answers;
  int boxAnswer = 1;  // IDOK
  // Runs while a box is open, before it answers (what the test wants to see at that moment).
  std::function<void(const Call&)> whileBoxOpen;

  // The dialog that create gives (0: creation fails), its controls by id, and its window rectangle.
  platform::WindowHandle dialog = 0x1000;
  std::map<int, platform::WindowHandle> controls;
  int hasWindowRect = 1;
  platform::Rect windowRect = {0, 0, 413, 190};
  platform::DialogProcedure procedure = nullptr;  // what create was given

  // Monitors in enumeration order, and what the enumeration answers.
  std::vector<platform::Rect> monitors;
  int enumAnswer = 1;

  std::vector<Call> calls;
  // The op names of calls, in order, for sequence checks.
  std::vector<std::string> Ops() const;
  // The calls of one op.
  std::vector<Call> Of(const std::string& op) const;
  // Every lock handle given out and not closed.
  int OpenLocks() const;
  // Every key opened and not closed.
  int OpenKeys() const { return openKeys_; }

  // Logs a call that a test double of its own (the update run, for instance) makes.
  void Log(const Call& call) { calls.push_back(call); }

 private:
  friend struct DesktopAccess;
  platform::DialogOps savedDialog_;
  platform::ScreenOps savedScreen_;
  platform::LockOps savedLock_;
  platform::RegistryOps savedRegistry_;
  platform::WindowOps savedWindow_;
  std::map<platform::LockHandle, std::string> openLocks_;
  platform::LockHandle nextLock_ = 0x10;
  int openKeys_ = 0;
};

// The Desktop that is in place, or null.
Desktop* CurrentDesktop();

}  // namespace fake
