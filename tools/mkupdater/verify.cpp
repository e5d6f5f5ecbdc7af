// mkupdater verify: every entry read once and checked against its hash record.
#include "mkupdater/commands.h"
#include "mkupdater/pe_image.h"

namespace tool {
namespace {

// Printed as is for --help; the statuses and exit codes it names are the ones VerifyCommand below
// assigns and returns.
const char VERIFY_HELP[] =
    "usage: mkupdater verify UPDATER\n"
    "\n"
    "Applies the updater's own checks and reads every entry once, taking its checksum. Each entry is\n"
    "reported as OK, MISMATCH (its hash record holds another checksum), UNVERIFIED (no record), OUT\n"
    "OF FILE (its data does not lie inside the updater) or REFUSED with the rule it breaks: an\n"
    "install name that is empty, absolute, with a drive, a component of dots, a device (CON, COM1,\n"
    "...), a character Windows names cannot hold, or the install record's name (uninst.lst); a\n"
    "temporary name (NAME.tmp) that is another entry's install name, or two names that reach one\n"
    "file; a start that wraps past 4 GiB. A hash list entry (\"ovx.hvl\") that is there but cannot\n"
    "be loaded makes the whole package REFUSED: the updater then installs nothing, so the entries\n"
    "are still listed, unverified. A package that passes is one the updater accepts whole.\n"
    "Then reports the certificate table (the Authenticode signature) when there is one, and whether\n"
    "it stands where a valid signature must: the last thing in the file, right behind the package\n"
    "(after at most 7 zero bytes that align it). Whether the signature itself is valid, and its\n"
    "certificate chain, is for `osslsigncode verify` to check, not this command.\n"
    "Exit status 0 when every entry is OK or UNVERIFIED and the table, if any, is in place; 1 when an\n"
    "entry is MISMATCH, OUT OF FILE or REFUSED, the package is REFUSED or the table is out of place;\n"
    "2 when the package cannot be read.\n";

}  // namespace

// Runs in two passes over the directory: the first finds each entry's refusal and sums the bytes
// that will be read, the second reads and classifies every entry, then the certificate table
// decides the exit status together with the counts.
int VerifyCommand(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--help", "-h"});
  if (!a.error.empty()) return Usage(console, "verify", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, VERIFY_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 1) return Usage(console, "verify", "give one UPDATER");
  OpenedUpdater u;
  if (!OpenUpdater(a.positional[0], u, console)) return STATUS_INPUT_ERROR;
  const PackageDirectory& d = u.directory;
  // A list refusal does not stop the pass below: every entry is still read and given its own
  // status line.
  const std::string listRefusal = HashListRefusal(u);
  if (!listRefusal.empty())
    Print(console.out, "  package  REFUSED  " + listRefusal + "; the updater installs nothing\n");
  else if (u.hashListEntry >= 0 && u.hashList.count == 0)
    Print(console.out, "note: the hash list entry " + Quoted(d.entries[u.hashListEntry].name) +
                           " holds no records: every entry installs unverified\n");

  std::uint64_t total = 0;
  // Refusals come first so that the progress total counts only entries that will actually be read;
  // with entries of 10 and 20 bytes where the second is refused, the total is 10.
  std::vector<std::string> refusals(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    refusals[i] = EntryRefusal(u, i);
    if (refusals[i].empty() && InFile(u, i)) total += d.entries[i].size;
  }
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_CHUNK]);
  std::uint32_t ok = 0, mismatch = 0, unverified = 0, outOfFile = 0, refused = 0;
  std::uint64_t done = 0;
  Progress progress(console, "verifying " + a.positional[0], total);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const PackageEntry& e = d.entries[i];
    // Short-circuits, so a refused entry or one outside the file is never seeked; a failed seek
    // marks the entry unreadable, and it is reported as OUT OF FILE.
    bool readable = refusals[i].empty() && InFile(u, i) && u.file.Seek(static_cast<std::uint32_t>(EntryStart(u, i)));
    FileChecksum sum;
    // Reads in READ_CHUNK pieces: with 1 MiB chunks a 2.5 MiB entry takes 1, 1 and 0.5 MiB; a
    // short read clears `readable` and the loop stops after that chunk.
    for (std::uint32_t left = e.size; readable && left > 0;) {
      const std::uint32_t n = left < READ_CHUNK ? left : READ_CHUNK;
      if (u.file.Read(buffer.get(), n) != n) readable = false;
      sum.Update(buffer.get(), n);
      left -= n;
      done += n;
      progress.Update(done);
    }
    // For an entry never read this is the checksum of no bytes, but it is only shown when the
    // entry was read in full.
    std::uint8_t actual[CHECKSUM_SIZE];
    sum.Bytes(actual);
    std::string status, detail;
    // The order matters: a refusal outranks a read failure, and only a fully read entry is
    // compared with its record.
    if (!refusals[i].empty()) {
      status = "REFUSED";
      ++refused;
      detail = refusals[i];
    } else if (!readable) {
      status = "OUT OF FILE";
      ++outOfFile;
      detail = "data at " + std::to_string(EntryStart(u, i)) + ".." + std::to_string(EntryStart(u, i) + e.size) +
               ", file " + std::to_string(u.size) + " bytes";
    } else if (!u.records[i]) {
      status = "UNVERIFIED";
      ++unverified;
      detail = Hex(actual, CHECKSUM_SIZE);
    } else if (sum.Matches(u.records[i]->checksum)) {
      status = "OK";
      ++ok;
      detail = Hex(actual, CHECKSUM_SIZE);
    } else {
      status = "MISMATCH";
      ++mismatch;
      detail = "expected " + Hex(u.records[i]->checksum, CHECKSUM_SIZE) + ", got " + Hex(actual, CHECKSUM_SIZE);
    }
    char line[512];
    // The fixed buffer truncates an overlong line instead of overflowing it; the name column is 15
    // wide, the longest an entry name can be.
    std::snprintf(line, sizeof line, "  %4u  %-11s  %-15s  %s  (%s)\n", i, status.c_str(), ForConsole(e.name).c_str(),
                  ForConsole(u.installNames[i]).c_str(), detail.c_str());
    Print(console.out, line);
  }
  char summary[200];
  std::snprintf(summary, sizeof summary,
                "%u entries: %u OK, %u MISMATCH, %u UNVERIFIED, %u OUT OF FILE, %u REFUSED%s\n", d.count, ok, mismatch,
                unverified, outOfFile, refused,
                listRefusal.empty() ? "" : "; package REFUSED (its hash list cannot be loaded)");
  Print(console.out, summary);
  // The search starts at the package's end, since a valid signature must follow it.
  const CertificateTable table = FindCertificateTable(u.file, u.size, PackageEnd(d));
  if (table.present) Print(console.out, DescribeCertificateTable(table) + "\n");
  // UNVERIFIED entries and a missing table do not fail; everything else listed here yields
  // STATUS_VERIFY_FAILED.
  return mismatch || outOfFile || refused || !listRefusal.empty() || (table.present && !table.inPlace)
             ? STATUS_VERIFY_FAILED
             : STATUS_OK;
}

}  // namespace tool
