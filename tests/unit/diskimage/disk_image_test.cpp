// The disk-image readers on images made by real tools (mkfs.fat, mcopy, mmd, mattrib, mdel) and
// wrapped here in every container and partition table, and on images made by hand for what the
// tools cannot make: no BPB, interleaved and several D88 disks, two partitions, broken chains and
// directories, and files that are no image at all.
#include "diskimage/volumes/disk_image.h"
#include "volume_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace volume_support;
namespace fs = std::filesystem;




// A host file read with pread, as the program reads an image; it notes the reads it is asked for.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    size_ = fd_ >= 0 ? uint64_t(::lseek(fd_, 0, SEEK_END)) : 0;
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t size() const override { return size_; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    ++reads;
    if (offset >= size_) return 0;
    const ssize_t n =
        ::pread(fd_, buffer, std::min<uint64_t>(length, size_ - offset), off_t(offset));
    return n > 0 ? size_t(n) : 0;
  }
  mutable size_t reads = 0;

 private:
  int fd_;
  uint64_t size_;
};


// ---- The real tools ----


// One line of mdir's listing: the short name as DOS lists it, and its long name if any.
struct Row {
  std::string name, long_name;
  bool directory = false;
  uint32_t size = 0;
  std::string stamp;  // "YYYY-MM-DD HH:MM"
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << r.name << (r.directory ? " <DIR> " : " ") << r.size << " " << r.stamp;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// mdir -a of a directory of the volume in image at a byte offset.
std::vector<Row> mdir(const std::string& image, uint64_t offset, std::string directory) {
  std::replace(directory.begin(), directory.end(), '\\', '/');
  const std::string out =
      capture(find_tool("mdir") + " -a -i " + quote(image + "@@" + std::to_string(offset)) + " " +
              quote("::/" + directory) + " 2>/dev/null");
  std::vector<Row> rows;
  std::stringstream lines(out);
  bool in_listing = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory for", 0) == 0) {
      in_listing = true;
      continue;
    }
    if (!in_listing || line.size() < 13 || line[0] == ' ') continue;
    Row row;
    std::string base = line.substr(0, 8), ext = line.substr(9, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    // mdir shows a name stored in upper case with its lower-case flags in lower case; DOS lists
    // the name as it is stored.
    row.name = upper(ext.empty() ? base : base + "." + ext);
    std::stringstream rest(line.substr(12));
    std::string size, date, time;
    rest >> size >> date >> time;
    row.directory = size == "<DIR>";
    row.size = row.directory ? 0 : uint32_t(std::stoul(size));
    // mdir prints the hour without a leading zero (4:26); compare hours and minutes as numbers.
    unsigned hour = 0, minute = 0;
    std::sscanf(time.c_str(), "%u:%u", &hour, &minute);
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02u:%02u", hour % 100, minute % 100);
    row.stamp = date + " " + clock;
    std::getline(rest >> std::ws, row.long_name);
    row.long_name.erase(row.long_name.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

Row row_of(const ImageEntry& e) {
  Row row;
  row.name = e.name;
  row.long_name = e.long_name;
  row.directory = e.attribute & 0x10;
  row.size = row.directory ? 0 : e.size;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", 1980 + (e.date >> 9),
                (e.date >> 5) & 15, e.date & 31, e.time >> 11, (e.time >> 5) & 63);
  row.stamp = stamp;
  return row;
}

// The sample set put into every tool-made volume: a picture, empty and one-byte files, a name
// with a long form, a hidden system file, a subdirectory two deep, a file in a directory with a
// long name, and a file written into the gap a deleted one (with a long name) left, so that its
// clusters are not contiguous and deleted long-name entries stand before it.
struct Sample {
  std::string directory, name;  // name as given to mcopy
  Bytes data;
};

std::vector<Sample> samples() {
  return {
      {"", "TITLE.DGT", pattern(64518, 1)},    {"", "EMPTY.DAT", {}},
      {"", "ONE.BIN", pattern(1, 2)},          {"", "Long Picture Name.spr", pattern(5000, 3)},
      {"", "HIDDEN.SYS", pattern(100, 4)},     {"DATA", "SATCHA0.SPR", pattern(20000, 5)},
      {"DATA", "SATCHA0.PAL", pattern(32, 6)}, {"DATA/DEEP", "X.DGT", pattern(7000, 7)},
      {"", "FRAG.BIN", pattern(9000, 8)},      {"Long Directory Name", "inner picture.dgt", pattern(3000, 10)},
  };
}

struct ToolVolume {
  const char* label;
  const char* options;  // for mkfs.fat
  unsigned kilobytes;
  bool floppy;
  unsigned fat_bits;
  // A floppy's geometry for FDI and D88, or the hard disk's for its partition table.
  unsigned sector_size, sectors, heads;
};

const ToolVolume tool_volumes[] = {
    {"2HD", "-S 1024 -s 1 -f 2 -r 192 -F 12 -M 0xFE -g 2/8", 1232, true, 12, 1024, 8, 2},
    {"1.44MB", "-S 512 -F 12 -M 0xF0 -g 2/18", 1440, true, 12, 512, 18, 2},
    {"720KB", "-S 512 -F 12 -M 0xF9 -g 2/9", 720, true, 12, 512, 9, 2},
    {"640KB", "-S 512 -F 12 -M 0xFB -g 2/8 -r 112", 640, true, 12, 512, 8, 2},
    {"FAT12 hard disk", "-S 512 -s 1 -F 12 -h 17 -g 8/17", 1900, false, 12, 512, 17, 8},
    {"FAT16 hard disk", "-S 512 -s 1 -F 16 -h 17 -g 8/17", 4096, false, 16, 512, 17, 8},
    // PC-98 hard disks: 1024-byte logical sectors on 256-byte ones, 2048-byte on 512-byte ones
    {"FAT16 1024-byte sectors", "-S 1024 -s 1 -F 16 -g 8/33", 8192, false, 16, 256, 33, 8},
    {"FAT16 2048-byte sectors", "-S 2048 -s 1 -F 16 -g 8/17", 16384, false, 16, 512, 17, 8},
    {"FAT16 4096-byte sectors", "-S 4096 -s 1 -F 16 -g 8/17", 32768, false, 16, 512, 17, 8},
    {"FAT32 hard disk", "-S 512 -s 1 -F 32 -g 8/17", 34000, false, 32, 512, 17, 8},
    {"1.2MB", "-S 512 -F 12 -M 0xF9 -g 2/15", 1200, true, 12, 512, 15, 2},
};

// Makes the volume and fills it with the sample set.
void make_volume(const ToolVolume& v, const std::string& path, const Scratch& scratch) {
  run(find_tool("mkfs.fat") + " -C " + v.options + " " + quote(path) + " " +
      std::to_string(v.kilobytes));
  const std::string at = " -i " + quote(path) + " ";
  run(find_tool("mmd") + at + "::DATA ::DATA/DEEP " + quote("::Long Directory Name"));
  for (const Sample& s : samples()) {
    if (s.name == "FRAG.BIN") {
      // A file deleted between two others leaves a gap the next file's first clusters fill.
      write_file(scratch.file("gone"), pattern(3000, 9));
      run(find_tool("mcopy") + at + quote(scratch.file("gone")) + " " + quote("::Gone Long Name.tmp"));
      run(find_tool("mcopy") + at + quote(scratch.file("gone")) + " ::AFTER.TMP");
      run(find_tool("mdel") + at + quote("::Gone Long Name.tmp"));
    }
    const std::string host = scratch.file("sample");
    write_file(host, s.data);
    run(find_tool("mcopy") + at + quote(host) + " " + quote("::/" + s.directory + "/" + s.name));
  }
  run(find_tool("mattrib") + at + "+h +s ::HIDDEN.SYS");
}

// ---- Containers, written here from their public layouts ----

Bytes geometry_header(uint32_t type, uint64_t data, unsigned sector_size, unsigned sectors,
                      unsigned heads, unsigned cylinders) {
  Bytes h(4096);
  put32(h, 4, type);
  put32(h, 8, 4096);
  put32(h, 12, uint32_t(data));
  put32(h, 16, sector_size);
  put32(h, 20, sectors);
  put32(h, 24, heads);
  put32(h, 28, cylinders);
  return h;
}

Bytes nhd_header(unsigned sector_size, unsigned sectors, unsigned heads, unsigned cylinders) {
  Bytes h(512);
  std::memcpy(h.data(), "T98HDDIMAGE.R0", 14);
  std::memcpy(h.data() + 0x10, "kelpview test disk", 18);
  put32(h, 0x110, 512);
  put32(h, 0x114, cylinders);
  put16(h, 0x118, heads);
  put16(h, 0x11A, sectors);
  put16(h, 0x11C, sector_size);
  return h;
}

// Writes an image file: the bytes before, then a piece of the volume file at each offset. Runs
// of zeros are left as holes so that a large volume costs little disk.
struct Piece {
  uint64_t at;
  std::string file;
};
void write_image(const std::string& path, const Bytes& start, const std::vector<Piece>& pieces,
                 uint64_t size) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(start.data()), std::streamsize(start.size()));
  }
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const Piece& piece : pieces) {
    std::ifstream in(piece.file, std::ios::binary);
    std::vector<char> chunk(65536);
    for (uint64_t at = piece.at;
         in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount();) {
      const size_t n = size_t(in.gcount());
      if (std::any_of(chunk.begin(), chunk.begin() + std::ptrdiff_t(n), [](char c) { return c; })) {
        ASSERT_EQ(::pwrite(fd, chunk.data(), n, off_t(at)), ssize_t(n));
      }
      at += n;
    }
  }
  ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
  ::close(fd);
}

// The sector order inside a track of a D88 disk: interleaved by `step` (1: in order).
std::vector<unsigned> interleave(unsigned sectors, unsigned step) {
  std::vector<unsigned> order;
  std::vector<bool> used(sectors);
  for (unsigned i = 0, r = 0; i < sectors; ++i, r = (r + step) % sectors) {
    while (used[r]) r = (r + 1) % sectors;
    used[r] = true;
    order.push_back(r + 1);
  }
  return order;
}

// A D88 disk of a floppy volume: its tracks written last to first, sectors interleaved.
Bytes d88_disk(const Bytes& volume, unsigned sector_size, unsigned sectors, unsigned step,
               const char* name) {
  const unsigned tracks = unsigned(volume.size() / (sector_size * sectors));
  unsigned n = 0;
  while ((128u << n) < sector_size) ++n;
  Bytes disk(0x2B0);
  std::memcpy(disk.data(), name, std::strlen(name));
  disk[0x1B] = sector_size == 1024 ? 0x20 : 0x10;
  for (unsigned t = tracks; t-- > 0;) {
    put32(disk, 0x20 + 4 * t, uint32_t(disk.size()));
    for (unsigned r : interleave(sectors, step)) {
      Bytes header(16);
      header[0] = uint8_t(t / 2), header[1] = uint8_t(t % 2), header[2] = uint8_t(r),
      header[3] = uint8_t(n);
      put16(header, 4, sectors);
      put16(header, 14, sector_size);
      disk.insert(disk.end(), header.begin(), header.end());
      const auto from =
          volume.begin() + std::ptrdiff_t((size_t(t) * sectors + r - 1) * sector_size);
      disk.insert(disk.end(), from, from + sector_size);
    }
  }
  put32(disk, 0x1C, uint32_t(disk.size()));
  return disk;
}

// The first sectors of a PC-98 hard disk: the IPL, then the partition table with an entry for
// each start cylinder (0 leaves the entry unused).
Bytes pc98_table(unsigned sector_size, const std::vector<unsigned>& start_cylinders) {
  Bytes b(1024);
  std::memcpy(b.data() + 4, "IPL1", 4);
  for (size_t i = 0; i < start_cylinders.size(); ++i) {
    if (!start_cylinders[i]) continue;
    const size_t e = 512 + 32 * i;
    b[e] = 0xA0, b[e + 1] = 0xA1;
    put16(b, e + 10, start_cylinders[i]);
    put16(b, e + 14, start_cylinders[i] + 100);
    std::memcpy(b.data() + e + 16, "MS-DOS 6.20     ", 16);
  }
  (void)sector_size;
  return b;
}

Bytes mbr(uint32_t lba) {
  Bytes b(512);
  b[446] = 0x80, b[446 + 4] = 0x06;
  put32(b, 446 + 8, lba);
  put32(b, 446 + 12, 1000);
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

// ---- Reading back ----

Bytes read_extents(const ByteSource& source, const std::vector<Extent>& extents) {
  Bytes out;
  for (const Extent& e : extents) {
    EXPECT_LE(e.offset + e.length, source.size()) << "an extent outside the image";
    const size_t at = out.size();
    out.resize(at + e.length);
    EXPECT_EQ(source.read_at(e.offset, out.data() + at, e.length), e.length);
  }
  return out;
}

const Sample* sample_for(const std::string& directory, const Row& row) {
  static const std::vector<Sample> all = samples();
  for (const Sample& s : all)
    if (upper(s.directory) == upper(directory) &&
        (upper(s.name) == row.name || (!row.long_name.empty() && s.name == row.long_name)))
      return &s;
  return nullptr;
}

// Every directory of the volume lists as mdir lists it, long names too, and every file reads as
// its sample.
void check_volume(const DiskImage& image, size_t v, const ByteSource& source,
                  const std::string& tool_image, uint64_t tool_offset, bool linear,
                  bool gap_filled) {
  size_t read = 0;  // the samples found and read
  // The directory by its short names, and as the samples name it.
  std::function<void(const std::string&, const std::string&, int)> walk =
      [&](const std::string& dir, const std::string& named_dir, int depth) {
    SCOPED_TRACE("directory \"" + dir + "\"");
    std::vector<ImageEntry> entries;
    ASSERT_TRUE(image.list(v, dir, entries));
    std::vector<Row> ours, theirs = mdir(tool_image, tool_offset, dir);
    for (const ImageEntry& e : entries) ours.push_back(row_of(e));
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
    const std::vector<Row>& named = theirs;
    for (size_t i = 0; i < entries.size() && i < named.size(); ++i) {
      const ImageEntry& e = entries[i];
      const std::string path = dir.empty() ? e.name : dir + "\\" + e.name;
      if (e.attribute & 0x10) {
        const std::string as_named = e.long_name.empty() ? e.name : e.long_name;
        if (e.name != "." && e.name != ".." && depth < 4)
          walk(path, named_dir.empty() ? as_named : named_dir + "/" + as_named, depth + 1);
        continue;
      }
      const Sample* sample = sample_for(named_dir, named[i]);
      if (!sample) continue;  // the file left behind the gap
      ++read;
      SCOPED_TRACE(path);
      ImageEntry found;
      std::vector<Extent> extents;
      ASSERT_TRUE(image.find_file(v, path, found, extents));
      EXPECT_EQ(read_extents(source, extents), sample->data);
      if (sample->name == "FRAG.BIN") {
        if (gap_filled) {
          EXPECT_GE(extents.size(), 2u) << "a file in a gap, read as contiguous";
        }
      } else if (linear && !sample->data.empty()) {
        EXPECT_EQ(extents.size(), 1u) << "contiguous clusters read as one run";
      }
    }
  };
  walk("", "", 0);
  EXPECT_EQ(read, samples().size()) << "every sample is listed, found and read";
}

uint64_t round_up(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

TEST(DiskImageTools, EveryVolumeInEveryContainerListsAsMdirAndReadsItsFiles) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  for (const ToolVolume& v : tool_volumes) {
    SCOPED_TRACE(v.label);
    const std::string volume = scratch.file("volume");
    fs::remove(volume);
    make_volume(v, volume, scratch);
    if (HasFatalFailure()) return;
    const uint64_t size = fs::file_size(volume);
    // mcopy fills the gap a deleted file left on FAT12 and FAT16; on FAT32 it goes on from the
    // free-cluster hint instead.
    const bool gap_filled = v.fat_bits != 32;
    const uint64_t track = uint64_t(v.sector_size) * v.sectors;
    const unsigned cylinders = unsigned(round_up(size, track * v.heads) / (track * v.heads));

    struct Wrapping {
      std::string label;
      ImageContainer container;
      uint64_t offset;  // of the volume in the file
      bool linear;
    };
    std::vector<Wrapping> wrappings;
    const std::string image = scratch.file("image");
    auto wrap = [&](const std::string& label, ImageContainer container, const Bytes& start,
                    uint64_t offset, uint64_t total, bool linear = true) {
      write_image(image, start, {{offset, volume}}, total);
      wrappings.push_back({label, container, offset, linear});
      SCOPED_TRACE(label);
      FileSource source(image);
      auto opened = DiskImage::open(source);
      ASSERT_TRUE(opened);
      ASSERT_EQ(opened->volume_count(), 1u);
      const ImageVolume& info = opened->volume(0);
      EXPECT_EQ(info.container, container);
      EXPECT_EQ(info.fat_bits, v.fat_bits);
      EXPECT_TRUE(info.has_bpb);
      check_volume(*opened, 0, source, linear ? image : volume, linear ? offset : 0, linear,
                   gap_filled);
    };
    if (v.floppy) {
      wrap("raw", ImageContainer::raw, {}, 0, size);
      wrap("FDI", ImageContainer::fdi,
           geometry_header(0x90, size, v.sector_size, v.sectors, v.heads, cylinders), 4096,
           4096 + size);
      write_file(image, d88_disk(read_file(volume), v.sector_size, v.sectors, 3, "KELP"));
      FileSource source(image);
      auto opened = DiskImage::open(source);
      ASSERT_TRUE(opened) << "D88";
      EXPECT_EQ(opened->volume(0).container, ImageContainer::d88);
      check_volume(*opened, 0, source, volume, 0, false, gap_filled);
    } else {
      const uint64_t cylinder = track * v.heads;
      const uint64_t disk = cylinder * (cylinders + 1);
      wrap("bare raw", ImageContainer::raw, {}, 0, size);
      wrap("bare HDI", ImageContainer::hdi,
           geometry_header(0, size, v.sector_size, v.sectors, v.heads, cylinders), 4096,
           4096 + size);
      Bytes hdi = geometry_header(0, disk, v.sector_size, v.sectors, v.heads, cylinders + 1);
      const Bytes table = pc98_table(v.sector_size, {1});
      hdi.insert(hdi.end(), table.begin(), table.end());
      wrap("HDI with a partition table", ImageContainer::hdi, hdi, 4096 + cylinder, 4096 + disk);
      Bytes nhd = nhd_header(v.sector_size, v.sectors, v.heads, cylinders + 1);
      nhd.insert(nhd.end(), table.begin(), table.end());
      wrap("NHD with a partition table", ImageContainer::nhd, nhd, 512 + cylinder, 512 + disk);
      wrap("raw with an MBR", ImageContainer::raw, mbr(63), 63 * 512, 63 * 512 + size);
    }
  }
}

// ---- Images the tools cannot make ----

// A tool-made volume of the given kind holding only the named files, as bytes.
Bytes tool_volume(const Scratch& scratch, const ToolVolume& v,
                  const std::vector<std::pair<std::string, Bytes>>& files) {
  const std::string path = scratch.file("small");
  fs::remove(path);
  run(find_tool("mkfs.fat") + " -C " + v.options + " " + quote(path) + " " +
      std::to_string(v.kilobytes));
  for (const auto& [name, data] : files) {
    write_file(scratch.file("one"), data);
    run(find_tool("mcopy") + " -i " + quote(path) + " " + quote(scratch.file("one")) + " " +
        quote("::/" + name));
  }
  return read_file(path);
}

const ToolVolume& floppy_2hd = tool_volumes[0];
const ToolVolume& floppy_144 = tool_volumes[1];

// Where a FAT12 volume's parts stand, from its BPB.
struct Layout {
  size_t sector, fat, root, data, cluster;
  explicit Layout(const Bytes& v)
      : sector(v[11] | v[12] << 8),
        fat(sector * (v[14] | v[15] << 8)),
        root(fat + sector * v[16] * (v[22] | v[23] << 8)),
        data(root + 32 * (v[17] | v[18] << 8)),
        cluster(sector * v[13]) {}
  size_t at(uint32_t cluster_number) const { return data + (cluster_number - 2) * cluster; }
};

void set_fat12(Bytes& v, const Layout& l, uint32_t cluster, uint32_t value) { put_fat12(v, l.fat, cluster, value); }

Bytes entry(const char* name11, uint8_t attribute, uint16_t cluster = 0, uint32_t size = 0) {
  Bytes e(32);
  std::memcpy(e.data(), name11, 11);
  e[11] = attribute;
  put16(e, 22, 0x5000);  // 10:00
  put16(e, 24, 0x5A94);  // 2025-04-20
  put16(e, 26, cluster);
  put32(e, 28, size);
  return e;
}

void put_entries(Bytes& v, size_t at, const std::vector<Bytes>& entries) {
  for (const Bytes& e : entries) {
    std::copy(e.begin(), e.end(), v.begin() + std::ptrdiff_t(at));
    at += 32;
  }
}

std::vector<std::string> names(const DiskImage& image, size_t v, const std::string& dir) {
  std::vector<ImageEntry> entries;
  EXPECT_TRUE(image.list(v, dir, entries)) << dir;
  std::vector<std::string> out;
  for (const ImageEntry& e : entries) out.push_back(e.name);
  return out;
}

Bytes file_bytes(const DiskImage& image, const ByteSource& source, size_t v,
                 const std::string& path, uint64_t limit = UINT64_MAX) {
  ImageEntry e;
  std::vector<Extent> extents;
  EXPECT_TRUE(image.find_file(v, path, e, extents, limit)) << path;
  return read_extents(source, extents);
}

Bytes prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())));
}

TEST(DiskImageMade, FloppiesWithoutBpbAreReadByTheirMediaByteAndSize) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  // Each layout DOS formats a floppy in, made by mkfs.fat with the layout's own numbers.
  const struct {
    ToolVolume volume;
    unsigned cylinders, cluster_size;
  } layouts[] = {
      {{"2HD", "-S 1024 -s 1 -f 2 -r 192 -F 12 -M 0xFE -g 2/8", 1232, true, 12, 1024, 8, 2}, 77, 1024},
      {{"640KB", "-S 512 -s 2 -f 2 -r 112 -F 12 -M 0xFB -g 2/8", 640, true, 12, 512, 8, 2}, 80, 1024},
      {{"720KB", "-S 512 -s 2 -f 2 -r 112 -F 12 -M 0xF9 -g 2/9", 720, true, 12, 512, 9, 2}, 80, 1024},
      {{"1.2MB", "-S 512 -s 1 -f 2 -r 224 -F 12 -M 0xF9 -g 2/15", 1200, true, 12, 512, 15, 2}, 80, 512},
      {{"1.44MB", "-S 512 -s 1 -f 2 -r 224 -F 12 -M 0xF0 -g 2/18", 1440, true, 12, 512, 18, 2}, 80, 512},
  };
  const Bytes picture = pattern(5000, 11);
  for (const auto& layout : layouts) {
    const ToolVolume& f = layout.volume;
    SCOPED_TRACE(f.label);
    Bytes v = tool_volume(scratch, f, {{"PIC.DGT", picture}, {"SUB.PAL", pattern(32, 12)}});
    std::fill(v.begin() + 3, v.begin() + 62, uint8_t(0));  // no BPB, as on old PC-98 floppies
    struct {
      const char* label;
      Bytes image;
    } cases[] = {
        {"raw", v},
        {"FDI",
         [&] {
           Bytes b = geometry_header(0x90, v.size(), f.sector_size, f.sectors, f.heads, layout.cylinders);
           b.insert(b.end(), v.begin(), v.end());
           return b;
         }()},
        {"D88", d88_disk(v, f.sector_size, f.sectors, 1, "NOBPB")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      MemorySource source(c.image);
      auto image = DiskImage::open(source);
      ASSERT_TRUE(image);
      EXPECT_FALSE(image->volume(0).has_bpb);
      EXPECT_EQ(image->volume(0).sector_size, f.sector_size);
      EXPECT_EQ(image->volume(0).cluster_size, layout.cluster_size);
      EXPECT_EQ(image->volume(0).size, uint64_t(f.kilobytes) * 1024);
      EXPECT_EQ(names(*image, 0, ""), (std::vector<std::string>{"PIC.DGT", "SUB.PAL"}));
      EXPECT_EQ(file_bytes(*image, source, 0, "pic.dgt"), picture);
    }
    // Without its media byte it is nothing DOS could read; nor with another layout's.
    for (const uint8_t media : {uint8_t(0x00), uint8_t(f.sector_size == 1024 ? 0xF9 : 0xFE)}) {
      Bytes other = v;
      other[f.sector_size] = media;
      MemorySource source(other);
      EXPECT_FALSE(DiskImage::open(source)) << int(media);
    }
  }
}

TEST(DiskImageMade, D88WithSeveralDisksShowsEachByItsPlaceWithSectorsPlacedByTheirIds) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  const Bytes first = pattern(9000, 21), second = pattern(3000, 22);
  const Bytes a = tool_volume(scratch, floppy_2hd, {{"FIRST.SPR", first}});
  const Bytes b = tool_volume(scratch, floppy_2hd, {{"SECOND.DGT", second}});
  Bytes file = d88_disk(a, 1024, 8, 3, "ONE");
  const Bytes blank = d88_disk(Bytes(a.size()), 1024, 8, 1, "BLANK");  // formatted, no DOS
  file.insert(file.end(), blank.begin(), blank.end());
  const Bytes third = d88_disk(b, 1024, 8, 5, "THREE");
  file.insert(file.end(), third.begin(), third.end());
  MemorySource source(file);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->volume_count(), 2u);
  EXPECT_EQ(image->volume(0).name, "1");
  EXPECT_EQ(image->volume(1).name, "3");
  EXPECT_EQ(image->volume(1).disk, 2u);
  EXPECT_EQ(names(*image, 0, ""), std::vector<std::string>{"FIRST.SPR"});
  EXPECT_EQ(names(*image, 1, ""), std::vector<std::string>{"SECOND.DGT"});
  EXPECT_EQ(file_bytes(*image, source, 0, "FIRST.SPR"), first);
  EXPECT_EQ(file_bytes(*image, source, 1, "SECOND.DGT"), second);
  // Listed, each disk by its place and name; the blank one holds no DOS volume.
  std::vector<std::tuple<std::string, bool, std::string, unsigned>> listed;
  for (const ImageVolume& disk : image->partitions())
    listed.push_back({disk.name, disk.dos, disk.label, disk.fat_bits});
  EXPECT_EQ(listed, (std::vector<std::tuple<std::string, bool, std::string, unsigned>>{
                        {"1", true, "ONE", 12}, {"2", false, "BLANK", 0}, {"3", true, "THREE", 12}}));
}

TEST(DiskImageMade, D88SectorWithBadStatusOrShortDataEndsTheFileThere) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  const Bytes data = pattern(6000, 23);
  const Bytes v = tool_volume(scratch, floppy_2hd, {{"PIC.DGT", data}});
  const Layout l(v);
  // The file's third sector is logical sector data/1024 + 2: track 1 (C0 H1), record 6.
  const size_t third = l.at(4) / 1024;
  ASSERT_EQ(third, 13u);
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind ? "short data" : "bad status");
    Bytes d88 = d88_disk(v, 1024, 8, 1, "BAD");
    // Tracks stand last to first: find the sector header with C0 H1 R6.
    size_t at = 0x2B0;
    while (!(d88[at] == 0 && d88[at + 1] == 1 && d88[at + 2] == 6)) at += 16 + 1024;
    if (kind == 0) {
      d88[at + 8] = 0xB0;  // a data CRC error
    } else {
      put16(d88, at + 14, 100);  // only 100 bytes of it were dumped; the rest is the next header
      d88.erase(d88.begin() + std::ptrdiff_t(at + 16 + 100),
                d88.begin() + std::ptrdiff_t(at + 16 + 1024));
      put32(d88, 0x1C, uint32_t(d88.size()));
      for (size_t t = 0; t < 164; ++t) {
        const uint32_t o =
            uint32_t(d88[0x20 + 4 * t] | d88[0x21 + 4 * t] << 8 | d88[0x22 + 4 * t] << 16);
        if (o > at) put32(d88, 0x20 + 4 * t, o - 924);
      }
    }
    MemorySource source(d88);
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(file_bytes(*image, source, 0, "PIC.DGT"), prefix(data, kind ? 2048 + 100 : 2048));
  }
}

TEST(DiskImageMade, PartitionsAreNamedByTheirEntryAndOnlyVolumesCount) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  const Bytes one = pattern(4000, 31), two = pattern(12000, 32);
  const Bytes a = tool_volume(scratch, tool_volumes[4], {{"ONE.DGT", one}});
  const Bytes b = tool_volume(scratch, tool_volumes[5], {{"TWO.SPR", two}});
  const unsigned heads = 8, sectors = 17, cylinder = heads * sectors * 512;
  const unsigned start_a = 1, start_b = 1 + unsigned(round_up(a.size(), cylinder) / cylinder) + 2;
  const unsigned cylinders = start_b + unsigned(round_up(b.size(), cylinder) / cylinder);
  // Entry 2 points at a cylinder of zeros, entry 4 beyond the end of the disk.
  Bytes disk = pc98_table(512, {start_a, start_b - 1, start_b, 60000});
  disk.resize(uint64_t(cylinders) * cylinder);
  std::copy(a.begin(), a.end(), disk.begin() + std::ptrdiff_t(start_a * cylinder));
  std::copy(b.begin(), b.end(), disk.begin() + std::ptrdiff_t(start_b * cylinder));
  Bytes hdi = geometry_header(0, disk.size(), 512, sectors, heads, cylinders);
  hdi.insert(hdi.end(), disk.begin(), disk.end());
  MemorySource source(hdi);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->volume_count(), 2u);
  EXPECT_EQ(image->volume(0).name, "1");
  EXPECT_EQ(image->volume(1).name, "3");
  EXPECT_EQ(image->volume(0).fat_bits, 12u);
  EXPECT_EQ(image->volume(1).fat_bits, 16u);
  EXPECT_EQ(image->volume(1).offset, uint64_t(start_b) * cylinder);
  EXPECT_EQ(file_bytes(*image, source, 0, "ONE.DGT"), one);
  EXPECT_EQ(file_bytes(*image, source, 1, "TWO.SPR"), two);
  ImageEntry e;
  EXPECT_FALSE(image->find(0, "TWO.SPR", e));
  EXPECT_FALSE(image->find(2, "", e));
  // Listed: every entry that starts inside the disk, by its number; the one at a cylinder of
  // zeros holds no DOS volume. Each entry runs 100 cylinders and one sector.
  struct Listed {
    std::string name;
    bool dos;
    uint64_t offset, size;
    uint8_t system;
    bool operator==(const Listed&) const = default;
  };
  std::vector<Listed> listed;
  for (const ImageVolume& p : image->partitions()) listed.push_back({p.name, p.dos, p.offset, p.size, p.system});
  const uint64_t entry_size = 100ull * cylinder + 512;
  EXPECT_TRUE(listed == (std::vector<Listed>{{"1", true, uint64_t(start_a) * cylinder, entry_size, 0xA1},
                                             {"2", false, uint64_t(start_b - 1) * cylinder, entry_size, 0xA1},
                                             {"3", true, uint64_t(start_b) * cylinder, entry_size, 0xA1}}));
  EXPECT_EQ(image->partitions()[1].fat_bits, 0u);

  // An IBM MBR: a FAT volume in entry 1, another system's partition in entry 2.
  Bytes raw = mbr(63);
  raw[446 + 16 + 4] = 0x83;
  put32(raw, 446 + 16 + 8, 63 + uint32_t(a.size() / 512));
  put32(raw, 446 + 16 + 12, 200);
  raw.resize(63 * 512);
  raw.insert(raw.end(), a.begin(), a.end());
  raw.resize(raw.size() + 200 * 512);
  MemorySource mbr_source(raw);
  auto mbr_image = DiskImage::open(mbr_source);
  ASSERT_TRUE(mbr_image);
  EXPECT_EQ(mbr_image->volume_count(), 1u);
  listed.clear();
  for (const ImageVolume& p : mbr_image->partitions()) listed.push_back({p.name, p.dos, p.offset, p.size, p.system});
  EXPECT_TRUE(listed == (std::vector<Listed>{{"1", true, 63 * 512, 1000 * 512, 0x06},
                                             {"2", false, 63 * 512 + a.size(), 200 * 512, 0x83}}));
}

TEST(DiskImageMade, BrokenChainsAndSizesEndTheFileWhereItsGoodDataEnds) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  const Bytes data = pattern(10 * 1024, 41);
  const Bytes clean = tool_volume(scratch, floppy_2hd, {{"BIG.DAT", data}});
  const Layout l(clean);
  ASSERT_EQ(l.cluster, 1024u);
  const size_t dir = l.root;  // BIG.DAT is the root's first entry, its clusters 2 to 11
  ASSERT_EQ(clean[dir + 26], 2);
  struct {
    const char* label;
    std::function<void(Bytes&)> damage;
    size_t bytes;
    uint64_t limit = UINT64_MAX;
  } cases[] = {
      {"intact", [](Bytes&) {}, 10240},
      {"loops back to its second cluster", [&](Bytes& v) { set_fat12(v, l, 5, 3); }, 4096},
      {"loops onto itself", [&](Bytes& v) { set_fat12(v, l, 2, 2); }, 1024},
      {"leaves the volume", [&](Bytes& v) { set_fat12(v, l, 4, 0xFF0); }, 3072},
      {"meets a bad cluster", [&](Bytes& v) { set_fat12(v, l, 4, 0xFF7); }, 3072},
      {"meets a free entry", [&](Bytes& v) { set_fat12(v, l, 6, 0); }, 5120},
      {"ends early", [&](Bytes& v) { set_fat12(v, l, 3, 0xFFF); }, 2048},
      {"size beyond its chain", [&](Bytes& v) { put32(v, dir + 28, 0xFFFFFFFF); }, 10240},
      {"size within a cluster", [&](Bytes& v) { put32(v, dir + 28, 1500); }, 1500},
      {"first cluster 0", [&](Bytes& v) { put16(v, dir + 26, 0); }, 0},
      {"first cluster beyond the volume", [&](Bytes& v) { put16(v, dir + 26, 0xFFE); }, 0},
      {"asked for its first bytes", [](Bytes&) {}, 3000, 3000},
      {"image cut inside it", [&](Bytes& v) { v.resize(l.at(2) + 5632); }, 5632},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes v = clean;
    c.damage(v);
    MemorySource source(v);
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(file_bytes(*image, source, 0, "BIG.DAT", c.limit), prefix(data, c.bytes));
  }
}

TEST(DiskImageMade, LoopingAndHugeDirectoriesAreBounded) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  Bytes v = tool_volume(scratch, floppy_2hd, {});
  const Layout l(v);
  // SUB at clusters 2 and 3, each full of entries with no end; 3 leads back to 2. It also holds
  // itself as a subdirectory.
  put_entries(v, l.root, {entry("SUB        ", 0x10, 2)});
  set_fat12(v, l, 2, 3);
  set_fat12(v, l, 3, 2);
  std::vector<Bytes> entries;
  entries.push_back(entry("SELF       ", 0x10, 2));
  for (int i = 1; i < 64; ++i) {
    char name[12];
    std::snprintf(name, sizeof name, "F%-7dDAT", i);
    entries.push_back(entry(name, 0x20));
  }
  put_entries(v, l.at(2), entries);
  MemorySource source(v);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  std::vector<ImageEntry> listed;
  ASSERT_TRUE(image->list(0, "SUB", listed));
  EXPECT_EQ(listed.size(), 64u);
  EXPECT_EQ(listed.back().name, "F63.DAT");
  EXPECT_TRUE(image->list(0, "SUB\\SELF\\SELF\\SELF", listed));
  EXPECT_EQ(listed.size(), 64u);

  // A FAT16 directory of 3 MB: DOS lists no more than 65536 entries of it.
  Bytes big = tool_volume(scratch, tool_volumes[5], {});
  const size_t sector = 512, fat = sector * get16(big, 14), clusters = 3 * 1024 * 1024 / sector;
  const size_t root = fat + sector * big[16] * get16(big, 22), data = root + 32 * get16(big, 17);
  Bytes e = entry("HUGE       ", 0x10, 2);
  std::copy(e.begin(), e.end(), big.begin() + std::ptrdiff_t(root));
  for (size_t c = 2; c < 2 + clusters; ++c)
    put16(big, fat + 2 * c, uint32_t(c + 1 < 2 + clusters ? c + 1 : 0xFFFF));
  for (size_t at = data; at < data + clusters * sector; at += 32) {
    Bytes f = entry("FILE    DAT", 0x20);
    std::copy(f.begin(), f.end(), big.begin() + std::ptrdiff_t(at));
  }
  MemorySource big_source(big);
  auto big_image = DiskImage::open(big_source);
  ASSERT_TRUE(big_image);
  ASSERT_TRUE(big_image->list(0, "HUGE", listed));
  EXPECT_EQ(listed.size(), 65536u);
}

TEST(DiskImageMade, EntriesListInTheirOrderWithDosNamesAndAttributes) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  Bytes v = tool_volume(scratch, floppy_2hd, {});
  const Layout l(v);
  Bytes lfn = entry("\x41Z\0E\0T\0A\0.\0", 0x0F);
  put_entries(v, l.root,
              {
                  entry("ZETA    DGT", 0x20),
                  entry("\xE5TA     DGT", 0x20),           // deleted
                  lfn,                                     // a long name's piece
                  entry("KELPDISK   ", 0x08),              // the volume label
                  entry("\x05\x40\x41     SPR", 0x20),     // 0x05 stands for the lead byte 0xE5
                  entry("\x83\x5C\x83\x5C    PAL", 0x02),  // Shift-JIS, trail bytes 0x5C; hidden
                  entry("\x83\x41X        ", 0x21),        // Shift-JIS trail byte 'A'
                  entry("ALPHA      ", 0x04),              // system, no extension
                  entry("AB\0D    TXT", 0x20),             // a NUL byte: no path can name it
                  entry("SUB        ", 0x10),
                  Bytes(32),  // the end of the directory
                  entry("AFTER   TXT", 0x20),
              });
  MemorySource source(v);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  std::vector<ImageEntry> listed;
  ASSERT_TRUE(image->list(0, "", listed));
  std::vector<std::pair<std::string, int>> got;
  for (const ImageEntry& e : listed) got.push_back({e.name, e.attribute});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"ZETA.DGT", 0x20},
                     {"\xE5\x40\x41.SPR", 0x20},
                     {"\x83\x5C\x83\x5C.PAL", 0x02},
                     {"\x83\x41X", 0x21},
                     {"ALPHA", 0x04},
                     {"SUB", 0x10},
                 }));
  EXPECT_EQ(listed[0].time, 0x5000);
  EXPECT_EQ(listed[0].date, 0x5A94);

  const struct {
    const char* path;
    bool found;
  } lookups[] = {
      {"zeta.dgt", true},
      {"ZeTa.DgT", true},
      {"\\ZETA.DGT", true},
      {"/sub/../zeta.dgt", false},  // SUB holds no entries at all
      {"\x83\x5C\x83\x5C.pal", true},
      {"\x83\x41x", true},
      {"\x83\x61X", false},
      {"\xE5\x40\x41.spr", true},
      {"ALPHA", true},
      {"TA.DGT", false},
      {"KELPDISK", false},
      {"AFTER.TXT", false},
      {"ZETA.DGT\\X", false},
      {"ZETA", false},
  };
  for (const auto& c : lookups) {
    ImageEntry e;
    EXPECT_EQ(image->find(0, c.path, e), c.found) << c.path;
  }
  ImageEntry e;
  std::vector<Extent> extents;
  EXPECT_TRUE(image->find(0, "sub", e));
  EXPECT_FALSE(image->find_file(0, "sub", e, extents)) << "a directory is no file";
  EXPECT_FALSE(image->list(0, "ZETA.DGT", listed)) << "a file is no directory";
  EXPECT_FALSE(image->list(0, "NOPE", listed));
}

TEST(DiskImageMade, LongNamesComeOnlyFromWholeRunsThatFitTheirShortEntry) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  Bytes v = tool_volume(scratch, floppy_2hd, {});
  const Layout l(v);
  std::vector<Bytes> root;
  auto add = [&](std::vector<Bytes> entries) { root.insert(root.end(), entries.begin(), entries.end()); };
  auto with = [](std::vector<Bytes> run, const std::function<void(std::vector<Bytes>&)>& change) {
    change(run);
    return run;
  };
  const std::u16string long_one = u"A Long Name Of Three Parts.dgt";  // 30 units: 3 parts
  add(long_entries(long_one, "ALONGN~1DGT"));
  add({entry("ALONGN~1DGT", 0x20)});
  add(long_entries(u"Exactly13.dgt", "EXACTL~1DGT"));  // 13 units: no terminator
  add({entry("EXACTL~1DGT", 0x20)});
  add(long_entries(u"\u753B\u50CF \U0001F600.dgt", "__~1    DGT"));  // 画像, a space, an emoji
  add({entry("__~1    DGT", 0x20)});
  // Runs that are no long name of the entry after them:
  add(long_entries(u"Someone Else's Name.dgt", "SOMEON~1DGT"));  // the checksum of another
  add({entry("ORPHAN  DGT", 0x20)});
  add(with(long_entries(long_one, "MIDDLE~1DGT"), [](auto& r) { r.erase(r.begin() + 1); }));
  add({entry("MIDDLE~1DGT", 0x20)});  // its middle part missing
  add(with(long_entries(long_one, "NOLAST~1DGT"), [](auto& r) { r[0][0] &= 0x3F; }));
  add({entry("NOLAST~1DGT", 0x20)});  // its first entry not marked the last part
  add(with(long_entries(long_one, "BROKEN~1DGT"), [](auto& r) { r.insert(r.begin() + 1, entry("\xE5ONE    DGT", 0x20)); }));
  add({entry("BROKEN~1DGT", 0x20)});  // a deleted entry inside the run
  add(with(long_entries(u"Deleted Long Name.dgt", "DELETE~1DGT"), [](auto& r) { for (Bytes& e : r) e[0] = 0xE5; }));
  add({entry("DELETE~1DGT", 0x20)});  // the run deleted, its entry not
  add(long_entries(u"Before A Label.dgt", "BEFORE~1DGT"));
  add({entry("KELPDISK   ", 0x08), entry("BEFORE~1DGT", 0x20)});
  add(with(long_entries(u"Lone.dgt", "LONE    DGT"), [](auto& r) { put16(r[0], 1, 0xD800); }));
  add({entry("LONE    DGT", 0x20)});  // a surrogate that stands alone
  add(long_entries(u"Gone.dgt", "GONE    DGT"));
  add({entry("\xE5ONE    DGT", 0x20)});  // the entry deleted: the next one takes nothing of it
  add({entry("PLAIN   DGT", 0x20)});
  put_entries(v, l.root, root);
  MemorySource source(v);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  std::vector<ImageEntry> listed;
  ASSERT_TRUE(image->list(0, "", listed));
  std::vector<std::pair<std::string, std::string>> got;
  for (const ImageEntry& e : listed) got.push_back({e.name, e.long_name});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"ALONGN~1.DGT", "A Long Name Of Three Parts.dgt"},
                     {"EXACTL~1.DGT", "Exactly13.dgt"},
                     {"__~1.DGT", "\u753B\u50CF \U0001F600.dgt"},
                     {"ORPHAN.DGT", ""},
                     {"MIDDLE~1.DGT", ""},
                     {"NOLAST~1.DGT", ""},
                     {"BROKEN~1.DGT", ""},
                     {"DELETE~1.DGT", ""},
                     {"BEFORE~1.DGT", ""},
                     {"LONE.DGT", ""},
                     {"PLAIN.DGT", ""},
                 }));
  // A path names an entry by its short name here; the file services name it by either.
  ImageEntry e;
  EXPECT_TRUE(image->find(0, "alongn~1.dgt", e));
  EXPECT_FALSE(image->find(0, "A Long Name Of Three Parts.dgt", e));
}

// A FAT12 volume of 256-byte sectors, which mkfs.fat cannot make: PIC.DGT in clusters 2 to 7,
// DATA\X.PAL in cluster 9. No 0x55AA signature, as on many PC-98 disks.
Bytes small_sector_volume(const Bytes& picture, const Bytes& palette) {
  const size_t sector = 256, fat = 256, fat_size = 5 * 256, root = fat + 2 * fat_size,
               data = root + 1024;
  Bytes v(1600 * sector);
  const uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::copy(jump, jump + 3, v.begin());
  std::memcpy(v.data() + 3, "KELPTEST", 8);
  put16(v, 11, sector);
  v[13] = 2;
  put16(v, 14, 1);
  v[16] = 2;
  put16(v, 17, 32);
  put16(v, 19, 1600);
  v[21] = 0xF8;
  put16(v, 22, 5);
  std::vector<uint32_t> fat_entries(16, 0);
  fat_entries[0] = 0xFF8, fat_entries[1] = 0xFFF;
  for (uint32_t c = 2; c < 7; ++c) fat_entries[c] = c + 1;
  fat_entries[7] = 0xFFF, fat_entries[8] = 0xFFF, fat_entries[9] = 0xFFF;
  for (size_t copy = 0; copy < 2; ++copy)
    for (uint32_t c = 0; c < fat_entries.size(); ++c) put_fat12(v, fat + copy * fat_size, c, fat_entries[c]);
  put_entries(
      v, root,
      {entry("PIC     DGT", 0x20, 2, uint32_t(picture.size())), entry("DATA       ", 0x10, 8)});
  put_entries(v, data + 6 * 512,
              {entry(".          ", 0x10, 8), entry("..         ", 0x10, 0),
               entry("X       PAL", 0x20, 9, uint32_t(palette.size()))});
  std::copy(picture.begin(), picture.end(), v.begin() + std::ptrdiff_t(data));
  std::copy(palette.begin(), palette.end(), v.begin() + std::ptrdiff_t(data + 7 * 512));
  return v;
}

TEST(DiskImageMade, SmallSectorsOnASasiDiskWithAPartitionStartingInsideACylinder) {
  const Bytes picture = pattern(3000, 51), palette = pattern(100, 52);
  const Bytes v = small_sector_volume(picture, palette);
  // 256-byte sectors, 4 heads, 33 sectors a track; the volume starts at cylinder 2, head 1,
  // sector 5.
  const unsigned heads = 4, sectors = 33, cylinder = heads * sectors * 256;
  const uint64_t start = ((2 * heads + 1) * sectors + 5) * 256;
  Bytes disk = pc98_table(256, {2});
  disk[512 + 8] = 5, disk[512 + 9] = 1;
  disk.resize(start);
  disk.insert(disk.end(), v.begin(), v.end());
  disk.resize(round_up(disk.size(), cylinder));
  Bytes hdi =
      geometry_header(0, disk.size(), 256, sectors, heads, unsigned(disk.size() / cylinder));
  hdi.insert(hdi.end(), disk.begin(), disk.end());
  MemorySource source(hdi);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->volume_count(), 1u);
  EXPECT_EQ(image->volume(0).offset, start);
  EXPECT_EQ(image->volume(0).sector_size, 256u);
  EXPECT_EQ(image->volume(0).cluster_size, 512u);
  EXPECT_EQ(names(*image, 0, ""), (std::vector<std::string>{"PIC.DGT", "DATA"}));
  EXPECT_EQ(names(*image, 0, "data"), (std::vector<std::string>{".", "..", "X.PAL"}));
  EXPECT_EQ(file_bytes(*image, source, 0, "PIC.DGT"), picture);
  EXPECT_EQ(file_bytes(*image, source, 0, "DATA/X.PAL"), palette);
  EXPECT_EQ(file_bytes(*image, source, 0, "DATA\\..\\DATA\\.\\X.PAL"), palette);
  ImageEntry e;
  std::vector<Extent> extents;
  ASSERT_TRUE(image->find_file(0, "PIC.DGT", e, extents));
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].offset, 4096 + start + 3840);
}

TEST(DiskImageMade, FilesThatHoldNoReadableVolumeAreNoImage) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  const Bytes good = tool_volume(scratch, floppy_144, {{"PIC.DGT", pattern(2000, 61)}});
  // A BPB damaged, and the media byte that begins the FAT gone too: else the floppy is read by
  // the layout its media byte and size name.
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes v = good;
    std::copy(bytes.begin(), bytes.end(), v.begin() + std::ptrdiff_t(at));
    v[512] = 0;
    return v;
  };
  auto with_header = [](Bytes header, const Bytes& rest) {
    header.insert(header.end(), rest.begin(), rest.end());
    return header;
  };
  Bytes d88_empty(0x2B0);
  put32(d88_empty, 0x1C, 0x2B0);
  Bytes beyond = pc98_table(512, {9000});
  beyond.resize(8 * 17 * 512 * 4);
  const struct {
    const char* label;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"a few bytes", pattern(40, 62)},
      {"a picture", pattern(64518, 63)},
      {"a floppy's size of zeros", Bytes(1474560)},
      {"sector size 300", patched(11, {0x2C, 0x01})},
      {"sector size 8192", patched(11, {0x00, 0x20})},
      {"3 sectors a cluster", patched(13, {3})},
      {"no reserved sector", patched(14, {0, 0})},
      {"no FAT", patched(16, {0})},
      {"no root entries", patched(17, {0, 0})},
      {"no sectors", patched(19, {0, 0})},
      {"media byte 0x00", patched(21, {0x00})},
      {"FATs reaching past the volume", patched(22, {0xFF, 0xFF})},
      {"root outside the image", prefix(good, 512 * 10)},
      {"FDI of zeros", with_header(geometry_header(0x30, 1474560, 512, 18, 2, 80), Bytes(1474560))},
      {"FDI of a sector size 3",
       with_header(geometry_header(0x30, 1474560, 3, 18, 2, 80), Bytes(16384))},
      {"NHD of zeros", with_header(nhd_header(512, 17, 8, 4), Bytes(8 * 17 * 512 * 4))},
      {"D88 with no tracks", d88_empty},
      {"HDI whose partition starts beyond it",
       with_header(geometry_header(0, beyond.size(), 512, 17, 8, 4), beyond)},
  };
  for (const auto& c : cases) {
    MemorySource source(c.bytes);
    EXPECT_FALSE(DiskImage::open(source)) << c.label;
  }
  MemorySource source(good);
  EXPECT_TRUE(DiskImage::open(source)) << "the volume the cases damage";
}

TEST(DiskImageMade, Fat32WithMirroringOffReadsTheFatItsFlagsName) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mmd", "mdir", "mattrib", "mdel");
  Scratch scratch;
  const std::string path = scratch.file("fat32");
  run(find_tool("mkfs.fat") + " -C -S 512 -s 1 -F 32 " + quote(path) + " 34000");
  const Bytes data = pattern(3000, 71);
  write_file(scratch.file("one"), data);
  run(find_tool("mcopy") + " -i " + quote(path) + " " + quote(scratch.file("one")) + " ::PIC.DGT");
  Bytes boot(512);
  {
    FileSource source(path);
    source.read_at(0, boot.data(), boot.size());
  }
  const uint64_t fat0 = uint64_t(get16(boot, 14)) * 512;
  ImageEntry e;
  {
    FileSource source(path);
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->find(0, "PIC.DGT", e));
  }
  // The first FAT loses the file's chain after its first cluster; the second keeps it.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const uint8_t zero[4] = {};
  ASSERT_EQ(::pwrite(fd, zero, 4, off_t(fat0 + 4 * e.cluster)), 4);
  for (const uint16_t flags : {0x00, 0x81}) {
    SCOPED_TRACE(flags);
    const uint8_t bytes[2] = {uint8_t(flags), 0};
    ASSERT_EQ(::pwrite(fd, bytes, 2, 40), 2);
    FileSource source(path);
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(file_bytes(*image, source, 0, "PIC.DGT"), flags ? data : prefix(data, 512));
  }
  ::close(fd);
}

// A FAT32 volume of 2 TB made up as it is read: clusters of 4 KB, every chain going on to the
// cluster after next, and in the root one file of 4 GB whose clusters are therefore all apart.
class HugeFragmentedVolume : public ByteSource {
 public:
  static constexpr uint64_t fat = 32 * 512, fat_sectors = 1 << 21, data = fat + fat_sectors * 512;
  uint64_t size() const override { return uint64_t(0xFFFFFFFF) * 512; }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    ++reads;
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < length; ++i) out[i] = byte(offset + i);
    return length;
  }
  mutable size_t reads = 0;

 private:
  static uint8_t byte(uint64_t at) {
    static const Bytes boot = [] {
      Bytes b(512);
      b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
      put16(b, 11, 512);
      b[13] = 8;
      put16(b, 14, 32);
      b[16] = 1;
      b[21] = 0xF8;
      put32(b, 32, 0xFFFFFFFF);
      put32(b, 36, uint32_t(fat_sectors));
      put32(b, 44, 2);
      return b;
    }();
    static const Bytes root = entry("HUGE    DAT", 0x20, 3, 0xFFFFFFFF);
    if (at < 512) return boot[at];
    if (at >= fat && at < data) {
      const uint64_t cluster = (at - fat) / 4, shift = 8 * ((at - fat) % 4);
      const uint64_t next = cluster == 2 ? 0x0FFFFFFF : cluster + 2;
      return uint8_t(next >> shift);
    }
    if (at >= data && at < data + 32) return root[at - data];
    return 0;
  }
};

TEST(DiskImageMade, AHugeFragmentedFileKeepsItsExtentsAndReadsBounded) {
  HugeFragmentedVolume source;
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->volume(0).fat_bits, 32u);
  ImageEntry e;
  std::vector<Extent> extents;
  ASSERT_TRUE(image->find_file(0, "HUGE.DAT", e, extents));
  EXPECT_EQ(e.size, 0xFFFFFFFFu);
  ASSERT_EQ(extents.size(), 16384u);
  for (size_t i = 0; i < extents.size(); ++i) {
    ASSERT_EQ(extents[i].length, 4096u);
    ASSERT_EQ(extents[i].offset, HugeFragmentedVolume::data + (1 + 2 * i) * 4096);
  }
  EXPECT_LT(source.reads, 100u) << "FAT sectors read again and again";
  ASSERT_TRUE(image->find_file(0, "HUGE.DAT", e, extents, 10000));
  ASSERT_EQ(extents.size(), 3u);
  EXPECT_EQ(extents[2].length, 10000u - 8192u);
}

}  // namespace
