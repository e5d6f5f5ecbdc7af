// Arbitrary command lines through the tool's option parser, as `build` declares its options, and
// through the splitting of "--stored FILE=NAME". Input: the arguments, each ended by a NUL. Nothing
// runs a command, so no input can touch a file.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mkupdater/commands.h"

using fuzz::Require;

namespace {

const std::vector<std::string> VALUED = {"--image", "-o", "--output", "--stored", "--records"};
const std::vector<std::string> FLAGS = {"--no-hash-list", "--help", "-h"};

bool Known(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// Whether `spec` splits at `eq` onto file i: its left side is the argument or its file name.
bool NamesFile(const std::string& spec, std::size_t eq, const std::string& file) {
  const std::string left = spec.substr(0, eq);
  return left == file || left == tool::BaseName(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1, "build");
  const char* text = reinterpret_cast<const char*>(data);
  for (std::size_t start = 0, i = 0; i <= size; ++i)
    if (i == size || data[i] == 0) {
      if (i > start || i < size) args.emplace_back(text + start, i - start);
      start = i + 1;
    }

  const tool::Arguments parsed = tool::Parse(args, 1, VALUED, FLAGS);
  if (parsed.error.empty()) {
    // Only declared options, and positionals in the order given.
    std::size_t at = 1;
    for (const std::string& p : parsed.positional) {
      while (at < args.size() && args[at] != p) ++at;
      Require(at < args.size(), "a positional is an argument, in order");
      ++at;
    }
    // The same command line written plainly ("--x v", flags, "--", positionals) parses the same.
    std::vector<std::string> plain(1, "build");
    for (const auto& o : parsed.options) {
      Require(Known(VALUED, o.first) != Known(FLAGS, o.first), "only declared options are taken");
      Require(Known(VALUED, o.first) || o.second.empty(), "a flag has no value");
      plain.push_back(o.first);
      if (Known(VALUED, o.first)) plain.push_back(o.second);
    }
    plain.push_back("--");
    plain.insert(plain.end(), parsed.positional.begin(), parsed.positional.end());
    const tool::Arguments again = tool::Parse(plain, 1, VALUED, FLAGS);
    Require(again.error.empty() && again.options == parsed.options && again.positional == parsed.positional,
            "a command line written plainly parses the same");
  }

  // The first argument as a --stored value, the rest as the files.
  if (args.size() < 2) return 0;
  const std::string& spec = args[1];
  const std::vector<std::string> files(args.begin() + 2, args.end());
  std::size_t which = 0;
  std::string stored;
  const bool split = tool::SplitStored(spec, files, which, stored);
  std::size_t first = std::string::npos;  // the first '=' that names a file
  for (std::size_t eq = spec.find('='); eq != std::string::npos && first == std::string::npos;
       eq = spec.find('=', eq + 1))
    for (const std::string& f : files)
      if (NamesFile(spec, eq, f)) first = eq;
  Require(split == (first != std::string::npos), "a spec splits exactly when an '=' names a file");
  if (split) {
    Require(which < files.size(), "the file is one of the files");
    Require(stored == spec.substr(first + 1), "the stored name follows the first '=' that names a file");
    // The first file given as that argument, else the first whose file name it is.
    const std::string left = spec.substr(0, first);
    std::size_t expected = files.size();
    for (std::size_t i = files.size(); i-- > 0;)
      if (files[i] == left) expected = i;
    if (expected == files.size())
      for (std::size_t i = files.size(); i-- > 0;)
        if (tool::BaseName(files[i]) == left) expected = i;
    Require(which == expected, "the file named is the first that fits, an argument as given before a file name");
  }
  return 0;
}
