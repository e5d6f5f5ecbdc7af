// Linked only into the benchmark's copies of the updater and the runner: flushes and folder syncs
// that do nothing, so that `make bench-e2e` shows what making the update durable costs.
#include "platform/file.h"

namespace {

int NoFlush(platform::FileHandle) { return 1; }
int NoSync(const char*) { return 1; }

// The table is filled before any dynamic initialisation, so this runs after it and before main.
struct FlushesOff {
  FlushesOff() {
    platform::fileOps.flush = NoFlush;
    platform::fileOps.syncFolder = NoSync;
  }
} flushesOff;

}  // namespace
