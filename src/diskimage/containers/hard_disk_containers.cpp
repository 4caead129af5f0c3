// The hard-disk containers of T98 (THD), Virtual98 (HDD), SL9821 (SLH) and Virtual PC (a fixed
// VHD), each a header or footer around the raw disk; and a headerless disk whose geometry is
// found from its PC-98 partition table and the boot sectors it points at.
#include <algorithm>
#include <cstring>
#include <utility>

#include "diskimage/containers/more_containers.h"
#include "diskimage/volumes/fat_volume.h"
#include "dos/bytes.h"

namespace {


Disk hard_disk(const ByteSource& source, ImageContainer container, uint64_t base, uint64_t size,
               unsigned sector_size, unsigned sectors, unsigned heads) {
  Disk disk = Disk::linear(source, base, size);
  disk.container = container;
  disk.floppy = false;
  disk.sector_size = sector_size;
  disk.sectors_per_track = sectors;
  disk.heads = heads;
  return disk;
}

// THD: the cylinder count, then at 256 the disk of a SASI drive: 8 heads, 33 sectors of 256
// bytes. No magic: the size must fit the cylinders, the last one perhaps cut short.
constexpr uint64_t thd_header = 256, thd_cylinder = 8 * 33 * 256;

bool thd_disk(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[2];
  if (source.read_at(0, h, 2) != 2) return false;
  const uint64_t cylinders = le16(h), size = source.size();
  if (!cylinders || size <= thd_header + (cylinders - 1) * thd_cylinder ||
      size > thd_header + cylinders * thd_cylinder)
    return false;
  disks.push_back(hard_disk(source, ImageContainer::thd, thd_header, cylinders * thd_cylinder,
                            256, 33, 8));
  return true;
}

// Virtual98 HDD: "VHD1.00" and a 220-byte header with the geometry and the sector count.
constexpr uint64_t vhdd_header = 0xDC;

bool virtual98_hdd(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[vhdd_header];
  if (source.read_at(0, h, sizeof h) != sizeof h || std::memcmp(h, "VHD1.", 5) != 0) return false;
  const unsigned sector_size = le16(h + 0x8E), sectors = h[0x90], heads = h[0x91];
  const uint64_t cylinders = le16(h + 0x92), total = le32(h + 0x94);
  if (!sector_size_ok(sector_size) || !sectors || !heads || !cylinders) return false;
  const uint64_t size = (total ? total : cylinders * heads * sectors) * sector_size;
  disks.push_back(hard_disk(source, ImageContainer::virtual98_hdd, vhdd_header, size, sector_size,
                            sectors, heads));
  return true;
}

// SLH: "HDIM", the drive's size and geometry in a 512-byte header, then the disk.
constexpr uint64_t slh_header = 512;

bool slh_disk(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[28];
  if (source.read_at(0, h, sizeof h) != sizeof h || std::memcmp(h, "HDIM", 4) != 0) return false;
  const uint64_t bytes = uint64_t(le32(h + 4)) | uint64_t(le32(h + 8)) << 32;
  const uint32_t sector_size = le32(h + 12), cylinders = le32(h + 16), heads = le32(h + 20),
                 sectors = le32(h + 24);
  if (!sector_size_ok(sector_size) || !cylinders || cylinders > 65535 || !heads || heads > 255 ||
      !sectors || sectors > 255)
    return false;
  const uint64_t size = bytes ? bytes : uint64_t(cylinders) * heads * sectors * sector_size;
  disks.push_back(hard_disk(source, ImageContainer::slh, slh_header, size, sector_size, sectors,
                            heads));
  return true;
}

// ---- Geometries of a disk that names none ----

// Where a PC-98 partition entry starts, in sectors of a geometry.
uint64_t entry_start(const uint8_t* e, unsigned heads, unsigned sectors) {
  return (uint64_t(le16(e + 10)) * heads + e[9]) * sectors + e[8];
}

// The geometries (heads, sectors) a PC-98 partition table at byte 512 of the disk may be in:
// the one its entries' ends give (a partition ends at a cylinder's last sector), then those of
// the usual SASI, SCSI and IDE drives, each kept where an entry's start in it holds a boot
// sector that can be read. None where a volume stands at the disk's start: then there is no
// table.
std::vector<std::pair<unsigned, unsigned>> table_geometries(const Disk& disk) {
  std::vector<std::pair<unsigned, unsigned>> found;
  if (FatVolume::open(disk, 0)) return found;
  uint8_t table[512];
  if (disk.read(512, table, sizeof table) != sizeof table) return found;
  std::vector<std::pair<unsigned, unsigned>> candidates;
  for (size_t i = 0; i < 16; ++i) {
    const uint8_t* e = table + 32 * i;
    if (std::all_of(e, e + 32, [](uint8_t b) { return b == 0; })) continue;
    candidates.push_back({e[13] + 1u, e[12] + 1u});
  }
  if (candidates.empty()) return found;
  for (auto usual : {std::pair{8u, 17u}, {8u, 25u}, {8u, 32u}, {8u, 33u}, {4u, 17u}, {16u, 17u},
                     {15u, 17u}, {16u, 32u}, {16u, 63u}, {8u, 63u}})
    candidates.push_back(usual);
  for (const auto& [heads, sectors] : candidates) {
    if (std::find(found.begin(), found.end(), std::pair{heads, sectors}) != found.end()) continue;
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t* e = table + 32 * i;
      if (e[9] >= heads || e[8] >= sectors) continue;
      // A partition starts past the IPL and the table.
      const uint64_t start = entry_start(e, heads, sectors) * disk.sector_size;
      if (start < 1024 || start >= disk.size) continue;
      if (FatVolume::open(disk, start)) {
        found.push_back({heads, sectors});
        break;
      }
    }
  }
  return found;
}

// A disk in each geometry its partition table may be in.
void add_guessed_geometries(const Disk& disk, std::vector<std::vector<Disk>>& readings) {
  for (const auto& [heads, sectors] : table_geometries(disk)) {
    if (heads == disk.heads && sectors == disk.sectors_per_track) continue;
    Disk guessed = disk;
    guessed.heads = heads;
    guessed.sectors_per_track = sectors;
    readings.emplace_back();
    readings.back().push_back(std::move(guessed));
  }
}

// A fixed Virtual PC VHD: the raw disk, then a 512-byte footer (511 from older tools) in
// big-endian, "conectix", the disk's size and geometry, and its type, 2 for fixed.
bool fixed_vhd(const ByteSource& source, std::vector<std::vector<Disk>>& readings) {
  const uint64_t size = source.size();
  for (uint64_t footer_size : {512, 511}) {
    uint8_t f[64];
    if (size < footer_size + 512) continue;
    const uint64_t at = size - footer_size;
    if (source.read_at(at, f, sizeof f) != sizeof f || std::memcmp(f, "conectix", 8) != 0) continue;
    if (be32(f + 60) != 2) return false;  // dynamic and differencing disks are not read
    const uint64_t current = be64(f + 48);
    const unsigned cylinders = be16(f + 56), heads = f[58], sectors = f[59];
    Disk disk = hard_disk(source, ImageContainer::vhd, 0, current ? std::min(current, at) : at, 512,
                          cylinders ? sectors : 0, cylinders ? heads : 0);
    readings.emplace_back();
    readings.back().push_back(disk);
    add_guessed_geometries(disk, readings);
    return true;
  }
  return false;
}

}  // namespace

void hard_disk_container_readings(const ByteSource& source,
                                  std::vector<std::vector<Disk>>& readings) {
  for (auto* reader : {thd_disk, virtual98_hdd, slh_disk}) {
    std::vector<Disk> disks;
    if (reader(source, disks)) readings.push_back(std::move(disks));
  }
  if (fixed_vhd(source, readings)) return;
  // A disk with no header at all (HDN, HDS): 512-byte sectors from the first byte.
  Disk disk = hard_disk(source, ImageContainer::hdn, 0, source.size(), 512, 0, 0);
  add_guessed_geometries(disk, readings);
}

const char* image_container_name(ImageContainer container) {
  switch (container) {
    case ImageContainer::raw: return "raw";
    case ImageContainer::fdi: return "FDI";
    case ImageContainer::hdi: return "HDI";
    case ImageContainer::nhd: return "NHD";
    case ImageContainer::d88: return "D88";
    case ImageContainer::nfd_r0: return "NFD r0";
    case ImageContainer::nfd_r1: return "NFD r1";
    case ImageContainer::virtual98_fdd: return "Virtual98 FDD";
    case ImageContainer::dcp: return "DCP/DCU";
    case ImageContainer::thd: return "THD";
    case ImageContainer::virtual98_hdd: return "Virtual98 HDD";
    case ImageContainer::slh: return "SLH";
    case ImageContainer::vhd: return "VHD";
    case ImageContainer::hdn: return "HDN";
    case ImageContainer::iso: return "ISO 9660";
    case ImageContainer::cue: return "CUE/BIN";
    case ImageContainer::ccd: return "CloneCD";
    case ImageContainer::mds: return "Alcohol MDS";
    case ImageContainer::nrg: return "Nero NRG";
  }
  return "";
}
