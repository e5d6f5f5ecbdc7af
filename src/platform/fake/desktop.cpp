/*
 * Provides a recording fake desktop for tests. The constructor saves the dialog, screen, lock and
 * registry tables and two window operations, then points them at DesktopAccess's static functions,
 * which reach the Desktop through current. Each function appends a Call naming its operation, then
 * answers from fields the test set: lock scripts, a registry value, box answers, controls and
 * monitors. Ops and Of read the record back, and the destructor restores every table.
 */
#include "platform/fake/desktop.h"

#include <cstring>

namespace fake {
namespace {

// The constructor overwrites this without keeping the one before, and the destructor clears it.
Desktop* current = nullptr;
// The one registry key the fake hands out; Query answers only for it.
constexpr platform::RegistryKey KEY = 0x2000;

}  // namespace

struct DesktopAccess {
  static Desktop& D() { return *current; }

  // An unscripted name gets a default LockScript. A handle is made only when the script asks for
  // one, and the script's error is returned either way, so a test can give a handle together with
  // an error.
  static std::uint32_t CreateLock(const char* name, platform::LockHandle* handle) {
    Desktop& d = D();
    LockScript script;
    auto it = d.locks.find(name);
    if (it != d.locks.end()) script = it->second;
    *handle = 0;
    if (script.handle) {
      *handle = d.nextLock_++;
      d.openLocks_[*handle] = name;
    }
    d.calls.push_back({"lock", name, *handle, script.error, 0});
    return script.error;
  }

  static void CloseLock(platform::LockHandle handle) {
    Desktop& d = D();
    auto it = d.openLocks_.find(handle);
    // A handle never made, or already closed, is logged with "?" as its name.
    d.calls.push_back({"unlock", it != d.openLocks_.end() ? it->second : std::string("?"), handle, 0, 0});
    if (it != d.openLocks_.end()) d.openLocks_.erase(it);
  }

  static int OpenKey(const char* path, platform::RegistryKey* key) {
    Desktop& d = D();
    // An exact, case-sensitive match; an empty keyPath opens nothing. Each success raises
    // openKeys_, which CloseKey lowers.
    const int found = !d.keyPath.empty() && d.keyPath == path;
    d.calls.push_back({"openKey", path, 0, found, 0});
    if (!found) return 0;
    *key = KEY;
    ++d.openKeys_;
    return 1;
  }

  // As RegQueryValueExA: the data as stored, or a failure when it needs more room than given.
  static int Query(platform::RegistryKey key, const char* name, void* buffer, std::uint32_t* size,
                   std::uint32_t* type) {
    Desktop& d = D();
    // Logs the buffer size as passed in, before it is replaced by the data's size.
    d.calls.push_back({"query", name, key, *size, 0});
    if (key != KEY || d.valueName != name) return 0;
    // On any failure, *size and *type are left as passed in.
    if (d.valueData.size() > *size) return 0;
    if (!d.valueData.empty()) std::memcpy(buffer, d.valueData.data(), d.valueData.size());
    *size = static_cast<std::uint32_t>(d.valueData.size());
    *type = d.valueType;
    return 1;
  }

  static void CloseKey(platform::RegistryKey key) {
    Desktop& d = D();
    d.calls.push_back({"closeKey", "", key, 0, 0});
    // Lowered for any key passed, even one never opened.
    --d.openKeys_;
  }

  static platform::WindowHandle Create(int templateId, platform::DialogProcedure procedure) {
    Desktop& d = D();
    // Keeps the procedure so a test can send it messages. d.dialog is returned as is, so a zero
    // there acts as a failed creation.
    d.procedure = procedure;
    d.calls.push_back({"create", "", d.dialog, templateId, 0});
    return d.dialog;
  }

  static void Destroy(platform::WindowHandle window) { D().calls.push_back({"destroy", "", window, 0, 0}); }

  static void Show(platform::WindowHandle window, int command) {
    D().calls.push_back({"show", "", window, command, 0});
  }

  static void Enable(platform::WindowHandle window, int enabled) {
    D().calls.push_back({"enable", "", window, enabled, 0});
  }

  static int Box(platform::WindowHandle owner, const char* text, const char* caption, std::uint32_t type) {
    Desktop& d = D();
    d.calls.push_back({"box", text, owner, type, 0, caption});
    // The hook runs before an answer is chosen. Queued answers are used first, and boxAnswer
    // serves every box after they run out.
    if (d.whileBoxOpen) {
      const Call open = d.calls.back();  // a copy: the hook may log calls of its own
      d.whileBoxOpen(open);
    }
    if (d.answers.empty()) return d.boxAnswer;
    const int answer = d.answers.front();
    d.answers.pop_front();
    return answer;
  }

  static platform::WindowHandle Control(platform::WindowHandle dialog, int id) {
    Desktop& d = D();
    d.calls.push_back({"control", "", dialog, id, 0});
    if (!dialog) return 0;
    auto it = d.controls.find(id);
    return it != d.controls.end() ? it->second : 0;
  }

  static void SetText(platform::WindowHandle window, const char* text) {
    D().calls.push_back({"setText", text, window, 0, 0});
  }

  static int EnumMonitors(platform::MonitorCallback callback, std::intptr_t value) {
    Desktop& d = D();
    d.calls.push_back({"enumMonitors", "", 0, value, 0});
    // Monitors get handles from 0x100 upwards in list order. Enumeration stops when the callback
    // answers 0, and enumAnswer is returned however far it got.
    std::uintptr_t handle = 0x100;
    for (const platform::Rect& r : d.monitors) {
      if (!callback(handle++, 0, &r, value)) break;
    }
    return d.enumAnswer;
  }

  static int WindowRect(platform::WindowHandle window, platform::Rect* rect) {
    Desktop& d = D();
    d.calls.push_back({"windowRect", "", window, 0, 0});
    if (!d.hasWindowRect) return 0;
    *rect = d.windowRect;
    return 1;
  }

  static void Move(platform::WindowHandle window, std::int32_t x, std::int32_t y) {
    D().calls.push_back({"move", "", window, x, y});
  }
};

Desktop::Desktop()
    : savedDialog_(platform::dialogOps),
      savedScreen_(platform::screenOps),
      savedLock_(platform::lockOps),
      savedRegistry_(platform::registryOps),
      savedWindow_(platform::windowOps) {
  current = this;
  using A = DesktopAccess;
  platform::dialogOps = {A::Create, A::Destroy, A::Show, A::Enable, A::Box};
  platform::screenOps = {A::EnumMonitors, A::WindowRect, A::Move};
  platform::lockOps = {A::CreateLock, A::CloseLock};
  platform::registryOps = {A::OpenKey, A::Query, A::CloseKey};
  // Only these two window operations are replaced; the rest keep what was there, and the
  // destructor restores the whole table.
  platform::windowOps.control = A::Control;
  platform::windowOps.setText = A::SetText;
}

Desktop::~Desktop() {
  platform::dialogOps = savedDialog_;
  platform::screenOps = savedScreen_;
  platform::lockOps = savedLock_;
  platform::registryOps = savedRegistry_;
  platform::windowOps = savedWindow_;
  current = nullptr;
}

std::vector<std::string> Desktop::Ops() const {
  std::vector<std::string> ops;
  for (const Call& c : calls) ops.push_back(c.op);
  return ops;
}

std::vector<Call> Desktop::Of(const std::string& op) const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Locks made and not yet closed.
int Desktop::OpenLocks() const { return static_cast<int>(openLocks_.size()); }

Desktop* CurrentDesktop() { return current; }

}  // namespace fake
