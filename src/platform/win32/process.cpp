/*
 * Fills the process table with the executable's path as GetModuleFileNameA reports it.
 */
#include "platform/process.h"

#include <windows.h>

namespace platform {
namespace {

void ModulePath(char* buffer, std::uint32_t capacity) { GetModuleFileNameA(nullptr, buffer, capacity); }

}  // namespace

ProcessOps processOps = {ModulePath};

}  // namespace platform
