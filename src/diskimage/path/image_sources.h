// The sources an entered image is read from: a host file through the services underneath, the
// files beside it a CD image's sheet names, and a file inside another image read where that
// image keeps it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/containers/extent.h"
#include "diskimage/path/sheet_names.h"
#include "diskimage/volumes/image_entry.h"
#include "dos/byte_source.h"
#include "dos/file_services.h"

// An image's bytes, read through the services underneath from the image file, opened once.
class ServicesSource final : public ByteSource {
 public:
  ServicesSource(FileServices& files, OpenFile* file, uint64_t size)
      : files_(files), file_(file), size_(size) {}
  ~ServicesSource() override { files_.close(file_); }
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    if (offset >= size_) return 0;
    length = size_t(std::min<uint64_t>(length, size_ - offset));
    size_t done = 0;
    while (done < length) {
      const int64_t got = files_.read_at(file_, static_cast<char*>(buffer) + done, length - done, offset + done);
      if (got <= 0) break;
      done += size_t(got);
    }
    return done;
  }

 private:
  FileServices& files_;
  OpenFile* file_;
  uint64_t size_;
};

// The files beside a host file, for a CD image's sheet (a CUE's BIN): a plain name looked for in
// the sheet's directory with the host's DOS search, in either case, never a path out of it.
class HostSiblings final : public ImageSiblings {
 public:
  HostSiblings(FileServices& host, const std::string& path) : host_(host) {
    const size_t cut = path.find_last_of("\\/:");
    directory_ = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    own_ = cut == std::string::npos ? path : path.substr(cut + 1);
  }
  std::string own_name() const override { return own_; }
  std::shared_ptr<const ByteSource> open(const std::string& name) const override {
    // A stranger's sheet names the file.
    if (!sheet_data_name_ok(name)) return nullptr;
    DosFindRecord record;
    if (host_.find_first((directory_ + name).c_str(), 0, &record) != 0) return nullptr;
    OpenFile* file = host_.open_read((directory_ + record.name).c_str());
    if (!file) return nullptr;
    const int64_t end = host_.seek(file, 0, 2);
    return std::make_shared<ServicesSource>(host_, file, end > 0 ? uint64_t(end) : 0);
  }

 private:
  FileServices& host_;
  std::string directory_, own_;
};

// A file inside an image read as an image of its own: its bytes are where the image holding it
// keeps them (the file's extents), read from there and never copied out.
class ExtentSource final : public ByteSource {
 public:
  ExtentSource(std::shared_ptr<const ByteSource> outer, std::vector<Extent> extents, uint64_t size)
      : outer_(std::move(outer)), extents_(std::move(extents)), size_(std::min(extents_.total(), size)) {}
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    if (offset >= size_) return 0;
    return extents_.read(*outer_, offset, buffer, size_t(std::min<uint64_t>(length, size_ - offset)));
  }

 private:
  std::shared_ptr<const ByteSource> outer_;
  ExtentList extents_;
  uint64_t size_ = 0;
};

