#include "diskimage/image_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>

#include "dos/console.h"
#include "diskimage/disk_image.h"
#include "dos/dos_names.h"
#include "dos/host_names.h"

namespace {

// An image's bytes, read through the services underneath from the image file, opened once.
class ServicesSource final : public ImageSource {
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

// A directory of an image as the program sees it: the entries DOS could list whose names are
// one path component of the host once converted, each under that host name, in the order they
// stand; and an index of the names with their letters folded. "." and ".." stay for walking.
struct Directory {
  uint64_t id = 0;  // unique in the run, so that a directory read again is not taken for it
  std::vector<ImageEntry> entries;  // each under its host name
  std::unordered_map<std::string, std::vector<size_t>> by_name;
};

// A search inside an image: the entries it matched, whole, where they lie, and where it stands.
struct ImageSearch : SearchState {
  struct Found {
    std::string name;
    uint8_t attribute = 0;
    int32_t size = 0;
    uint16_t time = 0, date = 0;
    size_t place = 0;  // in its directory
  };
  std::vector<Found> found;
  size_t next = 0;
  uint64_t directory = 0;  // the directory's id
};

struct OpenedImage {
  std::string host_path;  // the DOS path of the image file on the host, as written
  std::string key;        // the same path's parts with their letters folded: how it is known again
  std::unique_ptr<ServicesSource> source;
  std::unique_ptr<DiskImage> image;  // null: the file is no image
  // Each directory read once, by volume and first cluster (0: the root).
  std::map<std::pair<size_t, uint32_t>, Directory> directories;
};

// A path split where it enters an image: the image, its volume, and the path inside it.
struct ImagePath {
  OpenedImage* opened = nullptr;
  size_t volume = 0;
  std::string inner;  // parts joined with `\`, "" for the volume's root
};

// A file of an image open for reading: its bytes are the extents, in order.
struct ImageFile : OpenFile {
  const OpenedImage* opened = nullptr;
  std::vector<Extent> extents;
  uint64_t size = 0;  // the bytes the extents hold
  int64_t position = 0;
};

constexpr size_t images_kept = 8;

std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\\';
    out += parts[i];
  }
  return out;
}

// The path's drive and root and its first `count` parts, written one way whatever their case.
std::string key_of(const DosName& name, size_t count) {
  std::string key;
  if (name.drive) key += name.drive;
  key += name.from_root ? "\\" : ":";
  return key + dos_folded(joined(name.parts, 0, count));
}

// A name whose extension is one a PC-98 disk image is commonly kept under: where such a file
// holds no volume that can be read, the diagnostics say it is an image that cannot be read.
bool image_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of("\\/", dot) != std::string::npos) return false;
  static const char* const known[] = {"HDI", "FDI", "NHD", "D88", "D98", "88D", "HDM", "XDF",
                                      "DUP", "2HD", "TFD", "FDD", "HDD", "IMG"};
  const std::string extension = dos_folded(path.substr(dot + 1));
  for (const char* one : known)
    if (extension == one) return true;
  return false;
}

class ImageEnteringFiles final : public FileServices {
 public:
  ImageEnteringFiles(FileServices& underneath, NameRules rules) : host_(underneath), rules_(rules) {}

  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    ImagePath at = known(pattern);
    if (!at.opened) {
      const int status = host_.find_first(pattern, attributes, record);
      if (status == 0 || !pattern) return status;
      at = locate(pattern);
      if (!at.opened) return status;
    }
    // The last part is the pattern; the rest the directory inside the image.
    std::vector<std::string> parts = dos_split_name(at.inner.c_str()).parts;
    const std::string wanted = parts.empty() ? "" : parts.back();
    if (!parts.empty()) parts.pop_back();
    auto search = std::make_shared<ImageSearch>();
    record->search = search;
    const Directory* directory = walk(at, parts);
    if (wanted.empty() || !directory) return dos_no_more_files;
    search->directory = directory->id;
    for (size_t place = 0; place < directory->entries.size(); ++place) {
      const ImageEntry& entry = directory->entries[place];
      if (!dos_name_matches(wanted, entry.name)) continue;
      if (!dos_search_returns(entry.name.c_str(), entry.attribute, attributes)) continue;
      search->found.push_back({entry.name, entry.attribute, int32_t(std::min<uint32_t>(entry.size, INT32_MAX)),
                               entry.time, entry.date, place});
    }
    return find_next(record);
  }

  int find_next(DosFindRecord* record) override {
    auto* search = dynamic_cast<ImageSearch*>(record->search.get());
    if (!search) return host_.find_next(record);
    if (search->next >= search->found.size()) return dos_no_more_files;
    const ImageSearch::Found& entry = search->found[search->next++];
    record->attribute = entry.attribute;
    record->size = entry.size;
    record->time = entry.time;
    record->date = entry.date;
    std::memcpy(record->name, entry.name.c_str(), entry.name.size() + 1);
    // The program opens what it found next: that entry, not the first of its name.
    just_found_ = {search->directory, entry.place};
    return 0;
  }

  int file_size(const char* path, int32_t* size) override {
    if (!known(path).opened && host_.file_size(path, size) == 0) return 0;
    ImageFile file;
    if (!open_in_image(path, file)) return -1;
    *size = int32_t(std::min<uint64_t>(file.size, INT32_MAX));
    return 0;
  }

  OpenFile* open_read(const char* path) override {
    int why = ENOENT;  // what the caller learns when neither has the file
    if (!known(path).opened) {
      if (OpenFile* file = host_.open_read(path)) return file;
      why = errno;
    }
    auto file = std::make_unique<ImageFile>();
    if (!open_in_image(path, *file)) {
      errno = why;
      return nullptr;
    }
    return file.release();
  }

  // What is written goes to the host, always.
  OpenFile* create(const char* path) override { return host_.create(path); }
  int make_directory(const char* path) override { return host_.make_directory(path); }

  int64_t read(OpenFile* open, void* buffer, size_t length) override {
    auto* file = dynamic_cast<ImageFile*>(open);
    if (!file) return host_.read(open, buffer, length);
    const int64_t got = read_at(open, buffer, length, uint64_t(file->position));
    if (got > 0) file->position += got;
    return got;
  }

  int64_t read_at(OpenFile* open, void* buffer, size_t length, uint64_t offset) override {
    auto* file = dynamic_cast<ImageFile*>(open);
    if (!file) return host_.read_at(open, buffer, length, offset);
    size_t done = 0;
    uint64_t extent_start = 0;
    for (const Extent& extent : file->extents) {
      if (done == length) break;
      const uint64_t extent_end = extent_start + extent.length;
      const uint64_t at = offset + done;
      if (at < extent_end) {
        // One read for the whole part of the request this extent holds.
        const uint64_t within = at - extent_start;
        const size_t n = size_t(std::min<uint64_t>(length - done, extent.length - within));
        const size_t got = file->opened->source->read_at(extent.offset + within, static_cast<char*>(buffer) + done, n);
        done += got;
        if (got < n) break;
      }
      extent_start = extent_end;
    }
    return int64_t(done);
  }

  int64_t write(OpenFile* open, const void* data, size_t length) override {
    if (dynamic_cast<ImageFile*>(open)) {
      errno = EBADF;  // an image is never changed
      return -1;
    }
    return host_.write(open, data, length);
  }

  int64_t seek(OpenFile* open, int64_t offset, int origin) override {
    auto* file = dynamic_cast<ImageFile*>(open);
    if (!file) return host_.seek(open, offset, origin);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : origin == 2 ? int64_t(file->size) : -1;
    if (base < 0 || base + offset < 0) {
      errno = EINVAL;
      return -1;
    }
    return file->position = base + offset;
  }

  int close(OpenFile* open) override {
    if (dynamic_cast<ImageFile*>(open)) {
      delete open;
      return 0;
    }
    return host_.close(open);
  }

  std::vector<ImageVolumeInfo> image_volumes(const char* path) override {
    std::vector<ImageVolumeInfo> volumes;
    if (!path) return volumes;
    int32_t size = 0;
    if (host_.file_size(path, &size) != 0) return volumes;
    const DosName name = dos_split_name(path);
    const OpenedImage* opened = image_at(path, key_of(name, name.parts.size()));
    if (!opened) return volumes;
    for (size_t v = 0; v < opened->image->volume_count(); ++v) {
      const ImageVolume& volume = opened->image->volume(v);
      ImageVolumeInfo info;
      info.name = volume.name;
      info.disk = volume.container == ImageContainer::d88;
      info.offset = volume.offset;
      info.fat_bits = volume.fat_bits;
      volumes.push_back(info);
    }
    return volumes;
  }

  // The host tells how far the path leads on its own tree; where it ends at a file that is a
  // disk image, the path is followed into the image.
  SearchMiss explain_miss(const char* pattern) override {
    SearchMiss miss = host_.explain_miss(pattern);
    if (miss.reason != SearchMiss::Reason::not_a_directory) return miss;
    const DosName name = dos_split_name(pattern);
    size_t first = dos_split_name(miss.missing.c_str()).parts.size();
    OpenedImage* opened = image_at(miss.missing, key_of(name, first));
    if (!opened) {
      if (image_extension(miss.missing)) miss.reason = SearchMiss::Reason::image_unreadable;
      return miss;
    }
    miss.image = miss.missing;
    miss.missing.clear();
    miss.reason = SearchMiss::Reason::no_match;
    const DiskImage& image = *opened->image;
    size_t volume = 0;
    if (image.volume_count() > 1) {
      for (size_t v = 0; v < image.volume_count(); ++v) miss.volumes.push_back(image.volume(v).name);
      miss.disks = image.volume(0).container == ImageContainer::d88;
      size_t v = 0;
      if (first + 1 < name.parts.size())
        while (v < image.volume_count() && image.volume(v).name != name.parts[first]) ++v;
      if (first + 1 >= name.parts.size() || v == image.volume_count()) {
        miss.reason = SearchMiss::Reason::volume_missing;
        if (first + 1 < name.parts.size()) miss.missing = dos_path_prefix(name, first + 1);
        return miss;
      }
      volume = v;
      ++first;
    }
    ImageEntry root;
    root.attribute = dos_attr_directory;
    const Directory* directory = directory_of(*opened, volume, root);
    for (size_t i = first; directory && i + 1 < name.parts.size(); ++i) {
      const ImageEntry* next = entry_named(*directory, name.parts[i], true);
      if (!next) {
        miss.reason = entry_named(*directory, name.parts[i], false) ? SearchMiss::Reason::not_a_directory
                                                                   : SearchMiss::Reason::missing;
        miss.missing = dos_path_prefix(name, i + 1);
        return miss;
      }
      directory = directory_of(*opened, volume, *next);
    }
    const std::string& last = name.parts.back();
    if (directory && last.find_first_of("*?") == std::string::npos && entry_named(*directory, last, true))
      miss.reason = SearchMiss::Reason::is_directory;
    return miss;
  }

  void forget_kept() override {
    recent_.clear();
    just_found_ = {};
    opened_.clear();  // each image file is closed
    kept_entries_ = 0;
  }

  void give_up(OpenFile* open) override {
    if (dynamic_cast<ImageFile*>(open)) {
      delete open;
      return;
    }
    host_.give_up(open);
  }

 private:
  // The image behind a host file's DOS path, opened once; null when the file is none.
  OpenedImage* image_at(const std::string& host_path, const std::string& key) {
    for (auto it = opened_.begin(); it != opened_.end(); ++it) {
      if (it->host_path != host_path) continue;
      opened_.splice(opened_.begin(), opened_, it);  // the most recent first
      return it->image ? &*it : nullptr;
    }
    OpenedImage entry;
    entry.host_path = host_path;
    entry.key = key;
    int32_t size = 0;
    if (host_.file_size(host_path.c_str(), &size) == 0) {
      if (OpenFile* file = host_.open_read(host_path.c_str())) {
        const int64_t end = host_.seek(file, 0, 2);
        entry.source = std::make_unique<ServicesSource>(host_, file, end > 0 ? uint64_t(end) : 0);
        entry.image = DiskImage::open(*entry.source);
        if (!entry.image) entry.source.reset();
      }
    }
    if (opened_.size() >= images_kept) forget(opened_.back()), opened_.pop_back();
    opened_.push_front(std::move(entry));
    return opened_.front().image ? &opened_.front() : nullptr;
  }

  // What refers to an image that goes.
  void forget(const OpenedImage& image) {
    recent_.remove_if([&](const Found& f) { return f.opened == &image; });
    for (const auto& [key, directory] : image.directories) kept_entries_ -= directory.entries.size();
  }

  // The path inside an image whose file is parts [0, first) of the name.
  static ImagePath enter(OpenedImage* opened, const DosName& name, size_t first) {
    ImagePath at;
    size_t volume = 0;
    if (opened->image->volume_count() > 1) {
      // Several volumes: each is a directory named by its number.
      if (first + 1 >= name.parts.size()) return at;
      const std::string& wanted = name.parts[first];
      size_t v = 0;
      while (v < opened->image->volume_count() && opened->image->volume(v).name != wanted) ++v;
      if (v == opened->image->volume_count()) return at;
      volume = v;
      ++first;
    }
    at.opened = opened;
    at.volume = volume;
    at.inner = joined(name.parts, first, name.parts.size());
    return at;
  }

  // The path inside an image opened before, found by the image file's path alone: a regular
  // file on the host, so nothing of the host's lies under it.
  ImagePath known(const char* path) {
    if (!path || opened_.empty()) return {};
    const DosName name = dos_split_name(path);
    for (OpenedImage& opened : opened_) {
      if (!opened.image) continue;
      for (size_t count = 1; count < name.parts.size(); ++count)
        if (key_of(name, count) == opened.key) return enter(&opened, name, count);
    }
    return {};
  }

  // Where the path enters an image: the first part, not the last, that names an image file.
  ImagePath locate(const char* path) {
    if (!path) return {};
    const DosName name = dos_split_name(path);
    if (name.parts.size() < 2) return {};
    std::string prefix;
    if (name.drive) {
      prefix += name.drive;
      prefix += ':';
    }
    if (name.from_root) prefix += '\\';
    for (size_t i = 0; i + 1 < name.parts.size(); ++i) {
      const std::string candidate = prefix + joined(name.parts, 0, i + 1);
      int32_t size = 0;
      if (host_.file_size(candidate.c_str(), &size) != 0) continue;  // a directory, or nothing
      OpenedImage* opened = image_at(candidate, key_of(name, i + 1));
      if (!opened) return {};  // an ordinary file: nothing lies inside it
      return enter(opened, name, i + 1);
    }
    return {};
  }

  // The directory of an entry, read from the image the first time it is asked for. Names are
  // the volume's Shift-JIS bytes: converted once to the host's text, and kept only where DOS could
  // list them and the host holds them as one path component, so no name of a stranger's image
  // becomes a path, a link or a terminal control.
  const Directory* directory_of(OpenedImage& opened, size_t volume, const ImageEntry& of) {
    const ImageEntry entry = of;  // `of` may lie in a directory about to go
    const auto key = std::make_pair(volume, entry.cluster);
    if (auto it = opened.directories.find(key); it != opened.directories.end()) return &it->second;
    std::vector<ImageEntry> raw;
    if (!opened.image->list_entry(volume, entry, raw)) return nullptr;
    // A stranger's image may hold many large directories: what is kept is bounded by entries,
    // over every image entered, and read again past that.
    if (opened.directories.size() >= directories_kept || kept_entries_ + raw.size() > entries_kept) {
      for (OpenedImage& image : opened_) image.directories.clear();
      kept_entries_ = 0;
    }
    Directory& directory = opened.directories[key];
    directory.id = ++directories_read_;
    for (ImageEntry& e : raw) {
      const bool dots = (e.attribute & dos_attr_directory) && (e.name == "." || e.name == "..");
      if (!dots) {
        if (!dos_listable_name(e.name.c_str(), TextEncoding::shift_jis)) continue;
        e.name = host_text_from_shift_jis(e.name.data(), e.name.size());
        if (!host_component_ok(e.name, rules_)) continue;
      }
      directory.by_name[dos_folded(e.name)].push_back(directory.entries.size());
      directory.entries.push_back(std::move(e));
    }
    kept_entries_ += directory.entries.size();
    return &directory;
  }

  // The entry of a directory named `part`: the first of that name that is a directory when one
  // is wanted, a file when not.
  static const ImageEntry* entry_named(const Directory& directory, const std::string& part, bool want_directory) {
    const auto it = directory.by_name.find(dos_folded(part));
    if (it == directory.by_name.end()) return nullptr;
    for (size_t place : it->second) {
      const ImageEntry& e = directory.entries[place];
      if (bool(e.attribute & dos_attr_directory) == want_directory) return &e;
    }
    return nullptr;
  }

  // The directory the parts lead to from the volume's root.
  const Directory* walk(const ImagePath& at, const std::vector<std::string>& parts) {
    ImageEntry root;
    root.attribute = dos_attr_directory;
    const Directory* directory = directory_of(*at.opened, at.volume, root);
    for (const std::string& part : parts) {
      if (!directory) return nullptr;
      const ImageEntry* next = entry_named(*directory, part, true);
      if (!next) return nullptr;
      directory = directory_of(*at.opened, at.volume, *next);
    }
    return directory;
  }

  bool open_in_image(const char* path, ImageFile& file) {
    ImagePath at = known(path);
    if (!at.opened) at = locate(path);
    if (!at.opened || at.inner.empty()) return false;
    std::vector<std::string> parts = dos_split_name(at.inner.c_str()).parts;
    if (parts.empty()) return false;
    const std::string last = parts.back();
    parts.pop_back();
    const Directory* directory = walk(at, parts);
    if (!directory) return false;
    // The entry the search returned last, when that is what is opened; else the first file of
    // the name.
    const ImageEntry* entry = nullptr;
    if (just_found_.directory == directory->id && just_found_.place < directory->entries.size()) {
      const ImageEntry& e = directory->entries[just_found_.place];
      if (!(e.attribute & dos_attr_directory) && dos_folded(e.name) == dos_folded(last)) entry = &e;
    }
    if (!entry) entry = entry_named(*directory, last, false);
    if (!entry) return false;
    // A picture is asked for by its size, then opened twice (the copy into expanded memory, then
    // the stream): the extents of the files found last are kept.
    auto found = std::find_if(recent_.begin(), recent_.end(), [&](const Found& f) {
      return f.opened == at.opened && f.volume == at.volume && f.cluster == entry->cluster && f.size == entry->size;
    });
    if (found == recent_.end()) {
      Found fresh{at.opened, at.volume, entry->cluster, entry->size, {}};
      at.opened->image->extents_of(at.volume, *entry, fresh.extents, entry_limit);
      if (recent_.size() >= files_kept) recent_.pop_back();
      recent_.push_front(std::move(fresh));
      found = recent_.begin();
    }
    file.opened = at.opened;
    file.extents = found->extents;
    file.size = 0;
    for (const Extent& extent : file.extents) file.size += extent.length;
    file.size = std::min<uint64_t>(file.size, found->size);
    file.position = 0;
    return true;
  }

  // The extents of a file read last: where its entry points and its size field.
  struct Found {
    const OpenedImage* opened = nullptr;
    size_t volume = 0;
    uint32_t cluster = 0;
    uint64_t size = 0;
    std::vector<Extent> extents;
  };
  static constexpr size_t files_kept = 4;
  std::list<Found> recent_;

  // The entry the search returned last.
  struct JustFound {
    uint64_t directory = 0;
    size_t place = 0;
  };
  JustFound just_found_;
  uint64_t directories_read_ = 0;

  // Directories kept per image: plenty for a run over a game's tree; past that they are read
  // again, so that memory stays bounded whatever the image holds.
  static constexpr size_t directories_kept = 256;
  // Entries kept in all: four full DOS directories (65,536 entries each).
  static constexpr size_t entries_kept = 4 * 65536;
  size_t kept_entries_ = 0;

  static constexpr uint64_t entry_limit = INT32_MAX;
  FileServices& host_;
  NameRules rules_;
  std::list<OpenedImage> opened_;
};

}  // namespace

std::unique_ptr<FileServices> files_with_images(FileServices& underneath, NameRules rules) {
  return std::make_unique<ImageEnteringFiles>(underneath, rules);
}
