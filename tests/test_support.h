// Shared test helpers: a temporary folder per test, whole-file reads and writes, and an in-memory
// file with the reading interface of FileAccess.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    static std::mt19937 rng(std::random_device{}());
    namespace fs = std::filesystem;
    for (;;) {
      path_ = fs::temp_directory_path() / ("upd-test-" + std::to_string(rng()));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as the system's paths write it, for the code under test.
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Reads like FileAccess from bytes in memory: 32-bit sizes and positions, seeks below 2 GiB.
class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& bytes) : bytes_(bytes) {}
  std::uint32_t Size() { return static_cast<std::uint32_t>(bytes_.size()); }
  int Seek(std::uint32_t position) {
    if (position >= 0x80000000u) return 0;
    at_ = position;
    return 1;
  }
  std::uint32_t Read(void* buffer, std::uint32_t n) {
    if (at_ >= bytes_.size()) return 0;
    const std::size_t take = std::min<std::size_t>(n, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, take);
    at_ += take;
    return static_cast<std::uint32_t>(take);
  }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

}  // namespace test
