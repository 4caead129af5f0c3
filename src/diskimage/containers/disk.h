// The disks a container holds, each read as its sectors in logical order, and the containers'
// names as listings show them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "diskimage/containers/extent.h"
#include "dos/byte_source.h"

enum class ImageContainer {
  raw, fdi, hdi, nhd, d88,
  nfd_r0, nfd_r1, virtual98_fdd, dcp,      // floppies
  thd, virtual98_hdd, slh, vhd, hdn,       // hard disks
  iso, cue, ccd, mds, nrg,                 // CD-ROM images
};
// The container's name as a listing shows it ("D88", "NFD r1", "CUE/BIN").
const char* image_container_name(ImageContainer container);

// The sector size code (N: 128 << N bytes) that most of the listed sectors have, of the
// codes up to 4 (2,048 bytes); -1 where none has one. Sectors are anything with a member `n`.
template <class Sector>
int most_common_size_code(const std::vector<Sector>& sectors) {
  std::map<uint8_t, size_t> counts;
  for (const Sector& s : sectors)
    if (s.n <= 4) ++counts[s.n];
  if (counts.empty()) return -1;
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
           return a.second < b.second;
         })->first;
}

// A sector size a container's header may give: 256, 512, 1,024 or 2,048 bytes.
inline bool sector_size_ok(uint32_t size) {
  return size == 256 || size == 512 || size == 1024 || size == 2048;
}

// One disk of a container: its sectors in logical order (cylinder, head, sector), taken either
// from one range of the source or, for D88, sector by sector.
class Disk {
 public:
  ImageContainer container = ImageContainer::raw;
  size_t index = 0;    // its place in the file
  bool floppy = true;  // a floppy holds one volume at its start, never a partition table
  unsigned sector_size = 512;
  unsigned sectors_per_track = 0, heads = 0;  // 0 where the container gives no geometry
  uint64_t size = 0;                          // the logical bytes the geometry promises
  std::string label;                          // a D88 disk's name, as its bytes stand

  // A disk read from one range of the source.
  static Disk linear(const ByteSource& source, uint64_t base, uint64_t length);
  // A disk whose sectors lie anywhere in the source from base on (offsets are from there); a
  // sector of fewer bytes than the sector size has its good data up to there, one at offset
  // UINT32_MAX none, one with fill set (0-255) is that byte repeated, stored nowhere.
  struct Sector {
    uint32_t offset = UINT32_MAX;
    uint32_t length = 0;
    int fill = -1;
  };
  static Disk mapped(const ByteSource& source, uint64_t base, unsigned sector_size,
                     std::vector<Sector> sectors);

  // Appends where the bytes [offset, offset + length) of the disk lie in the source, up to the
  // first byte the image does not hold; the bytes covered.
  uint64_t map(uint64_t offset, uint64_t length, std::vector<Extent>& out) const;
  // Reads bytes of the disk; those the image does not hold read as 0. The good bytes from the
  // start of the range.
  size_t read(uint64_t offset, void* buffer, size_t length) const;

 private:
  const ByteSource* source_ = nullptr;
  uint64_t base_ = 0, length_ = 0;  // the linear range (only its start for a mapped disk)
  std::vector<Sector> sectors_;     // empty for a linear disk
};

// The readings of a source, in the order they are tried: the disks of each container whose
// header it has, then its raw sectors as one disk.
std::vector<std::vector<Disk>> find_disks(const ByteSource& source);

