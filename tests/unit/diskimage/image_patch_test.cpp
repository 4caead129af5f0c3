// The patch writer on FAT volumes made in memory, where the tools cannot make the damage: a
// directory only one of two directories sharing a chain reads far enough to list; and on FAT12,
// FAT16 and FAT32 volumes of the shared builder, each rule's edges: chains kept, shrunk and
// grown, the volume's last cluster, FAT12 entries straddling two FAT sectors, both FAT copies,
// FAT32's high words, reserved bits, free count and mirroring, the entry's dates, cross-links
// and refusals. Each patched volume is compared whole with the one the builder makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "diskimage/patch/image_patch.h"
#include "dos/dos_names.h"
#include "volume_support.h"

using namespace volume_support;

namespace {

constexpr size_t sector = 512, fat_sectors = 18, root_sectors = 32, clusters = 4400;
constexpr size_t fat_at = sector, data_at = (1 + 2 * fat_sectors + root_sectors) * sector;
// A directory lists at most 65536 entries: 4096 clusters of 512 bytes.
constexpr uint32_t listed_clusters = 4096;
// HIDDEN's cluster (marked free), FILE.BIN's, A's own, and the chain A and B share.
constexpr uint32_t hidden = 2, file = 3, a_first = 4, shared = 5;
constexpr uint32_t shared_last = shared + listed_clusters - 1, first_free = shared_last + 1;

size_t cluster_at(uint32_t c) { return data_at + (c - 2) * sector; }

void entry(Bytes& v, size_t at, const char* name11, uint8_t attribute, uint16_t first, uint32_t size) {
  std::memcpy(&v[at], name11, 11);
  v[at + 11] = attribute;
  put16(v, at + 24, 0x5A94);
  put16(v, at + 26, first);
  put32(v, at + 28, size);
}

// Root: A (a_first, then the shared chain), B (the shared chain), FILE.BIN. A reaches the
// shared chain one cluster later than B, so only B's listing reaches its last cluster, where
// HIDDEN stands; HIDDEN's one cluster the FAT calls free.
Bytes shared_chain_volume() {
  const size_t total = 1 + 2 * fat_sectors + root_sectors + clusters;
  Bytes v(total * sector);
  const uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::copy(jump, jump + 3, v.begin());
  std::memcpy(&v[3], "KELPTEST", 8);
  put16(v, 11, sector);
  v[13] = 1;
  put16(v, 14, 1);
  v[16] = 2;
  put16(v, 17, root_sectors * sector / 32);
  put16(v, 19, uint32_t(total));
  v[21] = 0xF8;
  put16(v, 22, fat_sectors);
  v[510] = 0x55, v[511] = 0xAA;
  std::vector<uint16_t> fat(clusters + 2, 0);
  fat[0] = 0xFFF8, fat[1] = 0xFFFF;
  fat[file] = 0xFFFF;
  fat[a_first] = shared;
  for (uint32_t c = shared; c < shared_last; ++c) fat[c] = uint16_t(c + 1);
  fat[shared_last] = 0xFFFF;
  for (size_t copy = 0; copy < 2; ++copy)
    for (size_t c = 0; c < fat.size(); ++c) put16(v, fat_at + copy * fat_sectors * sector + 2 * c, fat[c]);
  const size_t root = fat_at + 2 * fat_sectors * sector;
  entry(v, root, "A          ", 0x10, a_first, 0);
  entry(v, root + 32, "B          ", 0x10, shared, 0);
  entry(v, root + 64, "FILE    BIN", 0x20, file, 512);
  // Deleted entries fill A's own cluster and the shared chain but its last: none ends a listing.
  for (uint32_t c = a_first; c < shared_last; ++c)
    for (size_t at = 0; at < sector; at += 32) v[cluster_at(c) + at] = 0xE5;
  entry(v, cluster_at(shared_last), "HIDDEN     ", 0x10, hidden, 0);
  entry(v, cluster_at(hidden), ".          ", 0x10, hidden, 0);
  entry(v, cluster_at(hidden) + 32, "..         ", 0x10, 0, 0);
  entry(v, cluster_at(hidden) + 64, "KEEP    BIN", 0x20, 0, 0);
  std::fill(v.begin() + std::ptrdiff_t(cluster_at(file)), v.begin() + std::ptrdiff_t(cluster_at(file) + sector), 0x46);
  return v;
}

std::vector<std::string> listed(const DiskImage& image, const std::string& directory) {
  std::vector<ImageEntry> entries;
  EXPECT_TRUE(image.list(0, directory, entries)) << directory;
  std::vector<std::string> names;
  for (const ImageEntry& e : entries) names.push_back(e.name);
  return names;
}

}  // namespace

TEST(ImagePatch, ADirectoryListedOnlyThroughTheLongerReadOfASharedChainKeepsItsCluster) {
  const Bytes volume = shared_chain_volume();
  MemorySource source(volume.data(), volume.size());
  const auto image = DiskImage::open(source);
  ASSERT_TRUE(image);
  // The reader's own view of the fixture: HIDDEN is B's, never A's.
  EXPECT_EQ(listed(*image, "B"), std::vector<std::string>{"HIDDEN"});
  EXPECT_TRUE(listed(*image, "A").empty());
  EXPECT_EQ(listed(*image, "B\\HIDDEN"), (std::vector<std::string>{".", "..", "KEEP.BIN"}));

  ImagePatch patch(*image);
  const Bytes contents = pattern(2 * sector, 7);  // one cluster more than FILE.BIN has
  ASSERT_EQ(patch.replace(0, {"FILE.BIN"}, contents, 0, 0x5A94).problem, PatchProblem::none);
  std::vector<ImageChange> changes;
  ASSERT_EQ(patch.changes(changes).problem, PatchProblem::none);
  Bytes copy = volume;
  for (const ImageChange& change : changes)
    std::copy(change.bytes.begin(), change.bytes.end(), copy.begin() + std::ptrdiff_t(change.offset));

  // The new cluster is the first one free: HIDDEN's stays as it was.
  for (size_t fat = 0; fat < 2; ++fat)
    EXPECT_EQ(get16(copy, fat_at + fat * fat_sectors * sector + 2 * file), first_free);
  EXPECT_TRUE(std::equal(copy.begin() + std::ptrdiff_t(cluster_at(hidden)),
                         copy.begin() + std::ptrdiff_t(cluster_at(hidden) + sector),
                         volume.begin() + std::ptrdiff_t(cluster_at(hidden))));
  EXPECT_TRUE(std::equal(contents.begin() + sector, contents.end(),
                         copy.begin() + std::ptrdiff_t(cluster_at(first_free))));
}

// ---- Every rule on every FAT type, on volumes of the shared builder

namespace {

constexpr uint16_t new_time = 0x6B2D, new_date = 0x5A94;  // 13:25:26, 2025-04-20

struct FatType {
  const char* label;
  uint32_t clusters;
  bool fat32;
};
// FAT12 of three FAT sectors: cluster 341's entry straddles the first two (odd), 682's the
// second and third (even).
const FatType fat_types[] = {{"FAT12", 1000, false}, {"FAT16", 5000, false}, {"FAT32", 600, true}};

// The volume every case starts from: a volume label named FILE.DAT, then FILE.DAT on {20, 7, 30}
// (read-only, not marked for archiving, and on FAT12 and FAT16 something in the bytes FAT32 keeps
// its high word in), KEEP.DAT on {8, 9}, SUB (on 12) holding IN.DAT on {13} and, behind the
// entry that ends it, GHOST.DAT; EMPTY.DAT with no cluster, and a file whose name begins with
// the Shift-JIS lead byte 0xE5 (stored as 0x05) on {40}. Two reserved sectors: FAT32's second
// is its FS information sector.
struct Start {
  Volume v;
  size_t file, keep, in, empty, e5;  // the entries' places
  std::vector<uint32_t> file_chain{20, 7, 30};
  explicit Start(const FatType& t) : v(t.clusters, t.fat32, 512, 64, 0, 2) {
    v.chain(file_chain);
    v.fill(file_chain, pattern(3 * 512, 1));
    v.add("FILE.DAT", 0, 0, 0x08);
    file = v.add("FILE.DAT", 20, 3 * 512 - 100, 0x01);
    if (!t.fat32) put16(v.bytes, file + 20, 0x1234);
    v.chain({8, 9});
    v.fill({8, 9}, pattern(1000, 2));
    keep = v.add("KEEP.DAT", 8, 1000);
    v.chain({12});
    v.add("SUB", 12, 0, 0x10);
    v.put_entry(v.at(12), ".", 12, 0, 0x10);
    v.put_entry(v.at(12) + 32, "..", 0, 0, 0x10);
    in = v.at(12) + 64;
    v.put_entry(in, "IN.DAT", 13, 300);
    v.put_entry(v.at(12) + 128, "GHOST.DAT", 50, 300);
    v.chain({13});
    empty = v.add("EMPTY.DAT", 0, 0);
    v.chain({40});
    e5 = v.add("\x05\x40" "E5.DAT", 40, 10);  // Shift-JIS E5 40, a kanji, then "E5"
  }
};

// The volume's bytes with the patch's changes put in.
struct Patched {
  PatchResult result, placed;
  Bytes copy;
};

Patched patched(const Bytes& volume, const std::vector<std::string>& parts, const Bytes& contents) {
  Patched out;
  MemorySource source(volume.data(), volume.size());
  const auto image = DiskImage::open(source);
  EXPECT_TRUE(image);
  if (!image) return out;
  ImagePatch patch(*image);
  out.result = patch.replace(0, parts, contents, new_time, new_date);
  std::vector<ImageChange> changes;
  out.placed = patch.changes(changes);
  out.copy = volume;
  for (const ImageChange& change : changes) {
    EXPECT_LE(change.offset + change.bytes.size(), volume.size());
    std::copy(change.bytes.begin(), change.bytes.end(), out.copy.begin() + std::ptrdiff_t(change.offset));
  }
  return out;
}

// Equal volumes, or the first byte that differs and what it is.
::testing::AssertionResult same_volume(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0, differ = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) differ += got[i] != want[i];
  return ::testing::AssertionFailure() << differ << " bytes differ, the first at " << at << ": "
                                       << int(got[at]) << " where " << int(want[at]) << " is wanted";
}

// What a patch must make of the file at entry `e` on `old_chain` given `contents` on `chain`:
// the chain's tail given back, the new chain linked in both FATs, the clusters' bytes (the
// last one's tail zero), the entry's first cluster, size, time, date, last-access date and
// archive bit, and FAT32's free count.
Bytes expected(Volume v, size_t e, const std::vector<uint32_t>& old_chain, const std::vector<uint32_t>& chain,
               const Bytes& contents) {
  for (uint32_t c : old_chain) v.link(c, 0);
  v.chain(chain);
  Bytes padded = contents;
  padded.resize(chain.size() * v.cluster(), 0);
  v.fill(chain, padded);
  const uint32_t first = chain.empty() ? 0 : chain.front();
  put16(v.bytes, e + 26, first & 0xFFFF);
  if (v.bits() == 32) put16(v.bytes, e + 20, first >> 16);
  put32(v.bytes, e + 28, uint32_t(contents.size()));
  put16(v.bytes, e + 22, new_time);
  put16(v.bytes, e + 24, new_date);
  put16(v.bytes, e + 18, new_date);
  v.bytes[e + 11] |= 0x20;
  if (v.bits() == 32 && chain.size() != old_chain.size()) {
    const size_t count = v.cluster() + 488;
    put32(v.bytes, count, uint32_t(int64_t(get16(v.bytes, count) | get16(v.bytes, count + 2) << 16) +
                                   int64_t(old_chain.size()) - int64_t(chain.size())));
  }
  return v.bytes;
}

// The first `n` clusters the FAT calls free, passing over `taken`.
std::vector<uint32_t> free_clusters(const Volume& v, size_t n, const std::vector<uint32_t>& taken = {}) {
  std::vector<uint32_t> out;
  for (uint32_t c = 2; c <= v.last() && out.size() < n; ++c)
    if (v.next(c) == 0 && std::find(taken.begin(), taken.end(), c) == taken.end()) out.push_back(c);
  return out;
}

// The file as the reader reads it back from the patched copy.
Bytes read_back(const Bytes& volume, const std::string& path) {
  MemorySource source(volume.data(), volume.size());
  const auto image = DiskImage::open(source);
  Bytes out;
  ImageEntry entry;
  std::vector<Extent> extents;
  if (!image || !image->find_file(0, path, entry, extents)) {
    ADD_FAILURE() << path << " is not read back";
    return out;
  }
  for (const Extent& x : extents) out.insert(out.end(), volume.begin() + std::ptrdiff_t(x.offset),
                                             volume.begin() + std::ptrdiff_t(x.offset + x.length));
  EXPECT_EQ(out.size(), entry.size) << path;
  return out;
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The same number of clusters written over its own, fewer giving back the last, more taking the
// first free ones, none at all, and from none: the whole volume as it must then be, on each
// FAT type, read back by the reader.
TEST(ImagePatch, ChainsKeptShrunkAndGrownOnEveryFatType) {
  for (const FatType& t : fat_types) {
    SCOPED_TRACE(t.label);
    struct Case {
      const char* label;
      std::string path;
      size_t bytes;
      std::string read_as = "";  // the path in the volume's Shift-JIS, where it differs
      TextEncoding host = TextEncoding::shift_jis;
    };
    for (const Case& c : {Case{"as many clusters", "FILE.DAT", 3 * 512 - 1}, Case{"one byte", "file.dat", 1},
                          Case{"a cluster fewer", "FILE.DAT", 2 * 512}, Case{"a cluster more", "FILE.DAT", 3 * 512 + 1},
                          Case{"many more", "FILE.DAT", 40 * 512}, Case{"none", "FILE.DAT", 0},
                          Case{"from none", "EMPTY.DAT", 2 * 512 + 7}, Case{"in a directory", "SUB\\IN.DAT", 600},
                          Case{"a name stored as 0x05", "\xE5\x40" "e5.dat", 700, "\xE5\x40" "E5.DAT"},
                          Case{"a name stored as 0x05, in UTF-8", "\xE8\x95\x81" "e5.dat", 700, "\xE5\x40" "E5.DAT",
                               TextEncoding::utf8}}) {
      SCOPED_TRACE(c.label);
      const Start s(t);
      size_t e = s.file;
      std::vector<uint32_t> old_chain = s.file_chain;
      if (c.path == "EMPTY.DAT") e = s.empty, old_chain = {};
      if (c.path == "SUB\\IN.DAT") e = s.in, old_chain = {13};
      if (!c.read_as.empty()) e = s.e5, old_chain = {40};
      const size_t need = (c.bytes + 511) / 512;
      std::vector<uint32_t> chain(old_chain.begin(), old_chain.begin() + std::ptrdiff_t(std::min(need, old_chain.size())));
      if (need > chain.size()) chain = chain + free_clusters(s.v, need - chain.size());
      const Bytes contents = pattern(c.bytes, 9);
      std::vector<std::string> parts;
      for (size_t at = 0, next; at != std::string::npos; at = next == std::string::npos ? next : next + 1) {
        next = c.path.find('\\', at);
        parts.push_back(c.path.substr(at, next == std::string::npos ? next : next - at));
      }
      set_host_text_encoding(c.host);
      const Patched p = patched(s.v.bytes, parts, contents);
      set_host_text_encoding(TextEncoding::shift_jis);
      ASSERT_EQ(p.result.problem, PatchProblem::none);
      ASSERT_EQ(p.placed.problem, PatchProblem::none);
      EXPECT_TRUE(same_volume(p.copy, expected(s.v, e, old_chain, chain, contents)));
      EXPECT_EQ(read_back(p.copy, c.read_as.empty() ? c.path : c.read_as), contents);
    }
  }
}

// The volume's last cluster: a chain that ends on it is taken whole (none of it lost), and it
// is given to a file when it is the only one free.
TEST(ImagePatch, TheVolumesFirstAndLastClusters) {
  for (const FatType& t : fat_types) {
    SCOPED_TRACE(t.label);
    {
      SCOPED_TRACE("a chain ending on the last cluster, rewritten and shrunk");
      Start s(t);
      const uint32_t last = s.v.last();
      s.v.chain({last - 1, last});
      const size_t e = s.v.add("END.DAT", last - 1, 1024);
      for (size_t bytes : {size_t(1024), size_t(1)}) {
        const Bytes contents = pattern(bytes, 3);
        const std::vector<uint32_t> chain = bytes > 512 ? std::vector<uint32_t>{last - 1, last} : std::vector<uint32_t>{last - 1};
        const Patched p = patched(s.v.bytes, {"END.DAT"}, contents);
        ASSERT_EQ(p.result.problem, PatchProblem::none);
        EXPECT_TRUE(same_volume(p.copy, expected(s.v, e, {last - 1, last}, chain, contents)));
      }
    }
    {
      SCOPED_TRACE("the last cluster the only one free");
      Start s(t);
      const uint32_t last = s.v.last();
      const std::vector<uint32_t> others = free_clusters(s.v, SIZE_MAX, {last});
      s.v.chain(others);
      s.v.add("FILL.DAT", others.front(), uint32_t(others.size() * 512));
      const Bytes contents = pattern(4 * 512, 4);
      const Patched p = patched(s.v.bytes, {"FILE.DAT"}, contents);
      ASSERT_EQ(p.result.problem, PatchProblem::none);
      EXPECT_TRUE(same_volume(p.copy, expected(s.v, s.file, s.file_chain, s.file_chain + std::vector<uint32_t>{last}, contents)));
      // One more cluster than that is refused, saying how many it needs and how many are free.
      const Patched more = patched(s.v.bytes, {"FILE.DAT"}, pattern(5 * 512, 4));
      EXPECT_EQ(more.result.problem, PatchProblem::no_room);
      EXPECT_EQ(more.result.need, 2u);
      EXPECT_EQ(more.result.free, 1u);
    }
  }
}

// FAT12's entries straddling two FAT sectors, odd (341: bytes 511 and 512) and even (682: bytes
// 1023 and 1024), written whole in both FATs, whether linked or given back.
TEST(ImagePatch, Fat12EntriesStraddlingTwoSectors) {
  Start s(fat_types[0]);
  ASSERT_EQ(s.v.bits(), 12u);
  ASSERT_EQ(s.v.fat_sectors(), 3u);
  const std::vector<uint32_t> chain{341, 682, 50};
  s.v.chain(chain);
  const size_t e = s.v.add("WIDE.DAT", 341, 3 * 512);
  for (size_t clusters : {size_t(1), size_t(3), size_t(5)}) {
    SCOPED_TRACE(clusters);
    const Bytes contents = pattern(clusters * 512, 5);
    std::vector<uint32_t> want(chain.begin(), chain.begin() + std::ptrdiff_t(std::min<size_t>(clusters, 3)));
    if (clusters > 3) want = want + free_clusters(s.v, clusters - 3);
    const Patched p = patched(s.v.bytes, {"WIDE.DAT"}, contents);
    ASSERT_EQ(p.result.problem, PatchProblem::none);
    EXPECT_TRUE(same_volume(p.copy, expected(s.v, e, chain, want, contents)));
  }
  // A chain grown onto them: the free ones are made to be 341 and 682.
  Start g(fat_types[0]);
  std::vector<uint32_t> taken = free_clusters(g.v, SIZE_MAX);
  taken.erase(std::find(taken.begin(), taken.end(), 341u), taken.end());
  ASSERT_EQ(taken.back(), 340u);
  g.v.chain(taken);
  g.v.add("FILL.DAT", taken.front(), uint32_t(taken.size() * 512));
  for (uint32_t c = 342; c < 682; ++c) g.v.link(c, g.v.bad());
  const Bytes contents = pattern(5 * 512, 6);
  const Patched p = patched(g.v.bytes, {"FILE.DAT"}, contents);
  ASSERT_EQ(p.result.problem, PatchProblem::none);
  EXPECT_TRUE(same_volume(p.copy, expected(g.v, g.file, g.file_chain, g.file_chain + std::vector<uint32_t>{341, 682}, contents)));
}

// FAT32: a first cluster above 65535 in both halves of the entry, the entries' top four bits
// kept, the free count of the FS information sector (an unknown one left unknown), and with
// mirroring off only the active FAT written.
TEST(ImagePatch, Fat32HighClustersReservedBitsFreeCountAndMirroring) {
  {
    SCOPED_TRACE("above 65535");
    Volume v(70000, true, 512, 64, 0, 2);
    v.chain({0x10005, 0x10007});
    v.link(0x10005, 0x10007 | 0xA0000000);  // the top bits are no part of the entry
    const size_t e = v.add("HIGH.DAT", 0x10005, 1024);
    for (uint32_t c = 6; c < 0x10009; ++c)
      if (v.next(c) == 0) v.link(c, v.bad());
    const Bytes contents = pattern(3 * 512, 7);
    const Patched p = patched(v.bytes, {"HIGH.DAT"}, contents);
    ASSERT_EQ(p.result.problem, PatchProblem::none);
    Bytes want = expected(v, e, {0x10005, 0x10007}, {0x10005, 0x10007, 0x10009}, contents);
    // 0x10005's entry keeps its top bits under the link it already had.
    for (size_t copy = 0; copy < 2; ++copy) want[v.fat(copy) + 4 * 0x10005 + 3] |= 0xA0;
    EXPECT_TRUE(same_volume(p.copy, want));
    EXPECT_EQ(read_back(p.copy, "HIGH.DAT"), contents);
    // Given no bytes, the entry's high word is cleared with the rest.
    const Patched none = patched(v.bytes, {"HIGH.DAT"}, {});
    want = expected(v, e, {0x10005, 0x10007}, {}, {});
    for (size_t copy = 0; copy < 2; ++copy) want[v.fat(copy) + 4 * 0x10005 + 3] |= 0xA0;
    EXPECT_TRUE(same_volume(none.copy, want));
  }
  {
    SCOPED_TRACE("free count unknown");
    Start s(fat_types[2]);
    put32(s.v.bytes, 512 + 488, 0xFFFFFFFF);
    const Bytes contents = pattern(5 * 512, 8);
    const Patched p = patched(s.v.bytes, {"FILE.DAT"}, contents);
    Bytes want = expected(s.v, s.file, s.file_chain, s.file_chain + free_clusters(s.v, 2), contents);
    put32(want, 512 + 488, 0xFFFFFFFF);
    EXPECT_TRUE(same_volume(p.copy, want));
  }
  for (uint8_t active : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mirroring off, FAT " << int(active) << " active");
    Start s(fat_types[2]);
    s.v.bytes[40] = uint8_t(0x80 | active);
    const Bytes contents = pattern(5 * 512, 9);
    const Patched p = patched(s.v.bytes, {"FILE.DAT"}, contents);
    ASSERT_EQ(p.result.problem, PatchProblem::none);
    Bytes want = expected(s.v, s.file, s.file_chain, s.file_chain + free_clusters(s.v, 2), contents);
    // The other FAT stays as it was.
    const size_t other = s.v.fat(1 - active), length = size_t(s.v.fat_sectors()) * 512;
    std::copy_n(s.v.bytes.begin() + std::ptrdiff_t(other), length, want.begin() + std::ptrdiff_t(other));
    EXPECT_TRUE(same_volume(p.copy, want));
  }
}

// A file's chain running into a directory's cluster (its own or another's) is refused, naming
// the directory, and so are a chain that loops and contents no FAT file can hold; nothing of the
// volume changes.
TEST(ImagePatch, CrossLinksLoopsAndRefusals) {
  for (const FatType& t : fat_types) {
    SCOPED_TRACE(t.label);
    struct Case {
      const char* label;
      uint32_t from, to;  // the link planted
      const char* path;
      PatchProblem problem;
      const char* directory;
    };
    for (const Case& c : {Case{"into SUB", 30, 12, "FILE.DAT", PatchProblem::cross_linked, "SUB"},
                          Case{"its last cluster into SUB", 13, 12, "SUB\\IN.DAT", PatchProblem::cross_linked, "SUB"},
                          Case{"a loop", 30, 7, "FILE.DAT", PatchProblem::damaged, ""}}) {
      SCOPED_TRACE(c.label);
      Start s(t);
      s.v.link(c.from, c.to);
      std::vector<std::string> parts{c.path};
      if (std::string(c.path) == "SUB\\IN.DAT") parts = {"SUB", "IN.DAT"};
      const Patched p = patched(s.v.bytes, parts, pattern(512, 1));
      EXPECT_EQ(p.result.problem, c.problem);
      EXPECT_EQ(p.result.directory, c.directory);
      EXPECT_EQ(p.copy, s.v.bytes);
    }
    if (t.fat32) {
      SCOPED_TRACE("into the root's clusters");
      Start s(t);
      s.v.link(30, 3);
      const Patched p = patched(s.v.bytes, {"FILE.DAT"}, pattern(512, 1));
      EXPECT_EQ(p.result.problem, PatchProblem::cross_linked);
      EXPECT_EQ(p.result.directory, "");
    }
    Start s(t);
    for (const auto& [parts, problem] :
         std::vector<std::pair<std::vector<std::string>, PatchProblem>>{
             {{"NONE.DAT"}, PatchProblem::missing}, {{"SUB"}, PatchProblem::is_directory},
             {{"FILE.DAT", "X"}, PatchProblem::through_file}, {{"SUB", "NONE"}, PatchProblem::missing},
             {{"SUB", "GHOST.DAT"}, PatchProblem::missing}}) {
      SCOPED_TRACE(parts.back());
      const Patched p = patched(s.v.bytes, parts, pattern(10, 1));
      EXPECT_EQ(p.result.problem, problem);
      EXPECT_EQ(p.copy, s.v.bytes);
    }
  }
}

// A chain whose last cluster the FAT calls free (its entry 0, which ends it as a reader walks
// it) keeps that cluster as its own: it is not taken again as a free one when the file grows.
TEST(ImagePatch, AChainsLastClusterMarkedFreeIsStillItsOwn) {
  for (const FatType& t : fat_types) {
    SCOPED_TRACE(t.label);
    Start s(t);
    s.v.link(30, 0);
    const Bytes contents = pattern(40 * 512, 10);
    const Patched p = patched(s.v.bytes, {"FILE.DAT"}, contents);
    ASSERT_EQ(p.result.problem, PatchProblem::none);
    EXPECT_TRUE(same_volume(p.copy, expected(s.v, s.file, s.file_chain, s.file_chain + free_clusters(s.v, 37, {30}),
                                             contents)));
    EXPECT_EQ(read_back(p.copy, "FILE.DAT"), contents);
  }
}

// A name names the entry the reader offers under it. PI:C.DGT (a colon in its short name, which
// no DOS listing shows) stands first under the long name "Pic.dgt", PIC~1.DGT after it under
// "pic.dgt": the file written is PIC~1.DGT, and the hidden one keeps its entry and its bytes.
TEST(ImagePatch, ANameNamesTheEntryTheReaderOffers) {
  Start s(fat_types[0]);
  const auto raw = [&](const Bytes& e) {
    const size_t at = s.v.add("X", 0, 0);
    std::copy(e.begin(), e.end(), s.v.bytes.begin() + std::ptrdiff_t(at));
  };
  for (const Bytes& e : long_entries(u"Pic.dgt", "PI:C    DGT")) raw(e);
  s.v.chain({60});
  s.v.fill({60}, pattern(512, 3));
  const size_t hidden = s.v.add("PI:C.DGT", 60, 512);
  for (const Bytes& e : long_entries(u"pic.dgt", "PIC~1   DGT")) raw(e);
  s.v.chain({61});
  s.v.fill({61}, pattern(512, 4));
  s.v.add("PIC~1.DGT", 61, 512);

  const Bytes contents = pattern(700, 5);
  const Patched p = patched(s.v.bytes, {"PIC.DGT"}, contents);
  ASSERT_EQ(p.result.problem, PatchProblem::none);
  EXPECT_EQ(read_back(p.copy, "PIC~1.DGT"), contents);
  EXPECT_TRUE(std::equal(s.v.bytes.begin() + std::ptrdiff_t(hidden), s.v.bytes.begin() + std::ptrdiff_t(hidden + 32),
                         p.copy.begin() + std::ptrdiff_t(hidden)));
  EXPECT_TRUE(std::equal(s.v.bytes.begin() + std::ptrdiff_t(s.v.at(60)), s.v.bytes.begin() + std::ptrdiff_t(s.v.at(61)),
                         p.copy.begin() + std::ptrdiff_t(s.v.at(60))));
}

// The file handed over is written only where its record stands in the last directory handed
// over, as a file's live entry: an entry of another directory, a record that is no entry's, a
// directory, the volume label and an entry with no record are refused, and nothing changes.
TEST(ImagePatch, AFileIsWrittenOnlyWhereItsRecordStandsInItsDirectory) {
  for (const FatType& t : fat_types) {
    SCOPED_TRACE(t.label);
    const Start s(t);
    MemorySource source(s.v.bytes.data(), s.v.bytes.size());
    const auto image = DiskImage::open(source);
    ASSERT_TRUE(image);
    ImageEntry root, sub, in, keep;
    root.attribute = 0x10;
    std::vector<ImageEntry> listed;
    ASSERT_TRUE(image->list_entry(0, root, listed));
    for (const ImageEntry& e : listed) {
      if (e.name == "SUB") sub = e;
      if (e.name == "KEEP.DAT") keep = e;
    }
    ASSERT_TRUE(image->list_entry(0, sub, listed));
    for (const ImageEntry& e : listed)
      if (e.name == "IN.DAT") in = e;
    ASSERT_EQ(in.record, s.in);

    ImageEntry off_by_one = keep, label = keep, none = keep;
    off_by_one.record += 1;
    label.record = s.file - 32;  // the volume label named FILE.DAT stands before it
    none.record = UINT64_MAX;
    const struct {
      const char* what;
      std::vector<ImageEntry> directories;
      ImageEntry file;
      PatchProblem problem;
    } cases[] = {
        {"another directory's entry", {}, in, PatchProblem::missing},
        {"a record between entries", {}, off_by_one, PatchProblem::missing},
        {"a directory", {}, sub, PatchProblem::is_directory},
        {"the volume label", {}, label, PatchProblem::missing},
        {"no record", {}, none, PatchProblem::missing},
        {"a file of its directory", {sub}, in, PatchProblem::none},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ImagePatch patch(*image);
      const PatchResult result = patch.replace(0, c.directories, c.file, pattern(600, 6), new_time, new_date);
      EXPECT_EQ(result.problem, c.problem);
      std::vector<ImageChange> changes;
      ASSERT_EQ(patch.changes(changes).problem, PatchProblem::none);
      EXPECT_EQ(changes.empty(), c.problem != PatchProblem::none);
    }
  }
}
