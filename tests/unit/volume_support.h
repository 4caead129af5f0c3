// What the disk-image tests share: little-endian fields written into byte buffers, VFAT long-name
// entries, FAT volumes and partitioned disks written by hand, a scratch directory under the build
// tree, and the real tools (mkfs.fat, mtools) run where installed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/bytes.h"
#include "dos/file_services.h"
#include "scratch_dir.h"

namespace volume_support {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint32_t v) { put_le16(&b[at], uint16_t(v)); }
inline void put32(Bytes& b, size_t at, uint32_t v) { put_le32(&b[at], v); }
inline uint32_t get16(const Bytes& b, size_t at) { return le16(&b[at]); }

// A cluster's entry in the FAT that starts at `fat`, of 12, 16 or 32 bits (FAT32's top four
// bits written as given): the one writer of FAT entries every volume a test builds goes through.
inline void put_fat_entry(Bytes& b, size_t fat, unsigned bits, uint32_t cluster, uint32_t value) {
  if (bits == 12) {
    const size_t at = fat + cluster * 3 / 2;
    if (cluster & 1) {
      b[at] = uint8_t((b[at] & 0x0F) | (value << 4));
      b[at + 1] = uint8_t(value >> 4);
    } else {
      b[at] = uint8_t(value);
      b[at + 1] = uint8_t((b[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  } else if (bits == 16) {
    put16(b, fat + 2 * size_t(cluster), value);
  } else {
    put32(b, fat + 4 * size_t(cluster), value);
  }
}
inline void put_fat12(Bytes& b, size_t fat, uint32_t cluster, uint32_t value) { put_fat_entry(b, fat, 12, cluster, value); }

// Bytes of a seeded pseudo-random run, so that a byte read from the wrong place shows.
inline Bytes pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    b[i] = uint8_t(seed >> 16);
  }
  return b;
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using Scratch = ::ScratchDir;

// The long-name entries of a name for the short entry's 11 name bytes, as they stand before
// it: the last part first, each part 13 UTF-16 units (a terminator, then 0xFFFF padding).
inline std::vector<Bytes> long_entries(const std::u16string& name, const char* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(name11[i]));
  std::u16string units = name;
  if (units.size() % 13) units += u'\0';
  while (units.size() % 13) units += u'\xFFFF';
  const size_t parts = units.size() / 13;
  std::vector<Bytes> out;
  for (size_t part = parts; part >= 1; --part) {
    Bytes e(32);
    e[0] = uint8_t(part | (part == parts ? 0x40 : 0));
    e[11] = 0x0F;
    e[13] = sum;
    static constexpr int at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) put16(e, size_t(at[i]), units[(part - 1) * 13 + size_t(i)]);
    out.push_back(e);
  }
  return out;
}

// A FAT volume of one sector a cluster: the boot sector (with `reserved` sectors behind it, the
// second FAT32's FS information sector), two FATs, the root (a fixed area on FAT12 and FAT16,
// the first clusters on FAT32), then the clusters. FAT12 or FAT16 follow from the cluster count
// as DOS takes them. The FATs hold an entry for each cluster unless given fewer sectors.
class Volume {
 public:
  Volume(uint32_t clusters, bool fat32 = false, unsigned sector = 512, unsigned root_entries = 64,
         unsigned fat_sectors = 0, unsigned reserved = 1)
      : clusters_(clusters), sector_(sector), root_entries_(root_entries) {
    bits_ = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    fat_sectors_ = fat_sectors
                       ? fat_sectors
                       : unsigned(((uint64_t(clusters) + 2) * bits_ / 8 + 1 + sector - 1) / sector);
    fat_ = size_t(reserved) * sector;
    const size_t root_bytes = fat32 ? 0 : size_t(root_entries) * 32;
    root_ = fat_ + 2 * size_t(fat_sectors_) * sector;
    data_ = root_ + root_bytes;
    const uint64_t total = data_ / sector + clusters;
    bytes.resize(data_ + size_t(clusters) * sector);
    next_.assign(size_t(clusters) + 2, 0);
    bytes[0] = 0xEB, bytes[1] = 0x3C, bytes[2] = 0x90;
    std::memcpy(bytes.data() + 3, "KELPTEST", 8);
    put16(bytes, 11, sector);
    bytes[13] = 1;
    put16(bytes, 14, reserved);
    bytes[16] = 2;
    put16(bytes, 17, fat32 ? 0 : root_entries);
    if (total < 0x10000)
      put16(bytes, 19, uint32_t(total));
    else
      put32(bytes, 32, uint32_t(total));
    bytes[21] = 0xF8;
    if (fat32) {
      put32(bytes, 36, fat_sectors_);
      put32(bytes, 44, 2);
      // The root: as many clusters from 2 on as its entries fill.
      const uint32_t root_clusters = uint32_t((size_t(root_entries) * 32 + sector - 1) / sector);
      std::vector<uint32_t> root;
      for (uint32_t c = 2; c < 2 + root_clusters; ++c) root.push_back(c);
      chain(root);
      first_free_ = 2 + root_clusters;
      if (reserved >= 2) {
        // The FS information sector, its free count as the FAT has it.
        put16(bytes, 48, 1);
        put32(bytes, sector, 0x41615252);
        put32(bytes, sector + 484, 0x61417272);
        put32(bytes, sector + 488, clusters - root_clusters);
        put32(bytes, sector + 492, 0xFFFFFFFF);
        bytes[sector + 510] = 0x55, bytes[sector + 511] = 0xAA;
      }
    } else {
      put16(bytes, 22, fat_sectors_);
    }
    link(0, 0x0FFFFFF8 & mask()), link(1, end());
  }

  // The media byte, in the BPB and FAT entry 0 (0xF8 unless set).
  void media(uint8_t value) {
    bytes[21] = value;
    link(0, (0x0FFFFF00 | value) & mask());
  }
  unsigned cluster() const { return sector_; }
  // The highest cluster: as far as the clusters and the FAT's entries go.
  uint32_t last() const {
    return uint32_t(
        std::min<uint64_t>(clusters_ + 1, uint64_t(fat_sectors_) * sector_ * 8 / bits_ - 1));
  }
  uint32_t first_free() const { return first_free_; }  // the first cluster the root leaves
  unsigned bits() const { return bits_; }
  size_t fat(size_t copy) const { return fat_ + copy * size_t(fat_sectors_) * sector_; }
  unsigned fat_sectors() const { return fat_sectors_; }
  // A cluster's entry as a FAT copy of `image` (these bytes, or a patched copy) holds it.
  uint32_t entry_in(const Bytes& image, size_t copy, uint32_t cluster) const {
    const size_t at = fat(copy);
    if (bits_ == 12) {
      const uint32_t v = image[at + cluster * 3 / 2] | image[at + cluster * 3 / 2 + 1] << 8;
      return cluster & 1 ? v >> 4 : v & 0xFFF;
    }
    if (bits_ == 16) return get16(image, at + 2 * size_t(cluster));
    return (get16(image, at + 4 * size_t(cluster)) | get16(image, at + 4 * size_t(cluster) + 2) << 16) & 0x0FFFFFFF;
  }
  uint32_t end() const { return 0x0FFFFFFF & mask(); }
  uint32_t bad() const { return 0x0FFFFFF7 & mask(); }
  uint32_t mask() const { return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF; }
  size_t at(uint32_t cluster) const { return data_ + size_t(cluster - 2) * sector_; }
  // The entry a walk reads for a cluster (FAT32's top four bits are not part of it).
  uint32_t next(uint32_t cluster) const { return cluster < next_.size() ? next_[cluster] : 0; }

  // Sets a cluster's entry in both FATs.
  void link(uint32_t cluster, uint32_t value) {
    next_.at(cluster) = value & mask();
    for (size_t copy = 0; copy < 2; ++copy)
      put_fat_entry(bytes, fat_ + copy * size_t(fat_sectors_) * sector_, bits_, cluster, value);
  }
  // Links each cluster to the one after it and the last to `tail` (an end mark for none).
  void chain(const std::vector<uint32_t>& clusters, int64_t tail = -1) {
    for (size_t i = 0; i < clusters.size(); ++i)
      link(clusters[i], i + 1 < clusters.size() ? clusters[i + 1]
                        : tail < 0              ? end()
                                                : uint32_t(tail));
  }
  // Writes data into the clusters, one after another.
  void fill(const std::vector<uint32_t>& clusters, const Bytes& data) {
    for (size_t i = 0; i < clusters.size() && i * sector_ < data.size(); ++i) {
      const size_t n = std::min<size_t>(sector_, data.size() - i * sector_);
      std::copy_n(data.begin() + std::ptrdiff_t(i * sector_), n,
                  bytes.begin() + std::ptrdiff_t(at(clusters[i])));
    }
  }
  // Adds a file entry ("NAME.EXT") to the root: its place in the bytes.
  size_t add(const std::string& name, uint32_t first, uint32_t size, uint8_t attribute = 0x20) {
    EXPECT_LT(entries_, root_entries_);
    const size_t e = (bits_ == 32 ? at(2) : root_) + 32 * size_t(entries_++);
    put_entry(e, name, first, size, attribute);
    return e;
  }
  // Writes an entry ("NAME.EXT", "." or "..") at a place in the bytes (a directory's cluster).
  void put_entry(size_t e, const std::string& name, uint32_t first, uint32_t size, uint8_t attribute = 0x20) {
    const size_t dot = name[0] == '.' ? std::string::npos : name.find('.');
    std::string base = name.substr(0, dot),
                ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(8, ' '), ext.resize(3, ' ');
    std::memcpy(bytes.data() + e, (base + ext).data(), 11);
    bytes[e + 11] = attribute;
    put16(bytes, e + 20, first >> 16);
    put16(bytes, e + 26, first & 0xFFFF);
    put32(bytes, e + 28, size);
  }

  Bytes bytes;

 private:
  uint32_t clusters_;
  unsigned sector_, root_entries_, bits_ = 12, fat_sectors_ = 0, entries_ = 0;
  size_t fat_ = 0, root_ = 0, data_ = 0;
  uint32_t first_free_ = 2;
  std::vector<uint32_t> next_;
};

// ---- Volumes written by hand ----

// A bare FAT12 volume: 512-byte sectors, a cluster each, one reserved sector, two FATs of one
// sector, a root of 32 entries, 64 clusters (or as many as asked, up to 340). Entries are written
// as they are given, in order; each file's bytes take clusters of their own, one after another.
// A directory is named by where its entries start: `root`, or what subdirectory() gave.
class HandVolume {
 public:
  static constexpr size_t sector = 512, root_entries = 32;
  static constexpr size_t root = 3 * sector, data = root + root_entries * 32;
  Bytes bytes;

  explicit HandVolume(size_t clusters = 64) : bytes(data + clusters * sector) {
    bytes[0] = 0xEB, bytes[1] = 0x3C, bytes[2] = 0x90;
    put16(bytes, 11, sector);
    bytes[13] = 1;  // sectors per cluster
    put16(bytes, 14, 1);  // reserved
    bytes[16] = 2;  // FATs
    put16(bytes, 17, root_entries);
    put16(bytes, 19, uint32_t(bytes.size() / sector));
    bytes[21] = 0xF8;  // media
    put16(bytes, 22, 1);  // sectors a FAT
    link(0, 0xFF8);
    link(1, 0xFFF);
  }

  // An entry of the root: its 11-byte name, attribute, first cluster and size field.
  void entry(const std::string& name, uint8_t attribute, uint16_t cluster, uint32_t size) {
    entry_at(root, name, attribute, cluster, size);
  }
  // A file in the root holding `data`.
  void file(const std::string& name, const Bytes& contents, uint8_t attribute = dos_attr_archive) {
    entry(name, attribute, store(contents), uint32_t(contents.size()));
  }
  // The same behind the entries of a VFAT long name.
  void long_file(const std::u16string& long_name, const std::string& name, const Bytes& contents) {
    long_name_entries(long_name, name);
    file(name, contents);
  }
  // A directory in the root holding one file, behind the entries of a VFAT long name.
  void long_directory(const std::u16string& long_name, const std::string& name, const std::string& file_name,
                      const Bytes& contents) {
    long_name_entries(long_name, name);
    directory(name, file_name, contents);
  }
  void long_name_entries(const std::u16string& long_name, const std::string& name, size_t in = root) {
    for (const Bytes& e : long_entries(long_name, name.c_str())) {
      std::copy(e.begin(), e.end(), bytes.begin() + long(in + 32 * used_[in]++));
    }
  }
  // A directory in the root holding one file.
  void directory(const std::string& name, const std::string& file_name, const Bytes& contents) {
    file_in(subdirectory(root, name), file_name, contents);
  }
  // An empty directory of one cluster (16 entries, "." and ".." among them) in the directory
  // `in`: where its entries start.
  size_t subdirectory(size_t in, const std::string& name) {
    const uint16_t cluster = store(Bytes(sector, 0));
    entry_at(in, name, dos_attr_directory, cluster, 0);
    const size_t at = data + (cluster - 2) * sector;
    entry_at(at, ".          ", dos_attr_directory, cluster, 0);
    entry_at(at, "..         ", dos_attr_directory, in == root ? 0 : cluster_of(in), 0);
    return at;
  }
  // A file in the directory `in`; any entry there.
  void file_in(size_t in, const std::string& name, const Bytes& contents, uint8_t attribute = dos_attr_archive) {
    entry_at(in, name, attribute, store(contents), uint32_t(contents.size()));
  }
  void entry_at(size_t in, const std::string& name, uint8_t attribute, uint16_t cluster, uint32_t size) {
    const size_t at = in + 32 * used_[in]++;
    std::copy(name.begin(), name.begin() + 11, bytes.begin() + long(at));
    bytes[at + 11] = attribute;
    put16(bytes, at + 26, cluster);
    put32(bytes, at + 28, size);
  }
  // The first cluster of a directory other than the root.
  static uint16_t cluster_of(size_t directory) { return uint16_t((directory - data) / sector + 2); }
  // Bytes in clusters of their own, chained in order: the first cluster (0 for no bytes).
  uint16_t store(const Bytes& contents) {
    const size_t count = (contents.size() + sector - 1) / sector;
    if (count == 0) return 0;
    const uint16_t first = next_free_;
    for (size_t i = 0; i < count; ++i) link(uint16_t(first + i), i + 1 < count ? uint16_t(first + i + 1) : 0xFFF);
    std::copy(contents.begin(), contents.end(), bytes.begin() + long(data + (first - 2) * sector));
    next_free_ = uint16_t(first + count);
    return first;
  }
  // Sets a cluster's entry in both FATs (0xFFF ends a chain).
  void link(uint16_t cluster, uint16_t value) {
    for (size_t fat : {sector, 2 * sector}) put_fat12(bytes, fat, cluster, value);
  }

 private:
  std::map<size_t, size_t> used_;  // entries written, by directory
  uint16_t next_free_ = 2;
};

// A raw hard disk with an IBM MBR: a partition entry for each (system byte, bytes), laid out one
// after another from sector 1; an entry may instead name the place of an earlier one (`same_as`
// its index), the way a stranger's table can name one volume twice.
struct Partition {
  uint8_t system;
  Bytes bytes;
  int same_as = -1;
};
inline Bytes ibm_disk(const std::vector<Partition>& partitions) {
  Bytes disk(512);
  std::vector<uint32_t> starts;
  for (size_t i = 0; i < partitions.size(); ++i) {
    const Partition& p = partitions[i];
    const uint32_t start = p.same_as >= 0 ? starts[size_t(p.same_as)] : uint32_t(disk.size() / 512);
    const uint32_t size = uint32_t((p.same_as >= 0 ? partitions[size_t(p.same_as)].bytes : p.bytes).size() / 512);
    starts.push_back(start);
    disk[446 + 16 * i + 4] = p.system;
    put32(disk, 446 + 16 * i + 8, start);
    put32(disk, 446 + 16 * i + 12, size);
    if (p.same_as < 0) disk.insert(disk.end(), p.bytes.begin(), p.bytes.end());
  }
  disk[510] = 0x55, disk[511] = 0xAA;
  return disk;
}

// ---- The real tools, where they are installed ----

inline std::string find_tool(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

// True when every tool named is installed; mtools then runs without its disk checks and prints
// in the C locale.
inline bool tools_present(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (find_tool(t).empty()) return false;
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  ::setenv("LC_ALL", "C", 1);
  return true;
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

inline void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

inline std::string capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

}  // namespace volume_support

// Skips the case unless the tools named are installed.
#define NEED_TOOLS(...)                                                                   \
  if (!volume_support::tools_present({__VA_ARGS__}))                                      \
  GTEST_SKIP() << "mkfs.fat and mtools are not installed (scripts/install-deps installs " \
                  "dosfstools and mtools)"
