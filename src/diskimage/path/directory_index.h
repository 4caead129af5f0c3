// The directories of entered images as the program sees them, each read once: the names DOS
// could list that are one path component of the host, with indexes of their folded names, and
// the one rule by which a path part names an entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "dos/host_names.h"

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

// The entry of a directory named `part` by its short name, else by its long name: the first
// of that name that is a directory when one is wanted, a file when not.
const ImageEntry* entry_named(const Directory& directory, const std::string& part, bool want_directory);

// The directories read, by the image they were read from (any key unique while the image is
// kept), its volume and the directory's first cluster (0: the root).
class DirectoryIndex {
 public:
  // Names inside an image are kept where they are one path component under `rules`.
  explicit DirectoryIndex(NameRules rules) : rules_(rules) {}

  // The directory of an entry, read from the image the first time it is asked for; null where
  // the entry is no directory of the volume. A directory returned stays until another is read.
  const Directory* directory_of(const void* image_key, const DiskImage& image, size_t volume,
                                const ImageEntry& of);
  // An image no longer kept: its directories go.
  void forget(const void* image_key);
  // Every directory goes.
  void clear();

 private:
  std::string host_long_name(const std::string& utf8) const;
  static size_t entry_weight(const ImageEntry& e) { return 1 + e.long_name.size() / 32; }

  // Directories kept per image: plenty for a run over a game's tree; past that they are read
  // again, so that memory stays bounded whatever the images hold.
  static constexpr size_t directories_kept = 256;
  // Entries kept in all: four full DOS directories (65,536 entries each), a long name counting
  // one more for each 32 bytes.
  static constexpr size_t weight_kept = 4 * 65536;

  NameRules rules_;
  std::map<const void*, std::map<std::pair<size_t, uint32_t>, Directory>> kept_;
  size_t kept_weight_ = 0;
  uint64_t directories_read_ = 0;
};

// The file `parts` name on one volume of an image, by the walk's rules (path_walk.h): "." stays,
// ".." goes back, a directory is gone into by its short or long name (entry_named), the last part
// names a file. The directories gone down from the root, in order, and the file's entry.
struct VolumeFile {
  enum class Problem { none, missing, is_directory, through_file } problem = Problem::missing;
  std::vector<ImageEntry> directories;
  ImageEntry file;
};
VolumeFile file_on_volume(DirectoryIndex& index, const DiskImage& image, size_t volume,
                          const std::vector<std::string>& parts);
