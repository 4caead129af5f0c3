// What the disk-image tests share: little-endian fields written into byte buffers, VFAT long-name
// entries, a scratch directory under the build tree, and the real tools (mkfs.fat, mtools) run
// where installed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace volume_support {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
inline void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16); }
inline uint32_t get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Bytes of a seeded pseudo-random run, so that a byte read from the wrong place shows.
inline Bytes pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    b[i] = uint8_t(seed >> 16);
  }
  return b;
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A scratch directory under the build tree, removed at the end of the case.
struct Scratch {
  std::filesystem::path path;
  Scratch() {
    const char* base = std::getenv("KELP_TEST_TMP");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "image-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// The long-name entries of a name for the short entry's 11 name bytes, as they stand before
// it: the last part first, each part 13 UTF-16 units (a terminator, then 0xFFFF padding).
inline std::vector<Bytes> long_entries(const std::u16string& name, const char* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(name11[i]));
  std::u16string units = name;
  if (units.size() % 13) units += u'\0';
  while (units.size() % 13) units += u'\xFFFF';
  const size_t parts = units.size() / 13;
  std::vector<Bytes> out;
  for (size_t part = parts; part >= 1; --part) {
    Bytes e(32);
    e[0] = uint8_t(part | (part == parts ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = sum;
    static constexpr int at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) put16(e, size_t(at[i]), units[(part - 1) * 13 + size_t(i)]);
    out.push_back(e);
  }
  return out;
}

// ---- The real tools, where they are installed ----

inline std::string find_tool(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

// True when every tool named is installed; mtools then runs without its disk checks and prints
// in the C locale.
inline bool tools_present(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (find_tool(t).empty()) return false;
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  ::setenv("LC_ALL", "C", 1);
  return true;
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

inline void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

inline std::string capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

}  // namespace volume_support

// Skips the case unless the tools named are installed.
#define NEED_TOOLS(...)                                                                   \
  if (!volume_support::tools_present({__VA_ARGS__}))                                      \
  GTEST_SKIP() << "mkfs.fat and mtools are not installed (scripts/install-deps installs " \
                  "dosfstools and mtools)"
