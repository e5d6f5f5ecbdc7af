#include "mkupdater/mkupdater.h"
#include "mkupdater/system.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const Console console{stdout, stderr, tool::IsTerminal(stderr)};
  const int status = RunMkupdater(args, console);
  std::fflush(stdout);
  return status;
}
