// What an image's volumes hold as their readers give it: directory entries, where each volume
// stands, and the files beside an image file that a CD image's sheet may name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "diskimage/containers/disk.h"
#include "dos/byte_source.h"

// A directory entry as DOS lists it: "NAME.EXT" (no dot without an extension) in the volume's
// own bytes (Shift-JIS), the attribute byte, size, and the time and date words.
struct ImageEntry {
  std::string name;
  uint8_t attribute = 0;
  uint32_t size = 0;
  uint16_t time = 0, date = 0;
  uint32_t cluster = 0;  // the first cluster (0 for none, and for the root)
  std::string long_name;  // its VFAT long name in UTF-8, empty where it has none
  // Where its 32-byte record stands on a FAT volume, in bytes from the volume's start (none for
  // the root, or on an ISO 9660 volume).
  uint64_t record = UINT64_MAX;
};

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

