// run-update PACKAGE_FILE INSTALL_DIR: runs the updater's own update code on PACKAGE_FILE (an
// updater file with its package) into INSTALL_DIR, with no dialog, and prints the result code.
// Exit status 0 when the result is 0, 1 for any other result, 2 for a wrong command line.
#include <cstdio>
#include <cstring>

#include "install/paths.h"
#include "install/update_run.h"
#include "platform/process.h"

namespace {

const char* packageFile = "";

// Answers the run's question for its own file with the package file given.
void PackageFileAsModulePath(char* buffer, std::uint32_t capacity) {
  if (capacity == 0) return;
  std::strncpy(buffer, packageFile, capacity - 1);
  buffer[capacity - 1] = '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: run-update PACKAGE_FILE INSTALL_DIR\n");
    return 2;
  }
  if (std::strlen(argv[1]) >= PATH_SIZE) {
    std::fprintf(stderr, "run-update: package path is longer than %u bytes\n", PATH_SIZE - 1);
    return 2;
  }
  packageFile = argv[1];
  platform::processOps.modulePath = PackageFileAsModulePath;
  const UpdateResult result = RunUpdate(argv[2]);
  std::printf("0x%08X\n", static_cast<unsigned>(result));
  return result == RESULT_SUCCESS ? 0 : 1;
}
