#include "diskimage/path/image_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>

#include "dos/console.h"
#include "diskimage/volumes/disk_image.h"
#include "dos/dos_names.h"
#include "dos/host_names.h"

namespace {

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

// Extents of an image's source as extents of the source of the outermost image, read through
// `outer` (where the image reading them lies there, in order; none: it is that source), at most
// `size` bytes of them; runs that follow on are one.
std::vector<Extent> placed_in(const std::vector<Extent>* outer, const std::vector<Extent>& extents,
                              uint64_t size) {
  std::vector<Extent> placed;
  const auto add = [&](Extent piece) {
    if (!piece.length) return;
    if (!placed.empty()) {
      Extent& last = placed.back();
      const bool follows = piece.fill < 0 ? last.fill < 0 && last.offset + last.length == piece.offset
                                          : last.fill == piece.fill;
      if (follows) {
        last.length += piece.length;
        return;
      }
    }
    placed.push_back(piece);
  };
  std::vector<uint64_t> starts;  // where each of `outer` starts in the source it makes
  uint64_t outer_size = 0;
  if (outer)
    for (const Extent& e : *outer) {
      starts.push_back(outer_size);
      outer_size += e.length;
    }
  uint64_t done = 0;
  for (const Extent& extent : extents) {
    if (done >= size) break;
    const uint64_t length = std::min(extent.length, size - done);
    done += length;
    if (extent.fill >= 0 || !outer) {
      add({extent.offset, length, extent.fill});
      continue;
    }
    // Through the outer image's pieces: what lies beyond them is no byte at all.
    for (uint64_t at = extent.offset, end = extent.offset + length; at < end && at < outer_size;) {
      const size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
      const Extent& o = (*outer)[i];
      const uint64_t within = at - starts[i], n = std::min(end - at, o.length - within);
      add(o.fill >= 0 ? Extent{o.offset, n, o.fill} : Extent{o.offset + within, n, -1});
      at += n;
    }
  }
  return placed;
}

// The bytes of `placed` in the source of the image known as `outermost`, as text: the extents
// themselves where they are few, else a digest of them (with their count and length).
std::string bytes_identity(const std::string& outermost, const std::vector<Extent>& placed) {
  std::string text;
  uint64_t total = 0;
  for (const Extent& e : placed) {
    if (e.fill >= 0) text += 'f';
    text += std::to_string(e.fill >= 0 ? uint64_t(e.fill) : e.offset);
    text += '+';
    text += std::to_string(e.length);
    text += ',';
    total += e.length;
  }
  if (text.size() > 200) {
    uint64_t digest = 0xcbf29ce484222325u;  // FNV-1a
    for (unsigned char c : text) digest = (digest ^ c) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    text = std::to_string(placed.size()) + "x" + std::to_string(total) + "#" + hex;
  }
  return "bytes:" + outermost + "|" + text;
}

// A directory of an image as the program sees it: the entries DOS could list whose names are
// one path component of the host once converted, each under that host name (and its long name
// where it has one that is), in the order they stand; and indexes of both names with their
// letters folded. "." and ".." stay for listing.
struct Directory {
  uint64_t id = 0;  // unique in the run, so that a directory read again is not taken for it
  bool stops_short = false;  // its chain ran into another directory's clusters (DosFindRecord)
  std::vector<ImageEntry> entries;  // each under its host names
  std::unordered_map<std::string, std::vector<size_t>> by_name, by_long_name;
  size_t weight = 0;  // what it counts against the bound on what is kept
};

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

// A disk image entered: a file of the host, or a file inside another image entered.
struct OpenedImage {
  // A host file: its DOS path as written, and the same path's parts with their letters folded,
  // by which it is known again.
  std::string host_path, key;
  // A file inside another image: that image (null for a host file), its volume, and the file's
  // first cluster and size there, by which it is known again.
  const OpenedImage* parent = nullptr;
  size_t parent_volume = 0;
  uint32_t cluster = 0, size = 0;
  int depth = 1;  // images in the chain down to this one, this one included
  // What it is known by (ImageVolumeInfo): the host file, or the file's first cluster in the
  // volume of the image holding it; and, inside another image, the bytes of the host's file it is
  // read from, and where they lie there (in the outermost image's source).
  std::string identity, bytes;
  std::vector<Extent> placed;
  std::shared_ptr<const ByteSource> source;
  std::unique_ptr<DiskImage> image;  // null: the file is no image
  // Each directory read once, by volume and first cluster (0: the root).
  std::map<std::pair<size_t, uint32_t>, Directory> directories;
};

// A file of an image open for reading: its bytes are the extents, in order.
struct ImageFile : OpenFile {
  std::shared_ptr<const ByteSource> source;
  ExtentList extents;
  uint64_t size = 0;  // the bytes the extents hold
  int64_t position = 0;
};

// Images entered and kept: a chain of images inside images is at most max_depth long, so that
// the chain a path goes down always stays while another image is entered.
constexpr size_t images_kept = 8;
constexpr int max_depth = 4;

// Where a path goes into an image: the image, and the path part that names its file.
struct Start {
  OpenedImage* opened = nullptr;
  size_t part = 0;
};

// Where a walk stands in one image of the chain: its volume (once chosen, where it has several)
// and the directories gone down from that volume's root.
struct Level {
  OpenedImage* opened = nullptr;
  size_t part = 0;      // the path part naming the image's file
  bool chosen = false;  // a volume is chosen: always where the image has one
  bool named = false;   // chosen by a part naming its number
  size_t volume = 0;
  std::vector<ImageEntry> path;
};

// Where a path's parts lead from the image it enters: a place inside an image, a path on the
// host (where ".." led back out), or nowhere, and why.
struct Walked {
  enum class Kind { image, host, failed } kind = Kind::failed;
  std::vector<Level> levels;  // the chain of images, the innermost last
  // Kind host: the path on the host, whose parts are the path's [0, kept) then [resumed, end).
  DosName host;
  size_t kept = 0, resumed = 0;
  SearchMiss miss;  // kind failed
};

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

bool dots(const std::string& part) { return part == "." || part == ".."; }

// A name whose extension is one a PC-98 disk image is commonly kept under: where such a file
// holds no volume that can be read, the diagnostics say it is an image that cannot be read.
bool image_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of("\\/", dot) != std::string::npos) return false;
  static const char* const known[] = {"HDI", "FDI", "NHD", "D88", "D98", "88D", "HDM", "XDF",
                                      "DUP", "2HD", "TFD", "FDD", "HDD", "IMG", "NFD", "DCP", "DCU",
                                      "THD", "SLH", "VHD", "HDN", "HDS", "ISO", "CUE", "CCD", "MDS",
                                      "MDF", "NRG", "BIN"};
  const std::string extension = dos_folded(path.substr(dot + 1));
  for (const char* one : known)
    if (extension == one) return true;
  return false;
}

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

// The path a walk led back out to on the host, written as DOS writes it; "." where it is the
// directory the path started in.
std::string host_path_of(DosName name, bool directory = false) {
  if (name.parts.empty() || directory) name.parts.push_back(".");
  return dos_path_prefix(name, name.parts.size());
}

class ImageEnteringFiles final : public FileServices {
 public:
  ImageEnteringFiles(FileServices& underneath, NameRules rules) : host_(underneath), rules_(rules) {}

  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    record->long_name.clear();
    record->stops_short = false;
    Start start = known(pattern);
    if (!start.opened) {
      const int status = host_.find_first(pattern, attributes, record);
      if (status == 0 || !pattern) return status;
      start = locate(pattern);
      if (!start.opened) return status;
    }
    auto search = std::make_shared<ImageSearch>();
    record->search = search;
    const DosName name = dos_split_name(pattern);
    const size_t last = name.parts.size() - 1;
    const std::string& wanted = name.parts[last];
    Walked walked = walk(name, start, last);
    if (walked.kind == Walked::Kind::host) return find_first(host_path_of(walked.host).c_str(), attributes, record);
    if (walked.kind == Walked::Kind::failed) return dos_no_more_files;
    Level& level = walked.levels.back();
    if (dots(wanted)) {
      // A subdirectory's own "." or ".." entry, where it has one; else the directory it names
      // (the host's, where ".." leads out of the image) under that name.
      if (level.chosen && !level.path.empty()) {
        if (const Directory* directory = here(level)) {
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
      Walked up = walk(name, start, last + 1);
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
    const Directory* directory = here(level);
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
    if (search->found.empty() && names_its_volume(level, *directory, wanted)) {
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
    if (!known(path).opened && host_.file_size(path, size) == 0) return 0;
    const Target target = target_of(path);
    if (!target.host.empty()) return file_size(target.host.c_str(), size);
    if (!target.opened) return -1;
    const Found& found = extents_of(target);
    *size = int32_t(std::min<uint64_t>(held(found), INT32_MAX));
    return 0;
  }

  OpenFile* open_read(const char* path) override {
    int why = ENOENT;  // what the caller learns when neither has the file
    if (!known(path).opened) {
      if (OpenFile* file = host_.open_read(path)) return file;
      why = errno;
    }
    const Target target = target_of(path);
    if (!target.host.empty()) return open_read(target.host.c_str());
    if (!target.opened) {
      errno = why;
      return nullptr;
    }
    const Found& found = extents_of(target);
    auto file = std::make_unique<ImageFile>();
    file->source = target.opened->source;
    file->extents = ExtentList(found.extents);
    file->size = held(found);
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
    if (!known(path).opened && host_.file_size(path, &size) == 0)
      return volumes_of(image_at(path, key_of(name, name.parts.size())));
    Start start = known(path);
    if (!start.opened) start = locate(path);
    if (!start.opened) return {};
    const size_t last = name.parts.size() - 1;
    Walked walked = walk(name, start, last);
    if (walked.kind == Walked::Kind::host) return image_volumes(host_path_of(walked.host).c_str());
    if (walked.kind == Walked::Kind::failed || dots(name.parts[last])) return {};
    Level& level = walked.levels.back();
    if (!level.chosen) return {};
    const Directory* directory = here(level);
    const ImageEntry* file = directory ? entry_named(*directory, name.parts[last], false) : nullptr;
    if (!file) return {};
    return volumes_of(nested(level, ImageEntry(*file)));
  }

  // The host tells how far the path leads on its own tree; where it ends at a file that is a
  // disk image, the path is followed into the image.
  SearchMiss explain_miss(const char* pattern) override {
    const DosName name = dos_split_name(pattern);
    Start start = known(pattern);
    if (!start.opened) {
      SearchMiss miss = host_.explain_miss(pattern);
      if (miss.reason != SearchMiss::Reason::not_a_directory) return miss;
      const size_t first = dos_split_name(miss.missing.c_str()).parts.size();
      OpenedImage* opened = image_at(miss.missing, key_of(name, first));
      if (!opened || first == 0 || first >= name.parts.size()) {
        if (!opened && image_extension(miss.missing)) miss.reason = SearchMiss::Reason::image_unreadable;
        return miss;
      }
      start = {opened, first - 1};
    }
    const size_t last = name.parts.size() - 1;
    Walked walked = walk(name, start, last);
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
    describe(level, name, miss);
    const std::string& wanted = name.parts[last];
    const bool wildcards = wanted.find_first_of("*?") != std::string::npos;
    if (!level.chosen) {
      miss.reason = SearchMiss::Reason::volume_missing;
      if (!wildcards && volume_named(level, wanted)) miss.reason = SearchMiss::Reason::is_directory;
      return miss;
    }
    const Directory* directory = here(level);
    if (dots(wanted) || (directory && !wildcards && (entry_named(*directory, wanted, true) ||
                                                     names_its_volume(level, *directory, wanted))))
      miss.reason = SearchMiss::Reason::is_directory;
    return miss;
  }

  void forget_kept() override {
    recent_.clear();
    just_found_ = {};
    opened_.clear();  // each image file is closed
    kept_weight_ = 0;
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

  // What a volume is known by: its image and where it stands there (a partition table may name
  // one place twice). Its directories are known by this and their first cluster.
  static std::string volume_identity(const OpenedImage& image, const ImageVolume& volume) {
    return image.identity + "|" + std::to_string(volume.disk) + "@" + std::to_string(volume.offset);
  }

  // The image behind a host file's DOS path, opened once; null when the file is none.
  OpenedImage* image_at(const std::string& host_path, const std::string& key) {
    for (auto it = opened_.begin(); it != opened_.end(); ++it) {
      if (it->parent || it->host_path != host_path) continue;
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
        entry.source = std::make_shared<ServicesSource>(host_, file, end > 0 ? uint64_t(end) : 0);
        const HostSiblings siblings(host_, host_path);
        entry.image = DiskImage::open(*entry.source, &siblings);
        if (!entry.image) entry.source.reset();
        // A CD image's sheet: what is read from now on is the data file it names.
        else if (entry.image->data_source()) entry.source = entry.image->data_source();
      }
    }
    if (entry.image) {
      // The same file under another name or through a link is the same image; where the host
      // cannot tell, its path is all that tells it.
      const std::string file = host_.file_identity(host_path.c_str());
      entry.identity = file.empty() ? "path:" + key : "file:" + file;
    }
    return keep(std::move(entry));
  }

  // Where extents of an image's source lie in the source of the outermost image.
  static std::vector<Extent> placed_through(const OpenedImage& image, const std::vector<Extent>& extents,
                                            uint64_t size) {
    return placed_in(image.parent ? &image.placed : nullptr, extents, size);
  }

  // The image a file inside the level's image holds, read through that image's extents of it;
  // null when it holds none, or when the chain is as deep as images are entered.
  OpenedImage* nested(const Level& level, const ImageEntry& file) {
    const OpenedImage* parent = level.opened;
    if (parent->depth >= max_depth || (file.attribute & dos_attr_directory)) return nullptr;
    for (auto it = opened_.begin(); it != opened_.end(); ++it) {
      if (it->parent != parent || it->parent_volume != level.volume || it->cluster != file.cluster ||
          it->size != file.size)
        continue;
      opened_.splice(opened_.begin(), opened_, it);
      return it->image ? &*it : nullptr;
    }
    OpenedImage entry;
    entry.parent = parent;
    entry.parent_volume = level.volume;
    entry.cluster = file.cluster;
    entry.size = file.size;
    entry.depth = parent->depth + 1;
    std::vector<Extent> extents;
    parent->image->extents_of(level.volume, file, extents, entry_limit);
    auto source = std::make_shared<ExtentSource>(parent->source, extents, file.size);
    entry.image = DiskImage::open(*source);
    if (entry.image) {
      entry.source = std::move(source);
      entry.identity = volume_identity(*parent, parent->image->volume(level.volume)) + "|" + std::to_string(file.cluster);
      entry.placed = placed_through(*parent, extents, file.size);
      const OpenedImage* outermost = parent;
      while (outermost->parent) outermost = outermost->parent;
      entry.bytes = bytes_identity(outermost->identity, entry.placed);
    }
    return keep(std::move(entry));
  }

  // A new image kept as the most recent, room made for it; null when the file is none. The
  // images the new one is read through stay, however long ago they were touched: a path that
  // steps out of sibling images with ".." enters each from the same parent without touching it.
  OpenedImage* keep(OpenedImage entry) {
    while (opened_.size() >= images_kept && evict_last_but(entry.parent)) {
    }
    opened_.push_front(std::move(entry));
    return opened_.front().image ? &opened_.front() : nullptr;
  }

  // The least recent image that is not `reader` or one it is read through goes, and with it
  // every image read through it; false when there is none (a chain is at most max_depth long,
  // fewer than images_kept, so there always is).
  bool evict_last_but(const OpenedImage* reader) {
    const auto in_chain = [&](const OpenedImage& candidate) {
      for (const OpenedImage* p = reader; p; p = p->parent)
        if (p == &candidate) return true;
      return false;
    };
    auto last = opened_.rbegin();
    while (last != opened_.rend() && in_chain(*last)) ++last;
    if (last == opened_.rend()) return false;
    const OpenedImage* gone = &*last;
    std::vector<const OpenedImage*> going;
    for (const OpenedImage& image : opened_)
      for (const OpenedImage* p = &image; p; p = p->parent)
        if (p == gone) {
          going.push_back(&image);
          break;
        }
    for (const OpenedImage* image : going) {
      recent_.remove_if([&](const Found& f) { return f.opened == image; });
      for (const auto& [key, directory] : image->directories) kept_weight_ -= directory.weight;
    }
    opened_.remove_if([&](const OpenedImage& kept) {
      return std::find(going.begin(), going.end(), &kept) != going.end();
    });
    return true;
  }

  // Where the path goes into a host image opened before, found by the image file's path alone: a
  // regular file on the host, so nothing of the host's lies under it.
  Start known(const char* path) {
    if (!path || opened_.empty()) return {};
    const DosName name = dos_split_name(path);
    for (size_t count = 1; count < name.parts.size(); ++count) {
      const std::string key = key_of(name, count);
      for (auto it = opened_.begin(); it != opened_.end(); ++it) {
        if (it->parent || !it->image || it->key != key) continue;
        opened_.splice(opened_.begin(), opened_, it);
        return {&*it, count - 1};
      }
    }
    return {};
  }

  // Where the path goes into a host image: the first part, not the last, that names an image file.
  Start locate(const char* path) {
    if (!path) return {};
    const DosName name = dos_split_name(path);
    for (size_t i = 0; i + 1 < name.parts.size(); ++i) {
      const std::string candidate = dos_path_prefix(name, i + 1);
      int32_t size = 0;
      if (host_.file_size(candidate.c_str(), &size) != 0) continue;  // a directory, or nothing
      OpenedImage* opened = image_at(candidate, key_of(name, i + 1));
      if (!opened) return {};  // an ordinary file: nothing lies inside it
      return {opened, i};
    }
    return {};
  }

  static Level level_of(OpenedImage* opened, size_t part) {
    Level level;
    level.opened = opened;
    level.part = part;
    level.chosen = opened->image->volume_count() == 1;
    return level;
  }

  // The partition-table entry or D88 disk of the level's image named `part`, DOS or not.
  static const ImageVolume* volume_named(const Level& level, const std::string& part) {
    for (const ImageVolume& volume : level.opened->image->partitions())
      if (volume.name == part) return &volume;
    return nullptr;
  }

  // True where the part, in the root of an image's one volume, names that volume by its number:
  // no entry of the root has that name.
  static bool names_its_volume(const Level& level, const Directory& root, const std::string& part) {
    if (!level.path.empty() || level.named || level.opened->image->volume_count() != 1) return false;
    const ImageVolume* volume = volume_named(level, part);
    return volume && volume->dos && !entry_named(root, part, true) && !entry_named(root, part, false);
  }

  // What a miss inside the level's image says of it: the image and, where it has several, its
  // volumes.
  static void describe(const Level& level, const DosName& name, SearchMiss& miss) {
    const DiskImage& image = *level.opened->image;
    miss.image = dos_path_prefix(name, level.part + 1);
    if (image.volume_count() < 2) return;
    for (size_t v = 0; v < image.volume_count(); ++v) miss.volumes.push_back(image.volume(v).name);
    miss.disks = image.volume(0).container == ImageContainer::d88;
  }

  static Walked failed(Walked& walked, const DosName& name, size_t part, SearchMiss::Reason reason) {
    walked.kind = Walked::Kind::failed;
    describe(walked.levels.back(), name, walked.miss);
    walked.miss.reason = reason;
    walked.miss.missing = dos_path_prefix(name, part + 1);
    return walked;
  }

  // Walks the parts after the image file's, up to `end`, as directories: "." stays, ".." goes
  // back (out of a volume named, then out of the image, to the directory that holds its file),
  // a number chooses a volume, a directory is gone into by its short or long name, and a file
  // that is an image is entered in turn.
  Walked walk(const DosName& name, Start start, size_t end) {
    Walked walked;
    walked.levels.push_back(level_of(start.opened, start.part));
    for (size_t i = start.part + 1; i < end; ++i) {
      const std::string& part = name.parts[i];
      Level& level = walked.levels.back();
      if (part == ".") continue;
      if (part == "..") {
        if (!level.path.empty()) {
          level.path.pop_back();
        } else if (level.named) {
          level.named = false;
          level.chosen = level.opened->image->volume_count() == 1;
        } else {
          const size_t image_part = level.part;
          walked.levels.pop_back();
          if (walked.levels.empty()) {
            walked.kind = Walked::Kind::host;
            walked.host.drive = name.drive;
            walked.host.from_root = name.from_root;
            walked.host.parts.assign(name.parts.begin(), name.parts.begin() + std::ptrdiff_t(image_part));
            walked.host.parts.insert(walked.host.parts.end(), name.parts.begin() + std::ptrdiff_t(i + 1),
                                     name.parts.end());
            walked.kept = image_part;
            walked.resumed = i + 1;
            return walked;
          }
        }
        continue;
      }
      const DiskImage& image = *level.opened->image;
      if (!level.chosen) {
        // An image of several volumes: the part names one by its number.
        size_t v = 0;
        while (v < image.volume_count() && image.volume(v).name != part) ++v;
        if (v < image.volume_count()) {
          level.chosen = level.named = true;
          level.volume = v;
          continue;
        }
        return failed(walked, name, i, volume_named(level, part) ? SearchMiss::Reason::image_unreadable
                                                                 : SearchMiss::Reason::volume_missing);
      }
      const Directory* directory = here(level);
      if (!directory) return failed(walked, name, i, SearchMiss::Reason::missing);
      if (const ImageEntry* next = entry_named(*directory, part, true)) {
        level.path.push_back(*next);
        continue;
      }
      if (const ImageEntry* file = entry_named(*directory, part, false)) {
        const ImageEntry entry = *file;  // entering another image may drop the directory
        if (OpenedImage* inner = nested(level, entry)) {
          walked.levels.push_back(level_of(inner, i));
          continue;
        }
        return failed(walked, name, i,
                      image_extension(part) && level.opened->depth < max_depth
                          ? SearchMiss::Reason::image_unreadable
                          : SearchMiss::Reason::not_a_directory);
      }
      // The one volume of an image is also named by its number, where its root holds no entry
      // of that name (the entries are looked for above).
      if (level.path.empty() && !level.named) {
        if (const ImageVolume* volume = volume_named(level, part)) {
          if (!volume->dos) return failed(walked, name, i, SearchMiss::Reason::image_unreadable);
          level.named = true;
          continue;
        }
      }
      return failed(walked, name, i, SearchMiss::Reason::missing);
    }
    walked.kind = Walked::Kind::image;
    return walked;
  }

  // The directory a level stands in.
  const Directory* here(const Level& level) {
    ImageEntry root;
    root.attribute = dos_attr_directory;
    return directory_of(*level.opened, level.volume, level.path.empty() ? root : level.path.back());
  }

  // A long name in the host's text, where it is one path component of the host there: under a
  // Shift-JIS locale a character CP932 lacks becomes '?', which no long name holds, so such a
  // name is not offered.
  std::string host_long_name(const std::string& utf8) const {
    std::string name = utf8;
    if (host_text_encoding() == TextEncoding::shift_jis) {
      name = console_encode(utf8.c_str(), "CP932");
      if (name.find('?') != std::string::npos) return {};
    }
    return host_component_ok(name, rules_) ? name : std::string();
  }

  // The directory of an entry, read from the image the first time it is asked for. Names are
  // the volume's Shift-JIS bytes (long names UTF-16): converted once to the host's text, and kept
  // only where DOS could list them and the host holds them as one path component, so no name of
  // a stranger's image becomes a path, a link or a terminal control.
  const Directory* directory_of(OpenedImage& opened, size_t volume, const ImageEntry& of) {
    const ImageEntry entry = of;  // `of` may lie in a directory about to go
    const auto key = std::make_pair(volume, entry.cluster);
    if (auto it = opened.directories.find(key); it != opened.directories.end()) return &it->second;
    std::vector<ImageEntry> raw;
    bool stops_short = false;
    if (!opened.image->list_entry(volume, entry, raw, &stops_short)) return nullptr;
    size_t weight = 0;
    for (const ImageEntry& e : raw) weight += entry_weight(e);
    // A stranger's image may hold many large directories: what is kept is bounded by entries
    // (and long names' bytes), over every image entered, and read again past that.
    if (opened.directories.size() >= directories_kept || kept_weight_ + weight > weight_kept) {
      for (OpenedImage& image : opened_) image.directories.clear();
      kept_weight_ = 0;
    }
    Directory& directory = opened.directories[key];
    directory.id = ++directories_read_;
    directory.stops_short = stops_short;
    for (ImageEntry& e : raw) {
      if (!(e.attribute & dos_attr_directory) || !dots(e.name)) {
        if (!dos_listable_name(e.name.c_str(), TextEncoding::shift_jis)) continue;
        e.name = host_text_from_shift_jis(e.name.data(), e.name.size());
        if (!host_component_ok(e.name, rules_)) continue;
        if (!e.long_name.empty()) e.long_name = host_long_name(e.long_name);
      } else {
        e.long_name.clear();
      }
      directory.by_name[dos_folded(e.name)].push_back(directory.entries.size());
      if (!e.long_name.empty()) directory.by_long_name[dos_folded(e.long_name)].push_back(directory.entries.size());
      directory.weight += entry_weight(e);
      directory.entries.push_back(std::move(e));
    }
    kept_weight_ += directory.weight;
    return &directory;
  }

  static size_t entry_weight(const ImageEntry& e) { return 1 + e.long_name.size() / 32; }

  // The entry of a directory named `part` by its short name, else by its long name: the first
  // of that name that is a directory when one is wanted, a file when not.
  static const ImageEntry* entry_named(const Directory& directory, const std::string& part, bool want_directory) {
    const std::string folded = dos_folded(part);
    for (const auto* index : {&directory.by_name, &directory.by_long_name}) {
      const auto it = index->find(folded);
      if (it == index->end()) continue;
      for (size_t place : it->second) {
        const ImageEntry& e = directory.entries[place];
        if (bool(e.attribute & dos_attr_directory) == want_directory) return &e;
      }
    }
    return nullptr;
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
    Start start = known(path);
    if (!start.opened) start = locate(path);
    if (!start.opened) return target;
    const DosName name = dos_split_name(path);
    const size_t last = name.parts.size() - 1;
    Walked walked = walk(name, start, last);
    if (walked.kind == Walked::Kind::host) target.host = host_path_of(walked.host);
    const std::string& wanted = name.parts[last];
    if (walked.kind != Walked::Kind::image || dots(wanted)) return target;
    const Level& level = walked.levels.back();
    if (!level.chosen) return target;
    const Directory* directory = here(level);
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

  // The extents of a file read last: where its entry points and its size field.
  struct Found {
    const OpenedImage* opened = nullptr;
    size_t volume = 0;
    uint32_t cluster = 0;
    uint64_t size = 0;
    std::vector<Extent> extents;
  };

  static uint64_t held(const Found& found) {
    uint64_t total = 0;
    for (const Extent& extent : found.extents) total += extent.length;
    return std::min<uint64_t>(total, found.size);
  }

  // A picture is asked for by its size, then opened twice (the copy into expanded memory, then
  // the stream): the extents of the files found last are kept.
  const Found& extents_of(const Target& target) {
    const ImageEntry& entry = target.entry;
    auto found = std::find_if(recent_.begin(), recent_.end(), [&](const Found& f) {
      return f.opened == target.opened && f.volume == target.volume && f.cluster == entry.cluster &&
             f.size == entry.size;
    });
    if (found != recent_.end()) return *found;
    Found fresh{target.opened, target.volume, entry.cluster, entry.size, {}};
    target.opened->image->extents_of(target.volume, entry, fresh.extents, entry_limit);
    if (recent_.size() >= files_kept) recent_.pop_back();
    recent_.push_front(std::move(fresh));
    return recent_.front();
  }

  // The volumes of an image as a listing shows them.
  static std::vector<ImageVolumeInfo> volumes_of(const OpenedImage* opened) {
    std::vector<ImageVolumeInfo> volumes;
    if (!opened) return volumes;
    for (const ImageVolume& volume : opened->image->partitions()) {
      ImageVolumeInfo info;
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
  // again, so that memory stays bounded whatever the images hold.
  static constexpr size_t directories_kept = 256;
  // Entries kept in all: four full DOS directories (65,536 entries each), a long name counting
  // one more for each 32 bytes.
  static constexpr size_t weight_kept = 4 * 65536;
  size_t kept_weight_ = 0;

  static constexpr uint64_t entry_limit = INT32_MAX;
  FileServices& host_;
  NameRules rules_;
  std::list<OpenedImage> opened_;
};

}  // namespace

bool sheet_data_name_ok(const std::string& name, NameRules rules) {
  // Checked in the text the search reads it in.
  return host_component_ok(name, rules) && name.find_first_of("*?") == std::string::npos;
}

std::unique_ptr<FileServices> files_with_images(FileServices& underneath, NameRules rules) {
  return std::make_unique<ImageEnteringFiles>(underneath, rules);
}
