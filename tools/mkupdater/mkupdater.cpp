// mkupdater: the command line, handed to the command of its first word.
#include "mkupdater/mkupdater.h"

#include "mkupdater/commands.h"

namespace {

// Printed on stdout when help is asked for, and on stderr when no command is given.
const char TOOL_HELP[] =
    "usage: mkupdater COMMAND [OPTIONS] ...\n"
    "\n"
    "Builds updaters (a program image followed by an update package) and inspects them with the\n"
    "same package code that the updater runs.\n"
    "\n"
    "commands:\n"
    "  diff [--json] OLD_DIR NEW_DIR        the plan that brings release OLD_DIR to NEW_DIR\n"
    "  build --image IMAGE -o OUT --from OLD_DIR --to NEW_DIR\n"
    "                                       write the updater of that plan\n"
    "  build --image IMAGE -o OUT FILE...   write an updater carrying FILE... and a hash list\n"
    "  list [--json] UPDATER                show the package, the hash list and every install name\n"
    "  verify UPDATER                       check every entry as the updater will, and its checksum\n"
    "  extract UPDATER DIR                  write every entry to DIR under its install name\n"
    "  check [--json] UPDATER INSTALL_DIR   the state of an install folder after that update\n"
    "\n"
    "`mkupdater COMMAND --help` describes a command.\n"
    "exit status: 0 success, 1 verification failure (verify, check), 2 usage or input error, or a\n"
    "plan that cannot be shipped (diff, build).\n";

}  // namespace

// Hands the whole argument list, with the command's own name still at args[0], to the function of
// that command and returns its status.
int RunMkupdater(const std::vector<std::string>& args, const Console& console) {
  using namespace tool;
  // No command at all is treated as an input error, with the help going to stderr.
  if (args.empty()) {
    Print(console.err, TOOL_HELP);
    return STATUS_INPUT_ERROR;
  }
  const std::string& command = args[0];
  // "help" is accepted as a word as well as the option spellings.
  if (command == "--help" || command == "-h" || command == "help") {
    Print(console.out, TOOL_HELP);
    return STATUS_OK;
  }
  if (command == "build") return BuildCommand(args, console);
  if (command == "list") return ListCommand(args, console);
  if (command == "verify") return VerifyCommand(args, console);
  if (command == "extract") return ExtractCommand(args, console);
  if (command == "diff") return DiffCommand(args, console);
  if (command == "check") return CheckCommand(args, console);
  // Any other first word, including an option, is reported through Usage with no command name.
  return Usage(console, "", "unknown command " + command);
}
