// PC-98 disk images read as DOS volumes, host-free: the containers (raw sector images, FDI, HDI,
// NHD, D88), the hard disk's partitions (PC-98 table, IBM MBR or a bare volume) and the FAT12/16/32
// volumes inside them.
//
// Nothing in an image is trusted. Every byte comes from an ByteSource through read_at, never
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

#include "dos/byte_source.h"

// A run of a file's bytes in the source; or, with fill set, bytes the image does not store
// (a sector a container keeps as one repeated byte), each that value. A fill extent's offset lies
// past every source, so that a read of it from the source gets nothing.
struct Extent {
  uint64_t offset = 0;
  uint64_t length = 0;
  int fill = -1;  // 0-255 for a fill extent
  static constexpr uint64_t fill_offset = uint64_t(1) << 62;
};

// Reads bytes of an extent from `within` on: from the source, or the fill value repeated. The
// bytes read.
size_t read_extent(const ByteSource& source, const Extent& extent, uint64_t within, void* buffer,
                   size_t length);

// A directory entry as DOS lists it: "NAME.EXT" (no dot without an extension) in the volume's
// own bytes (Shift-JIS), the attribute byte, size, and the time and date words.
struct ImageEntry {
  std::string name;
  uint8_t attribute = 0;
  uint32_t size = 0;
  uint16_t time = 0, date = 0;
  uint32_t cluster = 0;  // the first cluster (0 for none, and for the root)
  std::string long_name;  // its VFAT long name in UTF-8, empty where it has none
};

enum class ImageContainer {
  raw, fdi, hdi, nhd, d88,
  nfd_r0, nfd_r1, virtual98_fdd, dcp,      // floppies
  thd, virtual98_hdd, slh, vhd, hdn,       // hard disks
  iso, cue, ccd, mds, nrg,                 // CD-ROM images
};
// The container's name as a listing shows it ("D88", "NFD r1", "CUE/BIN").
const char* image_container_name(ImageContainer container);

// Where a volume stands and what it is.
struct ImageVolume {
  std::string name;  // its number: the partition's entry or the D88 disk, from 1
  ImageContainer container = ImageContainer::raw;
  size_t disk = 0;             // the disk in the file, from 0 (only a D88 file holds several)
  uint64_t offset = 0;         // the volume's start on its disk, in bytes
  uint64_t size = 0;           // its bytes: the partition's as its entry gives them, else the volume's
  unsigned fat_bits = 12;      // 12, 16 or 32 (0 where it holds no DOS volume)
  unsigned sector_size = 512;  // the volume's own (logical) sectors
  unsigned cluster_size = 512;
  bool has_bpb = true;  // false for a floppy read by its media byte and size
  bool dos = true;      // false: a partition or D88 disk that holds no DOS volume
  uint8_t system = 0;   // the partition table's system byte (PC-98: the entry's sid; MBR: its type)
  std::string label;    // the D88 disk's name, as its bytes stand
  std::string track;    // a CD image's data track read and its sectors ("track 1, MODE1/2352")
};

// The files beside an image file, for a CD image whose sheet names its data file: looked for in
// the image file's directory with DOS's rules (either case), by a plain name only.
struct ImageSiblings {
  virtual ~ImageSiblings() = default;
  virtual std::string own_name() const = 0;  // the image file's own name ("GAME.CCD")
  // The file of that name beside the image file, or null where there is none (or it is a path).
  virtual std::shared_ptr<const ByteSource> open(const std::string& name) const = 0;
};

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
