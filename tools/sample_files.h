// Writing picture files into one directory, shared by make_samples and the benchmarks' picture
// sets: a write that fails is reported and remembered, so that the program can end with status 1.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace sample_files {

using Bytes = std::vector<uint8_t>;

class Writer {
 public:
  explicit Writer(const char* program) : program_(program) {}

  // Makes the directory and its parents; false, with a message, when that fails.
  bool open(const std::filesystem::path& dir) {
    dir_ = dir;
    std::error_code error;
    std::filesystem::create_directories(dir_, error);
    if (error)
      std::fprintf(stderr, "%s: cannot create %s: %s\n", program_, dir_.string().c_str(),
                   error.message().c_str());
    return !error;
  }

  void write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::fprintf(stderr, "%s: cannot write %s\n", program_, path.c_str());
      failed_ = true;
    }
    if (f && std::fclose(f) != 0) failed_ = true;
  }

  bool failed() const { return failed_; }

 private:
  const char* program_;
  std::filesystem::path dir_;
  bool failed_ = false;
};

// A DGT picture: "PP", width and height big-endian, the palette entries, the pixel rows.
inline Bytes dgt_file(int width, int height, const Bytes& palette, const Bytes& pixels) {
  Bytes out;
  out.reserve(6 + palette.size() + pixels.size());
  for (const int byte : {int('P'), int('P'), width >> 8, width, height >> 8, height})
    out.push_back(uint8_t(byte));
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

}  // namespace sample_files
