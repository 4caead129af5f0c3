// FAT12/16/32 volumes: the layout from the BPB (or, on a floppy that has none, from the media
// byte and the disk's geometry), cluster chains walked with bounds and what they learn of the FAT
// kept, directories read in the order their entries stand, with their VFAT long names.
#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "diskimage/volumes/fat_volume.h"
#include "dos/bytes.h"
#include "dos/dos_names.h"

namespace {

// DOS lists at most 65536 entries in a directory (2 MB of them).
constexpr uint64_t max_directory_entries = 65536;
// A file's extents are kept to this many runs of clusters: memory stays small whatever the
// image says, and a picture on the most fragmented volume still comes whole.
constexpr size_t max_runs = 16384;
// The runs of the FAT a volume keeps from its walks (some 5 MB at most); past them a walk
// reads the FAT again where nothing is kept.
constexpr size_t max_linked_runs = 65536;
// No FAT entry reads as this (FAT32's keep 28 bits).
constexpr uint32_t unread = 0xFFFFFFFF;

bool power_of_two(uint32_t n) { return n && !(n & (n - 1)); }

// The checksum of a short entry's 11 name bytes that each of its long-name entries carries.
uint8_t short_name_checksum(const uint8_t* e) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + e[i]);
  return sum;
}

// A VFAT long name gathered from the entries before a short one: they stand last part first,
// numbered down to 1, each with 13 UTF-16 units and the short entry's checksum. A run that
// breaks (a number out of turn, another checksum, a deleted or other entry between) is dropped.
class LongNameRun {
 public:
  void take(const uint8_t* e) {
    const unsigned order = e[0] & 0x3F;
    if (e[0] & 0x40) {  // the last part, which stands first
      if (order < 1 || order > 20) return drop();
      parts_ = awaited_ = order;
      checksum_ = e[13];
      units_.assign(size_t(order) * 13, u'\0');
    } else if (!awaited_ || order != awaited_ || e[13] != checksum_) {
      return drop();
    }
    static constexpr int at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) units_[(order - 1) * 13 + i] = char16_t(le16(e + at[i]));
    --awaited_;
  }
  void drop() { parts_ = awaited_ = 0; }
  // The long name of the short entry that follows the run (UTF-8), empty where the run is not
  // whole or is another entry's; the run ends either way.
  std::string end(const uint8_t* short_entry) {
    std::string name;
    if (parts_ && !awaited_ && checksum_ == short_name_checksum(short_entry)) {
      std::u16string units = units_;
      const size_t stop = units.find_first_of(std::u16string_view(u"\0\xFFFF", 2));
      if (stop != std::u16string::npos) units.resize(stop);
      name = utf8_of_utf16(units);
    }
    drop();
    return name;
  }

 private:
  unsigned parts_ = 0, awaited_ = 0;
  uint8_t checksum_ = 0;
  std::u16string units_;
};

// What a floppy with no BPB is, known by its media byte, sector size and sectors per track
// (or its size, where the container gives no geometry): the layouts DOS formats them in.
struct FloppyLayout {
  uint8_t media;
  unsigned sector, per_track, total, per_cluster, root_entries, fat_sectors;
};
constexpr FloppyLayout floppy_layouts[] = {
    {0xFE, 1024, 8, 1232, 1, 192, 2},  // 2HD 1.2 MB: 77 cylinders of 8 1024-byte sectors
    {0xFB, 512, 8, 1280, 2, 112, 2},   // 2DD 640 KB
    {0xF9, 512, 9, 1440, 2, 112, 3},   // 2DD 720 KB
    {0xF9, 512, 15, 2400, 1, 224, 7},  // 2HC 1.2 MB: 80 cylinders of 15 512-byte sectors
    {0xF0, 512, 18, 2880, 1, 224, 9},  // 1.44 MB
};

}  // namespace

std::unique_ptr<FatVolume> FatVolume::open(const Disk& disk, uint64_t offset) {
  if (offset >= disk.size) return nullptr;
  std::unique_ptr<FatVolume> volume(new FatVolume(disk, offset));
  volume->bytes_ = disk.size - offset;
  uint8_t boot[64];
  if (disk.read(offset, boot, sizeof boot) != sizeof boot) return nullptr;
  if (!volume->read_bpb(boot) && !volume->no_bpb_floppy()) return nullptr;
  if (!volume->finish_layout()) return nullptr;
  volume->info.offset = offset;
  return volume;
}

bool FatVolume::read_bpb(const uint8_t* b) {
  const uint32_t sector = le16(b + 11), per_cluster = b[13];
  reserved_ = le16(b + 14);
  fats_ = b[16];
  root_entries_ = le16(b + 17);
  total_ = le16(b + 19) ? le16(b + 19) : le32(b + 32);
  const uint8_t media = b[21];
  const uint32_t fat16_sectors = le16(b + 22);
  fat_sectors_ = fat16_sectors ? fat16_sectors : le32(b + 36);
  if (sector != 256 && sector != 512 && sector != 1024 && sector != 2048 && sector != 4096)
    return false;
  if (!power_of_two(per_cluster) || per_cluster > 128 || !reserved_ || !fats_ || fats_ > 4)
    return false;
  if (!total_ || !fat_sectors_ || (media < 0xF8 && media != 0xF0)) return false;
  if (fat16_sectors == 0) {  // the FAT32 layout: no fixed root, the root's cluster instead
    if (root_entries_ != 0) return false;
    root_cluster_ = le32(b + 44);
    // With mirroring off (bit 7 of the flags), only the FAT the low bits name is kept current.
    const uint16_t flags = le16(b + 40);
    if ((flags & 0x80) && (flags & 0x0F) < fats_) active_fat_ = flags & 0x0F, mirrored_ = false;
    info.fat_bits = 32;
  } else if (root_entries_ == 0) {
    return false;
  }
  sector_ = sector;
  cluster_ = sector * per_cluster;
  info.has_bpb = true;
  return true;
}

// An old floppy with no BPB, known by the media byte that begins its FAT (after the one boot
// sector) and by the disk's sectors: its layout is the one DOS formats such a disk in.
bool FatVolume::no_bpb_floppy() {
  if (offset_ != 0 || !disk_.floppy) return false;
  for (const FloppyLayout& layout : floppy_layouts) {
    if (disk_.sector_size != layout.sector) continue;
    if (disk_.sectors_per_track ? disk_.sectors_per_track != layout.per_track
                                : disk_.size != uint64_t(layout.total) * layout.sector)
      continue;
    uint8_t fat[2];
    if (disk_.read(layout.sector, fat, 2) != 2 || fat[0] != layout.media || fat[1] != 0xFF) continue;
    sector_ = layout.sector, cluster_ = layout.sector * layout.per_cluster;
    reserved_ = 1, fats_ = 2, fat_sectors_ = layout.fat_sectors;
    root_entries_ = layout.root_entries, total_ = layout.total;
    info.fat_bits = 12;
    info.has_bpb = false;
    return true;
  }
  return false;
}

bool FatVolume::finish_layout() {
  bytes_ = std::min<uint64_t>(bytes_, uint64_t(total_) * sector_);
  fat_start_ = uint64_t(reserved_) * sector_;
  root_start_ = fat_start_ + uint64_t(fats_) * fat_sectors_ * sector_;
  fat_start_ += uint64_t(active_fat_) * fat_sectors_ * sector_;
  const uint64_t root_bytes = (uint64_t(root_entries_) * 32 + sector_ - 1) / sector_ * sector_;
  data_start_ = root_start_ + root_bytes;
  const uint64_t total_bytes = uint64_t(total_) * sector_;
  if (data_start_ >= total_bytes) return false;
  const uint64_t clusters = (total_bytes - data_start_) / cluster_;
  if (clusters == 0) return false;
  if (info.fat_bits != 32) info.fat_bits = clusters < 4085 ? 12 : 16;
  // The highest cluster is as far as the data, the FAT and the entry width reach.
  const uint64_t fat_entries = uint64_t(fat_sectors_) * sector_ * 8 / info.fat_bits;
  const uint64_t highest = info.fat_bits == 12 ? 0xFF6 : info.fat_bits == 16 ? 0xFFF6 : 0x0FFFFFF6;
  last_cluster_ = uint32_t(std::min({clusters + 1, fat_entries ? fat_entries - 1 : 0, highest}));
  if (last_cluster_ < 2) return false;
  uint64_t root = root_start_;
  if (info.fat_bits == 32) {
    if (root_cluster_ < 2 || root_cluster_ > last_cluster_) return false;
    root = data_start_ + uint64_t(root_cluster_ - 2) * cluster_;
  }
  // The image must hold the root directory's start.
  std::vector<Extent> probe;
  if (map(root, 1, probe) != 1) return false;
  info.sector_size = sector_;
  info.cluster_size = cluster_;
  info.size = total_bytes;
  return true;
}

FatVolume::Layout FatVolume::layout() const {
  Layout layout;
  layout.fat_bits = info.fat_bits;
  layout.sector = sector_;
  layout.cluster = cluster_;
  layout.fats = fats_;
  layout.fat_sectors = fat_sectors_;
  layout.root_entries = root_entries_;
  layout.root_cluster = root_cluster_;
  layout.active_fat = active_fat_;
  layout.mirrored = mirrored_;
  layout.last_cluster = last_cluster_;
  layout.fat_start = uint64_t(reserved_) * sector_;
  layout.root_start = root_start_;
  layout.data_start = data_start_;
  layout.bytes = bytes_;
  return layout;
}

uint64_t FatVolume::map(uint64_t offset, uint64_t length, std::vector<Extent>& out) const {
  if (offset >= bytes_) return 0;
  return disk_.map(offset_ + offset, std::min(length, bytes_ - offset), out);
}

size_t FatVolume::read(uint64_t offset, void* buffer, size_t length) const {
  std::memset(buffer, 0, length);
  if (offset >= bytes_) return 0;
  return disk_.read(offset_ + offset, buffer, size_t(std::min<uint64_t>(length, bytes_ - offset)));
}

uint8_t FatVolume::fat_byte(uint64_t at) const {
  const uint64_t where = fat_start_ + at, block = where / block_size;
  Block& b = blocks_[block % block_count];
  if (b.at != block) {
    read(block * block_size, b.bytes.data(), block_size);
    b.at = block;
  }
  return b.bytes[where % block_size];
}

uint32_t FatVolume::next_cluster(uint32_t cluster) const {
  switch (info.fat_bits) {
    case 12: {
      const uint64_t at = uint64_t(cluster) * 3 / 2;
      const uint32_t v = fat_byte(at) | fat_byte(at + 1) << 8;
      return cluster & 1 ? v >> 4 : v & 0xFFF;
    }
    case 16: {
      const uint64_t at = uint64_t(cluster) * 2;
      return fat_byte(at) | fat_byte(at + 1) << 8;
    }
    default: {
      const uint64_t at = uint64_t(cluster) * 4;
      return (fat_byte(at) | fat_byte(at + 1) << 8 | fat_byte(at + 2) << 16 |
              uint32_t(fat_byte(at + 3)) << 24) &
             0x0FFFFFFF;
    }
  }
}

FatVolume::LinkedRun* FatVolume::run_at(uint32_t cluster, LinkedRun& spare) const {
  const auto at = linked_runs_.upper_bound(cluster);
  if (at != linked_runs_.begin() && cluster <= std::prev(at)->second.last) return &std::prev(at)->second;
  if (linked_runs_.size() < max_linked_runs)
    return &linked_runs_.emplace_hint(at, cluster, LinkedRun{cluster, unread})->second;
  spare = LinkedRun{cluster, unread};
  return &spare;
}

void FatVolume::grow(LinkedRun& run, uint64_t end) const {
  if (run.last >= end || run.next != unread) return;
  const auto following = linked_runs_.upper_bound(run.last);
  const uint32_t bound =
      following == linked_runs_.end() ? last_cluster_ : std::min(last_cluster_, following->first - 1);
  while (run.last < end) {
    const uint32_t next = next_cluster(run.last);
    if (next != run.last + 1 || next > bound) {
      run.next = next;
      return;
    }
    run.last = next;
  }
}

void FatVolume::chain(uint32_t first, uint64_t max_clusters,
                      std::vector<std::pair<uint32_t, uint32_t>>& runs) const {
  runs.clear();
  // Each cluster stands once in a chain: one longer than the volume's clusters has looped.
  max_clusters = std::min<uint64_t>(max_clusters, last_cluster_ - 1);
  // End marks, bad clusters, free entries and numbers beyond the volume all end the chain.
  if (max_clusters == 0 || first < 2 || first > last_cluster_) return;
  if (++walks_ == 0) {  // the walks' numbers come round: none is taken for this one
    for (auto& [start, linked] : linked_runs_) linked.walk = 0;
    walks_ = 1;
  }
  // The runs taken that the memo could not keep, by first cluster: one past their last.
  std::map<uint32_t, uint32_t> spare_taken;
  LinkedRun spare{};
  LinkedRun* run = run_at(first, spare);
  uint64_t count = 0;
  for (uint32_t cluster = first;;) {
    const bool joins = !runs.empty() && runs.back().first + runs.back().second == cluster;
    if (!joins && runs.size() == max_runs) break;
    // The chain comes back on itself at a cluster taken before: this one, or the first taken
    // above it in the run, which the run must not grow over either. A walk takes a kept run
    // from where it enters to its end, or ends there: entering it again, it has come back at
    // once or where it first entered.
    uint64_t stop = UINT64_MAX;
    if (!spare_taken.empty()) {
      const auto after = spare_taken.upper_bound(cluster);
      if (after != spare_taken.begin() && cluster < std::prev(after)->second) break;
      if (after != spare_taken.end()) stop = after->first;
    }
    if (run != &spare) {
      if (run->walk == walks_) {
        if (cluster >= run->from) break;
        stop = std::min<uint64_t>(stop, run->from);
      } else {
        run->walk = walks_;
        run->from = cluster;
      }
    }
    const uint64_t end = std::min<uint64_t>(cluster + (max_clusters - count) - 1, stop - 1);
    grow(*run, end);
    const uint32_t last = uint32_t(std::min<uint64_t>(run->last, end));
    if (joins) {
      runs.back().second += last - cluster + 1;
    } else {
      runs.push_back({cluster, last - cluster + 1});
    }
    if (run == &spare) spare_taken.emplace(cluster, last + 1);
    count += last - cluster + 1;
    if (last < run->last || last + 1 == stop || count == max_clusters) break;
    const uint32_t next = run->next;
    if (next < 2 || next > last_cluster_) break;
    LinkedRun* following = run == &spare ? nullptr : run->after;
    if (!following) {
      following = run_at(next, spare);
      if (run != &spare && following != &spare) run->after = following;
    }
    run = following;
    cluster = next;
  }
}

void FatVolume::extents(uint32_t cluster, uint64_t want, std::vector<Extent>& out) const {
  out.clear();
  if (want == 0) return;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  chain(cluster, (want + cluster_ - 1) / cluster_, runs);
  uint64_t done = 0;
  for (const auto& [first, count] : runs) {
    const uint64_t length = std::min<uint64_t>(uint64_t(count) * cluster_, want - done);
    const uint64_t got = map(data_start_ + uint64_t(first - 2) * cluster_, length, out);
    done += got;
    if (got < length || done == want) break;
  }
}

void FatVolume::walk_directory(uint32_t cluster,
                               const std::function<bool(const ImageEntry&)>& visit) const {
  read_directory(cluster, visit, false);
}

bool FatVolume::list_directory(uint32_t cluster,
                               const std::function<bool(const ImageEntry&)>& visit) const {
  return read_directory(cluster, visit, true);
}

bool FatVolume::cut_at_taken(uint32_t owner, std::vector<std::pair<uint32_t, uint32_t>>& runs) const {
  // No two directories share a cluster on a sound volume: a chain that runs into one another
  // directory was read from goes on with that directory's entries, which are not read again.
  bool cut = false;
  for (size_t i = 0; i < runs.size() && !cut; ++i) {
    const uint32_t first = runs[i].first, last = first + runs[i].second - 1;
    auto it = taken_.upper_bound(first);
    if (it != taken_.begin() && std::prev(it)->second.last >= first) --it;
    for (; it != taken_.end() && it->first <= last; ++it) {
      if (it->second.by == owner) continue;
      runs[i].second = std::max(first, it->first) - first;
      runs.resize(runs[i].second ? i + 1 : i);
      cut = true;
      break;
    }
  }
  // What is read now is this directory's; what it took before stays so.
  for (const auto& [first, count] : runs) {
    const uint32_t last = first + count - 1;
    uint32_t at = first;
    // The first run taken that ends at or after `at`.
    auto it = taken_.upper_bound(at);
    if (it != taken_.begin() && std::prev(it)->second.last >= at) --it;
    for (;;) {
      if (it != taken_.end() && it->first <= at) {  // taken by this directory before
        if (it->second.last >= last) break;
        at = it->second.last + 1;
        ++it;
        continue;
      }
      const uint32_t gap_end = it == taken_.end() || it->first > last ? last : it->first - 1;
      if (it != taken_.begin() && std::prev(it)->second.by == owner && std::prev(it)->second.last + 1 == at)
        std::prev(it)->second.last = gap_end;
      else if (taken_.size() < taken_kept)
        taken_.emplace_hint(it, at, Taken{gap_end, owner});
      if (gap_end == last) break;
      at = gap_end + 1;
    }
  }
  return cut;
}

bool FatVolume::read_directory(uint32_t cluster, const std::function<bool(const ImageEntry&)>& visit,
                               bool listing) const {
  // The directory's byte ranges on the volume.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  bool cut = false;
  if (cluster == 0 && info.fat_bits != 32) {
    ranges.push_back({root_start_, uint64_t(root_entries_) * 32});
  } else {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    const uint64_t most = (max_directory_entries * 32 + cluster_ - 1) / cluster_;
    const uint32_t first_cluster = cluster == 0 ? root_cluster_ : cluster;
    chain(first_cluster, most, runs);
    if (listing) cut = cut_at_taken(first_cluster, runs);
    for (const auto& [first, count] : runs)
      ranges.push_back({data_start_ + uint64_t(first - 2) * cluster_, uint64_t(count) * cluster_});
  }
  uint64_t seen = 0;
  LongNameRun long_name;
  uint8_t chunk[4096];
  for (const auto& [start, length] : ranges) {
    for (uint64_t at = 0; at < length; at += sizeof chunk) {
      const size_t n = size_t(std::min<uint64_t>(sizeof chunk, length - at));
      read(start + at, chunk, n);  // what the image does not hold reads as 0: the end
      for (size_t i = 0; i + 32 <= n; i += 32) {
        const uint8_t* e = chunk + i;
        if (e[0] == 0x00 || ++seen > max_directory_entries) return cut;
        const uint8_t attribute = e[11];
        if (e[0] != 0xE5 && (attribute & 0x3F) == 0x0F) {
          long_name.take(e);
          continue;
        }
        if (e[0] == 0xE5 || (attribute & 0x08)) {
          long_name.drop();
          continue;
        }
        ImageEntry entry;
        entry.long_name = long_name.end(e);
        entry.name = fat_entry_name(e);
        // A blank name, or one holding a NUL byte, is one no path can name.
        if (entry.name.empty() || entry.name.find('\0') != std::string::npos) continue;
        entry.attribute = attribute;
        entry.time = le16(e + 22);
        entry.date = le16(e + 24);
        entry.cluster = le16(e + 26) | (info.fat_bits == 32 ? uint32_t(le16(e + 20)) << 16 : 0);
        entry.size = le32(e + 28);
        entry.record = start + at + i;
        if (!visit(entry)) return cut;
      }
    }
  }
  return cut;
}

std::string fat_entry_name(const uint8_t* e) {
  std::string base(reinterpret_cast<const char*>(e), 8),
      ext(reinterpret_cast<const char*>(e + 8), 3);
  if (static_cast<uint8_t>(base[0]) == 0x05) base[0] = char(0xE5);  // stands for a lead byte 0xE5
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}
