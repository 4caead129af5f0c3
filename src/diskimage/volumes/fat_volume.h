// The FAT12/16/32 volumes of floppies and hard disks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diskimage/containers/disk.h"
#include "diskimage/volumes/volume.h"

// The name a directory entry's 32 bytes list as: "NAME.EXT", no dot without an extension, a
// first byte 0x05 standing for 0xE5.
std::string fat_entry_name(const uint8_t* e);

// A FAT12/16/32 volume at a byte offset of a disk.
class FatVolume final : public Volume {
 public:
  // The volume whose boot sector stands at offset of the disk; null when there is none that can
  // be read (no BPB that makes sense, or its root directory outside the image's data).
  static std::unique_ptr<FatVolume> open(const Disk& disk, uint64_t offset);

  // Calls each entry of a directory (cluster 0: the root) in order until it returns false.
  void walk_directory(uint32_t cluster,
                      const std::function<bool(const ImageEntry&)>& visit) const override;
  bool list_directory(uint32_t cluster, const std::function<bool(const ImageEntry&)>& visit) const override;
  // The extents of the first `want` bytes of the chain from cluster.
  void extents(uint32_t cluster, uint64_t want, std::vector<Extent>& out) const override;

  // Where the volume's parts stand, in bytes from its start, for the writer of patched copies
  // (image_patch.h): the first FAT (the others follow it), the root and the data.
  struct Layout {
    unsigned fat_bits = 12, sector = 512, cluster = 512;
    uint32_t fats = 2, fat_sectors = 0, root_entries = 0, root_cluster = 0;
    uint32_t active_fat = 0;     // the FAT read
    bool mirrored = true;        // every FAT copy kept current (FAT32 may keep only the active)
    uint32_t last_cluster = 1;   // the highest cluster number
    uint64_t fat_start = 0, root_start = 0, data_start = 0, bytes = 0;
  };
  Layout layout() const;
  // The volume's bytes mapped into the source, and read (what the image lacks reads as 0).
  uint64_t map_bytes(uint64_t offset, uint64_t length, std::vector<Extent>& out) const {
    return map(offset, length, out);
  }
  size_t read_bytes(uint64_t offset, void* buffer, size_t length) const {
    return read(offset, buffer, length);
  }

 private:
  FatVolume(const Disk& disk, uint64_t offset) : disk_(disk), offset_(offset) {}
  bool read_bpb(const uint8_t* boot);
  bool no_bpb_floppy();
  bool finish_layout();
  uint32_t next_cluster(uint32_t cluster) const;
  uint8_t fat_byte(uint64_t at) const;
  // The runs of clusters (first, count) of a chain, at most max_clusters in all, ending where
  // the chain ends, breaks or comes back on itself.
  void chain(uint32_t first, uint64_t max_clusters,
             std::vector<std::pair<uint32_t, uint32_t>>& runs) const;
  // The volume's bytes mapped into the source, as far as the volume and the image go.
  uint64_t map(uint64_t offset, uint64_t length, std::vector<Extent>& out) const;
  size_t read(uint64_t offset, void* buffer, size_t length) const;
  // A directory's entries (see walk_directory); `listing`: its chain is cut at, and its clusters
  // taken up to, the first cluster another directory listed before has taken. True where cut.
  bool read_directory(uint32_t cluster, const std::function<bool(const ImageEntry&)>& visit,
                      bool listing) const;
  bool cut_at_taken(uint32_t owner, std::vector<std::pair<uint32_t, uint32_t>>& runs) const;

  const Disk& disk_;
  uint64_t offset_;     // the volume's start on the disk
  uint64_t bytes_ = 0;  // the volume's length on the disk
  unsigned sector_ = 512, cluster_ = 512;
  uint32_t reserved_ = 1, fats_ = 2, fat_sectors_ = 0, root_entries_ = 0, total_ = 0;
  uint32_t root_cluster_ = 0;                                 // FAT32's root directory
  uint32_t active_fat_ = 0;                                   // the FAT read
  bool mirrored_ = true;                                      // every FAT copy kept current
  uint64_t fat_start_ = 0, root_start_ = 0, data_start_ = 0;  // bytes from the volume's start
  uint32_t last_cluster_ = 1;                                 // the highest cluster number in use

  // What the walks have learnt of the FAT, so that entries sharing a chain read it once: runs of
  // clusters each linked to the one after it, by first cluster, none overlapping, each with the
  // FAT's entry for its last cluster (unread where no walk needed it).
  struct LinkedRun {
    uint32_t last, next;
    uint32_t walk = 0, from = 0;  // the last walk that took clusters of it, and from which on
    LinkedRun* after = nullptr;    // the run `next` stands in, once a walk went there
  };
  mutable std::map<uint32_t, LinkedRun> linked_runs_;
  mutable uint32_t walks_ = 0;
  // The known run holding a cluster, a new one from it, or `spare` where no more are kept.
  LinkedRun* run_at(uint32_t cluster, LinkedRun& spare) const;
  // Follows the FAT from a run's last cluster while each links to the one after it, up to `end`,
  // the volume's last cluster or the next run known; notes the entry that ends it.
  void grow(LinkedRun& run, uint64_t end) const;

  // The clusters each directory listed has been read from, as runs (first cluster: last, and
  // the first cluster of the directory that took them), none overlapping. At most taken_kept
  // runs are kept (some 3 MB); past them, directories listed later are no longer cut.
  struct Taken {
    uint32_t last, by;
  };
  static constexpr size_t taken_kept = 65536;
  mutable std::map<uint32_t, Taken> taken_;

  // FAT sectors are read on demand into a few blocks.
  static constexpr size_t block_size = 4096, block_count = 8;
  struct Block {
    uint64_t at = UINT64_MAX;
    std::array<uint8_t, block_size> bytes{};
  };
  mutable std::array<Block, block_count> blocks_{};
};
