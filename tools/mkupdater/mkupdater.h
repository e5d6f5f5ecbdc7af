// The publisher tool: builds updaters (program image + package) and lists, verifies and extracts
// them through the same package code that the updater runs, so what it reports is what the updater
// will do. The commands are plain functions so that tests can call them without a process.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int STATUS_OK = 0;
constexpr int STATUS_VERIFY_FAILED =
    1;  // an entry is MISMATCH, OUT OF FILE or REFUSED, the package REFUSED; a checked file not UPDATED
constexpr int STATUS_INPUT_ERROR = 2;  // bad usage, unreadable or refused input, failed output

// Progress appears on `err` only when `progress` is set (a terminal) and the work exceeds this.
constexpr std::uint64_t PROGRESS_THRESHOLD = 4 * 0x100000;

struct Console {
  std::FILE* out;
  std::FILE* err;
  bool progress;
};

// Runs one command line, the program's name left out: "diff ...", "build ...", "list ...",
// "verify ...", "extract ...", "check ...", or "--help". Gives the exit status.
int RunMkupdater(const std::vector<std::string>& args, const Console& console);
