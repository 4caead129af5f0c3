// The floppy and hard-disk containers beyond NHD, FDI/HDI, D88 and raw sectors, on images
// written here from their public layouts around a small FAT12 volume made by hand: each read
// whole, each rule of their tables and headers at its edges (IDs, copies, statuses, retries,
// sectors not stored, media, maps, sizes and geometries), then with hostile headers (zero, huge
// and overflowing fields, offsets past the end, tables that point back at themselves), which
// must end with no image or a short file, never a crash or a long walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "diskimage/path/image_files.h"
#include "memory_files.h"
#include "volume_support.h"

namespace {

using volume_support::Bytes;
using volume_support::pattern;
using volume_support::put16;
using volume_support::put32;

void put_be(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// A FAT12 volume of the shared builder by its sectors in all: one reserved sector, two FATs,
// the root, then a cluster a sector. Its files take clusters one after another, or from the
// cluster asked for.
struct Fat12 : volume_support::Volume {
  uint16_t next = 2;

  Fat12(unsigned sector, unsigned total, unsigned fat_sectors, unsigned root_entries, uint8_t media_byte)
      : Volume(total - (1 + 2 * fat_sectors + root_entries * 32 / sector), false, sector, root_entries,
               fat_sectors) {
    media(media_byte);
  }
  size_t data() const { return at(2); }
  // A file of the root by its 11 name bytes ("NAME    EXT").
  void file(const char (&name)[12], const Bytes& contents, uint16_t at_cluster = 0) {
    const size_t count = (contents.size() + cluster() - 1) / cluster();
    const uint16_t first = at_cluster ? at_cluster : next;
    std::vector<uint32_t> clusters;
    for (size_t i = 0; i < count; ++i) clusters.push_back(first + uint32_t(i));
    chain(clusters);
    fill(clusters, contents);
    next = uint16_t(first + count);
    std::string base(name, 8), ext(name + 8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    add(ext.empty() ? base : base + "." + ext, first, uint32_t(contents.size()));
  }
};

const Bytes picture = pattern(12000, 1);  // over three tracks of a 2HD floppy
// A file of one repeated byte, whole sectors of it: the sectors Virtual98 leaves out (0xF6, what
// DOS's FORMAT writes, so that a fill read from the wrong field shows).
const Bytes flat(4096, 0xF6);

// A 2HD floppy: 77 cylinders, 2 heads, 8 sectors of 1024 bytes.
Bytes floppy_volume() {
  Fat12 v(1024, 1232, 2, 192, 0xFE);
  v.file("PIC     DGT", picture);
  v.file("FLAT    BIN", flat);
  return v.bytes;
}

// A hard-disk volume of 512-byte sectors, 1 MB.
Bytes hard_disk_volume() {
  Fat12 v(512, 2048, 6, 64, 0xF8);
  v.file("PIC     DGT", picture);
  v.file("FLAT    BIN", flat);
  return v.bytes;
}

// ---- The containers, written from their layouts ----

constexpr unsigned fd_cylinders = 77, fd_sectors = 8, fd_size = 1024;

// Each sector of a floppy as an ID table lists it: its C, H, R, N, its bytes (128 << N of them),
// the status the dump noted (0: read without error), the retry copies an NFD r1 stores after it,
// and the track whose list holds it (its own, c * 2 + h, unless a test moves it).
struct Placed {
  unsigned c, h, r;
  const uint8_t* bytes;
  uint8_t n = 3, status = 0, retries = 0;
  int track = -1;
  unsigned on_track() const { return track >= 0 ? unsigned(track) : c * 2 + h; }
  size_t size() const { return size_t(128) << n; }
};
// The sectors of a volume of the geometry, in an interleaved order inside each track.
std::vector<Placed> floppy_sectors(const Bytes& v, unsigned heads = 2, unsigned sectors = fd_sectors,
                                   unsigned size = fd_size) {
  uint8_t n = 0;
  while ((128u << n) < size) ++n;
  // An interleave step prime to the track's sectors, so that it names each once.
  unsigned step = 3;
  while (std::gcd(step, sectors) != 1) step += 2;
  std::vector<Placed> out;
  const size_t tracks = v.size() / (size_t(sectors) * size);
  for (unsigned track = 0; track < tracks; ++track)
    for (unsigned i = 0; i < sectors; ++i) {
      const unsigned r = (i * step) % sectors + 1;
      Placed p{track / heads, track % heads, r, v.data() + (size_t(track) * sectors + r - 1) * size};
      p.n = n;
      out.push_back(p);
    }
  return out;
}

// NFD r0: each sector in the next free slot of its track's 26; the data in the table's order.
// header_size 0: the fixed layout's.
Bytes nfd_r0(const std::vector<Placed>& sectors, unsigned heads = 2, uint32_t header_size = 0) {
  Bytes h(0x10A10);
  std::memcpy(h.data(), "T98FDDIMAGE.R0", 15);
  put32(h, 0x110, header_size ? header_size : uint32_t(h.size()));
  h[0x115] = uint8_t(heads);
  for (size_t slot = 0; slot < 163 * 26; ++slot) h[0x120 + 16 * slot] = 0xFF;
  std::vector<std::vector<const Placed*>> tracks(163);
  for (const Placed& s : sectors) tracks[s.on_track()].push_back(&s);
  Bytes data;
  for (unsigned track = 0; track < 163; ++track)
    for (size_t slot = 0; slot < tracks[track].size(); ++slot) {
      const Placed& s = *tracks[track][slot];
      uint8_t* e = h.data() + 0x120 + 16 * (track * 26 + slot);
      e[0] = uint8_t(s.c), e[1] = uint8_t(s.h), e[2] = uint8_t(s.r), e[3] = s.n, e[4] = 1;
      e[6] = s.status, e[10] = 0x90;
      if (s.n <= 7) data.insert(data.end(), s.bytes, s.bytes + s.size());
    }
  h.insert(h.end(), data.begin(), data.end());
  return h;
}
Bytes nfd_r0(const Bytes& v) { return nfd_r0(floppy_sectors(v)); }

// A special read of NFD r1 (copy protection): its data, (retries + 1) x length bytes, stands in
// the track's data after the sectors'.
struct Special {
  unsigned track;
  uint32_t length;
  uint8_t retries;
};

// NFD r1: each track's list (head, sector entries, special entries) after the fixed part, then
// the data of every track in track order. header_size UINT32_MAX: the size the lists make.
Bytes nfd_r1(const std::vector<Placed>& sectors, const std::vector<Special>& specials = {},
             uint32_t header_size = UINT32_MAX, unsigned heads = 2) {
  Bytes h(0x3C0), lists, data;
  std::memcpy(h.data(), "T98FDDIMAGE.R1", 15);
  h[0x115] = uint8_t(heads);
  std::vector<std::vector<const Placed*>> tracks(164);
  for (const Placed& s : sectors) tracks[s.on_track()].push_back(&s);
  for (unsigned track = 0; track < 164; ++track) {
    std::vector<const Special*> here;
    for (const Special& sp : specials)
      if (sp.track == track) here.push_back(&sp);
    if (tracks[track].empty() && here.empty()) continue;
    put32(h, 0x120 + 4 * track, uint32_t(0x3C0 + lists.size()));
    Bytes head(16);
    put16(head, 0, uint32_t(tracks[track].size()));
    put16(head, 2, uint32_t(here.size()));
    lists.insert(lists.end(), head.begin(), head.end());
    for (const Placed* s : tracks[track]) {
      Bytes e(16);
      e[0] = uint8_t(s->c), e[1] = uint8_t(s->h), e[2] = uint8_t(s->r), e[3] = s->n, e[4] = 1;
      e[6] = s->status, e[10] = s->retries, e[11] = 0x90;
      lists.insert(lists.end(), e.begin(), e.end());
      // The first read, then each retry: a retry's bytes differ, so a copy read shows.
      data.insert(data.end(), s->bytes, s->bytes + s->size());
      for (unsigned copy = 1; copy <= s->retries; ++copy) {
        const Bytes retry = pattern(s->size(), 1000 + copy);
        data.insert(data.end(), retry.begin(), retry.end());
      }
    }
    for (const Special* sp : here) {
      Bytes e(16);
      e[0] = 0x06, e[9] = sp->retries;
      put32(e, 10, sp->length);
      lists.insert(lists.end(), e.begin(), e.end());
      const Bytes read = pattern(size_t(sp->length) * (sp->retries + 1u), 2000 + track);
      data.insert(data.end(), read.begin(), read.end());
    }
  }
  put32(h, 0x110, header_size == UINT32_MAX ? uint32_t(0x3C0 + lists.size()) : header_size);
  h.insert(h.end(), lists.begin(), lists.end());
  h.insert(h.end(), data.begin(), data.end());
  return h;
}
Bytes nfd_r1(const Bytes& v) { return nfd_r1(floppy_sectors(v)); }

// How a Virtual98 FDD writes what it does not store: the offset of a sector of one byte (it
// writes 0xFFFFFFFF; NP2kai reads 0 the same way), and the bytes of an unused entry after C.
struct FddForm {
  uint32_t not_stored = 0xFFFFFFFF;
  uint8_t unused = 0xFF;
};

// Virtual98 FDD: sectors of one byte are not stored; the others after the header, in order.
Bytes virtual98_fdd(const std::vector<Placed>& sectors, FddForm form = {}) {
  Bytes h(0xC3FC, form.unused);
  std::fill(h.begin(), h.begin() + 0xDC, 0);
  std::memcpy(h.data(), "VFD1.00", 8);
  for (size_t i = 0; i < 160 * 26; ++i) h[0xDC + 12 * i] = 0xFF;
  std::vector<unsigned> used(160);
  Bytes data;
  for (const Placed& s : sectors) {
    const unsigned track = s.on_track();
    uint8_t* e = h.data() + 0xDC + 12 * (track * 26 + used[track]++);
    e[0] = uint8_t(s.c), e[1] = uint8_t(s.h), e[2] = uint8_t(s.r), e[3] = s.n, e[5] = 0, e[6] = 1, e[7] = 1;
    if (std::all_of(s.bytes, s.bytes + s.size(), [&](uint8_t b) { return b == s.bytes[0]; }) && s.bytes[0] != 0xFF) {
      e[4] = s.bytes[0];
      std::memcpy(e + 8, &form.not_stored, 4);
    } else {
      e[4] = 0xFF;
      const uint32_t at = uint32_t(h.size() + data.size());
      std::memcpy(e + 8, &at, 4);
      data.insert(data.end(), s.bytes, s.bytes + s.size());
    }
  }
  h.insert(h.end(), data.begin(), data.end());
  return h;
}
Bytes virtual98_fdd(const Bytes& v) { return virtual98_fdd(floppy_sectors(v)); }

// A DCP/DCU medium: its media byte and geometry.
struct DcpMedium {
  uint8_t code;
  unsigned cylinders, sectors, size;
};
constexpr DcpMedium dcp_2hd{0x01, fd_cylinders, fd_sectors, fd_size};

// DCP/DCU: the tracks stored are those `keep` says; the all-tracks flag set where every one is,
// unless `flag` (0 or 1) says otherwise.
Bytes dcp(const Bytes& v, const std::function<bool(unsigned)>& keep = [](unsigned) { return true; },
          DcpMedium medium = dcp_2hd, int flag = -1) {
  Bytes h(0xA2);
  h[0] = medium.code;
  bool all = true;
  const size_t track_bytes = size_t(medium.sectors) * medium.size;
  for (unsigned t = 0; t < v.size() / track_bytes; ++t) {
    if (!keep(t)) {
      all = false;
      continue;
    }
    h[1 + t] = 1;
    h.insert(h.end(), v.begin() + long(t * track_bytes), v.begin() + long((t + 1) * track_bytes));
  }
  h[0xA1] = flag >= 0 ? uint8_t(flag) : all ? 1 : 0;
  return h;
}

// A PC-98 hard disk of a geometry: IPL, the table at 512, the volume at cylinder 1.
Bytes pc98_disk(const Bytes& volume, unsigned heads, unsigned sectors, unsigned sector_size) {
  const size_t cylinder = size_t(heads) * sectors * sector_size;
  const size_t cylinders = 1 + (volume.size() + cylinder - 1) / cylinder;
  Bytes d(cylinders * cylinder);
  std::memcpy(d.data() + 4, "IPL1", 4);
  uint8_t* e = d.data() + 512;
  e[0] = 0xA0, e[1] = 0xA1;
  put16(d, 512 + 10, 1);  // starts at cylinder 1, head 0, sector 0
  d[512 + 12] = uint8_t(sectors - 1), d[512 + 13] = uint8_t(heads - 1);
  put16(d, 512 + 14, uint32_t(cylinders - 1));
  std::memcpy(e + 16, "MS-DOS 6.20     ", 16);
  std::copy(volume.begin(), volume.end(), d.begin() + long(cylinder));
  return d;
}

// A header of `size` bytes, then the disk.
Bytes behind(size_t size, const Bytes& disk) {
  Bytes h(size + disk.size());
  std::copy(disk.begin(), disk.end(), h.begin() + long(size));
  return h;
}

Bytes thd(const Bytes& disk) {
  Bytes h = behind(256, disk);
  put16(h, 0, uint32_t(disk.size() / (8 * 33 * 256)));
  return h;
}

Bytes virtual98_hdd(const Bytes& disk, unsigned heads, unsigned sectors, unsigned sector_size) {
  Bytes h = behind(0xDC, disk);
  std::memcpy(h.data(), "VHD1.00", 8);
  put16(h, 0x8C, uint32_t(disk.size() >> 20));
  put16(h, 0x8E, sector_size);
  h[0x90] = uint8_t(sectors), h[0x91] = uint8_t(heads);
  put16(h, 0x92, uint32_t(disk.size() / (size_t(heads) * sectors * sector_size)));
  put32(h, 0x94, uint32_t(disk.size() / sector_size));
  return h;
}

Bytes slh(const Bytes& disk, unsigned heads, unsigned sectors) {
  Bytes h = behind(512, disk);
  std::memcpy(h.data(), "HDIM", 4);
  put32(h, 4, uint32_t(disk.size()));
  put32(h, 12, 512);
  put32(h, 16, uint32_t(disk.size() / (size_t(heads) * sectors * 512)));
  put32(h, 20, heads);
  put32(h, 24, sectors);
  return h;
}

// A fixed VHD: the disk, then its footer (512 bytes; an older tool's 511, the last one left out).
Bytes vhd(const Bytes& disk, unsigned cylinders, unsigned heads, unsigned sectors, uint32_t type = 2,
          size_t footer = 512) {
  Bytes f(512);
  std::memcpy(f.data(), "conectix", 8);
  put_be(f, 8, 2, 4);
  put_be(f, 12, 0x00010000, 4);
  put_be(f, 16, UINT64_MAX, 8);
  put_be(f, 40, disk.size(), 8);
  put_be(f, 48, disk.size(), 8);
  put_be(f, 56, cylinders, 2);
  f[58] = uint8_t(heads), f[59] = uint8_t(sectors);
  put_be(f, 60, type, 4);
  uint32_t sum = 0;
  for (uint8_t b : f) sum += b;
  put_be(f, 64, ~sum, 4);
  Bytes out = disk;
  out.insert(out.end(), f.begin(), f.begin() + long(footer));
  return out;
}

// ---- Reading ----

// What a reading of the image gives: its one volume's container, and the two files' bytes as
// their extents hold them ("none" where there is no image or no such file).
struct Read {
  std::string container = "none";
  Bytes pic, flat, end;  // END.BIN: where a test puts a file in a volume's last clusters
  bool has_pic = false, has_flat = false;
};

// The bytes of a file's extents; each extent the image holds lies wholly inside it.
Bytes bytes_of(const ByteSource& source, const std::vector<Extent>& extents) {
  Bytes out;
  for (const Extent& e : extents) {
    if (e.fill < 0) {
      EXPECT_LE(e.offset + e.length, source.size()) << "an extent past the image's end";
    }
    Bytes piece(size_t(e.length));
    piece.resize(read_extent(source, e, 0, piece.data(), piece.size()));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

Read read_image(const Bytes& image) {
  Read read;
  MemorySource source(image.data(), image.size());
  const auto disk = DiskImage::open(source);
  if (!disk) return read;
  read.container = image_container_name(disk->volume(0).container);
  ImageEntry entry;
  std::vector<Extent> extents;
  if ((read.has_pic = disk->find_file(0, "PIC.DGT", entry, extents))) read.pic = bytes_of(source, extents);
  if ((read.has_flat = disk->find_file(0, "FLAT.BIN", entry, extents))) read.flat = bytes_of(source, extents);
  if (disk->find_file(0, "END.BIN", entry, extents)) read.end = bytes_of(source, extents);
  return read;
}

// The bytes of `whole` up to what `got` holds: a file cut short is a prefix of itself.
bool prefix_of(const Bytes& got, const Bytes& whole) {
  return got.size() <= whole.size() && std::equal(got.begin(), got.end(), whole.begin());
}

struct Container {
  const char* name;
  std::function<Bytes()> make;
};

const Bytes& fd() {
  static const Bytes v = floppy_volume();
  return v;
}
const Bytes& hd() {
  static const Bytes v = hard_disk_volume();
  return v;
}

const std::vector<Container>& containers() {
  static const std::vector<Container> list = {
      {"NFD r0", [] { return nfd_r0(fd()); }},
      {"NFD r1", [] { return nfd_r1(fd()); }},
      {"Virtual98 FDD", [] { return virtual98_fdd(fd()); }},
      {"DCP/DCU", [] { return dcp(fd()); }},
      {"THD", [] { return thd(pc98_disk(hd(), 8, 33, 256)); }},
      {"Virtual98 HDD", [] { return virtual98_hdd(pc98_disk(hd(), 8, 17, 512), 8, 17, 512); }},
      {"SLH", [] { return slh(pc98_disk(hd(), 8, 17, 512), 8, 17); }},
      {"VHD", [] {
         const Bytes d = pc98_disk(hd(), 8, 17, 512);
         return vhd(d, unsigned(d.size() / (8 * 17 * 512)), 8, 17);
       }},
      {"HDN", [] { return pc98_disk(hd(), 8, 25, 512); }},
  };
  return list;
}

}  // namespace

TEST(MoreContainers, EachIsRecognisedByItsContentAndReadsItsFilesWhole) {
  for (const Container& c : containers()) {
    SCOPED_TRACE(c.name);
    const Read read = read_image(c.make());
    EXPECT_EQ(read.container, c.name);
    EXPECT_EQ(read.pic, picture);
    EXPECT_EQ(read.flat, flat);
  }
}

// Virtual98 stores no sector of one repeated byte: a file's such sectors are fill extents,
// which lie nowhere in the image and read as that byte.
TEST(MoreContainers, SectorsVirtual98LeavesOutAreFillExtents) {
  const Bytes image = virtual98_fdd(fd());
  MemorySource source(image.data(), image.size());
  const auto disk = DiskImage::open(source);
  ASSERT_NE(disk, nullptr);
  ImageEntry entry;
  std::vector<Extent> extents;
  ASSERT_TRUE(disk->find_file(0, "FLAT.BIN", entry, extents));
  ASSERT_EQ(extents.size(), 1u);  // four sectors of fill join into one
  EXPECT_EQ(extents[0].fill, 0xF6);
  EXPECT_EQ(extents[0].length, flat.size());
  EXPECT_GE(extents[0].offset, source.size());
  // A read from the source alone gets nothing: it is never taken for the image's bytes.
  uint8_t byte;
  EXPECT_EQ(source.read_at(extents[0].offset, &byte, 1), 0u);
}

// A DCU leaves out the tracks it holds no data of; they read as 0xE5, the bytes it formats
// with, as far as FAT and directory reads go, and a file lying there is a fill run.
TEST(MoreContainers, TracksADcuLeavesOutReadAsTheFill) {
  // Track 2 holds the picture's first clusters (data starts at sector 11: track 1).
  const Bytes image = dcp(fd(), [](unsigned t) { return t != 2; });
  ASSERT_EQ(image[0xA1], 0);
  const Read read = read_image(image);
  EXPECT_EQ(read.container, "DCP/DCU");
  ASSERT_TRUE(read.has_pic);
  ASSERT_EQ(read.pic.size(), picture.size());
  const size_t track2 = 2 * 8 * 1024 - Fat12(1024, 1232, 2, 192, 0xFE).data();
  for (size_t i = 0; i < picture.size(); ++i)
    ASSERT_EQ(read.pic[i], i >= track2 ? 0xE5 : picture[i]) << i;
}

// Every container's header made hostile: each case ends with no image or files that are
// prefixes of themselves (never longer, never other bytes), quickly.
TEST(MoreContainers, HostileHeadersEndWithNoImageOrAShortFile) {
  struct Case {
    const char* name;
    size_t container;  // in containers()
    std::function<void(Bytes&)> spoil;
    bool whole;  // the files still read whole
  };
  const uint32_t huge = 0xFFFFFFFF;
  const Case cases[] = {
      // NFD r0: the header size zero or huge falls back to the fixed layout.
      {"NFD r0 header size 0", 0, [](Bytes& b) { put32(b, 0x110, 0); }, true},
      {"NFD r0 header size huge", 0, [&](Bytes& b) { put32(b, 0x110, huge); }, true},
      {"NFD r0 header size inside the table", 0, [](Bytes& b) { put32(b, 0x110, 0x200); }, false},
      {"NFD r0 size codes past any sector", 0, [](Bytes& b) { for (size_t s = 0; s < 163 * 26; ++s) b[0x120 + 16 * s + 3] = 0xFF; }, false},
      {"NFD r0 every slot sector 1 of cylinder 0", 0, [](Bytes& b) {
         for (size_t s = 0; s < 163 * 26; ++s) b[0x120 + 16 * s] = 0, b[0x120 + 16 * s + 1] = 0, b[0x120 + 16 * s + 2] = 1;
       }, false},
      {"NFD r0 IDs out of range", 0, [](Bytes& b) { for (size_t s = 0; s < 163 * 26; ++s) b[0x120 + 16 * s + 2] = 200; }, false},
      {"NFD r0 cut inside the table", 0, [](Bytes& b) { b.resize(0x400); }, false},
      // NFD r1
      {"NFD r1 track lists past the end", 1, [&](Bytes& b) { for (size_t t = 1; t < 164; ++t) put32(b, 0x120 + 4 * t, huge - 4); }, false},
      {"NFD r1 every track the first one's list", 1, [](Bytes& b) { for (size_t t = 1; t < 164; ++t) put32(b, 0x120 + 4 * t, 0x3C0); }, false},
      {"NFD r1 a list pointing into the fixed part", 1, [](Bytes& b) { put32(b, 0x120, 0x10); }, false},
      {"NFD r1 counts of 65535", 1, [](Bytes& b) { put16(b, 0x3C0, 0xFFFF), put16(b, 0x3C2, 0xFFFF); }, false},
      {"NFD r1 a special read of 4 GB, retried 255 times", 1, [&](Bytes& b) {
         put16(b, 0x3C2, 1);  // the first track's list gains one: its first sector read as one
         put32(b, 0x3C0 + 16 + 10, huge), b[0x3C0 + 16 + 9] = 255;
       }, false},
      {"NFD r1 retries of 255 on every sector", 1, [](Bytes& b) {
         const uint32_t data = volume_support::get16(b, 0x110) | uint32_t(volume_support::get16(b, 0x112)) << 16;
         for (size_t at = 0x3C0; at + 16 <= data; at += 16) b[at + 10] = 255;
       }, false},
      {"NFD r1 header size zero", 1, [](Bytes& b) { put32(b, 0x110, 0); }, true},
      {"NFD r1 header size huge", 1, [&](Bytes& b) { put32(b, 0x110, huge); }, true},
      // Virtual98 FDD
      {"FDD offsets past the end", 2, [&](Bytes& b) { for (size_t i = 0; i < 160 * 26; ++i) put32(b, 0xDC + 12 * i + 8, huge - 1); }, false},
      {"FDD every sector at one offset", 2, [](Bytes& b) { for (size_t i = 0; i < 160 * 26; ++i) put32(b, 0xDC + 12 * i + 8, 0xC3FC); }, false},
      {"FDD size codes of 255", 2, [](Bytes& b) { for (size_t i = 0; i < 160 * 26; ++i) b[0xDC + 12 * i + 3] = 0xFF; }, false},
      {"FDD cut inside its header", 2, [](Bytes& b) { b.resize(0x1000); }, false},
      // Track 2's first sector stored, C1 H0 R1, the picture's sixth, cut after 100 bytes (the
      // FDD stores 4 sectors of track 0 and the picture's 5 of track 1 before it).
      {"FDD cut inside a sector of the picture", 2, [](Bytes& b) { b.resize(0xC3FC + 9 * 1024 + 100); }, false},
      {"NFD r0 cut inside a sector of the picture", 0, [](Bytes& b) { b.resize(0x10A10 + 16 * 1024 + 100); }, false},
      // DCP/DCU: no magic, so a header that does not fit is no DCP.
      {"DCP an unknown media byte", 3, [](Bytes& b) { b[0] = 0x7F; }, false},
      {"DCP a map byte of 2", 3, [](Bytes& b) { b[5] = 2; }, false},
      {"DCP one byte more than the map holds", 3, [](Bytes& b) { b.push_back(0); }, false},
      {"DCP the map naming every track, the flag none", 3, [](Bytes& b) { b[0xA1] = 0; }, true},
      {"DCP cut inside the data", 3, [](Bytes& b) { b.resize(b.size() / 2); }, true},
      // THD
      {"THD no cylinders", 4, [](Bytes& b) { put16(b, 0, 0); }, false},
      {"THD 65535 cylinders", 4, [](Bytes& b) { put16(b, 0, 0xFFFF); }, false},
      {"THD one cylinder fewer than it holds", 4, [](Bytes& b) { put16(b, 0, volume_support::get16(b, 0) - 1); }, false},
      // Virtual98 HDD
      {"HDD sector size 0", 5, [](Bytes& b) { put16(b, 0x8E, 0); }, false},
      {"HDD sector size 65535", 5, [](Bytes& b) { put16(b, 0x8E, 0xFFFF); }, false},
      {"HDD no heads", 5, [](Bytes& b) { b[0x91] = 0; }, false},
      {"HDD 4G sectors", 5, [&](Bytes& b) { put32(b, 0x94, huge); }, true},
      {"HDD no sector count", 5, [](Bytes& b) { put32(b, 0x94, 0); }, true},
      // SLH
      {"SLH a drive of 2^64 - 1 bytes", 6, [&](Bytes& b) { put32(b, 4, huge), put32(b, 8, huge); }, true},
      {"SLH 4G heads", 6, [&](Bytes& b) { put32(b, 20, huge); }, false},
      {"SLH sector size 3", 6, [](Bytes& b) { put32(b, 12, 3); }, false},
      // VHD: the footer's geometry wrong or missing, its size huge; a dynamic disk is none.
      {"VHD a footer of 16 heads and 63 sectors", 7, [](Bytes& b) { b[b.size() - 512 + 58] = 16, b[b.size() - 512 + 59] = 63; }, true},
      {"VHD no geometry", 7, [](Bytes& b) { std::fill(b.end() - 512 + 56, b.end() - 512 + 60, 0); }, true},
      {"VHD a size of 2^64 - 1", 7, [](Bytes& b) { std::fill(b.end() - 512 + 48, b.end() - 512 + 56, 0xFF); }, true},
      // HDN: entries that lead nowhere.
      {"HDN every entry past the end", 8, [](Bytes& b) { for (size_t i = 0; i < 16; ++i) b[512 + 32 * i] = 1, put16(b, 512 + 32 * i + 10, 0xFFFF); }, false},
      {"HDN an entry at the disk's first sector", 8, [](Bytes& b) { put16(b, 512 + 10, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = containers()[c.container].make();
    c.spoil(image);
    const Read read = read_image(image);
    EXPECT_TRUE(prefix_of(read.pic, picture));
    EXPECT_TRUE(prefix_of(read.flat, flat) || std::all_of(read.flat.begin(), read.flat.end(), [](uint8_t b) { return b == 0xE5; }));
    if (c.whole) {
      EXPECT_EQ(read.pic, picture);
      EXPECT_EQ(read.flat, flat);
    }
  }
}

// A dynamic VHD's footer names no disk read from byte 0; its raw bytes may still be read as a
// headerless disk, as here, where they are one.
TEST(MoreContainers, ADynamicVhdIsNotReadAsAFixedOne) {
  const Bytes d = pc98_disk(hd(), 8, 17, 512);
  EXPECT_EQ(read_image(vhd(d, unsigned(d.size() / (8 * 17 * 512)), 8, 17, 3)).container, "HDN");
  EXPECT_EQ(read_image(vhd(Bytes(d.size()), 100, 8, 17)).container, "none");
}

// A volume at a disk's first byte is no partitioned disk, whatever its second sector holds: a
// bare volume stays one volume, never a partition a table of boot code names.
TEST(MoreContainers, ABareVolumeIsNeverTakenForAHeaderlessDisk) {
  Bytes v = hd();
  // A copy of its boot sector in sector 6, and its FAT (sector 1) made to look like a table
  // entry pointing there in a geometry of 8 heads and 17 sectors.
  std::copy(v.begin(), v.begin() + 512, v.begin() + 6 * 512);
  std::fill(v.begin() + 512, v.begin() + 512 + 32, 0);
  v[512 + 8] = 6, v[512 + 12] = 16, v[512 + 13] = 7;
  EXPECT_EQ(read_image(v).container, "raw");
}

// The listing's record names each volume's container.
TEST(MoreContainers, ImageVolumesNameTheContainer) {
  MemoryFiles memory;
  memory.add("GAME.NFD", containers()[1].make());
  memory.add("GAME.THD", containers()[4].make());
  const auto files = files_with_images(memory);
  const auto nfd = files->image_volumes("GAME.NFD");
  ASSERT_EQ(nfd.size(), 1u);
  EXPECT_EQ(nfd[0].container, "NFD r1");
  const auto thd_volumes = files->image_volumes("GAME.THD");
  ASSERT_EQ(thd_volumes.size(), 1u);
  EXPECT_EQ(thd_volumes[0].container, "THD");
}

// ---- The ID tables of NFD and Virtual98 FDD, rule by rule ----

namespace {

const Bytes other = volume_support::pattern(1024, 99);  // bytes no sector of the volume holds

// The picture starts at logical sector 11 of the 2HD volume: C0 H1 R4 (track 1), then R5-R8,
// then C1 H0 R1 on. The cases change the sector list of that volume:
std::vector<Placed> with(std::vector<Placed> sectors, const std::function<void(std::vector<Placed>&)>& change) {
  change(sectors);
  return sectors;
}
// Where the sector C/H/R stands in the list, to put another before or after it.
std::vector<Placed>::iterator find_sector(std::vector<Placed>& sectors, unsigned c, unsigned h, unsigned r) {
  return std::find_if(sectors.begin(), sectors.end(), [&](const Placed& p) { return p.c == c && p.h == h && p.r == r; });
}
Placed copy_of(unsigned c, unsigned h, unsigned r, const Bytes& bytes = other) { return {c, h, r, bytes.data()}; }

using Reader = std::function<Bytes(const std::vector<Placed>&)>;
const std::vector<std::pair<const char*, Reader>>& id_tables() {
  static const std::vector<std::pair<const char*, Reader>> list = {
      {"NFD r0", [](const std::vector<Placed>& s) { return nfd_r0(s); }},
      {"NFD r1", [](const std::vector<Placed>& s) { return nfd_r1(s); }},
      {"Virtual98 FDD", [](const std::vector<Placed>& s) { return virtual98_fdd(s); }},
  };
  return list;
}

}  // namespace

// Sectors are placed by their C, H and R whatever their order; a copy listed after a sector is
// passed over, and IDs no sector of the disk has (a head past its two, record 0) are left out.
TEST(MoreContainers, IdTablesPlaceEachSectorByItsIdTheFirstCopyStanding) {
  const struct {
    const char* name;
    std::function<void(std::vector<Placed>&)> change;
  } cases[] = {
      {"a second copy after the first", [](std::vector<Placed>& s) { s.insert(find_sector(s, 0, 1, 5) + 1, copy_of(0, 1, 5)); }},
      {"a second copy at the end of the list", [](std::vector<Placed>& s) { s.push_back(copy_of(1, 0, 2)); }},
      {"head 2 listed before the track that has its place", [](std::vector<Placed>& s) {
         Placed stray = copy_of(0, 2, 5);
         stray.track = 0;
         s.insert(s.begin(), stray);
       }},
      {"record 0 listed before the sector before its place", [](std::vector<Placed>& s) {
         Placed stray = copy_of(1, 0, 0);
         stray.track = 0;
         s.insert(s.begin(), stray);
       }},
      {"record 33 on every track", [](std::vector<Placed>& s) {
         for (unsigned t = 0; t < fd_cylinders * 2; ++t) s.push_back(copy_of(t / 2, t % 2, 33));
       }},
      {"tracks listed last to first", [](std::vector<Placed>& s) { std::reverse(s.begin(), s.end()); }},
  };
  for (const auto& [container, make] : id_tables())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(container) + ": " + c.name);
      const Read read = read_image(make(with(floppy_sectors(fd()), c.change)));
      EXPECT_EQ(read.container, container);
      EXPECT_EQ(read.pic, picture);
      EXPECT_EQ(read.flat, flat);
    }
}

// NFD notes each sector's read status: a sector that read with an error is none (a file ends
// before it), and a good copy of it listed after the bad one stands in its place.
TEST(MoreContainers, NfdSectorsThatReadWithAnErrorAreNone) {
  for (size_t t = 0; t < 2; ++t) {
    const auto& [container, make] = id_tables()[t];
    SCOPED_TRACE(container);
    const Read bad = read_image(make(with(floppy_sectors(fd()), [](std::vector<Placed>& s) {
      find_sector(s, 0, 1, 5)->status = 0x40;  // ST0: abnormal end
    })));
    EXPECT_EQ(bad.pic, Bytes(picture.begin(), picture.begin() + 1024));  // R4 only
    const Read good_later = read_image(make(with(floppy_sectors(fd()), [](std::vector<Placed>& s) {
      const auto at = find_sector(s, 0, 1, 5);
      Placed bad_copy = copy_of(0, 1, 5);
      bad_copy.status = 0x40;
      s.insert(at, bad_copy);
    })));
    EXPECT_EQ(good_later.pic, picture);
  }
}

// A size code past any sector's leaves the data after it unknown: the sectors from that slot on
// are none, those before it read.
TEST(MoreContainers, NfdSlotWithNoSizeEndsWhatIsKnown) {
  for (size_t t = 0; t < 2; ++t) {
    const auto& [container, make] = id_tables()[t];
    SCOPED_TRACE(container);
    const Read read = read_image(make(with(floppy_sectors(fd()), [](std::vector<Placed>& s) {
      // A size code past the largest: the builder still writes 128 << 8 bytes for it.
      static const Bytes beyond = volume_support::pattern(size_t(128) << 8, 77);
      Placed odd = copy_of(1, 0, 9, beyond);
      odd.n = 8;
      s.insert(find_sector(s, 1, 0, 1), odd);  // the first slot of track 2
    })));
    EXPECT_EQ(read.pic, Bytes(picture.begin(), picture.begin() + 5 * 1024));  // track 1's R4-R8
  }
}

// NFD's heads field: 1 is a single-sided disk, its tracks one per cylinder; anything else two.
TEST(MoreContainers, NfdHeadsFieldOfOneIsASingleSidedDisk) {
  Fat12 v(1024, 80 * 8, 2, 192, 0xFE);
  v.file("PIC     DGT", picture);
  for (int r1 = 0; r1 < 2; ++r1) {
    SCOPED_TRACE(r1 ? "NFD r1" : "NFD r0");
    const auto sectors = floppy_sectors(v.bytes, 1);
    const Bytes image = r1 ? nfd_r1(sectors, {}, UINT32_MAX, 1) : nfd_r0(sectors, 1);
    EXPECT_EQ(read_image(image).pic, picture);
    for (unsigned field : {0u, 2u, 255u}) {
      SCOPED_TRACE(field);
      const auto two = floppy_sectors(fd());
      EXPECT_EQ(read_image(r1 ? nfd_r1(two, {}, UINT32_MAX, field) : nfd_r0(two, field)).pic, picture);
    }
  }
}

// A 1.44 MB disk in each ID table: 18 sectors of N=2 (512 bytes) a track, 80 cylinders.
TEST(MoreContainers, IdTablesOfA144MbDisk) {
  Fat12 v(512, 2880, 9, 224, 0xF0);
  v.file("PIC     DGT", picture);
  v.file("END     BIN", volume_support::pattern(1024, 8), uint16_t(2880 - v.data() / 512));
  const auto sectors = floppy_sectors(v.bytes, 2, 18, 512);
  for (const auto& [container, make] : id_tables()) {
    SCOPED_TRACE(container);
    const Read read = read_image(make(sectors));
    EXPECT_EQ(read.pic, picture);
    EXPECT_EQ(read.end, volume_support::pattern(1024, 8));
  }
}

// NHD and HDI put the disk at their header-size field, whatever it is.
TEST(MoreContainers, NhdAndHdiDataStartsAtTheirHeaderSize) {
  const Bytes disk = pc98_disk(hd(), 8, 17, 512);
  const uint32_t cylinders = uint32_t(disk.size() / (8 * 17 * 512));
  for (uint32_t header : {512u, 1024u, 4096u, 8192u}) {
    SCOPED_TRACE(header);
    Bytes nhd = behind(header, disk);
    std::memcpy(nhd.data(), "T98HDDIMAGE.R0", 15);
    put32(nhd, 0x110, header), put32(nhd, 0x114, cylinders);
    put16(nhd, 0x118, 8), put16(nhd, 0x11A, 17), put16(nhd, 0x11C, 512);
    Bytes hdi = behind(header, disk);
    put32(hdi, 8, header), put32(hdi, 12, uint32_t(disk.size())), put32(hdi, 16, 512);
    put32(hdi, 20, 17), put32(hdi, 24, 8), put32(hdi, 28, cylinders);
    for (const auto& [name, image] : {std::pair{"NHD", nhd}, {"HDI", hdi}}) {
      SCOPED_TRACE(name);
      const Read read = read_image(image);
      EXPECT_EQ(read.container, name);
      EXPECT_EQ(read.pic, picture);
    }
  }
}

// NFD r0's data starts at its header-size field, or where that points outside the file, at the
// fixed layout's end.
TEST(MoreContainers, NfdR0DataStartsAtItsHeaderSize) {
  Bytes image = nfd_r0(floppy_sectors(fd()), 2, 0x10A10 + 512);
  const Bytes pad = volume_support::pattern(512, 7);
  image.insert(image.begin() + 0x10A10, pad.begin(), pad.end());
  EXPECT_EQ(read_image(image).pic, picture);
  for (uint32_t field : {0u, 0xFFFFFFFFu, uint32_t(image.size() + 1)}) {
    SCOPED_TRACE(field);
    Bytes fixed = nfd_r0(fd());
    put32(fixed, 0x110, field);
    EXPECT_EQ(read_image(fixed).pic, picture);
  }
}

// NFD r1: each sector's data is followed by its retry copies, each special read's by
// (retries + 1) x its length; the sectors after them are found past those.
TEST(MoreContainers, NfdR1PassesOverRetryCopiesAndSpecialReads) {
  const struct {
    const char* name;
    unsigned retries;  // of C0 H1 R4, the picture's first sector
    std::vector<Special> specials;
  } cases[] = {
      {"two retries", 2, {}},
      {"255 retries", 255, {}},
      {"a special read", 0, {{1, 1000, 0}}},
      {"a special read retried 3 times", 0, {{1, 700, 3}}},
      {"both, on tracks 0 and 1", 1, {{0, 300, 1}, {1, 128, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sectors = with(floppy_sectors(fd()), [&](std::vector<Placed>& s) { find_sector(s, 0, 1, 4)->retries = uint8_t(c.retries); });
    const Read read = read_image(nfd_r1(sectors, c.specials));
    EXPECT_EQ(read.pic, picture);
    EXPECT_EQ(read.flat, flat);
    // Where the header size says nothing sound, the data starts after the last list.
    for (uint32_t field : {0u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(read_image(nfd_r1(sectors, c.specials, field)).pic, picture);
    }
  }
}

// Virtual98 FDD: a sector not stored is its fill byte repeated, whether its offset is 0xFFFFFFFF
// or 0 (no sector's data can stand inside the header); an entry is unused by its C of 0xFF alone,
// whatever the bytes after it.
TEST(MoreContainers, Virtual98FddSectorsNotStoredAndUnusedEntries) {
  for (const FddForm form : {FddForm{0xFFFFFFFF, 0xFF}, FddForm{0, 0xFF}, FddForm{0xFFFFFFFF, 0x00}}) {
    SCOPED_TRACE(std::to_string(form.not_stored) + " " + std::to_string(form.unused));
    const Read read = read_image(virtual98_fdd(floppy_sectors(fd()), form));
    EXPECT_EQ(read.container, "Virtual98 FDD");
    EXPECT_EQ(read.pic, picture);
    EXPECT_EQ(read.flat, flat);
  }
}

// ---- DCP/DCU ----

// Every medium the media byte names, with every track stored: read in its geometry. Media 0x08
// and 0x21 are 77 or 80 cylinders, as the size says.
TEST(MoreContainers, DcpEachMediumInItsGeometry) {
  const DcpMedium media[] = {
      {0x01, 77, 8, 1024}, {0x02, 80, 15, 512}, {0x03, 80, 18, 512}, {0x04, 80, 8, 512}, {0x05, 80, 9, 512},
      {0x08, 77, 9, 1024}, {0x08, 80, 9, 1024}, {0x19, 80, 16, 256}, {0x21, 77, 26, 256}, {0x21, 80, 26, 256},
  };
  for (const DcpMedium& m : media) {
    SCOPED_TRACE(std::to_string(m.code) + " of " + std::to_string(m.cylinders) + " cylinders");
    // The volume fills the disk (up to the clusters FAT12 can count: 80 cylinders of 26 x 256
    // hold more), END.BIN in its last two sectors, past cylinder 77 where there are 80.
    const unsigned sectors = m.cylinders * 2 * m.sectors, total = std::min(sectors, 4080u);
    Fat12 v(m.size, total, (total * 3 / 2 + 3 + m.size - 1) / m.size, 192, 0xF0);
    v.file("PIC     DGT", picture);
    v.file("END     BIN", volume_support::pattern(2 * m.size, 8), uint16_t(total - v.data() / m.size));
    v.bytes.resize(size_t(sectors) * m.size);
    const Read read = read_image(dcp(v.bytes, [](unsigned) { return true; }, m));
    EXPECT_EQ(read.container, "DCP/DCU");
    EXPECT_EQ(read.pic, picture);
    EXPECT_EQ(read.end, volume_support::pattern(2 * m.size, 8));
    // A track in the middle, which no file uses, left out: the tracks after it move up by one
    // track of the medium's.
    const Read gap = read_image(dcp(v.bytes, [&](unsigned t) { return t != m.cylinders; }, m));
    EXPECT_EQ(gap.pic, picture);
    EXPECT_EQ(gap.end, volume_support::pattern(2 * m.size, 8));
  }
}

// The map says which tracks are stored; a disk may hold tracks past its medium's cylinders (an
// extra cylinder some copy-protected disks have), and then has as many cylinders as its highest
// track stored needs.
TEST(MoreContainers, DcpTracksPastTheMediumsCylinders) {
  for (const unsigned highest : {154u, 155u}) {
    SCOPED_TRACE(highest);
    // A volume of 78 cylinders, END.BIN in the first sectors of track 154 (C77 H0).
    Fat12 v(1024, 78 * 16, 2, 192, 0xFE);
    v.file("PIC     DGT", picture);
    v.file("END     BIN", volume_support::pattern(2048, 8), uint16_t(154 * 8 - 11 + 2));
    const Bytes image = dcp(v.bytes, [&](unsigned t) { return t <= highest; }, dcp_2hd, 0);
    const Read read = read_image(image);
    EXPECT_EQ(read.pic, picture);
    EXPECT_EQ(read.end, volume_support::pattern(2048, 8));
  }
}

// A DCU's all-tracks flag decides where the size fits neither the map nor every track: with it
// set and the map blank, the tracks are read in order as far as the file holds them.
TEST(MoreContainers, DcuFlagOfAllTracksOverABlankMap) {
  Bytes image = dcp(fd(), [](unsigned) { return true; }, dcp_2hd, 1);
  std::fill(image.begin() + 1, image.begin() + 0xA1, 0);
  image.resize(0xA2 + 10 * 8 * 1024);  // ten tracks of 154
  const Read read = read_image(image);
  EXPECT_EQ(read.container, "DCP/DCU");
  EXPECT_EQ(read.pic, picture);
}

// ---- The hard-disk headers' sizes ----

namespace {

// A hard disk whose volume ends short of a whole cylinder, END.BIN in the volume's last
// clusters: the disk's size must come from the header's sector or byte count, not its C x H x S.
struct ShortCylinder {
  Bytes disk;
  unsigned heads = 8, sectors = 17;
  ShortCylinder() {
    Fat12 v(512, 2048, 6, 64, 0xF8);
    v.file("PIC     DGT", picture);
    v.file("END     BIN", volume_support::pattern(2048, 8), uint16_t(2048 - 17 - 4 + 2));
    disk = pc98_disk(v.bytes, heads, sectors, 512);
    disk.resize(size_t(heads) * sectors * 512 + v.bytes.size());
  }
  unsigned whole_cylinders() const { return unsigned(disk.size() / (size_t(heads) * sectors * 512)); }
};

}  // namespace

TEST(MoreContainers, HardDiskSizeIsTheHeadersCountNotItsGeometry) {
  const ShortCylinder d;
  ASSERT_NE(d.disk.size() % (8 * 17 * 512), 0u);
  Bytes hdd = virtual98_hdd(d.disk, 8, 17, 512);  // cylinders rounded down, the sector count exact
  ASSERT_LT(size_t(volume_support::get16(hdd, 0x92)) * 8 * 17 * 512, d.disk.size());
  Bytes slh_image = slh(d.disk, 8, 17);
  Bytes hdi(4096);
  put32(hdi, 8, 4096), put32(hdi, 12, uint32_t(d.disk.size())), put32(hdi, 16, 512);
  put32(hdi, 20, 17), put32(hdi, 24, 8), put32(hdi, 28, d.whole_cylinders());
  hdi.insert(hdi.end(), d.disk.begin(), d.disk.end());
  for (const auto& [name, image] : {std::pair{"Virtual98 HDD", hdd}, {"SLH", slh_image}, {"HDI", hdi}}) {
    SCOPED_TRACE(name);
    const Read read = read_image(image);
    EXPECT_EQ(read.container, name);
    EXPECT_EQ(read.end, volume_support::pattern(2048, 8));
  }
  // With no count, the geometry gives the size: the last part cylinder is not read.
  put32(hdd, 0x94, 0);
  const Read by_geometry = read_image(hdd);
  EXPECT_EQ(by_geometry.pic, picture);
  EXPECT_TRUE(by_geometry.end.empty());
}

// THD has no magic: its cylinder count must fit the size, the last cylinder perhaps cut short
// but not missing.
TEST(MoreContainers, ThdSizeMustFitItsCylinders) {
  const Bytes disk = pc98_disk(hd(), 8, 33, 256);
  const size_t cylinder = 8 * 33 * 256, cylinders = disk.size() / cylinder;
  const struct {
    size_t size;
    bool thd;
  } cases[] = {
      {256 + cylinders * cylinder, true},
      {256 + (cylinders - 1) * cylinder + 1, true},
      {256 + (cylinders - 1) * cylinder, false},
      {256 + cylinders * cylinder + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes image = thd(disk);
    image.resize(c.size);
    EXPECT_EQ(read_image(image).container == "THD", c.thd);
  }
}

// A fixed VHD is known by its footer in the last 512 bytes, or the last 511 an older tool wrote.
TEST(MoreContainers, FixedVhdFooterOf512Or511Bytes) {
  const Bytes d = pc98_disk(hd(), 8, 17, 512);
  for (size_t footer : {512, 511}) {
    SCOPED_TRACE(footer);
    const Read read = read_image(vhd(d, unsigned(d.size() / (8 * 17 * 512)), 8, 17, 2, footer));
    EXPECT_EQ(read.container, "VHD");
    EXPECT_EQ(read.pic, picture);
  }
}

// A headerless disk's geometry: the one its partition entries' ends give (a partition ends at a
// cylinder's last sector), where no usual drive has it.
TEST(MoreContainers, HeaderlessDiskInTheGeometryItsEntriesEndIn) {
  for (const auto& [heads, sectors] : {std::pair{6u, 20u}, {8u, 25u}, {16u, 63u}}) {
    SCOPED_TRACE(std::to_string(heads) + "/" + std::to_string(sectors));
    const Read read = read_image(pc98_disk(hd(), heads, sectors, 512));
    EXPECT_EQ(read.container, "HDN");
    EXPECT_EQ(read.pic, picture);
  }
}

// A file in clusters one after another is one extent wherever the container stores its sectors
// in order: whole, or track by track.
TEST(MoreContainers, ContiguousSectorsAreOneExtent) {
  const Bytes hdd = containers()[5].make(), dcu = dcp(fd());
  for (const Bytes* image : {&hdd, &dcu}) {
    MemorySource source(image->data(), image->size());
    const auto disk = DiskImage::open(source);
    ASSERT_NE(disk, nullptr);
    ImageEntry entry;
    std::vector<Extent> extents;
    ASSERT_TRUE(disk->find_file(0, "PIC.DGT", entry, extents));
    EXPECT_EQ(extents.size(), 1u);
    EXPECT_EQ(bytes_of(source, extents), picture);
  }
}

// A partition table's entries: one that starts at or past the disk's end names nothing and is
// not listed; one inside it that holds no volume is listed as none.
TEST(MoreContainers, PartitionEntriesAtTheDisksEndAreNotListed) {
  Bytes disk = pc98_disk(hd(), 8, 17, 512);
  const unsigned cylinders = unsigned(disk.size() / (8 * 17 * 512));
  for (const auto& [cylinder, listed] : {std::pair{cylinders, 1u}, {cylinders + 1, 1u}, {cylinders - 1, 2u}}) {
    SCOPED_TRACE(cylinder);
    Bytes with_second = disk;
    std::copy(disk.begin() + 512, disk.begin() + 512 + 32, with_second.begin() + 512 + 32);
    put16(with_second, 512 + 32 + 10, cylinder);
    put16(with_second, 512 + 32 + 14, cylinder);
    const Bytes image = virtual98_hdd(with_second, 8, 17, 512);
    MemorySource source(image.data(), image.size());
    const auto opened = DiskImage::open(source);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->partitions().size(), listed);
    EXPECT_EQ(opened->volume_count(), 1u);
  }
}

// Of two entries of one name, a path names the first, as DOS's search finds it.
TEST(MoreContainers, APathNamesTheFirstOfTwoEntriesOfOneName) {
  Fat12 v(1024, 1232, 2, 192, 0xFE);
  v.file("PIC     DGT", picture);
  v.file("PIC     DGT", other);
  const Bytes image = nfd_r0(v.bytes);
  EXPECT_EQ(read_image(image).pic, picture);
}
