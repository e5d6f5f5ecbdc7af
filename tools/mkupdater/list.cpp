// mkupdater list: what a package holds and where each entry installs.
#include "mkupdater/commands.h"
#include "mkupdater/pe_image.h"

namespace tool {
namespace {

// Printed on stdout for --help or -h.
const char LIST_HELP[] =
    "usage: mkupdater list [--json] UPDATER\n"
    "\n"
    "Shows the package's entry count and data start, every entry (index, name, offset, size), the\n"
    "hash list's records, and for every entry the name it installs under and whether the updater\n"
    "will verify it; an entry the updater refuses is marked with the rule it breaks. Bytes of names\n"
    "that are no printable text (control bytes, ESC, DEL, codes outside code page 932) are shown as\n"
    "\\xNN. Last, the certificate table (the Authenticode signature) when there is one: its offset,\n"
    "its size and whether it stands where a valid signature must, the last thing in the file, behind\n"
    "the package. --json writes the same as one JSON object (names as UTF-8, with their exact bytes\n"
    "in hexadecimal beside them, and a \"refused\" reason or null).\n";

}  // namespace

// Prints an updater's package as a text table, or as one JSON object with --json. A refused entry
// or hash list is only reported, so the result is STATUS_OK whenever the file opens. Usage errors
// go through Usage, and an updater that cannot be opened gives STATUS_INPUT_ERROR.
int ListCommand(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--json", "--help", "-h"});
  if (!a.error.empty()) return Usage(console, "list", a.error);
  // Help is checked before the positional count, so "list --help" works without an UPDATER.
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, LIST_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 1) return Usage(console, "list", "give one UPDATER");
  OpenedUpdater u;
  if (!OpenUpdater(a.positional[0], u, console)) return STATUS_INPUT_ERROR;
  const PackageDirectory& d = u.directory;
  // PackageEnd gives where the table must start; FindCertificateTable reads the file's headers
  // itself.
  const CertificateTable table = FindCertificateTable(u.file, u.size, PackageEnd(d));
  // u.records[i] is null for an entry without a record; otherwise it points into
  // u.hashList.records, and the pointer difference is that record's index. For example, a pointer
  // to the third record gives 2, and no record gives -1.
  auto recordIndex = [&](std::uint32_t i) {
    return u.records[i] ? static_cast<long>(u.records[i] - u.hashList.records.get()) : -1L;
  };

  std::string text;
  if (Has(a, "--json")) {
    // A negative hashListEntry means the package has no hash list, and an empty refusal means it
    // is accepted; both appear as JSON null.
    text = "{\"file_size\": " + std::to_string(u.size) + ", \"count\": " + std::to_string(d.count) +
           ", \"data_start\": " + std::to_string(d.dataStart) +
           ", \"hash_list_entry\": " + (u.hashListEntry < 0 ? std::string("null") : std::to_string(u.hashListEntry)) +
           ", \"hash_list_refused\": " +
           (HashListRefusal(u).empty() ? std::string("null") : JsonString(HashListRefusal(u))) + ",\n \"entries\": [";
    for (std::uint32_t i = 0; i < d.count; ++i) {
      const PackageEntry& e = d.entries[i];
      const long r = recordIndex(i);
      // Only the first element is preceded by a bare newline and every later one by a comma, so no
      // comma trails. An entry counts as verified exactly when it has a record.
      text +=
          std::string(i ? ",\n  " : "\n  ") + "{\"index\": " + std::to_string(i) + ", \"name\": " + JsonString(e.name) +
          ", \"name_hex\": \"" + Hex(e.name) + "\", \"offset\": " + std::to_string(e.offset) +
          ", \"size\": " + std::to_string(e.size) + ", \"install_name\": " + JsonString(u.installNames[i]) +
          ", \"install_name_hex\": \"" + Hex(u.installNames[i]) + "\", \"verified\": " + (r >= 0 ? "true" : "false") +
          ", \"record\": " + (r >= 0 ? std::to_string(r) : "null") +
          ", \"in_file\": " + (InFile(u, i) ? "true" : "false") +
          ", \"refused\": " + (EntryRefusal(u, i).empty() ? std::string("null") : JsonString(EntryRefusal(u, i))) + "}";
    }
    text += "],\n \"records\": [";
    // Records appear in the hash list's own order, apart from the entries; each checksum is
    // printed as CHECKSUM_SIZE bytes of hexadecimal.
    for (std::uint32_t k = 0; k < u.hashList.count; ++k) {
      const HashRecord& r = u.hashList.records[k];
      text += std::string(k ? ",\n  " : "\n  ") + "{\"index\": " + std::to_string(k) +
              ", \"stored_name\": " + JsonString(r.storedName) + ", \"stored_name_hex\": \"" + Hex(r.storedName) +
              "\", \"checksum\": \"" + Hex(r.checksum, CHECKSUM_SIZE) + "\"}";
    }
    text += "],\n \"certificate_table\": ";
    text += table.present
                ? "{\"offset\": " + std::to_string(table.offset) + ", \"size\": " + std::to_string(table.size) +
                      ", \"in_place\": " + (table.inPlace ? "true" : "false") + "}"
                : "null";
    text += "}\n";
    Print(console.out, text);
    return STATUS_OK;
  }

  // Each text line is formatted in this buffer; snprintf cuts a longer line to fit rather than
  // write past it.
  char line[512];
  std::snprintf(line, sizeof line, "package: %u entries, data start 0x%X (%u), file %u bytes\n", d.count, d.dataStart,
                d.dataStart, u.size);
  text += line;
  std::snprintf(line, sizeof line, "entries:\n  %4s  %-15s %10s  %10s  %-10s  %s\n", "#", "name", "offset", "size",
                "check", "install name");
  text += line;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const PackageEntry& e = d.entries[i];
    // %-15s only pads, so a longer name widens its row. The tags mark the hash list's own entry
    // and any entry whose data lie outside the file.
    std::snprintf(line, sizeof line, "  %4u  %-15s %10u  %10u  %-10s  %s%s%s\n", i, ForConsole(e.name).c_str(),
                  e.offset, e.size, u.records[i] ? "verified" : "unverified", ForConsole(u.installNames[i]).c_str(),
                  static_cast<int>(i) == u.hashListEntry ? "  (hash list)" : "", InFile(u, i) ? "" : "  (out of file)");
    text += line;
    const std::string refusal = EntryRefusal(u, i);
    if (!refusal.empty()) text += "        REFUSED: " + refusal + "\n";
  }
  // Three cases: no hash list, a refused one, or an accepted one. hashListEntry is not negative in
  // the last case, so it can index the entries.
  if (u.hashListEntry < 0) {
    text += "hash list: none (every entry installs unverified)\n";
  } else if (!HashListRefusal(u).empty()) {
    text += "hash list: REFUSED: " + HashListRefusal(u) + "; the updater installs nothing from this package\n";
  } else {
    std::snprintf(line, sizeof line, "hash list: entry %d \"%s\", %u records%s\n", u.hashListEntry,
                  ForConsole(d.entries[u.hashListEntry].name).c_str(), u.hashList.count,
                  u.hashList.count ? "" : " (empty: every entry installs unverified)");
    text += line;
  }
  // The header row appears only when there are records to put under it.
  if (u.hashList.count) {
    std::snprintf(line, sizeof line, "  %4s  %-16s  %s\n", "#", "checksum", "stored name");
    text += line;
  }
  for (std::uint32_t k = 0; k < u.hashList.count; ++k) {
    const HashRecord& r = u.hashList.records[k];
    std::snprintf(line, sizeof line, "  %4u  %s  %s\n", k, Hex(r.checksum, CHECKSUM_SIZE).c_str(),
                  ForConsole(r.storedName).c_str());
    text += line;
  }
  text += DescribeCertificateTable(table) + "\n";
  Print(console.out, text);
  return STATUS_OK;
}

}  // namespace tool
