// The images entered, each opened once and kept while the run goes into it: host files and
// files inside other images, a chain of them at most max_depth long; and the extents of the files
// read last.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/containers/extent.h"
#include "diskimage/path/directory_index.h"
#include "diskimage/volumes/disk_image.h"
#include "dos/file_services.h"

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
};

// Extents of an image's source as extents of the source of the outermost image, read through
// `outer` (where the image reading them lies there, in order; none: it is that source), at most
// `size` bytes of them; runs that follow on are one.
std::vector<Extent> placed_in(const std::vector<Extent>* outer, const std::vector<Extent>& extents,
                              uint64_t size);

// Images entered and kept: a chain of images inside images is at most max_depth long, so that
// the chain a path goes down always stays while another image is entered.
constexpr size_t images_kept = 8;
constexpr int max_depth = 4;
// A file's extents are read for at most this many bytes, what a DOS file size says at most.
constexpr uint64_t entry_limit = INT32_MAX;

// What a volume is known by: its image and where it stands there (a partition table may name
// one place twice). Its directories are known by this and their first cluster.
std::string volume_identity(const OpenedImage& image, const ImageVolume& volume);

// The extents of a file read last: where its entry points and its size field.
struct FileExtents {
  const OpenedImage* opened = nullptr;
  size_t volume = 0;
  uint32_t cluster = 0;
  uint64_t size = 0;
  std::vector<Extent> extents;
  // The bytes the extents hold, at most the size field.
  uint64_t readable() const;
};

class ImageCache {
 public:
  ImageCache(FileServices& host, DirectoryIndex& directories) : host_(host), directories_(directories) {}

  // The image behind a host file's DOS path, opened once; null when the file is none. `key` is
  // the path with its parts' letters folded, by which it is found again.
  OpenedImage* image_at(const std::string& host_path, const std::string& key);
  // The host image opened before under that key, made the most recent; null where there is none.
  OpenedImage* host_image_keyed(const std::string& key);
  bool empty() const { return opened_.empty(); }
  // The image a file inside `parent`'s volume holds, read through that image's extents of it;
  // null when it holds none, or when the chain is as deep as images are entered.
  OpenedImage* image_in_file(const OpenedImage& parent, size_t volume, const ImageEntry& file);

  // A picture is asked for by its size, then opened twice (the copy into expanded memory, then
  // the stream): the extents of the files found last are kept.
  const FileExtents& extents_of(const OpenedImage& opened, size_t volume, const ImageEntry& entry);

  // Every image closed, every file's extents dropped.
  void clear();

 private:
  OpenedImage* keep(OpenedImage entry);
  bool evict_last_but(const OpenedImage* reader);

  static constexpr size_t files_kept = 4;
  FileServices& host_;
  DirectoryIndex& directories_;
  std::list<OpenedImage> opened_;
  std::list<FileExtents> recent_;
};
