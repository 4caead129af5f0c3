// File services held in memory, for tests that look at the bytes a stream wrote or that read
// from files no disk holds: the names are exact, a created file appears when it is closed.
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "dos/file_services.h"
#include "run_support.h"

struct MemoryFiles : FileServices {
  struct File : OpenFile {
    std::string name;
    Bytes bytes;
    int64_t position = 0;
    bool created = false;
  };
  std::map<std::string, Bytes> files;
  int closes = 0, given_up = 0;

  int find_first(const char*, uint8_t, DosFindRecord*) override { return 18; }
  int find_next(DosFindRecord*) override { return 18; }
  int file_size(const char* path, int32_t* size) override {
    const auto it = files.find(path);
    if (it == files.end()) return -1;
    *size = int32_t(it->second.size());
    return 0;
  }
  OpenFile* open_read(const char* path) override {
    const auto it = files.find(path);
    if (it == files.end()) {
      errno = ENOENT;
      return nullptr;
    }
    auto* file = new File;
    file->name = path;
    file->bytes = it->second;
    return file;
  }
  OpenFile* create(const char* path) override {
    auto* file = new File;
    file->name = path;
    file->created = true;
    return file;
  }
  int64_t read(OpenFile* open, void* buffer, size_t length) override {
    auto* file = static_cast<File*>(open);
    if (file->position >= int64_t(file->bytes.size())) return 0;
    const size_t n = std::min(length, file->bytes.size() - size_t(file->position));
    std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += int64_t(n);
    return int64_t(n);
  }
  int64_t write(OpenFile* open, const void* data, size_t length) override {
    auto* file = static_cast<File*>(open);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (file->bytes.size() < size_t(file->position) + length) file->bytes.resize(size_t(file->position) + length);
    std::memcpy(file->bytes.data() + file->position, bytes, length);
    file->position += int64_t(length);
    return int64_t(length);
  }
  int64_t seek(OpenFile* open, int64_t offset, int origin) override {
    auto* file = static_cast<File*>(open);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : int64_t(file->bytes.size());
    if (base + offset < 0) return -1;
    return file->position = base + offset;
  }
  int close(OpenFile* open) override {
    auto* file = static_cast<File*>(open);
    if (file->created) files[file->name] = file->bytes;
    ++closes;
    delete file;
    return 0;
  }
  void give_up(OpenFile* open) override {
    ++given_up;
    delete static_cast<File*>(open);
  }
};

// Puts memory files in place of the host's for one scope.
struct UsingMemoryFiles {
  MemoryFiles files;
  UsingMemoryFiles() { set_file_services(&files); }
  ~UsingMemoryFiles() { set_file_services(nullptr); }
};
