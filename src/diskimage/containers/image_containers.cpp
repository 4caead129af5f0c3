// The containers a disk image comes in, recognised by their headers: NHD, FDI/HDI, D88 and raw
// sectors. Each gives its disks in logical sector order.
#include <algorithm>
#include <cstring>

#include "diskimage/containers/disk.h"
#include "diskimage/containers/more_containers.h"
#include "dos/bytes.h"

Disk Disk::linear(const ByteSource& source, uint64_t base, uint64_t length) {
  Disk disk;
  disk.source_ = &source;
  disk.base_ = base;
  disk.size = length;
  const uint64_t stored = source.size() > base ? source.size() - base : 0;
  disk.length_ = std::min(length, stored);
  return disk;
}

Disk Disk::mapped(const ByteSource& source, uint64_t base, unsigned sector_size,
                  std::vector<Sector> sectors) {
  Disk disk;
  disk.source_ = &source;
  disk.base_ = base;
  disk.sector_size = sector_size;
  disk.size = uint64_t(sectors.size()) * sector_size;
  disk.sectors_ = std::move(sectors);
  return disk;
}

uint64_t Disk::map(uint64_t offset, uint64_t length, std::vector<Extent>& out) const {
  if (sectors_.empty()) {
    if (offset >= length_) return 0;
    const uint64_t n = std::min(length, length_ - offset);
    add_extent(out, base_ + offset, n);
    return n;
  }
  uint64_t done = 0;
  while (done < length) {
    const uint64_t at = offset + done;
    const uint64_t s = at / sector_size, within = at % sector_size;
    if (s >= sectors_.size()) break;
    const Sector& sector = sectors_[s];
    if (sector.fill >= 0) {
      const uint64_t n = std::min<uint64_t>(length - done, sector_size - within);
      add_extent(out, Extent::fill_offset, n, sector.fill);
      done += n;
      continue;
    }
    if (sector.offset == UINT32_MAX || within >= sector.length) break;
    const uint64_t n = std::min<uint64_t>(length - done, sector.length - within);
    add_extent(out, base_ + sector.offset + within, n);
    done += n;
    if (sector.length < sector_size) break;  // the rest of a short sector is missing
  }
  return done;
}

size_t Disk::read(uint64_t offset, void* buffer, size_t length) const {
  std::memset(buffer, 0, length);
  auto* out = static_cast<uint8_t*>(buffer);
  if (sectors_.empty()) {
    if (offset >= length_) return 0;
    return source_->read_at(base_ + offset, out,
                            size_t(std::min<uint64_t>(length, length_ - offset)));
  }
  size_t done = 0;
  while (done < length) {
    std::vector<Extent> piece;
    // One sector at a time keeps the list short.
    const uint64_t at = offset + done;
    const uint64_t step = std::min<uint64_t>(length - done, sector_size - at % sector_size);
    const uint64_t n = map(at, step, piece);
    const size_t got = ExtentList(std::move(piece)).read(*source_, 0, out + done, size_t(n));
    done += got;
    if (got < n || n < step) break;
  }
  return done;
}

namespace {

// A geometry a floppy drive could have: the container then holds one volume at its start.
bool floppy_geometry(uint32_t heads, uint32_t cylinders) { return heads <= 2 && cylinders <= 96; }

// NHD: the "T98HDDIMAGE.R0" header, then the raw disk.
bool nhd_disk(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[0x120];
  if (source.read_at(0, h, sizeof h) != sizeof h) return false;
  if (std::memcmp(h, "T98HDDIMAGE.R0", 15) != 0) return false;
  const uint32_t header = le32(h + 0x110), cylinders = le32(h + 0x114);
  const uint32_t heads = le16(h + 0x118), sectors = le16(h + 0x11A),
                 sector_size = le16(h + 0x11C);
  if (header < sizeof h || !sector_size_ok(sector_size) || !cylinders || !heads || !sectors)
    return false;
  Disk disk = Disk::linear(source, header, uint64_t(cylinders) * heads * sectors * sector_size);
  disk.container = ImageContainer::nhd;
  disk.floppy = false;
  disk.sector_size = sector_size;
  disk.sectors_per_track = sectors;
  disk.heads = heads;
  disks.push_back(std::move(disk));
  return true;
}

// FDI and HDI: eight 32-bit fields (reserved, type, header size, data size, sector size, sectors,
// heads, cylinders), the header padded to its size, then the raw disk.
bool fdi_hdi_disk(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[32];
  if (source.read_at(0, h, sizeof h) != sizeof h) return false;
  const uint32_t header = le32(h + 8), data = le32(h + 12), sector_size = le32(h + 16);
  const uint32_t sectors = le32(h + 20), heads = le32(h + 24), cylinders = le32(h + 28);
  if (le32(h) != 0 || header < sizeof h || header >= source.size()) return false;
  if (!sector_size_ok(sector_size) || !sectors || sectors > 255 || !heads || heads > 255 ||
      !cylinders || cylinders > 65535)
    return false;
  const uint64_t geometry = uint64_t(cylinders) * heads * sectors * sector_size;
  Disk disk = Disk::linear(source, header, data ? data : geometry);
  disk.floppy = floppy_geometry(heads, cylinders);
  disk.container = disk.floppy ? ImageContainer::fdi : ImageContainer::hdi;
  disk.sector_size = sector_size;
  disk.sectors_per_track = sectors;
  disk.heads = heads;
  disks.push_back(std::move(disk));
  return true;
}

// D88: a 0x2B0-byte header (disk size, 164 track offsets), then tracks of sectors, each with its
// own 16-byte header; disks one after another, each starting at the last one's size.
constexpr size_t d88_header = 0x2B0, d88_tracks = 164;
constexpr size_t d88_max_disks = 64;
// No floppy track holds more than 26 sectors of a size DOS can use (256 bytes): at most 64
// records of a track are read (and records numbered past 32 left out when they are placed), so
// that the sector map stays small whatever a header says.
constexpr unsigned d88_max_records = 64;
constexpr uint32_t d88_max_cylinders = d88_tracks / 2;

bool d88_header_ok(const uint8_t* h, uint64_t room) {
  const uint32_t size = le32(h + 0x1C);
  if (size < d88_header || size > room) return false;
  if (!std::memchr(h, 0, 17)) return false;  // the name is NUL-terminated
  if (h[0x1A] != 0x00 && h[0x1A] != 0x10) return false;
  if (h[0x1B] != 0x00 && h[0x1B] != 0x10 && h[0x1B] != 0x20 && h[0x1B] != 0x30 && h[0x1B] != 0x40)
    return false;
  // A header may be shorter (160 tracks) where the first track starts sooner: the table ends
  // at the lowest offset; every offset inside it must lie inside the disk and past the table.
  uint32_t lowest = size;
  for (size_t t = 0; t < d88_tracks; ++t) {
    const uint32_t at = le32(h + 0x20 + 4 * t);
    if (0x20 + 4 * t >= lowest) break;
    if (at == 0) continue;
    if (at < 0x20 + 4 * (t + 1) || at >= size) return false;
    lowest = std::min(lowest, at);
  }
  return true;
}

// The sectors of one D88 disk, placed by their ID fields.
Disk d88_disk(const ByteSource& source, uint64_t base, const uint8_t* h) {
  const uint32_t size = le32(h + 0x1C);
  uint32_t lowest = size;
  std::vector<IdSector> found;
  for (size_t t = 0; t < d88_tracks && 0x20 + 4 * t < lowest; ++t) {
    const uint32_t at = le32(h + 0x20 + 4 * t);
    if (at == 0) continue;
    lowest = std::min(lowest, at);
    uint64_t pos = at;
    // The track's first record says how many stand in it.
    for (unsigned i = 0, count = 1; i < count && i < d88_max_records && pos + 16 <= size; ++i) {
      uint8_t s[16];
      if (source.read_at(base + pos, s, 16) != 16) break;
      if (i == 0) count = le16(s + 4);
      const uint32_t length = le16(s + 14);
      const uint64_t data = pos + 16;
      const uint32_t stored = uint32_t(std::min<uint64_t>(length, size - data));
      IdSector sector;
      sector.c = s[0], sector.h = s[1], sector.r = s[2], sector.n = s[3];
      sector.offset = data;
      sector.length = stored;
      sector.good = s[8] == 0;
      found.push_back(sector);
      pos = data + length;
    }
  }
  Disk disk = disk_of_id_sectors(source, base, found, 2, d88_max_cylinders);
  disk.container = ImageContainer::d88;
  return disk;
}

bool d88_disks(const ByteSource& source, std::vector<Disk>& disks) {
  const uint64_t total = source.size();
  uint64_t base = 0;
  size_t index = 0;
  for (; index < d88_max_disks && base + d88_header <= total; ++index) {
    uint8_t h[d88_header];
    if (source.read_at(base, h, sizeof h) != sizeof h || !d88_header_ok(h, total - base)) break;
    Disk disk = d88_disk(source, base, h);
    disk.index = index;
    disk.container = ImageContainer::d88;
    disk.label.assign(h, std::find(h, h + 17, uint8_t(0)));
    disks.push_back(std::move(disk));
    base += le32(h + 0x1C);
  }
  return index > 0;
}

// The sizes of raw floppy images.
bool raw_floppy_size(uint64_t size, unsigned& sector_size, unsigned& sectors, unsigned& heads) {
  heads = 2;
  switch (size) {
    case 1261568:
      sector_size = 1024, sectors = 8;
      return true;  // 2HD, 77 cylinders
    case 1474560:
      sector_size = 512, sectors = 18;
      return true;  // 1.44 MB
    case 1228800:
      sector_size = 512, sectors = 15;
      return true;  // 1.2 MB (2HC)
    case 737280:
      sector_size = 512, sectors = 9;
      return true;  // 720 KB
    case 655360:
      sector_size = 512, sectors = 8;
      return true;  // 640 KB
    default:
      return false;
  }
}

}  // namespace

std::vector<std::vector<Disk>> find_disks(const ByteSource& source) {
  std::vector<std::vector<Disk>> readings;
  for (auto* reader : {nhd_disk, fdi_hdi_disk, d88_disks}) {
    std::vector<Disk> disks;
    if (reader(source, disks)) readings.push_back(std::move(disks));
  }
  floppy_container_readings(source, readings);    // NFD, Virtual98 FDD, DCP/DCU
  hard_disk_container_readings(source, readings);  // THD, Virtual98 HDD, SLH, VHD, headerless
  // Last, the raw sectors: a floppy by its size, else a hard disk or a bare volume.
  Disk disk = Disk::linear(source, 0, source.size());
  unsigned sector_size, sectors, heads;
  disk.floppy = raw_floppy_size(source.size(), sector_size, sectors, heads);
  if (disk.floppy) {
    disk.sector_size = sector_size;
    disk.sectors_per_track = sectors;
    disk.heads = heads;
  }
  readings.emplace_back();
  readings.back().push_back(std::move(disk));
  return readings;
}
