// mkupdater verify: every entry read once and checked against its hash record.
#include "mkupdater/commands.h"
#include "mkupdater/pe_image.h"

namespace tool {
namespace {

const char VERIFY_HELP[] =
    "usage: mkupdater verify UPDATER\n"
    "\n"
    "Reads every entry once, takes its checksum and reports it as OK, MISMATCH (its hash record\n"
    "holds another checksum), UNVERIFIED (no record) or OUT OF FILE (its data does not lie inside\n"
    "the updater). Then reports the certificate table (the Authenticode signature) when there is\n"
    "one, and whether it stands where a valid signature must: the last thing in the file, right\n"
    "behind the package (after at most 7 zero bytes that align it). Whether the signature itself is\n"
    "valid, and its certificate chain, is for `osslsigncode verify` to check, not this command.\n"
    "Exit status 0 when no entry is MISMATCH or OUT OF FILE and the table, if any, is in place; 1\n"
    "otherwise; 2 when the package cannot be read.\n";

}  // namespace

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
  if (u.hashListEntry >= 0 && u.hashList.count == 0)
    Print(console.out, "note: the hash list entry " + Quoted(d.entries[u.hashListEntry].name) +
                           " gives no records: every entry installs unverified\n");

  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < d.count; ++i)
    if (InFile(u, i)) total += d.entries[i].size;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_CHUNK]);
  std::uint32_t ok = 0, mismatch = 0, unverified = 0, outOfFile = 0;
  std::uint64_t done = 0;
  Progress progress(console, "verifying " + a.positional[0], total);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const PackageEntry& e = d.entries[i];
    bool readable = InFile(u, i) && u.file.Seek(static_cast<std::uint32_t>(EntryStart(u, i)));
    FileChecksum sum;
    for (std::uint32_t left = e.size; readable && left > 0;) {
      const std::uint32_t n = left < READ_CHUNK ? left : READ_CHUNK;
      if (u.file.Read(buffer.get(), n) != n) readable = false;
      sum.Update(buffer.get(), n);
      left -= n;
      done += n;
      progress.Update(done);
    }
    std::uint8_t actual[CHECKSUM_SIZE];
    sum.Bytes(actual);
    std::string status, detail;
    if (!readable) {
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
    std::snprintf(line, sizeof line, "  %4u  %-11s  %-15s  %s  (%s)\n", i, status.c_str(),
                  tool::ForConsole(e.name).c_str(), tool::ForConsole(u.installNames[i]).c_str(), detail.c_str());
    Print(console.out, line);
  }
  char summary[160];
  std::snprintf(summary, sizeof summary, "%u entries: %u OK, %u MISMATCH, %u UNVERIFIED, %u OUT OF FILE\n", d.count,
                ok, mismatch, unverified, outOfFile);
  Print(console.out, summary);
  const CertificateTable table = FindCertificateTable(u.file, u.size, PackageEnd(d));
  if (table.present) Print(console.out, DescribeCertificateTable(table) + "\n");
  return mismatch || outOfFile || (table.present && !table.inPlace) ? STATUS_VERIFY_FAILED : STATUS_OK;
}

}  // namespace tool
