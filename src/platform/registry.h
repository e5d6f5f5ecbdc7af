// Reading one value below HKEY_LOCAL_MACHINE.
#pragma once
#include <cstdint>

namespace platform {

// An open key; 0 when there is none.
using RegistryKey = std::uintptr_t;

constexpr std::uint32_t REGISTRY_STRING = 1;  // REG_SZ

struct RegistryOps {
  // RegOpenKeyExA below HKEY_LOCAL_MACHINE, options 0, KEY_READ alone (a 32-bit program thus reads
  // the 32-bit view). 1 with *key set; 0 when there is no such key or it may not be read.
  int (*openMachineKey)(const char* path, RegistryKey* key);
  // RegQueryValueExA into buffer, *size bytes at most: 1 with *size set to the bytes stored and *type
  // to the value's type; 0 when the value is missing or needs more room (ERROR_MORE_DATA). The data
  // is stored as it is: a string value need not end with a NUL.
  int (*queryValue)(RegistryKey key, const char* name, void* buffer, std::uint32_t* size, std::uint32_t* type);
  // RegCloseKey.
  void (*closeKey)(RegistryKey key);
};

extern RegistryOps registryOps;

}  // namespace platform
