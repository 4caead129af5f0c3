// The disk-image road where a hard disk's table or a floppy dump is less tidy than the tools
// leave it: unused partition entries before used ones, partitions that start inside a cylinder
// (in NHD and HDI geometry, with 512- and 256-byte sectors), and D88 tracks holding two
// sectors of one ID. Volumes are made by mkfs.fat and mcopy; the containers around them are
// written here from their public layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "volume_support.h"

namespace {

using namespace volume_support;
namespace fs = std::filesystem;





void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A volume made by mkfs.fat with the options given, holding one file: its bytes.
Bytes tool_volume(const Scratch& scratch, const std::string& options, unsigned kilobytes,
                  const std::string& name, const Bytes& data) {
  const std::string path = scratch.file("volume"), host = scratch.file("file");
  fs::remove(path);
  write_file(host, data);
  const std::string commands[] = {
      find_tool("mkfs.fat") + " -C " + options + " " + quote(path) + " " + std::to_string(kilobytes),
      find_tool("mcopy") + " -i " + quote(path) + " " + quote(host) + " " + quote("::/" + name),
  };
  for (const std::string& command : commands) {
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  return read_file(path);
}

// The names in a volume's root and the bytes of one of its files.
std::vector<std::string> root_names(const DiskImage& image, size_t v) {
  std::vector<ImageEntry> entries;
  EXPECT_TRUE(image.list(v, "", entries));
  std::vector<std::string> names;
  for (const ImageEntry& e : entries) names.push_back(e.name);
  return names;
}

Bytes file_bytes(const DiskImage& image, const ByteSource& source, size_t v, const std::string& path) {
  ImageEntry e;
  std::vector<Extent> extents;
  EXPECT_TRUE(image.find_file(v, path, e, extents)) << path;
  Bytes out;
  for (const Extent& x : extents) {
    const size_t at = out.size();
    out.resize(at + x.length);
    EXPECT_EQ(source.read_at(x.offset, out.data() + at, x.length), x.length);
  }
  return out;
}

// ---- Hard disks

struct Geometry {
  unsigned sector_size, sectors, heads;
  uint64_t cylinder() const { return uint64_t(sector_size) * sectors * heads; }
};

// Where an entry of the PC-98 table says a partition starts.
struct Start {
  unsigned cylinder, head, sector;
  uint64_t byte(const Geometry& g) const {
    return ((uint64_t(cylinder) * g.heads + head) * g.sectors + sector) * g.sector_size;
  }
};

// A raw hard disk: the IPL, the PC-98 table with an entry for each volume (a volume with no
// bytes leaves its entry all zeros), and each volume at its start; whole cylinders.
Bytes pc98_disk(const Geometry& g, const std::vector<std::pair<Start, Bytes>>& volumes) {
  Bytes disk(1024);
  std::memcpy(disk.data() + 4, "IPL1", 4);
  for (size_t i = 0; i < volumes.size(); ++i) {
    const auto& [start, volume] = volumes[i];
    if (volume.empty()) continue;
    const size_t e = 512 + 32 * i;
    disk[e] = 0xA0, disk[e + 1] = 0xA1;
    disk[e + 8] = uint8_t(start.sector), disk[e + 9] = uint8_t(start.head);
    put16(disk, e + 10, start.cylinder);
    const uint64_t end = start.byte(g) + volume.size() - 1;
    disk[e + 12] = uint8_t(g.sectors - 1), disk[e + 13] = uint8_t(g.heads - 1);
    put16(disk, e + 14, uint32_t(end / g.cylinder()));
    std::memcpy(disk.data() + e + 16, "MS-DOS 6.20     ", 16);
  }
  for (const auto& [start, volume] : volumes) {
    if (volume.empty()) continue;
    const uint64_t at = start.byte(g);
    if (disk.size() < at + volume.size()) disk.resize(at + volume.size());
    std::copy(volume.begin(), volume.end(), disk.begin() + std::ptrdiff_t(at));
  }
  disk.resize((disk.size() + g.cylinder() - 1) / g.cylinder() * g.cylinder());
  return disk;
}

Bytes nhd(const Geometry& g, const Bytes& disk) {
  Bytes image(512);
  std::memcpy(image.data(), "T98HDDIMAGE.R0", 14);
  put32(image, 0x110, 512);
  put32(image, 0x114, uint32_t(disk.size() / g.cylinder()));
  put16(image, 0x118, g.heads);
  put16(image, 0x11A, g.sectors);
  put16(image, 0x11C, g.sector_size);
  // resize and copy rather than insert: GCC 12 at -O3 takes insert's move for an overflow
  image.resize(512 + disk.size());
  std::copy(disk.begin(), disk.end(), image.begin() + 512);
  return image;
}

Bytes hdi(const Geometry& g, const Bytes& disk) {
  Bytes image(4096);
  put32(image, 8, 4096);
  put32(image, 12, uint32_t(disk.size()));
  put32(image, 16, g.sector_size);
  put32(image, 20, g.sectors);
  put32(image, 24, g.heads);
  put32(image, 28, uint32_t(disk.size() / g.cylinder()));
  image.resize(4096 + disk.size());
  std::copy(disk.begin(), disk.end(), image.begin() + 4096);
  return image;
}

struct Container {
  const char* what;
  Bytes (*wrap)(const Geometry&, const Bytes&);
  ImageContainer container;
  uint64_t header;
};
const Container hard_disk_containers[] = {{"NHD", nhd, ImageContainer::nhd, 512},
                                          {"HDI", hdi, ImageContainer::hdi, 4096}};

const Geometry disk_512 = {512, 17, 8};
const char* const fat12_512 = "-S 512 -s 1 -F 12 -g 8/17";

TEST(DiskImageRoad, UnusedPartitionEntriesBeforeAUsedOneAreSkippedAndNumbersKept) {
  NEED_TOOLS("mkfs.fat", "mcopy");
  Scratch scratch;
  const Bytes a_data = pattern(5000, 1), b_data = pattern(7000, 2);
  const Bytes a = tool_volume(scratch, fat12_512, 1024, "A.DGT", a_data);
  const Bytes b = tool_volume(scratch, fat12_512, 1024, "B.DGT", b_data);
  const Geometry& g = disk_512;
  const unsigned span = unsigned(a.size() / g.cylinder()) + 1;  // cylinders a volume takes
  // Each case: the table's entries (an empty volume leaves its entry unused), the names the
  // volumes are found under and the file each holds.
  const struct {
    const char* what;
    std::vector<std::pair<Start, Bytes>> entries;
    std::vector<std::pair<std::string, std::string>> found;
  } cases[] = {
      {"entry 1 unused", {{{}, {}}, {{1, 0, 0}, a}}, {{"2", "A.DGT"}}},
      {"entries 1, 2 and 4 unused",
       {{{}, {}}, {{}, {}}, {{1, 0, 0}, a}, {{}, {}}, {{1 + span, 0, 0}, b}},
       {{"3", "A.DGT"}, {"5", "B.DGT"}}},
      {"only the last entry used",
       [&] {
         std::vector<std::pair<Start, Bytes>> entries(16);
         entries[15] = {{1, 0, 0}, b};
         return entries;
       }(),
       {{"16", "B.DGT"}}},
  };
  for (const Container& container : hard_disk_containers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << container.what << ", " << c.what);
      MemorySource source(container.wrap(g, pc98_disk(g, c.entries)));
      auto image = DiskImage::open(source);
      ASSERT_TRUE(image);
      ASSERT_EQ(image->volume_count(), c.found.size());
      for (size_t v = 0; v < c.found.size(); ++v) {
        const auto& [name, file] = c.found[v];
        EXPECT_EQ(image->volume(v).name, name);
        EXPECT_EQ(image->volume(v).container, container.container);
        EXPECT_EQ(root_names(*image, v), std::vector<std::string>{file});
        EXPECT_EQ(file_bytes(*image, source, v, file), file == "A.DGT" ? a_data : b_data);
      }
    }
  }
}

TEST(DiskImageRoad, PartitionsStartingInsideACylinderAreFoundByTheContainersGeometry) {
  NEED_TOOLS("mkfs.fat", "mcopy");
  Scratch scratch;
  const Bytes data = pattern(9000, 3);
  // 512-byte sectors with 512-byte logical ones; 256-byte sectors (SASI) with 1024-byte ones.
  const Bytes on_512 = tool_volume(scratch, fat12_512, 1024, "PIC.DGT", data);
  const Bytes on_256 = tool_volume(scratch, "-S 1024 -s 1 -F 12 -g 4/33", 1024, "PIC.DGT", data);
  // Heads and sectors a track differ, so that geometry read the wrong way round is another
  // start; none of the starts is on a cylinder's first sector.
  const struct {
    const char* what;
    Geometry geometry;
    Start start;
    const Bytes& volume;
  } cases[] = {
      {"cylinder 1, head 3, sector 5", disk_512, {1, 3, 5}, on_512},
      {"cylinder 0, head 1 (behind the table's track)", disk_512, {0, 1, 0}, on_512},
      {"cylinder 0, sector 2 (right behind the table)", disk_512, {0, 0, 2}, on_512},
      {"cylinder 2, last head, last sector", disk_512, {2, 7, 16}, on_512},
      {"256-byte sectors, cylinder 1, head 2, sector 9", {256, 33, 4}, {1, 2, 9}, on_256},
      {"256-byte sectors, cylinder 0, head 0, sector 4", {256, 33, 4}, {0, 0, 4}, on_256},
  };
  for (const Container& container : hard_disk_containers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << container.what << ", " << c.what);
      MemorySource source(container.wrap(c.geometry, pc98_disk(c.geometry, {{c.start, c.volume}})));
      auto image = DiskImage::open(source);
      ASSERT_TRUE(image);
      ASSERT_EQ(image->volume_count(), 1u);
      EXPECT_EQ(image->volume(0).container, container.container);
      EXPECT_EQ(image->volume(0).offset, c.start.byte(c.geometry));
      EXPECT_EQ(root_names(*image, 0), std::vector<std::string>{"PIC.DGT"});
      EXPECT_EQ(file_bytes(*image, source, 0, "PIC.DGT"), data);
      ImageEntry e;
      std::vector<Extent> extents;
      ASSERT_TRUE(image->find_file(0, "PIC.DGT", e, extents));
      ASSERT_FALSE(extents.empty());
      EXPECT_GE(extents[0].offset, container.header + c.start.byte(c.geometry));
    }
  }
}

// ---- D88

// One sector record of a D88 track.
struct Record {
  uint8_t c, h, r, n;
  uint8_t status;
  Bytes data;
};

// A D88 disk of the given tracks (track = cylinder x 2 + head), each record counted in every
// header of its track.
Bytes d88(const std::vector<std::vector<Record>>& tracks) {
  Bytes disk(0x2B0);
  std::memcpy(disk.data(), "DUPLICATES", 10);
  disk[0x1B] = 0x20;  // 2HD
  for (size_t t = 0; t < tracks.size(); ++t) {
    put32(disk, 0x20 + 4 * t, uint32_t(disk.size()));
    for (const Record& record : tracks[t]) {
      Bytes header(16);
      header[0] = record.c, header[1] = record.h, header[2] = record.r, header[3] = record.n;
      put16(header, 4, uint32_t(tracks[t].size()));
      header[8] = record.status;
      put16(header, 14, uint32_t(record.data.size()));
      disk.insert(disk.end(), header.begin(), header.end());
      disk.insert(disk.end(), record.data.begin(), record.data.end());
    }
  }
  put32(disk, 0x1C, uint32_t(disk.size()));
  return disk;
}

TEST(DiskImageRoad, D88TrackWithTwoSectorsOfOneIdReadsTheFirst) {
  NEED_TOOLS("mkfs.fat", "mcopy");
  Scratch scratch;
  const Bytes data = pattern(3000, 4);  // three sectors of 1024 bytes
  const Bytes v = tool_volume(scratch, "-S 1024 -s 1 -f 2 -r 192 -F 12 -M 0xFE -g 2/8", 1232, "PIC.DGT", data);
  const unsigned sector = 1024, per_track = 8;
  // The file's second sector, from the BPB: behind the reserved sectors, the FATs and the root.
  const size_t first = get16(v, 14) + v[16] * get16(v, 22) + get16(v, 17) * 32 / sector;
  const size_t second = first + 1;
  ASSERT_EQ(Bytes(v.begin() + std::ptrdiff_t(first * sector), v.begin() + std::ptrdiff_t(first * sector + 3000)), data);
  const uint8_t c = uint8_t(second / per_track / 2), h = uint8_t(second / per_track % 2),
                r = uint8_t(second % per_track + 1);
  const Bytes other = pattern(sector, 5);
  Bytes with_other = data;
  std::copy(other.begin(), other.begin() + 1024, with_other.begin() + 1024);

  const struct {
    const char* what;
    bool copy_first;  // the other copy stands before the volume's own sector in the track
    const Bytes& read;
  } cases[] = {
      {"the other copy stands after it", false, data},
      {"the other copy stands before it", true, with_other},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::vector<Record>> tracks(v.size() / (sector * per_track));
    for (size_t s = 0; s < v.size() / sector; ++s) {
      const size_t t = s / per_track;
      const Bytes bytes(v.begin() + std::ptrdiff_t(s * sector), v.begin() + std::ptrdiff_t((s + 1) * sector));
      tracks[t].push_back({uint8_t(t / 2), uint8_t(t % 2), uint8_t(s % per_track + 1), 3, 0, bytes});
    }
    std::vector<Record>& track = tracks[size_t(c) * 2 + h];
    const Record copy = {c, h, r, 3, 0, other};
    track.insert(k.copy_first ? track.begin() : track.end(), copy);
    MemorySource source(d88(tracks));
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->volume(0).container, ImageContainer::d88);
    EXPECT_EQ(root_names(*image, 0), std::vector<std::string>{"PIC.DGT"});
    EXPECT_EQ(file_bytes(*image, source, 0, "PIC.DGT"), k.read);
  }
}

}  // namespace
