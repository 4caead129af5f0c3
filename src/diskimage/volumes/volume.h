// A volume DiskImage enters: the FAT volumes of floppies and hard disks, and the ISO 9660 volume
// of a CD-ROM image. Entries are named by their first cluster (a FAT cluster; the logical block
// an ISO 9660 extent starts at), 0 standing for the root.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/containers/disk.h"
#include "diskimage/containers/extent.h"
#include "diskimage/volumes/image_entry.h"
#include "dos/byte_source.h"

class Volume {
 public:
  virtual ~Volume() = default;

  ImageVolume info;

  // Calls each entry of a directory (cluster 0: the root) in order until it returns false.
  virtual void walk_directory(uint32_t cluster,
                              const std::function<bool(const ImageEntry&)>& visit) const = 0;
  // The same for a directory a listing reads: where its chain runs into clusters another
  // directory listed before was read from, it stops there, and the answer is true (the entries
  // after are the other directory's). A volume whose directories have no chains never stops.
  virtual bool list_directory(uint32_t cluster, const std::function<bool(const ImageEntry&)>& visit) const {
    walk_directory(cluster, visit);
    return false;
  }
  // The entry a path names by short names, walked directory by directory; the root for none.
  bool find(const std::vector<std::string>& parts, ImageEntry& entry) const;
  // The extents of the first `want` bytes of the file whose data starts at cluster.
  virtual void extents(uint32_t cluster, uint64_t want, std::vector<Extent>& out) const = 0;
  // Where the volume's own bytes lie in the source, in order, up to the first byte the image
  // lacks; for a volume not on a disk of the image (a CD's). Sectors with more than their user
  // bytes stored around them give at least two extents, never all of them.
  virtual void placement(std::vector<Extent>&) const {}
  // Where the extents lie when not in the source the image was opened from (a CUE sheet's BIN).
  virtual std::shared_ptr<const ByteSource> data_source() const { return nullptr; }
};

// UTF-16 code units as UTF-8 (VFAT and Joliet names); empty where a surrogate stands alone.
std::string utf8_of_utf16(const std::u16string& units);

// The ISO 9660 volume of a CD-ROM image, in any form users keep one in: plain 2048-byte sectors,
// raw 2352-byte (or 2336, 2448) MODE1 or MODE2 sectors, a CUE sheet naming its BIN, CloneCD's CCD
// naming its IMG, Alcohol's MDS naming its MDF, a Nero NRG by its footer. The sheets' data files
// are found through siblings (none: a sheet is no image). Null when the source is none of these.
std::unique_ptr<Volume> open_cd_volume(const ByteSource& source, const ImageSiblings* siblings);

// Where a CD image's data track lies: its sectors from `position` of the source, `stride` bytes
// each with the 2048 user bytes at `user`; the disc address of its first sector.
struct CdTrack {
  std::shared_ptr<const ByteSource> owned;  // a sheet's data file (null: the image's own source)
  const ByteSource* source = nullptr;
  uint64_t position = 0;
  unsigned stride = 2048, user = 0;
  uint32_t lba = 0;
  ImageContainer container = ImageContainer::iso;
  std::string track;  // what a listing says of it: "track 1, MODE1/2352"
};

// The ISO 9660 volume on a track; null where it holds none that can be read.
std::unique_ptr<Volume> iso_volume(CdTrack track);
