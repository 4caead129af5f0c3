// A disk image's volumes: each disk of the first container reading that holds a DOS volume,
// a hard disk's volumes found through its PC-98 partition table, an IBM MBR or none; and, for
// listings, the entries and disks beside them that hold none.
#include "diskimage/volumes/disk_image.h"

#include <algorithm>
#include <cstring>

#include "diskimage/volumes/fat_volume.h"
#include "dos/bytes.h"
#include "dos/dos_names.h"

struct DiskImage::Impl {
  std::vector<std::unique_ptr<Disk>> disks;
  std::vector<std::unique_ptr<Volume>> volumes;
  std::vector<ImageVolume> partitions;  // every volume named, DOS or not, in order

  // A DOS volume, named by its number; its size and system byte where a table gives them.
  void add(std::unique_ptr<Volume> volume, const Disk& disk, size_t number, uint64_t size = 0,
           uint8_t system = 0) {
    ImageVolume& info = volume->info;
    info.name = std::to_string(number);
    info.container = disk.container;
    info.disk = disk.index;
    if (size) info.size = size;
    info.system = system;
    info.label = disk.label;
    partitions.push_back(info);
    volumes.push_back(std::move(volume));
  }

  // A partition or disk that holds no DOS volume: listed under its number, never entered.
  void add_other(const Disk& disk, size_t number, uint64_t offset, uint64_t size, uint8_t system) {
    ImageVolume info;
    info.name = std::to_string(number);
    info.container = disk.container;
    info.disk = disk.index;
    info.offset = offset;
    info.size = size;
    info.fat_bits = 0;
    info.sector_size = disk.sector_size;
    info.cluster_size = 0;
    info.has_bpb = false;
    info.dos = false;
    info.system = system;
    info.label = disk.label;
    partitions.push_back(info);
  }

  // Keeps what a table named only where it named a DOS volume: else it was no table.
  bool keep_table(size_t volumes_before, size_t partitions_before) {
    if (volumes.size() > volumes_before) return true;
    partitions.resize(partitions_before);
    return false;
  }

  // A hard disk's volumes: where its partition table's entries start, else a volume at its start
  // with no table, else the entries of an IBM MBR. Entries that hold no DOS volume keep their
  // numbers.
  void hard_disk(const Disk& disk) {
    const size_t before = volumes.size(), named_before = partitions.size();
    if (disk.heads && disk.sectors_per_track) {
      uint8_t table[512];
      disk.read(512, table, sizeof table);
      for (size_t i = 0; i < 16; ++i) {
        const uint8_t* e = table + 32 * i;
        if (std::all_of(e, e + 32, [](uint8_t b) { return b == 0; })) continue;
        const auto index = [&](const uint8_t* chs) {
          return (uint64_t(le16(chs + 2)) * disk.heads + chs[1]) * disk.sectors_per_track + chs[0];
        };
        const uint64_t start = index(e + 8), end = index(e + 12);
        const uint64_t size = end >= start ? (end - start + 1) * disk.sector_size : 0;
        if (auto volume = FatVolume::open(disk, start * disk.sector_size))
          add(std::move(volume), disk, i + 1, size, e[1]);
        else if (start * disk.sector_size < disk.size)
          add_other(disk, i + 1, start * disk.sector_size, size, e[1]);
      }
      if (keep_table(before, named_before)) return;
    }
    if (auto volume = FatVolume::open(disk, 0)) return add(std::move(volume), disk, 1);
    uint8_t mbr[512];
    if (disk.read(0, mbr, sizeof mbr) != sizeof mbr || mbr[510] != 0x55 || mbr[511] != 0xAA) return;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t* e = mbr + 446 + 16 * i;
      if (e[4] == 0 || le32(e + 8) == 0) continue;
      const uint64_t start = uint64_t(le32(e + 8)) * disk.sector_size;
      const uint64_t size = uint64_t(le32(e + 12)) * disk.sector_size;
      if (auto volume = FatVolume::open(disk, start))
        add(std::move(volume), disk, i + 1, size, e[4]);
      else if (start < disk.size)
        add_other(disk, i + 1, start, size, e[4]);
    }
    keep_table(before, named_before);
  }

  const Volume* at(size_t v) const { return v < volumes.size() ? volumes[v].get() : nullptr; }
};

DiskImage::DiskImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DiskImage::~DiskImage() = default;

std::unique_ptr<DiskImage> DiskImage::open(const ByteSource& source,
                                           const ImageSiblings* siblings) {
  for (auto& reading : find_disks(source)) {
    auto impl = std::make_unique<Impl>();
    for (Disk& disk : reading) impl->disks.push_back(std::make_unique<Disk>(std::move(disk)));
    for (auto& disk : impl->disks) {
      const size_t before = impl->volumes.size();
      if (!disk->floppy) {
        impl->hard_disk(*disk);
      } else if (auto volume = FatVolume::open(*disk, 0)) {
        impl->add(std::move(volume), *disk, disk->index + 1);
      }
      if (impl->volumes.size() > before) continue;
      // A D88 disk with no DOS volume keeps its place; only disks with volumes are kept.
      if (disk->container == ImageContainer::d88)
        impl->add_other(*disk, disk->index + 1, 0, disk->size, 0);
      disk.reset();
    }
    if (!impl->volumes.empty()) return std::unique_ptr<DiskImage>(new DiskImage(std::move(impl)));
  }
  // A CD-ROM image: its one ISO 9660 volume (volume.h).
  if (auto volume = open_cd_volume(source, siblings)) {
    auto impl = std::make_unique<Impl>();
    impl->partitions.push_back(volume->info);
    impl->volumes.push_back(std::move(volume));
    return std::unique_ptr<DiskImage>(new DiskImage(std::move(impl)));
  }
  return nullptr;
}

std::shared_ptr<const ByteSource> DiskImage::data_source() const {
  return impl_->volumes.empty() ? nullptr : impl_->volumes.front()->data_source();
}

size_t DiskImage::volume_count() const { return impl_->volumes.size(); }

const ImageVolume& DiskImage::volume(size_t v) const { return impl_->volumes.at(v)->info; }

const std::vector<ImageVolume>& DiskImage::partitions() const { return impl_->partitions; }

std::vector<Extent> DiskImage::placement(size_t p) const {
  std::vector<Extent> extents;
  if (p >= impl_->partitions.size()) return extents;
  const ImageVolume& info = impl_->partitions[p];
  if (impl_->disks.empty()) {
    // A CD image: its one volume is on no disk.
    if (!impl_->volumes.empty()) impl_->volumes.front()->placement(extents);
    return extents;
  }
  for (const auto& disk : impl_->disks) {
    if (!disk || disk->index != info.disk || info.offset >= disk->size) continue;
    disk->map(info.offset, info.size ? info.size : disk->size - info.offset, extents);
    break;
  }
  return extents;
}

bool DiskImage::find(size_t volume, const std::string& path, ImageEntry& entry) const {
  const Volume* fat = impl_->at(volume);
  // A path inside a volume is the volume's own bytes: Shift-JIS, whatever the host's text.
  return fat && fat->find(dos_split_name(path.c_str(), TextEncoding::shift_jis).parts, entry);
}

bool DiskImage::list(size_t volume, const std::string& directory,
                     std::vector<ImageEntry>& out) const {
  out.clear();
  ImageEntry entry;
  if (!find(volume, directory, entry) || !(entry.attribute & 0x10)) return false;
  impl_->volumes[volume]->walk_directory(entry.cluster, [&](const ImageEntry& e) {
    out.push_back(e);
    return true;
  });
  return true;
}

bool DiskImage::find_file(size_t volume, const std::string& path, ImageEntry& entry,
                          std::vector<Extent>& extents, uint64_t limit) const {
  extents.clear();
  if (!find(volume, path, entry) || (entry.attribute & 0x10)) return false;
  impl_->volumes[volume]->extents(entry.cluster, std::min<uint64_t>(entry.size, limit), extents);
  return true;
}

bool DiskImage::list_entry(size_t volume, const ImageEntry& directory, std::vector<ImageEntry>& out,
                           bool* stops_short) const {
  out.clear();
  const Volume* fat = impl_->at(volume);
  if (!fat || !(directory.attribute & 0x10)) return false;
  const bool cut = fat->list_directory(directory.cluster, [&](const ImageEntry& e) {
    out.push_back(e);
    return true;
  });
  if (stops_short) *stops_short = cut;
  return true;
}

void DiskImage::extents_of(size_t volume, const ImageEntry& file, std::vector<Extent>& extents,
                           uint64_t limit) const {
  extents.clear();
  const Volume* fat = impl_->at(volume);
  if (!fat || (file.attribute & 0x10)) return;
  fat->extents(file.cluster, std::min<uint64_t>(file.size, limit), extents);
}

const FatVolume* DiskImage::fat_volume(size_t v) const {
  return dynamic_cast<const FatVolume*>(impl_->at(v));
}
