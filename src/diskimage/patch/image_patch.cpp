// Patched copies of disk images: the FAT worked on in memory, the sectors that change kept by
// their place on the volume, and at the end each mapped through the container to the image
// file's bytes.
#include "diskimage/patch/image_patch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "diskimage/path/directory_index.h"
#include "diskimage/volumes/fat_volume.h"
#include "dos/bytes.h"
#include "dos/console.h"

namespace {

// The FAT held in memory while a volume is patched: FAT32's largest take 1 GB, which no PC-98
// volume comes near.
constexpr uint64_t max_fat_bytes = uint64_t(64) << 20;
constexpr uint64_t max_directory_entries = 65536;
// The directories a volume's walk goes through, as many as a tree walk enters: a FAT16 volume
// has no room for more.
constexpr size_t max_directories = 65536;

}  // namespace

struct ImagePatch::VolumeState {
  const FatVolume* fat = nullptr;
  FatVolume::Layout layout;
  std::vector<uint8_t> table;           // the active FAT, as changed
  std::set<uint64_t> dirty_fat;         // its sectors that changed, by number
  std::map<uint64_t, std::vector<uint8_t>> sectors;  // changed sectors by their volume offset
  // The clusters of every directory of the volume: never a file's, whatever a damaged FAT says
  // of them (a directory's cluster marked free is still walked by every reader). Each with the
  // directory first found on it, and what the walk learnt there: the least place in a chain it
  // was reached at while entries were read, and whether an entry there ends its directory.
  struct DirectoryCluster {
    uint32_t directory = 0;
    uint32_t place = UINT32_MAX;
    bool read = false, ends = false;
  };
  std::unordered_map<uint32_t, DirectoryCluster> directory_clusters;
  // The directories walked: the one each was found in and its name ({UINT32_MAX, ""}: the root).
  std::vector<std::pair<uint32_t, std::string>> directories;

  // A volume's state before any change: its active FAT and every directory walked; null where
  // the FAT is too large to hold or the directories too many.
  static std::unique_ptr<VolumeState> of(const FatVolume& fat) {
    auto state = std::make_unique<VolumeState>();
    state->fat = &fat;
    state->layout = fat.layout();
    const FatVolume::Layout& layout = state->layout;
    const uint64_t fat_bytes = uint64_t(layout.fat_sectors) * layout.sector;
    if (fat_bytes > max_fat_bytes) return nullptr;
    state->table.resize(size_t(fat_bytes));
    fat.read_bytes(layout.fat_start + uint64_t(layout.active_fat) * fat_bytes, state->table.data(),
                   state->table.size());
    if (!state->walk_directories()) return nullptr;
    return state;
  }

  uint32_t end_mark() const {
    return layout.fat_bits == 12 ? 0xFFF : layout.fat_bits == 16 ? 0xFFFF : 0x0FFFFFFF;
  }

  uint32_t get(uint32_t cluster) const {
    switch (layout.fat_bits) {
      case 12: {
        const uint64_t at = uint64_t(cluster) * 3 / 2;
        if (at + 1 >= table.size()) return 0;
        const uint32_t v = table[at] | table[at + 1] << 8;
        return cluster & 1 ? v >> 4 : v & 0xFFF;
      }
      case 16: {
        const uint64_t at = uint64_t(cluster) * 2;
        return at + 1 < table.size() ? uint32_t(le16(&table[at])) : 0;
      }
      default: {
        const uint64_t at = uint64_t(cluster) * 4;
        return at + 3 < table.size() ? le32(&table[at]) & 0x0FFFFFFF : 0;
      }
    }
  }

  void set(uint32_t cluster, uint32_t value) {
    const uint64_t width = layout.fat_bits == 32 ? 4 : 2;
    const uint64_t at = layout.fat_bits == 12 ? uint64_t(cluster) * 3 / 2 : uint64_t(cluster) * width;
    if (at + width > table.size()) return;  // no cluster the volume counts lies there
    switch (layout.fat_bits) {
      case 12: {
        const uint32_t v = table[at] | table[at + 1] << 8;
        const uint32_t w = cluster & 1 ? (v & 0x000F) | (value & 0xFFF) << 4 : (v & 0xF000) | (value & 0xFFF);
        put_le16(&table[at], w);
        break;
      }
      case 16:
        put_le16(&table[at], value);
        break;
      default:
        put_le32(&table[at], (le32(&table[at]) & 0xF0000000) | (value & 0x0FFFFFFF));
        break;
    }
    dirty_fat.insert(at / layout.sector);
    dirty_fat.insert((at + width - 1) / layout.sector);
  }

  // The volume's bytes as changed so far.
  void read(uint64_t offset, uint8_t* buffer, size_t length) const {
    fat->read_bytes(offset, buffer, length);
    const uint64_t sector = layout.sector;
    auto at = sectors.upper_bound(offset);
    if (at != sectors.begin()) --at;
    for (; at != sectors.end() && at->first < offset + length; ++at) {
      const uint64_t from = std::max(offset, at->first), to = std::min(offset + length, at->first + sector);
      if (from < to) std::memcpy(buffer + (from - offset), at->second.data() + (from - at->first), to - from);
    }
  }

  void write(uint64_t offset, const uint8_t* data, size_t length) {
    const uint64_t sector = layout.sector;
    while (length) {
      const uint64_t start = offset / sector * sector;
      auto [it, fresh] = sectors.try_emplace(start);
      if (fresh) {
        it->second.resize(sector);
        fat->read_bytes(start, it->second.data(), sector);
      }
      const size_t n = size_t(std::min<uint64_t>(length, start + sector - offset));
      std::memcpy(it->second.data() + (offset - start), data, n);
      offset += n, data += n, length -= n;
    }
  }

  uint64_t cluster_offset(uint32_t cluster) const {
    return layout.data_start + uint64_t(cluster - 2) * layout.cluster;
  }

  // The clusters of a chain in order; false where it loops.
  bool chain(uint32_t first, std::vector<uint32_t>& out) const {
    out.clear();
    std::vector<bool> seen(size_t(layout.last_cluster) + 1);
    for (uint32_t c = first; c >= 2 && c <= layout.last_cluster;) {
      if (seen[c]) return false;
      seen[c] = true;
      out.push_back(c);
      c = get(c);
    }
    return true;
  }

  // Where a directory's entries lie on the volume (cluster 0: the root).
  bool directory_ranges(uint32_t cluster, std::vector<std::pair<uint64_t, uint64_t>>& ranges) const {
    ranges.clear();
    if (cluster == 0 && layout.fat_bits != 32) {
      ranges.push_back({layout.root_start, uint64_t(layout.root_entries) * 32});
      return true;
    }
    std::vector<uint32_t> clusters;
    if (!chain(cluster == 0 ? layout.root_cluster : cluster, clusters)) return false;
    uint64_t total = 0;
    for (uint32_t c : clusters) {
      if (total >= max_directory_entries * 32) break;
      ranges.push_back({cluster_offset(c), layout.cluster});
      total += layout.cluster;
    }
    return true;
  }

  // The 32 bytes of a file's entry at `record`, as changed so far: where the record stands in the
  // last of `path` (the directories gone down from the root; the root for none) as a file's live
  // entry. None of their chains may loop.
  PatchProblem file_entry(const std::vector<ImageEntry>& path, uint64_t record, uint8_t* entry) const {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (!directory_ranges(0, ranges)) return PatchProblem::damaged;
    for (const ImageEntry& d : path) {
      if (!(d.attribute & 0x10)) return PatchProblem::missing;
      if (!directory_ranges(d.cluster, ranges)) return PatchProblem::damaged;
    }
    const bool in_directory = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
      return record >= range.first && record - range.first + 32 <= range.second &&
             (record - range.first) % 32 == 0;
    });
    if (!in_directory) return PatchProblem::missing;
    read(record, entry, 32);
    if (entry[0] == 0x00 || entry[0] == 0xE5 || (entry[11] & 0x3F) == 0x0F || (entry[11] & 0x08))
      return PatchProblem::missing;
    if (entry[11] & 0x10) return PatchProblem::is_directory;
    return PatchProblem::none;
  }

  // Every directory of the volume from the root, each once (by its first cluster), its entries
  // read as the reader reads them (to the first that ends it, at most max_directory_entries)
  // and its whole chain taken into directory_clusters. A cluster is read once; a chain stops
  // where it comes to a cluster a walk with as much of its bound left has been through. False
  // past max_directories.
  bool walk_directories() {
    const uint32_t root = layout.fat_bits == 32 ? layout.root_cluster : 0;
    const uint64_t most = (max_directory_entries * 32 + layout.cluster - 1) / layout.cluster;
    std::unordered_set<uint32_t> found{root};
    std::vector<std::pair<uint32_t, uint32_t>> queue{{root, 0}};  // first cluster, directory
    directories.assign(1, {UINT32_MAX, std::string()});
    std::vector<uint8_t> bytes;
    // The entries at `start`: each directory among them queued; true where one ends the directory.
    auto scan = [&](uint64_t start, uint64_t length, uint32_t directory) {
      bytes.resize(size_t(length));
      fat->read_bytes(start, bytes.data(), bytes.size());  // what the image lacks reads as 0: the end
      for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        const uint8_t* e = &bytes[at];
        if (e[0] == 0x00) return true;
        if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F || (e[11] & 0x08) || !(e[11] & 0x10)) continue;
        const std::string name = fat_entry_name(e);
        if (name.empty() || name.find('\0') != std::string::npos) continue;
        uint32_t first = le16(e + 26) | (layout.fat_bits == 32 ? uint32_t(le16(e + 20)) << 16 : 0);
        if (first == 0) first = root;  // the reader walks cluster 0 as the root ("..")
        if (!found.insert(first).second) continue;
        directories.push_back({directory, host_text_from_shift_jis(name.data(), name.size())});
        queue.push_back({first, uint32_t(directories.size() - 1)});
      }
      return false;
    };
    for (size_t next = 0; next < queue.size(); ++next) {
      if (directories.size() > max_directories) return false;
      const auto [first, directory] = queue[next];
      if (first == 0) {
        scan(layout.root_start, uint64_t(layout.root_entries) * 32, directory);
        continue;
      }
      bool reading = true;
      uint32_t place = 0;
      for (uint32_t c = first; c >= 2 && c <= layout.last_cluster; c = get(c), ++place) {
        auto [at, fresh] = directory_clusters.try_emplace(c, DirectoryCluster{directory});
        DirectoryCluster& seen = at->second;
        // Past a cluster taken before, the chain is taken already (a loop comes back here too),
        // and its entries were read as far as this walk would read them.
        if (!fresh && (!reading || seen.place <= place)) break;
        if (!reading) continue;
        seen.place = place;
        if (!seen.read) {
          seen.ends = scan(cluster_offset(c), layout.cluster, directory);
          seen.read = true;
        }
        if (seen.ends || place + 1 >= most) reading = false;
      }
    }
    return directories.size() <= max_directories;
  }

  // FAT32 keeps a count of its free clusters in the FS information sector: `change` more (fewer,
  // where negative) are free now. A count unknown stays so; one that would leave the volume's
  // range becomes unknown.
  void count_free(int64_t change) {
    uint8_t boot[64];
    read(0, boot, sizeof boot);
    const uint32_t info_sector = le16(boot + 48);
    if (info_sector < 1 || uint64_t(info_sector) * layout.sector >= layout.fat_start) return;
    std::vector<uint8_t> info(layout.sector);
    read(uint64_t(info_sector) * layout.sector, info.data(), info.size());
    if (info.size() < 512 || le32(&info[0]) != 0x41615252 || le32(&info[484]) != 0x61417272) return;
    const uint32_t count = le32(&info[488]);
    if (count == 0xFFFFFFFF) return;
    const int64_t now = int64_t(count) + change;
    put_le32(&info[488], now < 0 || now > int64_t(layout.last_cluster) ? 0xFFFFFFFF : uint32_t(now));
    write(uint64_t(info_sector) * layout.sector, info.data(), info.size());
  }

  // A directory walked, as a path on the volume.
  std::string directory_path(uint32_t directory) const {
    std::string path;
    for (uint32_t d = directory; d != 0 && d < directories.size(); d = directories[d].first)
      path = directories[d].second + (path.empty() ? "" : "\\" + path);
    return path;
  }
};

ImagePatch::ImagePatch(const DiskImage& image) : image_(image) {}
ImagePatch::~ImagePatch() = default;

PatchResult ImagePatch::replace(size_t volume, const std::vector<std::string>& parts,
                                const std::vector<uint8_t>& contents, uint16_t time, uint16_t date) {
  PatchResult result;
  DirectoryIndex index(host_name_rules());
  const VolumeFile found = file_on_volume(index, image_, volume, parts);
  switch (found.problem) {
    case VolumeFile::Problem::none: return replace(volume, found.directories, found.file, contents, time, date);
    case VolumeFile::Problem::missing: result.problem = PatchProblem::missing; break;
    case VolumeFile::Problem::is_directory: result.problem = PatchProblem::is_directory; break;
    case VolumeFile::Problem::through_file: result.problem = PatchProblem::through_file; break;
  }
  return result;
}

PatchResult ImagePatch::replace(size_t volume, const std::vector<ImageEntry>& directories, const ImageEntry& file,
                                const std::vector<uint8_t>& contents, uint16_t time, uint16_t date) {
  PatchResult result;
  auto fail = [&](PatchProblem problem) {
    result.problem = problem;
    return result;
  };
  if (volume >= image_.volume_count()) return fail(PatchProblem::missing);
  const FatVolume* fat = image_.fat_volume(volume);
  if (!fat) return fail(PatchProblem::not_fat);
  std::unique_ptr<VolumeState>& kept = volumes_[volume];
  if (!kept) kept = VolumeState::of(*fat);
  if (!kept) {
    volumes_.erase(volume);
    return fail(PatchProblem::damaged);
  }
  VolumeState& v = *kept;
  const FatVolume::Layout& layout = v.layout;

  uint8_t entry[32];
  const uint64_t entry_at = file.record;
  if (const PatchProblem problem = v.file_entry(directories, entry_at, entry); problem != PatchProblem::none)
    return fail(problem);

  if (contents.size() > 0xFFFFFFFFu) return fail(PatchProblem::too_large);
  const uint32_t first = le16(entry + 26) | (layout.fat_bits == 32 ? uint32_t(le16(entry + 20)) << 16 : 0);
  std::vector<uint32_t> old_chain;
  if (le32(entry + 28) != 0 || first != 0) {
    if (!v.chain(first, old_chain)) return fail(PatchProblem::damaged);
    for (uint32_t c : old_chain) {
      const auto owner = v.directory_clusters.find(c);
      if (owner == v.directory_clusters.end()) continue;
      result.directory = v.directory_path(owner->second.directory);
      return fail(PatchProblem::cross_linked);
    }
  }
  const uint64_t need = (contents.size() + layout.cluster - 1) / layout.cluster;

  // The clusters the file keeps, then free ones in cluster order.
  std::vector<uint32_t> clusters(old_chain.begin(), old_chain.begin() + std::ptrdiff_t(std::min<uint64_t>(need, old_chain.size())));
  if (need > clusters.size()) {
    // Neither the file's own clusters nor any directory's are free.
    std::vector<bool> taken(size_t(layout.last_cluster) + 1);
    for (uint32_t c : old_chain) taken[c] = true;
    for (const auto& owned : v.directory_clusters) taken[owned.first] = true;
    uint64_t free = 0;
    for (uint32_t c = 2; c <= layout.last_cluster; ++c) {
      if (v.get(c) != 0 || taken[c]) continue;
      ++free;
      if (clusters.size() < need) clusters.push_back(c);
    }
    if (clusters.size() < need) {
      result.need = need - std::min<uint64_t>(need, old_chain.size());
      result.free = free;
      return fail(PatchProblem::no_room);
    }
  }

  // Whatever it refuses is known by now: the changes follow.
  for (size_t i = clusters.size(); i < old_chain.size(); ++i) v.set(old_chain[i], 0);
  for (size_t i = 0; i < clusters.size(); ++i)
    v.set(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : v.end_mark());

  const uint32_t new_first = clusters.empty() ? 0 : clusters.front();
  put_le16(entry + 26, new_first);
  if (layout.fat_bits == 32) put_le16(entry + 20, new_first >> 16);
  put_le32(entry + 28, uint32_t(contents.size()));
  put_le16(entry + 22, time);
  put_le16(entry + 24, date);
  put_le16(entry + 18, date);  // the last access
  entry[11] |= 0x20;           // archive: the file was written
  v.write(entry_at, entry, 32);

  std::vector<uint8_t> cluster_bytes(layout.cluster);
  for (size_t i = 0; i < clusters.size(); ++i) {
    const size_t from = i * layout.cluster, n = std::min<size_t>(layout.cluster, contents.size() - from);
    std::fill(cluster_bytes.begin(), cluster_bytes.end(), 0);
    std::memcpy(cluster_bytes.data(), contents.data() + from, n);
    v.write(v.cluster_offset(clusters[i]), cluster_bytes.data(), cluster_bytes.size());
  }

  if (layout.fat_bits == 32 && old_chain.size() != clusters.size())
    v.count_free(int64_t(old_chain.size()) - int64_t(clusters.size()));
  return result;
}

PatchResult ImagePatch::changes(std::vector<ImageChange>& out) const {
  PatchResult result;
  out.clear();
  // Volume bytes into the image file's, which must hold each as itself.
  auto place = [&](const VolumeState& v, uint64_t offset, const uint8_t* bytes, size_t length) {
    std::vector<Extent> extents;
    if (v.fat->map_bytes(offset, length, extents) != length) return false;
    size_t done = 0;
    for (const Extent& extent : extents) {
      if (extent.fill >= 0) return false;
      out.push_back({extent.offset, std::vector<uint8_t>(bytes + done, bytes + done + extent.length)});
      done += size_t(extent.length);
    }
    return done == length;
  };
  for (const auto& [number, state] : volumes_) {
    const VolumeState& v = *state;
    const FatVolume::Layout& layout = v.layout;
    const uint64_t fat_bytes = uint64_t(layout.fat_sectors) * layout.sector;
    for (uint64_t sector : v.dirty_fat) {
      const uint64_t within = sector * layout.sector;
      if (within >= v.table.size()) continue;
      const size_t n = size_t(std::min<uint64_t>(layout.sector, v.table.size() - within));
      for (uint32_t copy = 0; copy < layout.fats; ++copy) {
        if (!layout.mirrored && copy != layout.active_fat) continue;
        if (!place(v, layout.fat_start + copy * fat_bytes + within, v.table.data() + within, n)) {
          result.problem = PatchProblem::not_stored;
          return result;
        }
      }
    }
    for (const auto& [offset, bytes] : v.sectors) {
      if (!place(v, offset, bytes.data(), bytes.size())) {
        result.problem = PatchProblem::not_stored;
        return result;
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ImageChange& a, const ImageChange& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i - 1].offset + out[i - 1].bytes.size() > out[i].offset) {
      result.problem = PatchProblem::overlap;
      return result;
    }
  }
  return result;
}
