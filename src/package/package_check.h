// What makes a package damaged before any of its entries is staged, in one place, so that the
// publisher tool refuses exactly the packages the updater refuses. Plain results; nothing here
// touches the install folder.
#pragma once
#include <cstdint>

#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"

// Why entry i cannot be staged; ENTRY_OK when it can.
enum EntryProblem {
  ENTRY_OK = 0,
  ENTRY_START_WRAPS,      // data start + offset does not fit 32 bits
  ENTRY_UNSAFE_NAME,      // the install name breaks the name rule (InstallNameProblem tells which)
  ENTRY_TEMPORARY_CLASH,  // it would stage over, or commit onto, another entry's file (ClashingEntry)
};

// Settles every entry's install name through the hash list: names[i] is the stored name of the
// record that matches entry i, or the entry's own name; records[i] that record, or null. Both
// arrays hold directory.count slots; the names point into the directory and the list.
void SettleInstallNames(const PackageDirectory& directory, const HashList& list, const char** names,
                        const HashRecord** records);

// The other entry that entry i collides with, or -1. Names are compared folded, as Windows resolves
// them (FoldInstallName). Entry i collides with j when its temporary ("<name>.tmp") is j's install
// name: staging one overwrites the other's file, and the clean-up after the commit deletes a file
// just installed. It also collides when both reach the same final file through different
// temporaries ("a.dat." beside "a.dat"): both moves succeed and one file silently holds the other's
// bytes. Entries whose names fold to the same temporary share one staged file, and the second move
// of the commit finds none, so those are left to the run.
int ClashingEntry(const char* const* installNames, std::uint32_t count, std::uint32_t i);

// The first check that entry i fails, in the order the run makes them, or ENTRY_OK. installNames as
// SettleInstallNames gives them.
EntryProblem CheckEntry(const PackageDirectory& directory, const char* const* installNames, std::uint32_t i);

// The rule a problem breaks, as a phrase for messages ("starts past 4 GiB").
const char* DescribeEntryProblem(EntryProblem problem);
