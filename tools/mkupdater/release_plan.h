// The release plan: what one updater must carry to bring the files of an installed release (OLD)
// to the next release (NEW), and every reason the package format or the updater's matching cannot
// carry it. `diff` prints it and `build --from/--to` packs exactly it.
#pragma once
#include "mkupdater/commands.h"

namespace tool {

enum class Change { NEW, CHANGED, DELETED };

struct PlannedFile {
  std::string path;        // below the root in code page 932, folders joined by backslashes
  std::string systemPath;  // the file as this system opens it: in NEW, or in OLD when deleted
  Change change = Change::NEW;
  std::uint64_t size = 0;
};

struct ReleasePlan {
  std::vector<PlannedFile> files;  // in byte order of their paths: the package's order
  std::uint32_t shipped = 0;       // files NEW or CHANGED
  std::uint32_t unchanged = 0;
  // The package's hash list: NEW's own list (a root file whose name lowers to "ovx.hvl") is its
  // base, merged as --records merges; without one the list is new and named "OVX.hvl".
  std::string listName = "OVX.hvl";   // the entry name, so the list installs under NEW's spelling
  std::string listPath;               // NEW's own list as this system opens it; empty when none
  std::vector<HashRecordSpec> base;   // its records
  std::uint32_t replaced = 0;         // base records a shipped file's record takes the place of
  std::uint32_t added = 0;            // shipped files without a base record
  std::vector<std::string> notes;     // what the plan does beyond the list of files
  std::vector<std::string> warnings;  // what players' folders will keep or differ in
  std::vector<std::string> problems;  // why the plan cannot be shipped; none when it can
};

// Walks both folders, compares their files by content and applies every rule. False, with `error`,
// when a folder or file cannot be read; a plan that cannot be shipped is no error.
// Messages hold names as package bytes (ForConsole or JsonString shows them).
bool MakeReleasePlan(const std::string& oldDir, const std::string& newDir, const Console& console, ReleasePlan& plan,
                     std::string& error);

// "plan: N to ship (...), N deleted, N unchanged: can be shipped" or why not, in one line.
std::string PlanSummary(const ReleasePlan& plan);

// The writer's inputs for a shippable plan: the files to open in package order, one item each
// (its file name as entry name, its path as stored name), and the hash list merged onto NEW's.
void ReleaseInputs(const ReleasePlan& plan, std::vector<std::string>& files, std::vector<PackItem>& items,
                   HashListPlan& list);

// build --from/--to: makes the plan, shows its warnings, and gives the writer's inputs; a plan that
// cannot be shipped is refused with every reason (STATUS_INPUT_ERROR), before anything is written.
int PlanReleaseBuild(const std::string& oldDir, const std::string& newDir, const Console& console,
                     std::vector<std::string>& files, std::vector<PackItem>& items, HashListPlan& list);

}  // namespace tool
