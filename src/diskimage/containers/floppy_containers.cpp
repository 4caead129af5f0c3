// The floppy containers of T98-Next (NFD r0 and r1), Virtual98 (FDD) and Disk Copy Pro / Disk
// Image Pro (DCP, DCU), recognised by their headers: NFD and FDD list every sector's ID and are
// placed by them, DCP stores whole tracks behind a map of the ones it holds.
#include <algorithm>
#include <cstring>

#include "diskimage/containers/more_containers.h"
#include "dos/bytes.h"

namespace {

// No sector a floppy controller reads is larger than 128 << 7 bytes.
constexpr unsigned max_size_code = 7;
// IDs of a floppy: cylinders up to 95, records up to 32 (the highest a DOS floppy uses is 26).
constexpr unsigned max_record = 32;

unsigned heads_of(uint8_t field) { return field == 1 ? 1 : 2; }

// NFD r0: a fixed table of 163 tracks of 26 sector IDs, then the data of each listed sector in the
// table's order.
constexpr uint64_t nfd0_table = 0x120, nfd0_tracks = 163, nfd0_slots = 26;
constexpr uint64_t nfd0_header = 0x10A10;  // the fixed layout's data start

bool nfd_r0(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[nfd0_table];
  if (source.read_at(0, h, sizeof h) != sizeof h || std::memcmp(h, "T98FDDIMAGE.R0", 15) != 0)
    return false;
  uint64_t data = le32(h + 0x110);
  if (data < nfd0_table || data > source.size()) data = nfd0_header;
  // The table ends where the data starts, if that is sooner than its fixed end.
  const uint64_t table_end = std::min(data, nfd0_table + nfd0_tracks * nfd0_slots * 16);
  std::vector<uint8_t> table(size_t(table_end > nfd0_table ? table_end - nfd0_table : 0));
  if (!table.empty()) table.resize(source.read_at(nfd0_table, table.data(), table.size()));
  std::vector<IdSector> found;
  for (size_t at = 0; at + 16 <= table.size(); at += 16) {
    const uint8_t* e = table.data() + at;
    if (e[0] == 0xFF) continue;
    if (e[3] > max_size_code) break;  // no data size to step over: the rest is unknown
    const uint32_t length = 128u << e[3];
    found.push_back({e[0], e[1], e[2], e[3], data, length, -1, e[6] == 0});
    data += length;
  }
  Disk disk = disk_of_id_sectors(source, 0, found, heads_of(h[0x115]));
  disk.container = ImageContainer::nfd_r0;
  disks.push_back(std::move(disk));
  return true;
}

// NFD r1: a table of 164 track offsets; at each, a track head (sectors, special reads) and their
// entries. The data of every track follows the header in track order: each sector's bytes and
// the retry copies after them, each special read's (retries + 1) x its length.
constexpr uint64_t nfd1_fixed = 0x3C0, nfd1_tracks = 164;
// A track lists at most this many sectors or special reads: a track holds 26 at the most, and
// a track listing more is taken as broken, with the data of those after it unknown.
constexpr unsigned nfd1_max_entries = 255;

bool nfd_r1(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[nfd1_fixed];
  if (source.read_at(0, h, sizeof h) != sizeof h || std::memcmp(h, "T98FDDIMAGE.R1", 15) != 0)
    return false;
  const uint64_t size = source.size();
  uint64_t data = le32(h + 0x110);
  const bool header_ok = data >= nfd1_fixed && data <= size;
  std::vector<IdSector> found;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> tracks;  // each track's entries
  uint64_t lists_end = nfd1_fixed;
  for (size_t t = 0; t < nfd1_tracks; ++t) {
    const uint64_t at = le32(h + 0x120 + 4 * t);
    if (at == 0) continue;
    uint8_t head[16];
    if (at < nfd1_fixed || source.read_at(at, head, 16) != 16) break;
    const unsigned sectors = le16(head), specials = le16(head + 2);
    if (sectors > nfd1_max_entries || specials > nfd1_max_entries) break;
    std::vector<uint8_t> entries(size_t(sectors + specials) * 16);
    if (!entries.empty() && source.read_at(at + 16, entries.data(), entries.size()) != entries.size())
      break;
    tracks.push_back({sectors, std::move(entries)});
    lists_end = std::max(lists_end, at + 16 + tracks.back().second.size());
  }
  // Where the header size says nothing sound, the data starts after the last list.
  if (!header_ok) data = lists_end;
  for (const auto& [sectors, entries] : tracks) {
    bool broken = false;
    for (size_t i = 0; i < entries.size(); i += 16) {
      const uint8_t* e = entries.data() + i;
      if (i / 16 < sectors) {
        if (e[3] > max_size_code) {
          broken = true;
          break;
        }
        const uint32_t length = 128u << e[3];
        found.push_back({e[0], e[1], e[2], e[3], data, length, -1, e[6] == 0});
        data += uint64_t(length) * (1 + e[10]);  // the retry copies are passed over
      } else {
        data += uint64_t(le32(e + 10)) * (1 + e[9]);  // a special read's data
      }
    }
    if (broken || data > size) break;
  }
  Disk disk = disk_of_id_sectors(source, 0, found, heads_of(h[0x115]));
  disk.container = ImageContainer::nfd_r1;
  disks.push_back(std::move(disk));
  return true;
}

// Virtual98 FDD: a fixed header holding, for each of 160 tracks, 26 sector entries with the
// absolute offset of each sector's data, or the one byte a sector that was not stored repeats.
constexpr size_t vfdd_table = 0xDC, vfdd_header = 0xC3FC, vfdd_tracks = 160, vfdd_slots = 26;

bool virtual98_fdd(const ByteSource& source, std::vector<Disk>& disks) {
  std::vector<uint8_t> h(vfdd_header);
  if (source.read_at(0, h.data(), h.size()) != h.size() || std::memcmp(h.data(), "VFD1.", 5) != 0)
    return false;
  std::vector<IdSector> found;
  for (size_t i = 0; i < vfdd_tracks * vfdd_slots; ++i) {
    const uint8_t* e = h.data() + vfdd_table + 12 * i;
    if (e[0] == 0xFF || e[3] > max_size_code) continue;
    const uint32_t at = le32(e + 8), length = 128u << e[3];
    if (at == 0xFFFFFFFF || at == 0)
      found.push_back({e[0], e[1], e[2], e[3], 0, length, e[4], true});
    else
      found.push_back({e[0], e[1], e[2], e[3], at, length, -1, true});
  }
  Disk disk = disk_of_id_sectors(source, 0, found);
  disk.container = ImageContainer::virtual98_fdd;
  disks.push_back(std::move(disk));
  return true;
}

// DCP and DCU: a media byte, a map of the 160 tracks stored, the all-tracks flag, then each
// stored track whole. No magic: the media byte, a map of 0s and 1s and a size that fits.
struct DcpMedia {
  uint8_t code;
  unsigned cylinders, other_cylinders;  // where sources differ: both, and the size decides
  unsigned sectors, sector_size;
  unsigned first_track_bytes;  // 0: as the others
};
constexpr DcpMedia dcp_media[] = {
    {0x01, 77, 77, 8, 1024, 0},  {0x02, 80, 80, 15, 512, 0},   {0x03, 80, 80, 18, 512, 0},
    {0x04, 80, 80, 8, 512, 0},   {0x05, 80, 80, 9, 512, 0},    {0x08, 80, 77, 9, 1024, 0},
    {0x11, 77, 77, 26, 256, 26 * 128},  // BASIC 2HD: track 0 in FM, 26 x 128
    {0x19, 80, 80, 16, 256, 0},  {0x21, 80, 77, 26, 256, 0},
};
constexpr uint64_t dcp_header = 0xA2, dcp_tracks = 160;
constexpr uint8_t dcp_fill = 0xE5;  // what a track not stored reads as

bool dcp_disk(const ByteSource& source, std::vector<Disk>& disks) {
  uint8_t h[dcp_header];
  if (source.read_at(0, h, sizeof h) != sizeof h || h[0xA1] > 1) return false;
  const DcpMedia* media = nullptr;
  for (const DcpMedia& m : dcp_media)
    if (m.code == h[0]) media = &m;
  if (!media) return false;
  for (size_t t = 0; t < dcp_tracks; ++t)
    if (h[1 + t] > 1) return false;
  const uint64_t track_bytes = uint64_t(media->sectors) * media->sector_size;
  const auto bytes_of = [&](size_t t) {
    return t == 0 && media->first_track_bytes ? media->first_track_bytes : track_bytes;
  };
  // The size says which reading holds: the map, or every track of either cylinder count. Where
  // none fits exactly, the flag decides and the file may end early.
  uint64_t mapped = dcp_header;
  size_t highest = 0;
  for (size_t t = 0; t < dcp_tracks; ++t)
    if (h[1 + t]) mapped += bytes_of(t), highest = t + 1;
  const auto all_of = [&](unsigned cylinders) {
    uint64_t n = dcp_header;
    for (size_t t = 0; t < size_t(cylinders) * 2; ++t) n += bytes_of(t);
    return n;
  };
  const uint64_t size = source.size();
  bool all = h[0xA1] == 1;
  unsigned cylinders = media->cylinders;
  if (size == mapped) {
    all = false;
  } else if (size == all_of(media->cylinders) || size == all_of(media->other_cylinders)) {
    all = true;
    if (size == all_of(media->other_cylinders)) cylinders = media->other_cylinders;
  }
  if (!all) cylinders = std::max<unsigned>(cylinders, unsigned((highest + 1) / 2));
  const uint64_t expected = all ? all_of(cylinders) : mapped;
  if (size > expected || size < dcp_header + std::min<uint64_t>(expected - dcp_header, bytes_of(0)))
    return false;
  std::vector<Disk::Sector> sectors;
  uint64_t at = dcp_header;
  for (size_t t = 0; t < size_t(cylinders) * 2; ++t) {
    const bool stored = all || h[1 + t];
    for (unsigned s = 0; s < media->sectors; ++s) {
      Disk::Sector sector;
      if (!stored) {
        sector.fill = dcp_fill;
      } else if (t == 0 && media->first_track_bytes) {
        // Track 0 of a BASIC disk holds smaller sectors: none that this disk's size can place.
      } else if (const uint64_t from = at + uint64_t(s) * media->sector_size; from < size) {
        sector.offset = uint32_t(from);
        sector.length = uint32_t(std::min<uint64_t>(media->sector_size, size - from));
      }
      sectors.push_back(sector);
    }
    if (stored) at += bytes_of(t);
  }
  Disk disk = Disk::mapped(source, 0, media->sector_size, std::move(sectors));
  disk.container = ImageContainer::dcp;
  disk.sectors_per_track = media->sectors;
  disk.heads = 2;
  disks.push_back(std::move(disk));
  return true;
}

}  // namespace

Disk disk_of_id_sectors(const ByteSource& source, uint64_t base,
                        const std::vector<IdSector>& found, unsigned heads, unsigned cylinder_count) {
  const int code = most_common_size_code(found);
  if (code < 0) return Disk{};
  const uint8_t n = uint8_t(code);
  const unsigned sector_size = 128u << n;
  const auto placed = [&](const IdSector& s) {
    return s.n == n && s.h < heads && s.c < cylinder_count && s.r >= 1 && s.r <= max_record;
  };
  unsigned per_track = 0, cylinders = 0;
  for (const IdSector& s : found) {
    if (!placed(s)) continue;
    per_track = std::max<unsigned>(per_track, s.r);
    cylinders = std::max<unsigned>(cylinders, s.c + 1u);
  }
  const uint64_t stored = source.size() > base ? source.size() - base : 0;
  std::vector<Disk::Sector> sectors(size_t(cylinders) * heads * per_track);
  for (const IdSector& s : found) {
    if (!placed(s) || !s.good) continue;
    Disk::Sector& slot = sectors[(size_t(s.c) * heads + s.h) * per_track + s.r - 1];
    if (slot.offset != UINT32_MAX || slot.fill >= 0) continue;  // the first copy stands
    if (s.fill >= 0) {
      slot.fill = s.fill;
    } else if (s.offset < stored && s.offset <= UINT32_MAX - sector_size) {
      slot.offset = uint32_t(s.offset);
      slot.length = uint32_t(std::min<uint64_t>({s.length, sector_size, stored - s.offset}));
    }
  }
  Disk disk = Disk::mapped(source, base, sector_size, std::move(sectors));
  disk.sectors_per_track = per_track;
  disk.heads = heads;
  return disk;
}

void floppy_container_readings(const ByteSource& source,
                               std::vector<std::vector<Disk>>& readings) {
  for (auto* reader : {nfd_r0, nfd_r1, virtual98_fdd, dcp_disk}) {
    std::vector<Disk> disks;
    if (reader(source, disks)) readings.push_back(std::move(disks));
  }
}
