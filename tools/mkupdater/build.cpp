// mkupdater build: an updater from a program image and the files to pack.
#include "mkupdater/commands.h"
#include "mkupdater/pe_image.h"
#include "mkupdater/release_plan.h"

namespace tool {
namespace {

// Printed as is for --help or -h. The limits it states (0x20000 bytes, 32 entries, 15 and 55 byte
// names) are the rules the refusals report.
const char BUILD_HELP[] =
    "usage: mkupdater build --image IMAGE -o OUT [OPTIONS] FILE...\n"
    "       mkupdater build --image IMAGE -o OUT --from OLD_DIR --to NEW_DIR\n"
    "\n"
    "With --from and --to, packs the plan that `mkupdater diff OLD_DIR NEW_DIR` prints: every NEW or\n"
    "CHANGED file in byte order of the paths, under its file name, its record stored under its path\n"
    "below the root; the hash list is merged onto NEW_DIR's own \"ovx.hvl\" when it holds one and is\n"
    "named like it. A plan that cannot be shipped is refused with every reason. FILE, --stored,\n"
    "--records and --no-hash-list do not go with --from and --to.\n"
    "\n"
    "Writes IMAGE zero-filled to 0x20000 bytes, then a package with one entry per FILE in the order\n"
    "given, each under its file name, and last the hash list entry \"OVX.hvl\" with one record per\n"
    "packaged file (its checksum taken while the file is copied in). OUT is written to a new file\n"
    "beside it under a random name (OUT.<16 hex digits>.tmp) and renamed at the end; a refusal, and\n"
    "an interruption (Ctrl-C, SIGTERM, SIGHUP), leave no file behind. The image's checksum is set\n"
    "for the whole output. To sign the updater, sign OUT (osslsigncode sign): a signature on IMAGE\n"
    "could not survive packing.\n"
    "\n"
    "options:\n"
    "  --image IMAGE       the finished updater program, unsigned: a 32-bit (i386) Windows GUI\n"
    "                      program of at most 131072 (0x20000) bytes whose sections end there\n"
    "  -o, --output OUT    the updater to write\n"
    "  --stored FILE=NAME  give FILE's record the stored name NAME, which may carry folders\n"
    "                      (sub\\data.arc); the updater installs the file there. NAME must end in\n"
    "                      FILE's name. FILE is the argument as given, or its file name.\n"
    "  --records LIST      merge the records of the hash list file LIST: they come first, in their\n"
    "                      order; a packaged file's record replaces the one the updater would match\n"
    "                      to that file\n"
    "  --no-hash-list      pack without a hash list: every file installs unverified\n"
    "  -h, --help          show this text\n"
    "\n"
    "refused (exit status 2): an image over 0x20000 bytes, no 32-bit Windows GUI program, with\n"
    "sections past 0x20000 or signed; more than 32 entries (the hash list counts); entry names\n"
    "empty, over 15 bytes or with folders; stored names over 55 bytes, absolute, with a drive or a\n"
    "component of dots; names Windows cannot hold; two entries that would share an install name;\n"
    "data starting at or beyond 2 GiB; an unreadable input; OUT equal to an input.\n";

}  // namespace

// Returns STATUS_OK, or the status from Usage, Refuse or PlanReleaseBuild. The order is: parse,
// collect options, plan, convert names, check inputs, check the image, write to a temporary file,
// patch the checksum, rename.
int BuildCommand(const std::vector<std::string>& args, const Console& console) {
  const Arguments a = Parse(args, 1, {"--image", "-o", "--output", "--stored", "--records", "--from", "--to"},
                            {"--no-hash-list", "--help", "-h"});
  if (!a.error.empty()) return Usage(console, "build", a.error);
  if (Has(a, "--help") || Has(a, "-h")) {
    Print(console.out, BUILD_HELP);
    return STATUS_OK;
  }
  std::string image, out, recordsPath, from, to;
  std::vector<std::string> storedSpecs;
  for (const auto& o : a.options) {
    // Maps each single-valued option to its string. --stored may repeat and is collected
    // separately; any other option leaves single null, and the loop moves on.
    std::string* single = o.first == "--image"                         ? &image
                          : o.first == "--records"                     ? &recordsPath
                          : (o.first == "-o" || o.first == "--output") ? &out
                          : o.first == "--from"                        ? &from
                          : o.first == "--to"                          ? &to
                                                                       : nullptr;
    if (o.first == "--stored") storedSpecs.push_back(o.second);
    if (!single) continue;
    // A second occurrence is detected by its target already being non-empty. That only works
    // because an empty value is refused just below. Example: "--image a --image b" gives "given
    // twice".
    if (!single->empty()) return Usage(console, "build", "option " + o.first + " given twice");
    if (o.second.empty()) return Usage(console, "build", "option " + o.first + " needs a value");
    *single = o.second;
  }
  if (image.empty()) return Usage(console, "build", "--image IMAGE is missing");
  if (out.empty()) return Usage(console, "build", "-o OUT is missing");
  const bool hashList = !Has(a, "--no-hash-list");
  if (!hashList && (!storedSpecs.empty() || !recordsPath.empty()))
    return Usage(console, "build", "--stored and --records need the hash list that --no-hash-list leaves out");
  // In the --from/--to case the positional list is empty, and PlanReleaseBuild fills files, items
  // and plan through its reference parameters.
  std::vector<std::string> files = a.positional;
  std::vector<PackItem> items(files.size());
  HashListPlan plan;
  if (!from.empty() || !to.empty()) {
    if (from.empty() || to.empty()) return Usage(console, "build", "--from OLD_DIR and --to NEW_DIR go together");
    if (!files.empty() || !storedSpecs.empty() || !recordsPath.empty() || !hashList)
      return Usage(console, "build", "FILE, --stored, --records and --no-hash-list do not go with --from and --to");
    const int status = PlanReleaseBuild(from, to, console, files, items, plan);
    if (status != STATUS_OK) return status;
  }

  // Entry names and stored names as package bytes.
  for (std::size_t i = 0; i < a.positional.size(); ++i)
    if (!tool::NameFromCommandLine(tool::BaseName(files[i]), items[i].name))
      return Refuse(console, files[i] + ": its file name has no form in code page 932");
  for (const std::string& spec : storedSpecs) {
    std::size_t which = 0;
    std::string stored;
    // SplitStored yields the index of the FILE the spec names. A second spec for the same index is
    // refused because its storedName is already set.
    if (!SplitStored(spec, files, which, stored))
      return Usage(console, "build", "--stored " + spec + " names no FILE of this command (FILE=NAME)");
    if (!items[which].storedName.empty()) return Usage(console, "build", "--stored given twice for " + files[which]);
    if (stored.empty()) return Refuse(console, "--stored " + spec + ": stored name is empty");
    if (!tool::NameFromCommandLine(stored, items[which].storedName))
      return Refuse(console, "--stored " + spec + ": the stored name has no form in code page 932");
  }

  // Every input must be readable, and none of them may be the output.
  std::vector<std::string> inputs = files;
  inputs.push_back(image);
  if (!recordsPath.empty()) inputs.push_back(recordsPath);
  for (const std::string& input : inputs)
    if (tool::SameFile(input.c_str(), out.c_str())) return Refuse(console, out + ": the output is also an input");
  plan.include = hashList;
  if (!recordsPath.empty()) plan.mergedFrom = recordsPath;
  std::string error;
  // The records are read before the image is opened, so a bad list is refused before any image
  // work.
  if (!recordsPath.empty() && !ReadRecords(recordsPath, plan.merged, error)) return Refuse(console, error);
  std::uint64_t size = 0;
  std::FILE* imageFile = tool::OpenInput(image.c_str(), size);
  if (!imageFile) return Refuse(console, image + ": cannot be read");
  // This stream feeds the writer directly only for an image larger than PACKAGE_OFFSET, so that
  // the writer reports the size refusal itself.
  FileSource imageStream(imageFile, size, image);
  // An image that fits before the package is read whole and checked; a larger one is refused by the
  // writer for its size.
  std::vector<std::uint8_t> imageBytes;
  MemorySource imageMemory(imageBytes);
  imageMemory.label = image;
  ByteSource* imageSource = &imageStream;
  PeImage pe;
  // Example: a 0x1F000-byte image is read whole, checked by CheckUpdaterImage (which also fills
  // pe), and served from memory. A 0x20001-byte image stays a stream, and pe keeps its defaults.
  if (size <= PACKAGE_OFFSET) {
    imageBytes.resize(static_cast<std::size_t>(size));
    // A short read is refused rather than checking a partial image.
    if (imageStream.Read(imageBytes.data(), static_cast<std::uint32_t>(size)) != size)
      return Refuse(console, image + ": cannot be read");
    const std::string problem = CheckUpdaterImage(imageBytes, pe);
    if (!problem.empty()) return Refuse(console, image + ": " + problem);
    imageSource = &imageMemory;
  }
  // The sources own the FileSource objects while items hold raw pointers to them, so sources must
  // outlive WriteUpdater. The variable size is reused for each file.
  std::vector<std::unique_ptr<FileSource>> sources;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::FILE* file = tool::OpenInput(files[i].c_str(), size);
    if (!file) return Refuse(console, files[i] + ": cannot be read");
    sources.emplace_back(new FileSource(file, size, files[i]));
    items[i].source = sources.back().get();
  }

  // Declared before the temporary file, so that an interruption is still noted while it is removed.
  InterruptScope interruptible;
  // Every refusal after this point returns before MoveTo, so OUT itself is only changed by the
  // final rename.
  TemporaryFile temp;
  if (!temp.Create(out)) return Refuse(console, out + ": no temporary file can be created beside it");
  FileSink file(temp.file());
  // Wraps the file sink so that the checksum over every byte written is available as sink.Value().
  PeChecksumSink sink(file, pe.checksumAt);
  std::uint64_t total = 0;
  // Progress counts only the packaged files' sizes, not the image.
  for (const auto& s : sources) total += s->Size();
  WriteResult result;
  {
    // Scoped so that the progress display ends before any refusal or summary is printed.
    Progress progress(console, "writing " + out, total);
    result = WriteUpdater(sink, *imageSource, items, plan, &Progress::Callback, &progress);
  }
  // outputFailed separates an error writing OUT, reported with OUT's name, from a package refusal,
  // which WriterMessage words.
  if (!result.ok) return Refuse(console, result.outputFailed ? out + ": " + result.error : WriterMessage(result.error));
  // The image's checksum covers the whole file it stands in: the package changes it.
  std::uint8_t checksum[4];
  WriteU32(checksum, sink.Value());
  // After the whole stream is written, seeks back into the temporary file and overwrites the four
  // bytes at pe.checksumAt.
  if (std::fseek(temp.file(), static_cast<long>(pe.checksumAt), SEEK_SET) != 0 ||
      std::fwrite(checksum, 1, sizeof checksum, temp.file()) != sizeof checksum)
    return Refuse(console, out + ": the output could not be written");
  // Interrupted is tested after closing, so an interruption during writing refuses the build
  // instead of renaming a finished file.
  if (!temp.Close() || tool::Interrupted()) return Refuse(console, out + ": the output could not be written");
  if (!temp.MoveTo(out)) return Refuse(console, out + ": the finished output could not be renamed into place");

  // The hash list is one more entry. Example: 3 files with the hash list give 4 entries, and data
  // starts at PACKAGE_OFFSET + HEADER_SIZE + 4 * ENTRY_SIZE.
  const std::size_t count = items.size() + (hashList ? 1 : 0);
  std::string summary = out + ": " + std::to_string(count) + " entries, data start " +
                        HexNumber(PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count);
  if (hashList) summary += ", hash list with " + std::to_string(result.records.size()) + " records";
  Print(console.out, summary + "\n");
  return STATUS_OK;
}

}  // namespace tool
