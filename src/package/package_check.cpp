/*
 * Applies the updater's staging checks to one entry at a time. SettleInstallNames first maps every
 * entry to its install name through the hash list. CheckEntry then tests entry i against those
 * names, ending with ClashingEntry, which folds entry i's names and every other entry's names to
 * compare them.
 */
#include "package/package_check.h"

#include <cstring>

namespace {

constexpr char TEMPORARY_SUFFIX[] = ".tmp";
// The longest path the system takes, NUL included: a name that does not fold into it cannot be
// staged anyway.
constexpr std::size_t FOLD_SIZE = 260;

}  // namespace

// Entry "a.dat" with a record "maps\a.dat" installs as "maps\a.dat"; with no matching record it
// installs under its entry name.
void SettleInstallNames(const PackageDirectory& directory, const HashList& list, const char** names,
                        const HashRecord** records) {
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    records[i] = FindHashRecord(list, directory.entries[i].name);
    names[i] = records[i] ? records[i]->storedName : directory.entries[i].name;
  }
}

int ClashingEntry(const char* const* installNames, std::uint32_t count, std::uint32_t i) {
  char temporary[FOLD_SIZE], final[FOLD_SIZE];
  // When entry i's own names do not fold into 260 bytes, no clash is reported.
  if (!FoldInstallName(temporary, FOLD_SIZE, installNames[i], TEMPORARY_SUFFIX) ||
      !FoldInstallName(final, FOLD_SIZE, installNames[i]))
    return -1;
  for (std::uint32_t j = 0; j < count; ++j) {
    if (j == i) continue;
    char otherFinal[FOLD_SIZE], otherTemporary[FOLD_SIZE];
    if (!FoldInstallName(otherFinal, FOLD_SIZE, installNames[j]) ||
        !FoldInstallName(otherTemporary, FOLD_SIZE, installNames[j], TEMPORARY_SUFFIX))
      continue;
    // An entry installing as "a.dat.tmp" beside one installing as "a.dat" clashes, because staging
    // a.dat writes the other's file.
    if (std::strcmp(temporary, otherFinal) == 0) return static_cast<int>(j);
    // "a.dat." and "a.dat" share the final "a.dat" but stage as "a.dat..tmp" and "a.dat.tmp".
    if (std::strcmp(final, otherFinal) == 0 && std::strcmp(temporary, otherTemporary) != 0) return static_cast<int>(j);
  }
  return -1;
}

EntryProblem CheckEntry(const PackageDirectory& directory, const char* const* installNames, std::uint32_t i) {
  std::uint32_t start = 0;
  if (!EntryStart(directory, i, start)) return ENTRY_START_WRAPS;
  if (InstallNameProblem(installNames[i]) != NAME_OK) return ENTRY_UNSAFE_NAME;
  if (ClashingEntry(installNames, directory.count, i) >= 0) return ENTRY_TEMPORARY_CLASH;
  return ENTRY_OK;
}

const char* DescribeEntryProblem(EntryProblem problem) {
  switch (problem) {
    case ENTRY_OK: return "can be staged";
    case ENTRY_START_WRAPS: return "starts past 4 GiB (its offset wraps round)";
    case ENTRY_UNSAFE_NAME: return "has an install name that cannot be installed safely";
    case ENTRY_TEMPORARY_CLASH: return "would stage over or commit onto another entry's file";
  }
  return "is not an entry";
}
