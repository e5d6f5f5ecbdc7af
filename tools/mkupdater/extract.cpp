// mkupdater extract: every entry written below a folder under its install name.
#include "mkupdater/commands.h"

namespace tool {
namespace {

// Printed only for --help or -h, with status STATUS_OK.
const char EXTRACT_HELP[] =
    "usage: mkupdater extract UPDATER DIR\n"
    "\n"
    "Writes every entry's bytes to DIR (created when missing) under its install name, creating the\n"
    "folders an install name carries below DIR. Refuses, before writing anything, names that would\n"
    "leave DIR, names Windows cannot hold, two entries with one install name, entries whose data\n"
    "lies outside the updater, and a link (or junction) inside DIR on the way to a file: nothing is\n"
    "written through one. Each file is written to a new file beside it under a random name and all\n"
    "are renamed at the end; a failure or an interruption (Ctrl-C, SIGTERM, SIGHUP) removes them and\n"
    "the folders made.\n";

// The folders an install name carries, each as a prefix of it ("a", "a\b" for "a\b\c.dat").
std::vector<std::string> FolderPrefixes(const std::string& installName) {
  // Walks the name byte by byte and skips the byte after a lead byte, so a trail byte equal to
  // '\\' or '/' is never taken as a separator. For "a\\b\\c.dat" the separators at 1 and 3 give
  // "a" and "a\\b". A separator at index 0 gives no prefix, and a lead byte at the very end is
  // read as an ordinary byte.
  std::vector<std::string> prefixes;
  const auto* p = reinterpret_cast<const std::uint8_t*>(installName.c_str());
  for (std::size_t i = 0; p[i]; ++i) {
    if (platform::IsLeadByte(p[i]) && p[i + 1]) {
      ++i;
      continue;
    }
    if ((p[i] == '\\' || p[i] == '/') && i > 0) prefixes.push_back(installName.substr(0, i));
  }
  return prefixes;
}

// The first path below DIR on the way to an install name's file that is a link, junction or other
// reparse point, the file itself included; empty when there is none.
std::string LinkOnTheWay(const std::string& dir, const std::string& installName, const std::string& target) {
  // Paths run from the shallowest folder to the file, so the first link found is the outermost.
  // The mapping of each prefix is not checked: this is called only after the whole name has been
  // mapped below DIR.
  std::vector<std::string> paths;
  for (const std::string& prefix : FolderPrefixes(installName)) {
    paths.emplace_back();
    tool::PathFromInstallName(dir, prefix, paths.back());
  }
  paths.push_back(target);
  for (const std::string& path : paths)
    if (platform::fileOps.isLink(path.c_str())) return path;
  return "";
}

}  // namespace

// Works in three phases: every entry is checked with nothing written, then folders are made and
// each entry is copied into its own temporary file, then all are renamed over their targets. A
// return before the renames leaves the destructors of temps and cleanup to remove the temporary
// files and the folders this run made.
int ExtractCommand(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {}, {"--help", "-h"});
  if (!a.error.empty()) return Usage(console, "extract", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, EXTRACT_HELP);
    return STATUS_OK;
  }
  if (a.positional.size() != 2) return Usage(console, "extract", "give UPDATER and DIR");
  const std::string& path = a.positional[0];
  const std::string& dir = a.positional[1];
  OpenedUpdater u;
  if (!OpenUpdater(path, u, console)) return STATUS_INPUT_ERROR;
  const PackageDirectory& d = u.directory;

  // Everything is checked before the first byte is written: the updater's own refusals first.
  if (!HashListRefusal(u).empty()) return Refuse(console, path + ": " + HashListRefusal(u));
  // Filled by the check loop and used again when the temporary files are created and renamed.
  std::vector<std::string> targets(d.count);
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const std::string& name = u.installNames[i];
    const std::string entry = "entry " + std::to_string(i) + " " + Quoted(d.entries[i].name);
    const std::string refusal = EntryRefusal(u, i);
    // The updater's refusal is tested first, so an entry it refuses is reported with that reason
    // even when it also breaks a later rule.
    if (!refusal.empty()) return Refuse(console, path + ": " + entry + " is refused by the updater: " + refusal);
    const std::string problem = WindowsNameProblem(name);
    if (!problem.empty())
      return Refuse(console, path + ": " + entry + " installs as " + Quoted(name) + ", which " + problem);
    // Tested before any copy, so no temporary file is begun for an entry whose data cannot be
    // reached.
    if (!InFile(u, i)) return Refuse(console, path + ": " + entry + " has data outside the file");
    // Each pair is compared once, k before i, and equal FileNameKey values are refused: 4 entries
    // take 6 comparisons.
    for (std::uint32_t k = 0; k < i; ++k)
      if (FileNameKey(u.installNames[k]) == FileNameKey(name))
        return Refuse(console, path + ": entries " + std::to_string(k) + " and " + std::to_string(i) +
                                   " would both be written as " + Quoted(name));
    // Maps the install name to a path below DIR; the same mapping gives each folder prefix later.
    if (!tool::PathFromInstallName(dir, name, targets[i]))
      return Refuse(console,
                    path + ": " + entry + " installs as " + Quoted(name) + ", which has no name on this system");
    const std::string link = LinkOnTheWay(dir, name, targets[i]);
    if (!link.empty()) return Refuse(console, link + ": is a link; nothing is written through one");
  }

  // Folders made here are removed again when the extraction fails; temporary files always are. Both
  // are removed before an interruption ends the program.
  InterruptScope interruptible;
  // Folders are removed in reverse order of their making, deepest first, so each is emptied of the
  // folders made inside it before its own turn. keep is set only after every rename has succeeded.
  struct Cleanup {
    std::vector<std::string> folders;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      for (auto f = folders.rbegin(); f != folders.rend(); ++f) tool::RemoveFolder(f->c_str());
    }
  } cleanup;
  // DIR counts as made by this run only when it did not exist, and only then can cleanup remove
  // it.
  if (!tool::IsFolder(dir.c_str())) {
    if (!tool::MakeFolder(dir.c_str())) return Refuse(console, dir + ": cannot be created");
    cleanup.folders.push_back(dir);
  }
  // Declared after cleanup, so it is destroyed first: the temporary files are gone before the
  // folders that held them are removed.
  std::vector<std::unique_ptr<TemporaryFile>> temps;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[READ_CHUNK]);
  std::uint64_t total = 0, done = 0;
  // A sum in 64 bits: each entry size fits 32 bits and there are no more than 32 entries, so it
  // cannot wrap.
  for (std::uint32_t i = 0; i < d.count; ++i) total += d.entries[i].size;
  {
    // Kept in its own block so its destructor clears the progress line before the entry list is
    // printed.
    Progress progress(console, "extracting " + path, total);
    for (std::uint32_t i = 0; i < d.count; ++i) {
      // Checked again as the folders are made: a link may have appeared since.
      for (const std::string& prefix : FolderPrefixes(u.installNames[i])) {
        // A link that appeared after the checks is caught here, before anything is made or written
        // below it.
        std::string folder;
        tool::PathFromInstallName(dir, prefix, folder);
        if (platform::fileOps.isLink(folder.c_str()))
          return Refuse(console, folder + ": is a link; nothing is written through one");
        // An existing folder is not recorded, so cleanup never removes a folder this run did not
        // make.
        if (tool::IsFolder(folder.c_str())) continue;
        if (!tool::MakeFolder(folder.c_str())) return Refuse(console, folder + ": cannot be created");
        cleanup.folders.push_back(folder);
      }
      // Each entry, an empty one too, gets its own temporary file, so temps[i] matches entry i at
      // the renames.
      temps.emplace_back(new TemporaryFile);
      TemporaryFile& out = *temps.back();
      if (!out.Create(targets[i])) return Refuse(console, targets[i] + ": no temporary file can be created beside it");
      const PackageEntry& e = d.entries[i];
      // An empty entry skips the seek, just as InFile accepts it without an end check.
      if (e.size && !u.file.Seek(static_cast<std::uint32_t>(EntryStart(u, i))))
        return Refuse(console, path + ": entry " + std::to_string(i) + " cannot be reached");
      for (std::uint32_t left = e.size; left > 0;) {
        const std::uint32_t n = left < READ_CHUNK ? left : READ_CHUNK;
        // Tested before each chunk; an interrupted run returns with no message, and the
        // destructors remove what was made.
        if (tool::Interrupted()) return STATUS_INPUT_ERROR;
        if (u.file.Read(buffer.get(), n) != n)
          return Refuse(console, path + ": entry " + std::to_string(i) + " cannot be read in full");
        if (std::fwrite(buffer.get(), 1, n, out.file()) != n)
          return Refuse(console, targets[i] + ": cannot be written");
        left -= n;
        done += n;
        progress.Update(done);
      }
      // Closing flushes the buffer, so a write failure such as a full disk may show only here.
      if (!out.Close()) return Refuse(console, targets[i] + ": cannot be written");
    }
  }
  // An interruption after the last chunk's test still stops the run before any file is put in
  // place.
  if (tool::Interrupted()) return STATUS_INPUT_ERROR;
  // A rename replaces a link that appeared at a target since; it never writes through it.
  for (std::uint32_t i = 0; i < d.count; ++i)
    if (!temps[i]->MoveTo(targets[i])) return Refuse(console, targets[i] + ": cannot be put in place");
  // From here the folders stay; a renamed file is kept because MoveTo set its kept_.
  cleanup.keep = true;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    char line[600];
    // One line per entry: index, size in bytes, and install name escaped for the console.
    std::snprintf(line, sizeof line, "  %4u  %10u  %s\n", i, d.entries[i].size, ForConsole(u.installNames[i]).c_str());
    Print(console.out, line);
  }
  // DIR is printed as given, without the escaping that package names get.
  Print(console.out, std::to_string(d.count) + " entries written to " + dir + "\n");
  return STATUS_OK;
}

}  // namespace tool
