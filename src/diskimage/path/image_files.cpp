#include "diskimage/path/image_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "diskimage/path/directory_index.h"
#include "diskimage/path/image_cache.h"
#include "diskimage/path/path_walk.h"
#include "diskimage/volumes/disk_image.h"
#include "dos/console.h"
#include "dos/dos_names.h"
#include "dos/host_names.h"

namespace {

// A search inside an image: the entries it matched, whole, where they lie, and where it stands.
struct ImageSearch : SearchState {
  struct Found {
    std::string name, long_name;
    uint8_t attribute = 0;
    int32_t size = 0;
    uint16_t time = 0, date = 0;
    size_t place = SIZE_MAX;  // in its directory (none for a volume or a "." or "..")
    std::string identity;     // a directory's (see DosFindRecord)
  };
  std::vector<Found> found;
  size_t next = 0;
  uint64_t directory = 0;  // the directory's id
  std::string volume;      // the identity of the volume searched, for its directories'
};

// A file of an image open for reading: its bytes are the extents, in order.
struct ImageFile : OpenFile {
  std::shared_ptr<const ByteSource> source;
  ExtentList extents;
  uint64_t size = 0;  // the bytes the extents hold
  int64_t position = 0;
};

// A label (a D88 disk's name, a partition's) in the host's text, each character a name never
// shows as it is made '?'.
std::string shown_label(const std::string& bytes) {
  const std::string text = host_text_from_shift_jis(bytes.data(), bytes.size());
  const TextEncoding encoding = host_text_encoding();
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = std::min(text_char_length(text.c_str() + i, encoding), text.size() - i);
    if (text_unshown_char(text.c_str() + i, encoding)) out += '?';
    else out.append(text, i, n);
    i += n;
  }
  return out;
}

class ImageEnteringFiles final : public FileServices {
 public:
  ImageEnteringFiles(FileServices& underneath, NameRules rules)
      : host_(underneath), paths_(underneath, rules) {}

  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    record->long_name.clear();
    record->stops_short = false;
    Start start = paths_.walk.entered(pattern);
    if (!start.opened) {
      const int status = host_.find_first(pattern, attributes, record);
      if (status == 0 || !pattern) return status;
      start = paths_.walk.locate(pattern);
      if (!start.opened) return status;
    }
    auto search = std::make_shared<ImageSearch>();
    record->search = search;
    const DosName name = dos_split_name(pattern);
    const size_t last = name.parts.size() - 1;
    const std::string& wanted = name.parts[last];
    Walked walked = paths_.walk.walk(name, start, last);
    if (walked.kind == Walked::Kind::host) return find_first(host_path_of(walked.host).c_str(), attributes, record);
    if (walked.kind == Walked::Kind::failed) return dos_no_more_files;
    Level& level = walked.levels.back();
    if (dots(wanted)) {
      // A subdirectory's own "." or ".." entry, where it has one; else the directory it names
      // (the host's, where ".." leads out of the image) under that name.
      if (level.chosen && !level.path.empty()) {
        if (const Directory* directory = paths_.walk.directory_at(level)) {
          for (size_t place = 0; place < directory->entries.size(); ++place) {
            const ImageEntry& entry = directory->entries[place];
            if (entry.name == wanted && (entry.attribute & dos_attr_directory)) {
              add_found(*search, entry, place, attributes);
              search->directory = directory->id;
              return find_next(record);
            }
          }
        }
      }
      Walked up = paths_.walk.walk(name, start, last + 1);
      if (up.kind == Walked::Kind::host) return find_first(host_path_of(up.host, true).c_str(), attributes, record);
      if (up.kind == Walked::Kind::failed) return dos_no_more_files;
      add_unlisted_directory(*search, wanted, attributes);
      return find_next(record);
    }
    if (!level.chosen) {
      // The root of an image of several volumes: each DOS volume stands in it as a directory.
      for (const ImageVolume& volume : level.opened->image->partitions()) {
        if (!volume.dos || !dos_name_matches(wanted, volume.name)) continue;
        add_unlisted_directory(*search, volume.name, attributes);
      }
      return find_next(record);
    }
    const Directory* directory = paths_.walk.directory_at(level);
    if (!directory) return dos_no_more_files;
    record->stops_short = directory->stops_short;
    search->directory = directory->id;
    search->volume = volume_identity(*level.opened, level.opened->image->volume(level.volume));
    for (size_t place = 0; place < directory->entries.size(); ++place) {
      const ImageEntry& entry = directory->entries[place];
      if (!dos_name_matches(wanted, entry.name) &&
          (entry.long_name.empty() || !dos_name_matches(wanted, entry.long_name)))
        continue;
      add_found(*search, entry, place, attributes);
    }
    if (search->found.empty() && PathWalk::names_its_volume(level, *directory, wanted)) {
      add_unlisted_directory(*search, wanted, attributes);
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
    record->long_name = entry.long_name;
    record->identity = entry.identity;
    // The program opens what it found next: that entry, not the first of its name.
    just_found_ = {search->directory, entry.place};
    return 0;
  }

  int file_size(const char* path, int32_t* size) override {
    if (!paths_.walk.entered(path).opened && host_.file_size(path, size) == 0) return 0;
    const Target target = target_of(path);
    if (!target.host.empty()) return file_size(target.host.c_str(), size);
    if (!target.opened) return -1;
    const FileExtents& found = paths_.images.extents_of(*target.opened, target.volume, target.entry);
    *size = int32_t(std::min<uint64_t>(found.readable(), INT32_MAX));
    return 0;
  }

  OpenFile* open_read(const char* path) override {
    int why = ENOENT;  // what the caller learns when neither has the file
    if (!paths_.walk.entered(path).opened) {
      if (OpenFile* file = host_.open_read(path)) return file;
      why = errno;
    }
    const Target target = target_of(path);
    if (!target.host.empty()) return open_read(target.host.c_str());
    if (!target.opened) {
      errno = why;
      return nullptr;
    }
    const FileExtents& found = paths_.images.extents_of(*target.opened, target.volume, target.entry);
    auto file = std::make_unique<ImageFile>();
    file->source = target.opened->source;
    file->extents = ExtentList(found.extents);
    file->size = found.readable();
    return file.release();
  }

  // What is written goes to the host, always.
  OpenFile* create(const char* path) override { return host_.create(path); }
  int make_directory(const char* path) override { return host_.make_directory(path); }
  void hold_output_directory(const char* path) override { host_.hold_output_directory(path); }
  void release_output_directory() override { host_.release_output_directory(); }
  bool same_file(const char* a, const char* b) override { return host_.same_file(a, b); }
  bool names_link_or_device(const char* path) override { return host_.names_link_or_device(path); }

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
    return int64_t(file->extents.read(*file->source, offset, buffer, length));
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

  // The volumes of the image the path names: a host file, or a file inside an image entered.
  std::vector<ImageVolumeInfo> image_volumes(const char* path) override {
    if (!path) return {};
    const DosName name = dos_split_name(path);
    if (name.parts.empty()) return {};
    int32_t size = 0;
    if (!paths_.walk.entered(path).opened && host_.file_size(path, &size) == 0)
      return volumes_of(paths_.images.image_at(path, key_of(name, name.parts.size())));
    Start start = paths_.walk.entered(path);
    if (!start.opened) start = paths_.walk.locate(path);
    if (!start.opened) return {};
    const size_t last = name.parts.size() - 1;
    Walked walked = paths_.walk.walk(name, start, last);
    if (walked.kind == Walked::Kind::host) return image_volumes(host_path_of(walked.host).c_str());
    if (walked.kind == Walked::Kind::failed || dots(name.parts[last])) return {};
    Level& level = walked.levels.back();
    if (!level.chosen) return {};
    const Directory* directory = paths_.walk.directory_at(level);
    const ImageEntry* file = directory ? entry_named(*directory, name.parts[last], false) : nullptr;
    if (!file) return {};
    return volumes_of(paths_.images.image_in_file(*level.opened, level.volume, ImageEntry(*file)));
  }

  size_t image_file_parts(const char* path) override {
    if (!path) return 0;
    Start start = paths_.walk.entered(path);
    if (!start.opened) start = paths_.walk.locate(path);
    return start.opened ? start.part + 1 : 0;
  }

  // The host tells how far the path leads on its own tree; where it ends at a file that is a
  // disk image, the path is followed into the image.
  SearchMiss explain_miss(const char* pattern) override {
    const DosName name = dos_split_name(pattern);
    Start start = paths_.walk.entered(pattern);
    if (!start.opened) {
      SearchMiss miss = host_.explain_miss(pattern);
      if (miss.reason != SearchMiss::Reason::not_a_directory) return miss;
      const size_t first = dos_split_name(miss.missing.c_str()).parts.size();
      OpenedImage* opened = paths_.images.image_at(miss.missing, key_of(name, first));
      if (!opened || first == 0 || first >= name.parts.size()) {
        if (!opened && image_extension(miss.missing)) miss.reason = SearchMiss::Reason::image_unreadable;
        return miss;
      }
      start = {opened, first - 1};
    }
    const size_t last = name.parts.size() - 1;
    Walked walked = paths_.walk.walk(name, start, last);
    if (walked.kind == Walked::Kind::failed) return walked.miss;
    if (walked.kind == Walked::Kind::host) {
      // Said of the path on the host, then written back in the parts of the pattern.
      SearchMiss miss = explain_miss(host_path_of(walked.host).c_str());
      for (std::string* path : {&miss.missing, &miss.image}) {
        if (path->empty()) continue;
        const size_t count = dos_split_name(path->c_str()).parts.size();
        *path = dos_path_prefix(name, count <= walked.kept ? count : count - walked.kept + walked.resumed);
      }
      return miss;
    }
    SearchMiss miss;
    const Level& level = walked.levels.back();
    PathWalk::describe(level, name, miss);
    const std::string& wanted = name.parts[last];
    const bool wildcards = wanted.find_first_of("*?") != std::string::npos;
    if (!level.chosen) {
      miss.reason = SearchMiss::Reason::volume_missing;
      if (!wildcards && PathWalk::volume_named(level, wanted)) miss.reason = SearchMiss::Reason::is_directory;
      return miss;
    }
    const Directory* directory = paths_.walk.directory_at(level);
    if (dots(wanted) || (directory && !wildcards && (entry_named(*directory, wanted, true) ||
                                                     PathWalk::names_its_volume(level, *directory, wanted))))
      miss.reason = SearchMiss::Reason::is_directory;
    return miss;
  }

  void forget_kept() override {
    paths_.images.clear();
    just_found_ = {};
    paths_.directories.clear();
  }

  void give_up(OpenFile* open) override {
    if (dynamic_cast<ImageFile*>(open)) {
      delete open;
      return;
    }
    host_.give_up(open);
  }

 private:
  static constexpr uint16_t first_date = 1 << 5 | 1;  // 1980-01-01, for entries no volume holds

  void add_found(ImageSearch& search, const ImageEntry& entry, size_t place, uint8_t attributes) const {
    if (!dos_search_returns(entry.name.c_str(), entry.attribute, attributes)) return;
    search.found.push_back({entry.name, entry.long_name, entry.attribute,
                            int32_t(std::min<uint32_t>(entry.size, INT32_MAX)), entry.time, entry.date, place,
                            std::string()});
    // A directory is known by its volume and first cluster ("." and ".." by theirs too).
    if ((entry.attribute & dos_attr_directory) && place != SIZE_MAX && !search.volume.empty())
      search.found.back().identity = search.volume + "|" + std::to_string(entry.cluster);
  }

  // A directory found that no directory entry lists: a volume standing in an image's root, a
  // "." or ".." the walk has resolved, or the volume a path already stands in.
  void add_unlisted_directory(ImageSearch& search, const std::string& name, uint8_t attributes) const {
    ImageEntry entry;
    entry.name = name;
    entry.attribute = dos_attr_directory;
    entry.date = first_date;
    add_found(search, entry, SIZE_MAX, attributes);
  }

  // A file a path names inside an image, or the path on the host it leads back out to.
  struct Target {
    OpenedImage* opened = nullptr;
    size_t volume = 0;
    ImageEntry entry;
    std::string host;
  };

  Target target_of(const char* path) {
    Target target;
    Start start = paths_.walk.entered(path);
    if (!start.opened) start = paths_.walk.locate(path);
    if (!start.opened) return target;
    const DosName name = dos_split_name(path);
    const size_t last = name.parts.size() - 1;
    Walked walked = paths_.walk.walk(name, start, last);
    if (walked.kind == Walked::Kind::host) target.host = host_path_of(walked.host);
    const std::string& wanted = name.parts[last];
    if (walked.kind != Walked::Kind::image || dots(wanted)) return target;
    const Level& level = walked.levels.back();
    if (!level.chosen) return target;
    const Directory* directory = paths_.walk.directory_at(level);
    if (!directory) return target;
    // The entry the search returned last, when that is what is opened; else the first file of
    // the name.
    const ImageEntry* entry = nullptr;
    if (just_found_.directory == directory->id && just_found_.place < directory->entries.size()) {
      const ImageEntry& e = directory->entries[just_found_.place];
      const std::string folded = dos_folded(wanted);
      if (!(e.attribute & dos_attr_directory) &&
          (dos_folded(e.name) == folded || (!e.long_name.empty() && dos_folded(e.long_name) == folded)))
        entry = &e;
    }
    if (!entry) entry = entry_named(*directory, wanted, false);
    if (!entry) return target;
    target.opened = level.opened;
    target.volume = level.volume;
    target.entry = *entry;
    return target;
  }

  // The volumes of an image as a listing shows them.
  static std::vector<ImageVolumeInfo> volumes_of(const OpenedImage* opened) {
    std::vector<ImageVolumeInfo> volumes;
    if (!opened) return volumes;
    const OpenedImage* outermost = opened;
    while (outermost->parent) outermost = outermost->parent;
    const std::vector<ImageVolume>& partitions = opened->image->partitions();
    for (size_t p = 0; p < partitions.size(); ++p) {
      const ImageVolume& volume = partitions[p];
      ImageVolumeInfo info;
      // Its offset in the host's file: none where the outermost image reads another file (a
      // CUE sheet's BIN), or where its bytes are not one run there.
      std::vector<Extent> runs = opened->image->placement(p);
      if (opened->parent) {
        uint64_t total = 0;
        for (const Extent& run : runs) total += run.length;
        runs = placed_in(&opened->placed, runs, total);
      }
      if (!outermost->image->data_source() && runs.size() == 1 && runs[0].fill < 0) {
        info.in_one_run = true;
        info.file_offset = runs[0].offset;
      }
      info.image_file = opened->identity;
      info.image_bytes = opened->bytes;
      info.identity = volume_identity(*opened, volume) + "|0";
      if (!opened->parent) info.entry_slots = opened->source->size() / 32;
      info.name = volume.name;
      info.disk = volume.container == ImageContainer::d88;
      info.offset = volume.offset;
      info.size = volume.size;
      info.fat_bits = volume.fat_bits;
      info.dos = volume.dos;
      info.system = volume.system;
      info.label = shown_label(volume.label);
      info.container = image_container_name(volume.container) + (volume.track.empty() ? "" : ", " + volume.track);
      volumes.push_back(info);
    }
    return volumes;
  }

  // The entry the search returned last.
  struct JustFound {
    uint64_t directory = 0;
    size_t place = 0;
  };
  JustFound just_found_;

  FileServices& host_;
  ImagePaths paths_;
};
}  // namespace

std::unique_ptr<FileServices> files_with_images(FileServices& underneath, NameRules rules) {
  return std::make_unique<ImageEnteringFiles>(underneath, rules);
}
