// PC-98 disk images read as DOS volumes, host-free: the containers (raw sector images, FDI, HDI,
// NHD, D88 and the others of containers/), the hard disk's partitions (PC-98 table, IBM MBR or a
// bare volume) and the FAT12/16/32 volumes inside them (volumes/).
//
// Nothing in an image is trusted. Every byte comes from a ByteSource through read_at, never
// from outside it; every walk (cluster chains, directories, tracks, partitions) is bounded, a
// chain's at the volume's cluster count; the memory kept is bounded whatever the image says (FAT
// sectors are read on demand into a small cache, and the runs of clusters walks have read are
// remembered, at most 65,536 of them, so that cross-linked entries read the FAT once). A cluster
// chain that loops, leaves the volume or ends early, and data beyond the image's end, make a file
// end early; they never make it longer than its size field.
//
// What each call promises:
// - DiskImage::open: an image when the source's content (header, partition table, boot sector)
//   holds at least one readable DOS volume, or is a CD-ROM image holding an ISO 9660 volume,
//   null otherwise. The extension plays no part. The source must outlive the image; a CD
//   image's sheet (CUE, CCD, MDS) names a data file found through the siblings, which the
//   image then holds (data_source) and whose bytes its extents are.
// - volume_count: the volumes found, at least one; volume(v) says where each came from. A
//   hard disk's volumes are named by their entry's number in its partition table (from 1), a D88
//   file's disks by their place in the file (from 1).
// - partitions: every volume the image names, in order: its DOS volumes and, with dos false, the
//   partition-table entries and D88 disks that hold none (listed, never entered).
// - list: a directory's entries in the order they stand in it, as DOS lists them: deleted and
//   long-name entries, the volume label and names no path can name (blank, or holding a NUL
//   byte) left out, "." and ".." kept where they stand (their attribute says they are
//   directories). A VFAT long name whose run of entries is whole and whose checksum fits the
//   short entry after it is given with that entry (in UTF-8); a broken or orphaned run is
//   passed over. Other bytes are kept as they stand: the caller decides which names DOS could
//   list (dos_listable_name). False when the path names no directory.
// - find: the entry a DOS path names by short names (a file or a directory; the root, "" or
//   "\", is a directory entry with an empty name). Parts compare ignoring the case of ASCII
//   letters, Shift-JIS characters whole; `\` and `/` both separate. False when there is none.
// - find_file: a file's entry and where its bytes lie in the source, in file order, at most
//   `limit` bytes of them: concatenated, the extents are the file's first bytes. Contiguous
//   clusters are one extent. Where the image's good data ends (a broken chain, the end of the
//   image, a missing sector), the extents end early: their total may be less than the size, never
//   more. They also end after 16384 runs of clusters, far more than any picture needs, so that
//   their memory stays small. False when the path names no file (a directory is none).
//
// The calls keep a small cache of FAT sectors and the runs walked: one image is for one thread
// at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/containers/extent.h"
#include "diskimage/volumes/image_entry.h"
#include "dos/byte_source.h"

class FatVolume;

class DiskImage {
 public:
  static std::unique_ptr<DiskImage> open(const ByteSource& source,
                                         const ImageSiblings* siblings = nullptr);
  // The file the extents lie in where it is not the source opened (a CUE sheet's BIN), else null.
  std::shared_ptr<const ByteSource> data_source() const;
  ~DiskImage();

  size_t volume_count() const;
  const ImageVolume& volume(size_t v) const;
  const std::vector<ImageVolume>& partitions() const;
  // Where the bytes of partitions()[p] lie in the source, in order, up to the first byte the
  // image lacks (the rest of its disk where its size is not known); none where its disk is not
  // kept (a D88 disk that holds no DOS volume).
  std::vector<Extent> placement(size_t p) const;

  bool list(size_t volume, const std::string& directory, std::vector<ImageEntry>& out) const;
  bool find(size_t volume, const std::string& path, ImageEntry& entry) const;
  bool find_file(size_t volume, const std::string& path, ImageEntry& entry,
                 std::vector<Extent>& extents, uint64_t limit = UINT64_MAX) const;

  // The same for an entry a listing returned, so that the entry listed is the one read even where
  // a directory holds several of one name: the entries of a directory entry (the root is
  // ImageEntry{} with the directory attribute) and the extents of a file entry. A directory
  // whose cluster chain runs into clusters another directory listed before was read from stops
  // there (the entries after are the other's), and `stops_short` says so.
  bool list_entry(size_t volume, const ImageEntry& directory, std::vector<ImageEntry>& out,
                  bool* stops_short = nullptr) const;
  void extents_of(size_t volume, const ImageEntry& file, std::vector<Extent>& extents,
                  uint64_t limit = UINT64_MAX) const;

  // The FAT volume behind volume v, for the writer of patched copies; null for an ISO 9660 one.
  const FatVolume* fat_volume(size_t v) const;

  struct Impl;

 private:
  explicit DiskImage(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
