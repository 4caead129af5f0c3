// Cluster chains on FAT volumes laid out here byte by byte: entries that share clusters, chains
// that loop or break, volumes filled to their last cluster, images cut short, FAT32 clusters
// above 65535, the line between FAT12 and FAT16, thousands of entries on one chain, and FATs
// made at random read as a walk cluster by cluster reads them, in whatever order the entries
// are asked for.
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
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "diskimage/volumes/fat_volume.h"
#include "volume_support.h"

// Extents compare and print where the comparisons look for them: beside Extent.
static bool operator==(const Extent& a, const Extent& b) {
  return a.offset == b.offset && a.length == b.length;
}

static std::ostream& operator<<(std::ostream& out, const Extent& e) {
  return out << "{" << e.offset << ", " << e.length << "}";
}

namespace {

using namespace volume_support;
using volume_support::Volume;  // the builder, not the reader's Volume
namespace fs = std::filesystem;



constexpr uint32_t two_gb = 0x80000000;

// "PREFIXn.DAT"
std::string numbered(const char* prefix, size_t n) {
  char name[40];
  std::snprintf(name, sizeof name, "%s%zu.DAT", prefix, n);
  return name;
}

std::vector<uint32_t> span(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t c = first; c <= last; ++c) out.push_back(c);
  return out;
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Where the first `bytes` of a file on these clusters lie, as far as the image holds them.
std::vector<Extent> extents_on(const Volume& v, const std::vector<uint32_t>& clusters,
                               uint64_t bytes, uint64_t image_size = UINT64_MAX) {
  std::vector<Extent> out;
  for (uint32_t c : clusters) {
    if (bytes == 0 || v.at(c) >= image_size) break;
    const uint64_t length = std::min<uint64_t>({v.cluster(), bytes, image_size - v.at(c)});
    if (!out.empty() && out.back().offset + out.back().length == v.at(c)) {
      out.back().length += length;
    } else {
      out.push_back({v.at(c), length});
    }
    bytes -= length;
    if (length < v.cluster()) break;
  }
  return out;
}

// The clusters a walk takes one by one from `first`: up to the end, a number outside the volume
// or one taken before, and no more than `count` of them in at most 16384 runs.
std::vector<uint32_t> walked(const Volume& v, uint32_t first, uint64_t count) {
  std::vector<uint32_t> out;
  std::set<uint32_t> seen;
  size_t runs = 0;
  for (uint32_t c = first; out.size() < count && c >= 2 && c <= v.last() && !seen.count(c);
       c = v.next(c)) {
    if (out.empty() || out.back() + 1 != c) {
      if (runs == 16384) break;
      ++runs;
    }
    out.push_back(c);
    seen.insert(c);
  }
  return out;
}

uint64_t clusters_for(const Volume& v, uint64_t bytes) {
  return (bytes + v.cluster() - 1) / v.cluster();
}

// A volume's image opened, with its root's entries.
struct Opened {
  MemorySource source;
  std::unique_ptr<DiskImage> image;
  std::vector<ImageEntry> root;

  explicit Opened(const Bytes& bytes) : source(bytes.data(), bytes.size()) {
    image = DiskImage::open(source);
    if (!image) return;
    ImageEntry directory;
    directory.attribute = 0x10;
    image->list_entry(0, directory, root);
  }
  const ImageEntry* entry(const std::string& name) const {
    for (const ImageEntry& e : root)
      if (e.name == name) return &e;
    return nullptr;
  }
  std::vector<Extent> extents(const std::string& name, uint64_t limit = UINT64_MAX) const {
    std::vector<Extent> out;
    const ImageEntry* e = entry(name);
    if (!e) ADD_FAILURE() << name << " is not listed";
    if (e) image->extents_of(0, *e, out, limit);
    return out;
  }
};

// A file of a volume and the clusters it must read from.
struct Expected {
  std::string name;
  uint32_t first, size;
  std::vector<uint32_t> clusters;
};

// Each file reads its clusters whatever was asked before it: in the order given, the other way
// round, and each alone on a freshly opened image.
void check_in_every_order(const Volume& v, const std::vector<Expected>& files) {
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto check = [&](const Opened& opened, const Expected& f) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(opened.extents(f.name), extents_on(v, f.clusters, f.size));
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "the other way round" : "in order");
    Opened opened(v.bytes);
    ASSERT_TRUE(opened.image);
    for (size_t i : order) check(opened, files[i]);
    std::reverse(order.begin(), order.end());
  }
  SCOPED_TRACE("alone");
  for (const Expected& f : files) {
    Opened opened(v.bytes);
    check(opened, f);
  }
}

struct Width {
  const char* label;
  uint32_t clusters;
  bool fat32;
};
const Width widths[] = {{"FAT12", 300, false}, {"FAT16", 5000, false}, {"FAT32", 300, true}};

TEST(FatChain, CrossLinkedEntriesEachReadTheirPartOfTheChain) {
  for (const Width& w : widths) {
    SCOPED_TRACE(w.label);
    Volume v(w.clusters, w.fat32);
    const uint32_t c = 512;  // one sector a cluster
    const auto chain = span(10, 12) + span(40, 43) + span(7, 8);
    v.chain(chain);
    v.fill(chain, pattern(chain.size() * c, 1));
    const std::vector<Expected> files = {
        {"WHOLE.DAT", 10, uint32_t(chain.size() * c), chain},
        {"SAME.DAT", 10, two_gb, chain},
        {"SHORT.DAT", 10, 2 * c + 1, chain},
        {"RUNEND.DAT", 12, two_gb, span(12, 12) + span(40, 43) + span(7, 8)},
        {"INSIDE.DAT", 41, two_gb, span(41, 43) + span(7, 8)},
        {"HALF.DAT", 42, c + c / 2, span(42, 43)},
        {"LAST.DAT", 8, two_gb, {8}},
    };
    for (const Expected& f : files) v.add(f.name, f.first, f.size);
    check_in_every_order(v, files);
  }
}

TEST(FatChain, ChainsEndWhereTheyLoopBreakOrLeaveTheVolume) {
  for (const Width& w : widths) {
    SCOPED_TRACE(w.label);
    struct Case {
      const char* label;
      std::function<void(Volume&)> make;
      std::vector<Expected> files;
    };
    const uint32_t last = w.clusters + 1;
    const Case cases[] = {
        {"loops back to its start",
         [](Volume& v) { v.chain(span(20, 22) + span(30, 30), 20); },
         {{"START.DAT", 20, two_gb, span(20, 22) + span(30, 30)},
          {"INSIDE.DAT", 22, two_gb, span(22, 22) + span(30, 30) + span(20, 21)}}},
        {"loops back to its middle",
         [](Volume& v) { v.chain(span(20, 22) + span(30, 31), 21); },
         {{"START.DAT", 20, two_gb, span(20, 22) + span(30, 31)},
          {"AFTER.DAT", 30, two_gb, span(30, 31) + span(21, 22)},
          {"LOOP.DAT", 21, two_gb, span(21, 22) + span(30, 31)}}},
        {"loops onto itself", [](Volume& v) { v.link(20, 20); }, {{"SELF.DAT", 20, two_gb, {20}}}},
        {"runs into a free cluster",
         [](Volume& v) { v.chain(span(20, 21), 50); },
         {{"START.DAT", 20, two_gb, span(20, 21) + span(50, 50)}, {"FREE.DAT", 50, two_gb, {50}}}},
        {"links to cluster 1",
         [](Volume& v) { v.chain(span(20, 21), 1); },
         {{"START.DAT", 20, two_gb, span(20, 21)}}},
        {"meets a bad cluster",
         [](Volume& v) { v.chain(span(20, 21), v.bad()); },
         {{"START.DAT", 20, two_gb, span(20, 21)}, {"BAD.DAT", 21, two_gb, {21}}}},
        {"meets the first end mark",
         [](Volume& v) { v.chain(span(20, 21), 0x0FFFFFF8 & v.mask()); },
         {{"START.DAT", 20, two_gb, span(20, 21)}}},
        {"leaves the volume",
         [last](Volume& v) { v.chain(span(20, 21), last + 1); },
         {{"START.DAT", 20, two_gb, span(20, 21)}, {"OUTSIDE.DAT", last + 1, two_gb, {}}}},
        {"goes through the last cluster",
         [last](Volume& v) {
           v.chain({20, last, 21});
         },
         {{"START.DAT", 20, two_gb, {20, last, 21}}, {"LAST.DAT", last, two_gb, {last, 21}}}},
        {"starts at cluster 0 or 1",
         [](Volume&) {},
         {{"ZERO.DAT", 0, two_gb, {}}, {"ONE.DAT", 1, two_gb, {}}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      Volume v(w.clusters, w.fat32);
      c.make(v);
      for (const Expected& f : c.files) v.add(f.name, f.first, f.size);
      check_in_every_order(v, c.files);
    }
  }
}

// A FAT too short for the volume's clusters: those it has no entry for are outside the volume,
// even where a chain's last cluster links to the next one by number.
TEST(FatChain, ClustersTheFatHasNoEntryForAreOutsideTheVolume) {
  const struct {
    const char* label;
    uint32_t clusters;
    bool fat32;
    unsigned fat_sectors;
  } cases[] = {{"FAT12", 1000, false, 1}, {"FAT16", 5000, false, 8}, {"FAT32", 300, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Volume v(c.clusters, c.fat32, 512, 64, c.fat_sectors);
    const uint32_t last = v.last();
    ASSERT_LT(last, c.clusters + 1);
    v.chain({last - 1, last}, last + 1);
    v.chain({20}, last + 1);
    v.fill(span(v.first_free(), c.clusters + 1), pattern(size_t(c.clusters) * 512, 12));
    const std::vector<Expected> files = {{"TOP.DAT", last - 1, two_gb, {last - 1, last}},
                                         {"LOW.DAT", 20, two_gb, {20}},
                                         {"PAST.DAT", last + 1, two_gb, {}}};
    for (const Expected& f : files) v.add(f.name, f.first, f.size);
    check_in_every_order(v, files);
  }
}

// A walk may take as many steps as the volume has clusters, and no fewer: a file over every
// cluster reads whole, in order or last to first.
TEST(FatChain, AFileEndingInTheLastClusterOfAFullVolumeReadsWhole) {
  for (const Width& w : widths) {
    SCOPED_TRACE(w.label);
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(backwards ? "last to first" : "in order");
      Volume v(w.clusters, w.fat32);
      auto clusters = span(v.first_free(), v.last());
      if (backwards) std::reverse(clusters.begin(), clusters.end());
      v.chain(clusters);
      const Bytes data = pattern(clusters.size() * v.cluster(), 2);
      v.fill(clusters, data);
      v.add("FULL.DAT", clusters.front(), uint32_t(data.size()));
      v.add("HUGE.DAT", clusters.front(), two_gb);
      Opened opened(v.bytes);
      ASSERT_TRUE(opened.image);
      for (const char* name : {"FULL.DAT", "HUGE.DAT"}) {
        SCOPED_TRACE(name);
        const auto extents = opened.extents(name);
        EXPECT_EQ(extents, extents_on(v, clusters, data.size()));
        Bytes read;
        for (const Extent& e : extents)
          read.insert(read.end(), v.bytes.begin() + std::ptrdiff_t(e.offset),
                      v.bytes.begin() + std::ptrdiff_t(e.offset + e.length));
        EXPECT_EQ(read, data);
      }
      const auto extents = opened.extents("FULL.DAT");
      const Extent& at_end = backwards ? extents.front() : extents.back();
      EXPECT_EQ(at_end.offset + at_end.length, v.bytes.size()) << "the last cluster left out";
    }
  }
}

// Two files in alternate clusters; the image ends inside the first one's clusters or the other's.
TEST(FatChain, AFragmentedFileCutByTheImageEndEndsThereWithNoOtherFilesBytes) {
  Volume v(100);
  std::vector<uint32_t> even, odd;
  for (uint32_t c = 2; c < 42; c += 2) even.push_back(c), odd.push_back(c + 1);
  v.chain(even), v.chain(odd);
  const Bytes a = pattern(even.size() * 512, 3), b = pattern(odd.size() * 512, 4);
  v.fill(even, a), v.fill(odd, b);
  v.add("A.DAT", 2, uint32_t(a.size()));
  v.add("B.DAT", 3, uint32_t(b.size()));
  const struct {
    const char* label;
    size_t cut;
    size_t a_bytes, b_bytes;
  } cases[] = {
      {"inside the other file's cluster", v.at(13) + 100, 6 * 512, 5 * 512 + 100},
      {"inside its cluster", v.at(14) + 300, 6 * 512 + 300, 6 * 512},
      {"at the start of its cluster", v.at(14), 6 * 512, 6 * 512},
      {"at the start of the data", v.at(2), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes cut(v.bytes.begin(), v.bytes.begin() + std::ptrdiff_t(c.cut));
    Opened opened(cut);
    ASSERT_TRUE(opened.image);
    for (const auto& [name, data, bytes] :
         {std::tuple{"A.DAT", &a, c.a_bytes}, std::tuple{"B.DAT", &b, c.b_bytes}}) {
      SCOPED_TRACE(name);
      Bytes read;
      for (const Extent& e : opened.extents(name)) {
        ASSERT_LE(e.offset + e.length, cut.size());
        read.insert(read.end(), cut.begin() + std::ptrdiff_t(e.offset),
                    cut.begin() + std::ptrdiff_t(e.offset + e.length));
      }
      EXPECT_EQ(read, Bytes(data->begin(), data->begin() + std::ptrdiff_t(bytes)));
    }
  }
}

// The high half of a FAT32 entry's first cluster, and the top four bits of a FAT32 entry, which
// are not part of the number.
TEST(FatChain, Fat32FileStartingAboveCluster65535ReadsItsOwnClusters) {
  Volume v(70000, true, 256);
  const std::vector<uint32_t> high = {0x10010, 0x10011, 0x10800}, low = {0x0010, 0x0011};
  v.chain(high);
  v.link(0x10011, 0xF0010800);
  v.chain(low);
  const Bytes high_data = pattern(3 * 256, 5), low_data = pattern(2 * 256, 6);
  v.fill(high, high_data), v.fill(low, low_data);
  v.add("HIGH.DAT", 0x10010, uint32_t(high_data.size()));
  v.add("LOW.DAT", 0x0010, two_gb);
  Opened opened(v.bytes);
  ASSERT_TRUE(opened.image);
  EXPECT_EQ(opened.entry("HIGH.DAT")->cluster, 0x10010u);
  EXPECT_EQ(opened.extents("HIGH.DAT"), extents_on(v, high, high_data.size()));
  EXPECT_EQ(opened.extents("LOW.DAT"), extents_on(v, low, low_data.size()));
}

// The clusters a BPB gives its volume.
uint64_t bpb_clusters(const Bytes& v) {
  const uint64_t sector = get16(v, 11), total = get16(v, 19) ? get16(v, 19) : 0;
  const uint64_t data = get16(v, 14) + uint64_t(v[16]) * get16(v, 22) + get16(v, 17) * 32 / sector;
  return (total - data) / v[13];
}

// 4084 clusters are FAT12 and 4085 FAT16, by count alone: a volume laid out here, and ones made
// by mkfs.fat and filled by mcopy, which decides the FAT's width the same way when it writes.
TEST(FatChain, FourThousandEightyFourClustersAreFat12AndOneMoreIsFat16) {
  for (const uint32_t clusters : {4084u, 4085u}) {
    SCOPED_TRACE(clusters);
    Volume v(clusters);
    // A chain near the top of the FAT, where reading it in the other width goes astray.
    const std::vector<uint32_t> chain = {4000, 4080, 3, clusters + 1};
    v.chain(chain);
    const Bytes data = pattern(4 * 512, 7);
    v.fill(chain, data);
    v.add("TOP.DAT", 4000, uint32_t(data.size()));
    Opened opened(v.bytes);
    ASSERT_TRUE(opened.image);
    EXPECT_EQ(opened.image->volume(0).fat_bits, clusters < 4085 ? 12u : 16u);
    EXPECT_EQ(opened.extents("TOP.DAT"), extents_on(v, chain, data.size()));
  }

  NEED_TOOLS("mkfs.fat", "mcopy", "mdel");
  Scratch scratch;
  // mkfs.fat makes no FAT16 under 4087 clusters: its volume of 4087 is cut to 4085.
  const struct {
    const char* options;
    unsigned kilobytes, total_sectors;
    uint64_t clusters;
    unsigned fat_bits;
  } cases[] = {
      {"-F 12", 4113, 0, 4084, 12},
      {"-F 16", 4120, 4118, 4085, 16},
      {"-F 16", 4120, 4117, 4084, 12},  // labelled FAT16, counted FAT12
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clusters) + " clusters from mkfs.fat " + c.options);
    const std::string image = scratch.file("volume");
    fs::remove(image);
    run(find_tool("mkfs.fat") + " -C -a -S 1024 -s 1 -r 512 -g 1/1 " + c.options + " " +
        quote(image) + " " + std::to_string(c.kilobytes));
    if (c.total_sectors) {
      Bytes v = read_file(image);
      put16(v, 19, c.total_sectors);
      v.resize(size_t(c.total_sectors) * 1024);
      write_file(image, v);
    }
    ASSERT_EQ(bpb_clusters(read_file(image)), c.clusters);
    // A file written into the gap another left, so that its chain jumps.
    const std::string at = " -i " + quote(image) + " ";
    const Bytes data = pattern(9000, 8);
    write_file(scratch.file("gone"), pattern(3000, 9));
    write_file(scratch.file("data"), data);
    run(find_tool("mcopy") + at + quote(scratch.file("gone")) + " ::GONE.TMP");
    run(find_tool("mcopy") + at + quote(scratch.file("gone")) + " ::AFTER.TMP");
    run(find_tool("mdel") + at + "::GONE.TMP");
    run(find_tool("mcopy") + at + quote(scratch.file("data")) + " ::DATA.BIN");
    const Bytes bytes = read_file(image);
    Opened opened(bytes);
    ASSERT_TRUE(opened.image);
    EXPECT_EQ(opened.image->volume(0).fat_bits, c.fat_bits);
    const auto extents = opened.extents("DATA.BIN");
    EXPECT_GE(extents.size(), 2u) << "the file was to fill the gap first";
    Bytes read;
    for (const Extent& e : extents)
      read.insert(read.end(), bytes.begin() + std::ptrdiff_t(e.offset),
                  bytes.begin() + std::ptrdiff_t(e.offset + e.length));
    EXPECT_EQ(read, data);
  }
}

// A volume filled to its end by mcopy: its last file ends in the last cluster and reads whole.
TEST(FatChain, AToolFilledVolumesLastFileEndsInItsLastCluster) {
  NEED_TOOLS("mkfs.fat", "mcopy", "mdel");
  Scratch scratch;
  const std::string image = scratch.file("volume");
  run(find_tool("mkfs.fat") + " -C -a -S 512 -s 1 -F 12 -r 64 -g 1/1 " + quote(image) + " 600");
  const Bytes empty = read_file(image);
  const uint64_t clusters = bpb_clusters(empty);
  const Bytes first = pattern(40000, 10), rest = pattern((clusters - 79) * 512, 11);
  ASSERT_EQ((first.size() + 511) / 512, 79u);
  write_file(scratch.file("first"), first);
  write_file(scratch.file("rest"), rest);
  run(find_tool("mcopy") + " -i " + quote(image) + " " + quote(scratch.file("first")) +
      " ::FIRST.BIN");
  run(find_tool("mcopy") + " -i " + quote(image) + " " + quote(scratch.file("rest")) +
      " ::REST.BIN");
  const Bytes bytes = read_file(image);
  Opened opened(bytes);
  ASSERT_TRUE(opened.image);
  const auto extents = opened.extents("REST.BIN");
  ASSERT_FALSE(extents.empty());
  EXPECT_EQ(extents.back().offset + extents.back().length, bytes.size());
  Bytes read;
  for (const Extent& e : extents)
    read.insert(read.end(), bytes.begin() + std::ptrdiff_t(e.offset),
                bytes.begin() + std::ptrdiff_t(e.offset + e.length));
  EXPECT_EQ(read, rest);
}

// ---- Many entries on one chain ----

// A source that counts the reads it is asked for.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
  uint64_t size() const override { return memory_.size(); }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    ++reads;
    return memory_.read_at(offset, buffer, length);
  }
  mutable size_t reads = 0;

 private:
  MemorySource memory_;
};

// 4,096 entries of 2 GB on FAT32's 256-byte clusters, all on one chain over the rest of the
// volume that comes back to its start: half start at its first cluster, half inside it, and
// each reads the whole loop from where it starts. The FAT is read once for all of them.
TEST(FatChain, FourThousandCrossLinkedEntriesOnOneLoopingChainEachReadTheLoop) {
  Volume v(131640, true, 256, 4096);
  const uint32_t first = v.first_free(), last = v.last();
  v.chain(span(first, last), first);
  const uint32_t step = (last - first) / 2048;
  std::vector<uint32_t> starts;
  for (uint32_t i = 0; i < 4096; ++i) {
    starts.push_back(i % 2 ? first + (i / 2) * step + i % 7 : first);
    char name[16];
    std::snprintf(name, sizeof name, "F%05u.DGT", unsigned(i));
    v.add(name, starts.back(), two_gb);
  }
  CountingSource source(v.bytes);
  auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  std::vector<ImageEntry> root;
  ImageEntry directory;
  directory.attribute = 0x10;
  ASSERT_TRUE(image->list_entry(0, directory, root));
  ASSERT_EQ(root.size(), 4096u);
  std::vector<Extent> extents;
  size_t first_walk = 0;
  for (size_t i = 0; i < root.size(); ++i) {
    image->extents_of(0, root[i], extents);
    if (i == 0) first_walk = source.reads;
    const uint32_t s = starts[i];
    std::vector<Extent> expected = {{v.at(s), uint64_t(last - s + 1) * 256}};
    if (s != first) expected.push_back({v.at(first), uint64_t(s - first) * 256});
    ASSERT_EQ(extents, expected) << root[i].name;
  }
  // The first walk reads the FAT; the others, on the chain it walked, read nothing.
  EXPECT_EQ(source.reads, first_walk) << "the FAT read again for entries on one chain";
}

// A chain whose every run is two clusters long, in an order that makes no two runs touch, and
// that comes back to its start: the clusters a walk from a place in it takes.
struct Pairs {
  std::vector<uint32_t> order;
  explicit Pairs(uint32_t first, uint32_t count) {
    for (uint32_t c = first; c + 1 < first + count; c += 4)
      order.push_back(c), order.push_back(c + 1);
    for (uint32_t c = first + 2; c + 1 < first + count; c += 4)
      order.push_back(c), order.push_back(c + 1);
  }
  std::vector<uint32_t> from(size_t place, size_t runs) const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < order.size(); ++i) {
      const uint32_t c = order[(place + i) % order.size()];
      if ((out.empty() || out.back() + 1 != c) && runs-- == 0) break;
      out.push_back(c);
    }
    return out;
  }
};

TEST(FatChain, FragmentedCrossLinkedEntriesKeepTheRunCapFromWhereTheyStart) {
  Volume v(40000);
  const Pairs chain(2, 40000);
  v.chain(chain.order, chain.order.front());
  const size_t places[] = {0, 1, 20001, 30000, chain.order.size() - 1};
  std::vector<Expected> files;
  for (size_t place : places) {
    const std::string name = numbered("AT", place);
    files.push_back({name, chain.order[place], two_gb, chain.from(place, 16384)});
  }
  files.push_back({"SHORT.DAT", chain.order[7], 100 * 512, chain.from(7, 51)});
  for (const Expected& f : files) v.add(f.name, f.first, f.size);
  check_in_every_order(v, files);
}

// More runs than a volume keeps from its walks (tens of thousands): walks beyond them, and
// through the runs kept, read as before. Entries start every 32,765 clusters of a long chain,
// then between those, and on two loops asked for once nothing more is kept: one into its own
// middle, and one whose first five clusters were kept for a short file asked for first, which
// a walk reaches last and must not grow over the clusters it took before.
TEST(FatChain, WalksBeyondWhatTheVolumeKeepsReadTheSame) {
  Volume v(200000, true, 256, 64);
  const Pairs chain(v.first_free(), 199700);
  v.chain(chain.order, chain.order.front());
  const uint32_t kept = 199800, inner = 199900;
  v.chain(span(kept, kept + 49), kept);
  v.chain(span(inner, inner + 9), inner + 5);
  std::vector<Expected> files = {{"KEPT.DAT", kept, 5 * 256, span(kept, kept + 4)}};
  for (const size_t offset : {0, 16384}) {
    for (size_t place = offset; place < chain.order.size(); place += 32768 - 3) {
      const std::string name = numbered(offset ? "M" : "AT", place);
      files.push_back({name, chain.order[place], two_gb, chain.from(place, 16384)});
    }
  }
  ASSERT_GE(files.size(), 13u);
  files.push_back(
      {"LOOP.DAT", kept + 25, two_gb, span(kept + 25, kept + 49) + span(kept, kept + 24)});
  files.push_back({"INNER.DAT", inner, two_gb, span(inner, inner + 9)});
  for (const Expected& f : files) v.add(f.name, f.first, f.size);
  check_in_every_order(v, files);
}

// FATs made at random (runs, cross-links, loops, free and bad clusters, end marks, numbers
// outside the volume), images cut at random, and entries asked for in a random order with
// random limits: each reads the clusters a walk cluster by cluster takes.
TEST(FatChain, RandomFatsReadAsAWalkClusterByClusterReadsThem) {
  std::mt19937 random(2025);
  auto below = [&](uint64_t n) { return uint64_t(random() % n); };
  for (int round = 0; round < 90; ++round) {
    const Width& w = widths[round % 3];
    SCOPED_TRACE(std::string(w.label) + " round " + std::to_string(round));
    Volume v(w.clusters, w.fat32);
    const uint32_t last = v.last();
    // Links among the first 120 clusters and the last few.
    auto cluster = [&]() -> uint32_t {
      return below(4) ? v.first_free() + uint32_t(below(120)) : last - uint32_t(below(6));
    };
    for (int i = 0; i < 200; ++i) {
      const uint32_t c = cluster();
      const uint64_t kind = below(100);
      const uint32_t next = kind < 55   ? c + 1
                            : kind < 75 ? cluster()
                            : kind < 82 ? v.end()
                            : kind < 88 ? 0
                            : kind < 92 ? v.bad()
                            : kind < 96 ? last + 1 + uint32_t(below(3))
                                        : uint32_t(below(2));
      v.link(c, next);
    }
    struct File {
      std::string name;
      uint32_t first, size;
    };
    std::vector<File> files;
    for (int i = 0; i < 40; ++i) {
      const uint64_t kind = below(10);
      const uint32_t first = kind == 0 ? uint32_t(below(2)) : kind == 1 ? last + 1 : cluster();
      const uint32_t size = below(3) == 0 ? two_gb : uint32_t(below(60 * 512));
      files.push_back({numbered("F", size_t(i)), first, size});
      v.add(files.back().name, first, size);
    }
    Bytes bytes = v.bytes;
    if (below(3) == 0)
      bytes.resize(std::min(bytes.size(), v.at(v.first_free()) + size_t(below(130 * 512))));
    Opened opened(bytes);
    ASSERT_TRUE(opened.image);
    for (int pass = 0; pass < 2; ++pass) {
      std::shuffle(files.begin(), files.end(), random);
      for (const File& f : files) {
        const uint64_t limit = below(4) == 0 ? below(40 * 512) : UINT64_MAX;
        const uint64_t want = std::min<uint64_t>(f.size, limit);
        const auto clusters = walked(v, f.first, clusters_for(v, want));
        ASSERT_EQ(opened.extents(f.name, limit), extents_on(v, clusters, want, bytes.size()))
            << f.name << " from cluster " << f.first << ", " << want << " bytes";
      }
    }
  }
}

// The entries a directory listing stored in each cluster: 16 a cluster, each named by its
// cluster and place ("K004203.DAT"), none ending the directory.
void fill_with_entries(Volume& v, uint32_t from, uint32_t to) {
  for (uint32_t c = from; c <= to; ++c)
    for (unsigned i = 0; i < 16; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "K%04u%02u DAT", c % 10000, i);
      std::memcpy(v.bytes.data() + v.at(c) + 32 * i, name, 11);
      v.bytes[v.at(c) + 32 * i + 11] = 0x20;
    }
}

std::vector<std::string> entries_of(const std::vector<uint32_t>& clusters) {
  std::vector<std::string> names;
  for (uint32_t c : clusters)
    for (unsigned i = 0; i < 16; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "K%04u%02u.DAT", c % 10000, i);
      names.push_back(name);
    }
  return names;
}

// A listing of the directory starting at `first`: its entries' names, and whether it stopped
// at another directory's clusters.
std::pair<std::vector<std::string>, bool> listed(const DiskImage& image, uint32_t first) {
  ImageEntry directory;
  directory.attribute = 0x10;
  directory.cluster = first;
  std::vector<ImageEntry> entries;
  bool stops_short = false;
  EXPECT_TRUE(image.list_entry(0, directory, entries, &stops_short));
  std::vector<std::string> names;
  for (const ImageEntry& e : entries) names.push_back(e.name);
  return {names, stops_short};
}

// Directories whose chains run on into clusters another directory was listed from stop there,
// whichever is listed first, and read the same when listed again; a walk of the volume's own
// (not a listing) still reads each chain whole.
TEST(FatChain, DirectoriesRunningIntoAnothersClustersStopWhereItsBegin) {
  for (const Width& w : widths) {
    SCOPED_TRACE(w.label);
    Volume v(w.clusters, w.fat32);
    const uint32_t base = v.first_free() + 10;
    const auto tail = span(base + 20, base + 23);
    v.chain(span(base, base + 1) + tail);                          // A: its own two, the tail
    v.chain(span(base + 30, base + 30), int64_t(tail[1]));         // B: one, then into the tail
    v.chain(span(base + 40, base + 41));                           // D: a sound one
    fill_with_entries(v, v.first_free(), base + 41);
    MemorySource source(v.bytes.data(), v.bytes.size());
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    using Listing = std::pair<std::vector<std::string>, bool>;
    const Listing b = {entries_of(span(base + 30, base + 30) + span(tail[1], tail[3])), false};
    const Listing a = {entries_of(span(base, base + 1) + span(tail[0], tail[0])), true};
    const Listing c = {{}, true};  // starts inside B's clusters
    const Listing d = {entries_of(span(base + 40, base + 41)), false};
    EXPECT_EQ(listed(*image, base + 30), b);
    EXPECT_EQ(listed(*image, base), a);
    EXPECT_EQ(listed(*image, tail[2]), c);
    EXPECT_EQ(listed(*image, base + 40), d);
    EXPECT_EQ(listed(*image, base + 30), b);
    EXPECT_EQ(listed(*image, base), a);
    std::vector<std::string> whole;
    image->fat_volume(0)->walk_directory(base, [&](const ImageEntry& e) {
      whole.push_back(e.name);
      return true;
    });
    EXPECT_EQ(whole, entries_of(span(base, base + 1) + tail));
    if (w.fat32) {
      // FAT32's root is a chain too: a directory starting inside it stops at once.
      EXPECT_EQ(listed(*image, 0).second, false);
      EXPECT_EQ(listed(*image, 3), Listing({}, true));
    }
  }
}

// Random chains listed as directories in a random order: each lists the clusters a walk cluster
// by cluster takes, up to the first one a directory listed before took, and takes those.
TEST(FatChain, RandomDirectoryChainsStopAtTheFirstClusterAnotherTook) {
  std::mt19937 random(77);
  auto below = [&](uint64_t n) { return uint64_t(random() % n); };
  for (int round = 0; round < 300; ++round) {
    const Width& w = widths[round % 3];
    SCOPED_TRACE(std::string(w.label) + " round " + std::to_string(round));
    Volume v(w.clusters, w.fat32);
    // Few clusters, so that chains come back beside runs they took before.
    const uint32_t count = 20 + uint32_t(round % 80), low = v.first_free(), high = low + count - 1;
    for (uint32_t i = 0; i < count * 3 / 2; ++i) {
      const uint32_t c = low + uint32_t(below(count));
      const uint64_t kind = below(10);
      v.link(c, kind < 5 ? c + 1 : kind < 8 ? low + uint32_t(below(count)) : v.end());
    }
    fill_with_entries(v, low, high + 1);  // and the one a last link to c + 1 reaches
    MemorySource source(v.bytes.data(), v.bytes.size());
    auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    std::map<uint32_t, uint32_t> taken_by;
    std::vector<uint32_t> firsts;
    for (int i = 0; i < 25; ++i) firsts.push_back(low + uint32_t(below(count)));
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t first : firsts) {
        std::vector<uint32_t> clusters;
        bool cut = false;
        for (uint32_t c : walked(v, first, 65536 * 32 / 512)) {
          const auto it = taken_by.find(c);
          if (it != taken_by.end() && it->second != first) {
            cut = true;
            break;
          }
          clusters.push_back(c);
        }
        for (uint32_t c : clusters) taken_by.emplace(c, first);
        ASSERT_EQ(listed(*image, first), std::make_pair(entries_of(clusters), cut)) << "from " << first;
      }
    }
  }
}

}  // namespace
