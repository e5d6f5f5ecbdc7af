/*
 * Reads registry values below HKEY_LOCAL_MACHINE: open a key for reading, query one value into the
 * caller's buffer, then close the key.
 */
#include "platform/registry.h"

#include <windows.h>

namespace platform {
namespace {

HKEY Hkey(RegistryKey k) { return reinterpret_cast<HKEY>(k); }

int OpenMachineKey(const char* path, RegistryKey* key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  *key = reinterpret_cast<RegistryKey>(k);
  return 1;
}

int QueryValue(RegistryKey key, const char* name, void* buffer, std::uint32_t* size, std::uint32_t* type) {
  // n carries the buffer's room in and the stored byte count out; on failure *size and *type keep
  // their old values.
  DWORD n = *size;
  DWORD t = 0;
  if (RegQueryValueExA(Hkey(key), name, nullptr, &t, static_cast<BYTE*>(buffer), &n) != ERROR_SUCCESS) return 0;
  *size = n;
  *type = t;
  return 1;
}

void CloseKey(RegistryKey key) { RegCloseKey(Hkey(key)); }

}  // namespace

RegistryOps registryOps = {OpenMachineKey, QueryValue, CloseKey};

}  // namespace platform
