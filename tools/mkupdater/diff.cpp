// mkupdater diff: the plan that brings one release folder to the next, and why it cannot ship.
#include "mkupdater/release_plan.h"

namespace tool {
namespace {

// Printed only for --help or -h, to standard output, with status STATUS_OK.
const char DIFF_HELP[] =
    "usage: mkupdater diff [--json] OLD_DIR NEW_DIR\n"
    "\n"
    "Compares the release players have installed (OLD_DIR) with the next one (NEW_DIR) by content\n"
    "and prints the plan that `mkupdater build --from OLD_DIR --to NEW_DIR` packs, one line a file in\n"
    "byte order of the paths: NEW (not in OLD), CHANGED, DELETED (in OLD only), then the count of\n"
    "unchanged files, the hash list, warnings, and every reason the plan cannot be shipped. Nothing\n"
    "is written.\n"
    "\n"
    "A plan cannot be shipped when it needs more than 32 entries (the hash list counts); a file to\n"
    "ship has a file name over 15 bytes or a path over 55 bytes in code page 932; two files to ship\n"
    "share a file name ignoring case; a file to ship lies in a folder OLD does not have (the updater\n"
    "creates no folders); a name Windows cannot hold or without a code page 932 form; a symbolic\n"
    "link, junction or anything but a file or folder in either tree; a file to ship named\n"
    "\"uninst.lst\" or ending in \".tmp\"; a file of the game's hash list name (\"ovx.hvl\") below the\n"
    "root; data beyond the 2 GiB the updater can reach. A root file named \"ovx.hvl\" in NEW_DIR is\n"
    "the game's own hash list: the package's list is merged onto it as --records merges. DELETED\n"
    "files are warnings: the updater removes no files.\n"
    "\n"
    "options:\n"
    "  --json       write the plan as one JSON object\n"
    "  -h, --help   show this text\n"
    "\n"
    "exit status: 0 the plan can be shipped, 2 it cannot (or a folder cannot be read).\n";

// Each Change value has its case; the empty string is reached only by a value outside them.
const char* ChangeName(Change change) {
  switch (change) {
    case Change::NEW: return "NEW";
    case Change::CHANGED: return "CHANGED";
    case Change::DELETED: return "DELETED";
  }
  return "";
}

// A JSON array of package-byte texts, each made by JsonString; an empty list gives [].
std::string JsonList(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) json += (i ? ", " : "") + JsonString(texts[i]);
  return json + "]";
}

}  // namespace

int DiffCommand(const std::vector<std::string>& args, const Console& console) {
  // The command takes no valued options. Once parsing succeeds, help wins over every other
  // argument, so "diff --help x" prints the help.
  const Arguments a = Parse(args, 1, {}, {"--json", "--help", "-h"});
  if (!a.error.empty()) return Usage(console, "diff", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, DIFF_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 2) return Usage(console, "diff", "give OLD_DIR and NEW_DIR");
  ReleasePlan plan;
  std::string error;
  // A failure here means no plan was made at all (a folder that cannot be read); a plan that
  // breaks the shipping rules is made and lists them in plan.problems instead.
  if (!MakeReleasePlan(a.positional[0], a.positional[1], console, plan, error)) return Refuse(console, error);
  // Only problems set the status: warnings, such as those for DELETED files, never do.
  const int status = plan.problems.empty() ? STATUS_OK : STATUS_INPUT_ERROR;

  std::string text;
  if (Has(a, "--json")) {
    // "entries" counts the shipped files plus one for the hash list entry: 3 shipped files give 4.
    text = "{\"shippable\": " + std::string(plan.problems.empty() ? "true" : "false") +
           ", \"entries\": " + std::to_string(plan.shipped + 1) + ", \"unchanged\": " + std::to_string(plan.unchanged) +
           ",\n \"files\": [";
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
      const PlannedFile& f = plan.files[i];
      // path_hex carries the exact bytes beside the JSON text, which may hold U+FFFD where the
      // path did not convert.
      text += std::string(i ? ",\n  " : "\n  ") + "{\"change\": \"" + ChangeName(f.change) +
              "\", \"path\": " + JsonString(f.path) + ", \"path_hex\": \"" + Hex(f.path) +
              "\", \"size\": " + std::to_string(f.size) + "}";
    }
    // "release_list" is true exactly when plan.listPath is non-empty.
    text += "],\n \"hash_list\": {\"name\": " + JsonString(plan.listName) +
            ", \"release_list\": " + (plan.listPath.empty() ? "false" : "true") +
            ", \"base_records\": " + std::to_string(plan.base.size()) +
            ", \"replaced\": " + std::to_string(plan.replaced) + ", \"added\": " + std::to_string(plan.added) +
            "},\n \"warnings\": " + JsonList(plan.warnings) + ",\n \"problems\": " + JsonList(plan.problems) + "}\n";
    Print(console.out, text);
    return status;
  }
  for (const PlannedFile& f : plan.files) {
    // snprintf cuts a line at 599 characters, so an unusually long escaped path is shortened in
    // the text output.
    char line[600];
    // DELETED files are shown without a size.
    if (f.change == Change::DELETED)
      std::snprintf(line, sizeof line, "  %-8s %s\n", ChangeName(f.change), ForConsole(f.path).c_str());
    else
      std::snprintf(line, sizeof line, "  %-8s %s  (%llu bytes)\n", ChangeName(f.change), ForConsole(f.path).c_str(),
                    static_cast<unsigned long long>(f.size));
    text += line;
  }
  // "1 file" for exactly one, "files" for every other count, 0 included.
  text += "unchanged: " + std::to_string(plan.unchanged) + (plan.unchanged == 1 ? " file\n" : " files\n");
  // Notes, warnings and problems all go through ForConsole, since they may quote package bytes;
  // only warnings and problems get a prefix.
  for (const std::string& note : plan.notes) text += ForConsole(note) + "\n";
  for (const std::string& warning : plan.warnings) text += "warning: " + ForConsole(warning) + "\n";
  for (const std::string& problem : plan.problems) text += "cannot ship: " + ForConsole(problem) + "\n";
  // The summary line comes last, after every reason the plan cannot be shipped.
  text += PlanSummary(plan) + "\n";
  Print(console.out, text);
  return status;
}

}  // namespace tool
