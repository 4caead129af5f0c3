// The patch writer against a FAT16 volume made here byte by byte, where the tools cannot make
// the damage: a directory only one of two directories sharing a chain reads far enough to list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "diskimage/disk_image.h"
#include "diskimage/image_patch.h"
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
  MemoryImageSource source(volume.data(), volume.size());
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
