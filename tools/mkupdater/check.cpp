// mkupdater check: the state of an install folder against what an updater carries.
#include "install/install_record.h"
#include "mkupdater/commands.h"

namespace tool {
namespace {

// Printed as is for --help or -h. The exit statuses it names are STATUS_OK, STATUS_VERIFY_FAILED
// and the refusals below.
const char CHECK_HELP[] =
    "usage: mkupdater check [--json] UPDATER INSTALL_DIR\n"
    "\n"
    "For every entry of UPDATER: the name it installs under and the state of that file in\n"
    "INSTALL_DIR: UPDATED (the packaged file's size and checksum), OLD (present, different) or\n"
    "MISSING; whether \"uninst.lst\" lists it (by the updater's own test: the install name anywhere\n"
    "in the record's text); and any temporary file an update left behind (the install name with\n"
    "\".tmp\"). Each file is read once, in 1 MiB chunks.\n"
    "\n"
    "options:\n"
    "  --json       write the report as one JSON object\n"
    "  -h, --help   show this text\n"
    "\n"
    "exit status: 0 every file UPDATED and recorded, 1 otherwise, 2 an updater or folder that\n"
    "cannot be read, or a package the updater would refuse.\n";

// Also checked with ".tmp" appended for a record left behind.
constexpr char RECORD_FILE[] = "uninst.lst";

// The enumerator order matters: the values index counts, and the summary prints counts[0], [1] and
// [2] as UPDATED, OLD and MISSING.
enum class State { UPDATED, OLD, MISSING };

const char* StateName(State state) {
  switch (state) {
    case State::UPDATED: return "UPDATED";
    case State::OLD: return "OLD";
    case State::MISSING: return "MISSING";
  }
  // Only reached for a value outside the three enumerators.
  return "";
}

struct Finding {
  State state = State::MISSING;
  bool recorded = false;
  std::string leftover;  // the install name of a temporary file left behind, or empty
};

// A path counts as existing if it opens as an input or is a folder, so a folder named like a
// temporary file is reported too.
bool Exists(const std::string& path) {
  std::uint64_t size = 0;
  Stream file(OpenInput(path.c_str(), size));
  return file.file || IsFolder(path.c_str());
}

}  // namespace

int CheckCommand(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--json", "--help", "-h"});
  if (!a.error.empty()) return Usage(console, "check", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, CHECK_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 2) return Usage(console, "check", "give UPDATER and INSTALL_DIR");
  const std::string& path = a.positional[0];
  const std::string& dir = a.positional[1];
  OpenedUpdater u;
  // OpenUpdater reports its own error on the console.
  if (!OpenUpdater(path, u, console)) return STATUS_INPUT_ERROR;
  if (!IsFolder(dir.c_str())) return Refuse(console, dir + ": is no folder");
  const PackageDirectory& d = u.directory;

  // What the updater would refuse to install is no state of a folder.
  std::vector<std::string> targets(d.count);
  // Every entry is checked before any installed file is read, so a package the updater would
  // refuse gets no report at all.
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const std::string entry = "entry " + std::to_string(i) + " " + Quoted(d.entries[i].name);
    const NameProblem problem = InstallNameProblem(u.installNames[i].c_str());
    if (problem != NAME_OK)
      return Refuse(console, path + ": " + entry + " installs as " + Quoted(u.installNames[i]) + ", which " +
                                 DescribeNameProblem(problem) + "; the updater refuses this package");
    if (!InFile(u, i)) return Refuse(console, path + ": " + entry + " has data outside the file");
    if (!PathFromInstallName(dir, u.installNames[i], targets[i]))
      return Refuse(console, path + ": " + entry + " installs as " + Quoted(u.installNames[i]) +
                                 ", which has no name on this system");
  }

  // The record, read whole as the updater reads it (it takes at most 1 MiB).
  std::string recordPath;
  // The result is not checked here; the open below decides whether the record counts as missing.
  PathFromInstallName(dir, RECORD_FILE, recordPath);
  std::string record, recordNote;
  {
    std::uint64_t size = 0;
    Stream file(OpenInput(recordPath.c_str(), size));
    if (!file.file) {
      recordNote = "uninst.lst: missing";
    } else if (size > READ_CHUNK) {
      recordNote = "uninst.lst: " + std::to_string(size) + " bytes, more than the updater reads";
    } else {
      record.resize(static_cast<std::size_t>(size));
      // A zero-byte record reads nothing and stays empty, which again leaves every entry
      // unrecorded.
      if (size && std::fread(&record[0], 1, record.size(), file.file) != record.size())
        return Refuse(console, recordPath + ": cannot be read");
    }
  }

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_CHUNK]);
  std::vector<Finding> findings(d.count);
  std::uint64_t total = 0, done = 0;
  // Each entry is counted twice, once for the packaged bytes and once for the installed ones.
  // Example: entries of 3 and 5 bytes give a total of 16.
  for (std::uint32_t i = 0; i < d.count; ++i) total += 2 * std::uint64_t{d.entries[i].size};
  {
    Progress progress(console, "checking " + dir, total);
    for (std::uint32_t i = 0; i < d.count; ++i) {
      const PackageEntry& e = d.entries[i];
      Finding& f = findings[i];
      std::uint64_t size = 0;
      Stream installed(OpenInput(targets[i].c_str(), size));
      // A size mismatch alone gives OLD, without reading anything.
      f.state = !installed.file ? State::MISSING : size != e.size ? State::OLD : State::UPDATED;
      if (f.state == State::UPDATED) {
        // The packaged bytes and the installed ones, side by side; equal sizes make equal sums conclusive
        // (a run of zero bytes sums to zero at any length).
        FileChecksum packaged, present;
        // The seek is made only for non-empty entries. An empty entry beside an empty installed
        // file is UPDATED with no reads.
        if (e.size && !u.file.Seek(static_cast<std::uint32_t>(EntryStart(u, i))))
          return Refuse(console, path + ": entry " + std::to_string(i) + " cannot be reached");
        // One buffer serves both reads: the packaged chunk is summed before the installed chunk
        // overwrites it. At 1 MiB per chunk, a 2.5 MiB entry takes chunks of 1, 1 and 0.5 MiB.
        for (std::uint32_t left = e.size; left > 0;) {
          const std::uint32_t n = left < READ_CHUNK ? left : READ_CHUNK;
          if (u.file.Read(buffer.get(), n) != n)
            return Refuse(console, path + ": entry " + std::to_string(i) + " cannot be read in full");
          packaged.Update(buffer.get(), n);
          if (std::fread(buffer.get(), 1, n, installed.file) != n)
            return Refuse(console, targets[i] + ": cannot be read");
          present.Update(buffer.get(), n);
          left -= n;
          done += 2 * std::uint64_t{n};
          progress.Update(done);
        }
        std::uint8_t expected[CHECKSUM_SIZE];
        packaged.Bytes(expected);
        if (!present.Matches(expected)) f.state = State::OLD;
      } else {
        // A missing or OLD entry still advances progress by its full doubled size, so done ends
        // equal to total.
        done += 2 * std::uint64_t{e.size};
        progress.Update(done);
      }
      // Per the updater's own test, the install name may appear anywhere in the record's text.
      f.recorded = !record.empty() &&
                   RecordHolds(record.data(), static_cast<std::uint32_t>(record.size()), u.installNames[i].c_str());
      std::string temporary;
      // A leftover is noted only when the temporary name can be formed as a path and that path
      // exists.
      if (PathFromInstallName(dir, u.installNames[i] + ".tmp", temporary) && Exists(temporary))
        f.leftover = u.installNames[i] + ".tmp";
    }
  }
  std::string recordTemporary;
  PathFromInstallName(dir, std::string(RECORD_FILE) + ".tmp", recordTemporary);
  const bool recordLeftover = Exists(recordTemporary);

  // The record's own leftover is counted among the leftovers, though not among the entries.
  std::uint32_t counts[3] = {}, recorded = 0, leftovers = recordLeftover ? 1 : 0;
  for (const Finding& f : findings) {
    ++counts[static_cast<int>(f.state)];
    recorded += f.recorded ? 1 : 0;
    leftovers += f.leftover.empty() ? 0 : 1;
  }
  // Only UPDATED and recorded states decide completeness; leftovers and a record note do not. An
  // updater with no entries counts as complete.
  const bool complete = counts[static_cast<int>(State::UPDATED)] == d.count && recorded == d.count;
  std::string text;
  if (Has(a, "--json")) {
    // "record" is true only when no note was made, that is, when the record was read.
    text = "{\"complete\": " + std::string(complete ? "true" : "false") +
           ", \"record\": " + (recordNote.empty() ? "true" : "false") +
           ", \"record_leftover\": " + (recordLeftover ? "true" : "false") + ",\n \"entries\": [";
    for (std::uint32_t i = 0; i < d.count; ++i) {
      const Finding& f = findings[i];
      // The first entry is preered by a newline and each later one by a comma, so the array has no
      // trailing comma.
      text += std::string(i ? ",\n  " : "\n  ") + "{\"index\": " + std::to_string(i) +
              ", \"name\": " + JsonString(d.entries[i].name) + ", \"install_name\": " + JsonString(u.installNames[i]) +
              ", \"install_name_hex\": \"" + Hex(u.installNames[i]) + "\", \"state\": \"" + StateName(f.state) +
              "\", \"recorded\": " + (f.recorded ? "true" : "false") +
              ", \"leftover\": " + (f.leftover.empty() ? "null" : JsonString(f.leftover)) + "}";
    }
    text += "]}\n";
    Print(console.out, text);
    return complete ? STATUS_OK : STATUS_VERIFY_FAILED;
  }
  // snprintf cuts any row longer than this buffer instead of overflowing it.
  char line[700];
  std::snprintf(line, sizeof line, "  %4s  %-8s %-10s  %s\n", "#", "state", "record", "install name");
  text += line;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const Finding& f = findings[i];
    // The "(left behind: " wrapper appears only when the entry has a leftover.
    std::snprintf(line, sizeof line, "  %4u  %-8s %-10s  %s%s%s%s\n", i, StateName(f.state),
                  f.recorded ? "recorded" : "unrecorded", ForConsole(u.installNames[i]).c_str(),
                  f.leftover.empty() ? "" : "  (left behind: ", ForConsole(f.leftover).c_str(),
                  f.leftover.empty() ? "" : ")");
    text += line;
  }
  if (!recordNote.empty()) text += recordNote + "\n";
  if (recordLeftover) text += "left behind: uninst.lst.tmp\n";
  // The counts print in enumerator order: UPDATED, OLD, MISSING.
  std::snprintf(line, sizeof line, "%u entries: %u UPDATED, %u OLD, %u MISSING; %u recorded; %u left behind\n", d.count,
                counts[0], counts[1], counts[2], recorded, leftovers);
  text += line;
  Print(console.out, text);
  return complete ? STATUS_OK : STATUS_VERIFY_FAILED;
}

}  // namespace tool
