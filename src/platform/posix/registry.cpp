// There is no registry here: no key exists, so the install folder is never found.
#include "platform/registry.h"

namespace platform {
namespace {

int OpenMachineKey(const char*, RegistryKey*) { return 0; }
int QueryValue(RegistryKey, const char*, void*, std::uint32_t*, std::uint32_t*) { return 0; }
void CloseKey(RegistryKey) {}

}  // namespace

RegistryOps registryOps = {OpenMachineKey, QueryValue, CloseKey};

}  // namespace platform
