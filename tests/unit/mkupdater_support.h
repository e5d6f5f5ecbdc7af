// Shared by the tests of the publisher tool's commands: one command run in-process with its console
// captured, and a folder's files listed.
#pragma once
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mkupdater/mkupdater.h"
#include "test_support.h"

namespace test {

struct ToolResult {
  int status;
  std::string out, err;
};

inline std::string Slurp(std::FILE* f) {
  std::fflush(f);
  std::fseek(f, 0, SEEK_SET);
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

// Runs one command with its console captured in files of a folder of its own.
inline ToolResult Tool(const std::vector<std::string>& args, bool terminal = false) {
  TempDir console;
  std::FILE* out = std::fopen(console.file("out").c_str(), "w+b");
  std::FILE* err = std::fopen(console.file("err").c_str(), "w+b");
  ToolResult r{RunMkupdater(args, Console{out, err, terminal}), Slurp(out), Slurp(err)};
  std::fclose(out);
  std::fclose(err);
  return r;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file and folder below `dir`, relative to it, sorted.
inline std::vector<std::string> Files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    names.push_back(std::filesystem::relative(e.path(), dir.path()).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test
