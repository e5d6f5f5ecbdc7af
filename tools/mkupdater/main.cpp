#include "mkupdater/mkupdater.h"
#include "mkupdater/system.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const Console console{stdout, stderr, tool::IsTerminal(stderr)};
  const int status = RunMkupdater(args, console);
  std::fflush(stdout);
  // A command cut short by Ctrl-C or a signal has removed what it made; end as the signal would have.
  tool::EndAsInterrupted();
  return status;
}
