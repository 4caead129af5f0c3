// A disk image's volumes: each disk of the first container reading that holds a DOS volume,
// a hard disk's volumes found through its PC-98 partition table, an IBM MBR or none.
#include "diskimage/disk_image.h"

#include <algorithm>
#include <cstring>

#include "diskimage/disk_image_parts.h"
#include "dos/dos_names.h"

// Turns an image's bytes into readable FAT volumes and answers lookups in them by volume index.
// Opening tries the container readings in order and settles on the first that yields a volume.
// Lookups then go through the chosen volume, either by path or by an entry already in hand, and
// end as directory entries or as extents. The disks point at the caller's source, so the source
// must outlive the DiskImage.
struct DiskImage::Impl {
  std::vector<std::unique_ptr<Disk>> disks;
  std::vector<std::unique_ptr<FatVolume>> volumes;

  void add(std::unique_ptr<FatVolume> volume, const Disk& disk, size_t number) {
    // The number is a table slot or disk position, not an index here: volumes from slots 1 and 3
    // are named "1" and "3" but stand at indexes 0 and 1.
    volume->info.name = std::to_string(number);
    volume->info.container = disk.container;
    volume->info.disk = disk.index;
    volumes.push_back(std::move(volume));
  }

  // A hard disk's volumes: where its partition table's entries start, else a volume at its start
  // with no table, else the entries of an IBM MBR.
  void hard_disk(const Disk& disk) {
    const size_t before = volumes.size();
    if (disk.heads && disk.sectors_per_track) {
      uint8_t table[512];
      // The result can go unchecked: read zeroes the buffer first, so a short disk leaves blank
      // entries, which the loop skips.
      disk.read(512, table, sizeof table);
      for (size_t i = 0; i < 16; ++i) {
        const uint8_t* e = table + 32 * i;
        if (std::all_of(e, e + 32, [](uint8_t b) { return b == 0; })) continue;
        // Sectors count from 0 here. With 8 heads and 17 sectors per track, cylinder 1, head 0,
        // sector 0 gives 136, or byte 69632 at 512 bytes a sector.
        const uint64_t sector =
            (uint64_t(get16(e + 10)) * disk.heads + e[9]) * disk.sectors_per_track + e[8];
        if (auto volume = FatVolume::open(disk, sector * disk.sector_size))
          add(std::move(volume), disk, i + 1);
      }
      if (volumes.size() > before) return;
    }
    // Tried before the MBR because a FAT boot sector commonly ends in the same 55 AA signature.
    if (auto volume = FatVolume::open(disk, 0)) return add(std::move(volume), disk, 1);
    uint8_t mbr[512];
    if (disk.read(0, mbr, sizeof mbr) != sizeof mbr || mbr[510] != 0x55 || mbr[511] != 0xAA) return;
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t* e = mbr + 446 + 16 * i;
      if (e[4] == 0 || get32(e + 8) == 0) continue;
      if (auto volume = FatVolume::open(disk, uint64_t(get32(e + 8)) * disk.sector_size))
        add(std::move(volume), disk, i + 1);
    }
  }

  // Null past the end lets the lookups fail quietly, whereas volume() throws for a bad index.
  const FatVolume* at(size_t v) const { return v < volumes.size() ? volumes[v].get() : nullptr; }
};

DiskImage::DiskImage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DiskImage::~DiskImage() = default;

std::unique_ptr<DiskImage> DiskImage::open(const ImageSource& source) {
  for (auto& reading : find_disks(source)) {
    // Fresh for each reading, so nothing of a failed one is carried into the next.
    auto impl = std::make_unique<Impl>();
    for (Disk& disk : reading) impl->disks.push_back(std::make_unique<Disk>(std::move(disk)));
    for (auto& disk : impl->disks) {
      const size_t before = impl->volumes.size();
      if (!disk->floppy) {
        impl->hard_disk(*disk);
      } else if (auto volume = FatVolume::open(*disk, 0)) {
        impl->add(std::move(volume), *disk, disk->index + 1);
      }
      // The slot stays in the vector as a null pointer.
      if (impl->volumes.size() == before) disk.reset();  // only disks with volumes are kept
    }
    if (!impl->volumes.empty()) return std::unique_ptr<DiskImage>(new DiskImage(std::move(impl)));
  }
  return nullptr;
}

size_t DiskImage::volume_count() const { return impl_->volumes.size(); }

const ImageVolume& DiskImage::volume(size_t v) const { return impl_->volumes.at(v)->info; }

bool DiskImage::find(size_t volume, const std::string& path, ImageEntry& entry) const {
  const FatVolume* fat = impl_->at(volume);
  // A path inside a volume is the volume's own bytes: Shift-JIS, whatever the host's text.
  return fat && fat->find(dos_split_name(path.c_str(), TextEncoding::shift_jis).parts, entry);
}

bool DiskImage::list(size_t volume, const std::string& directory,
                     std::vector<ImageEntry>& out) const {
  out.clear();
  ImageEntry entry;
  if (!find(volume, directory, entry) || !(entry.attribute & 0x10)) return false;
  // Indexed directly, since find has already refused a volume out of range.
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
  // The limit caps the bytes mapped: a 5000-byte file with limit 1024 asks for 1024.
  impl_->volumes[volume]->extents(entry.cluster, std::min<uint64_t>(entry.size, limit), extents);
  return true;
}

bool DiskImage::list_entry(size_t volume, const ImageEntry& directory,
                           std::vector<ImageEntry>& out) const {
  out.clear();
  const FatVolume* fat = impl_->at(volume);
  // Needs only the directory bit and the cluster, so a caller can pass a root entry it made
  // itself.
  if (!fat || !(directory.attribute & 0x10)) return false;
  fat->walk_directory(directory.cluster, [&](const ImageEntry& e) {
    out.push_back(e);
    return true;
  });
  return true;
}

void DiskImage::extents_of(size_t volume, const ImageEntry& file, std::vector<Extent>& extents,
                           uint64_t limit) const {
  extents.clear();
  const FatVolume* fat = impl_->at(volume);
  // Failure shows only as an empty list, the same as a file without data.
  if (!fat || (file.attribute & 0x10)) return;
  fat->extents(file.cluster, std::min<uint64_t>(file.size, limit), extents);
}
