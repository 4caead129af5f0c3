// The disk-image readers on arbitrary image bytes: containers, partitions and FAT volumes. Input:
// the image file, whole. Every volume found is listed (subdirectories followed a few levels
// deep) and every file listed is looked up by its path and its extents read through the source.
// The readers must keep every extent inside the image, never give a file more bytes than its
// size, keep their counts bounded and always find again what they listed. Then the file
// services walk the image as a tree, on the host and as a file inside an outer image made here
// (its clusters laid out backwards, so that each is an extent of its own): every directory
// searched, every file opened by its short and long name and read whole, and every file that
// is an image entered in turn, down to the depth images are entered. Then the program converts
// everything in each volume's root, entering the image file as a directory, and the same from
// inside the outer image, as a user would: every file the search finds is handled, and the run
// ends cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "diskimage/volumes/disk_image.h"
#include "dos/dos_names.h"
#include "dos/host_names.h"
#include "diskimage/path/image_files.h"
#include "session/names.h"

using namespace fuzz;

namespace {

// The source the readers get: it counts what they ask for.
class CountingSource : public ByteSource {
 public:
  CountingSource(const uint8_t* data, size_t size) : memory_(data, size) {}
  uint64_t size() const override { return memory_.size(); }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    ++reads;
    return memory_.read_at(offset, buffer, length);
  }
  mutable uint64_t reads = 0;

 private:
  MemorySource memory_;
};

// Bounds on one input's walk, so that a deep or wide volume stays quick to fuzz.
constexpr int max_depth = 4;
constexpr size_t max_directories = 64, max_files = 256;
// The readers' own bounds.
constexpr size_t max_volumes = 64 + 20, max_entries = 65536, max_extents = 16384;

struct Walk {
  const DiskImage& image;
  const CountingSource& source;
  size_t volume, directories = 0, files = 0;
  std::vector<uint8_t> buffer;

  void file(const std::string& path, const ImageEntry& listed) {
    ImageEntry entry;
    std::vector<Extent> extents;
    FUZZ_CHECK(image.find_file(volume, path, entry, extents), path);
    FUZZ_CHECK(dos_folded(entry.name) == dos_folded(listed.name), path);
    FUZZ_CHECK(extents.size() <= max_extents + 1, path);
    uint64_t total = 0;
    for (const Extent& e : extents) {
      FUZZ_CHECK(e.length > 0, path);
      // A fill extent stands for bytes the image does not store; every other lies inside it.
      FUZZ_CHECK(e.fill >= -1 && e.fill <= 255, path);
      if (e.fill < 0)
        FUZZ_CHECK(e.offset <= source.size() && e.length <= source.size() - e.offset, path);
      total += e.length;
      buffer.resize(size_t(e.length));
      FUZZ_CHECK(read_extent(source, e, 0, buffer.data(), buffer.size()) == e.length, path);
    }
    FUZZ_CHECK(total <= entry.size, path);
    // A limit cuts the same extents short.
    std::vector<Extent> first;
    FUZZ_CHECK(image.find_file(volume, path, entry, first, 1000), path);
    uint64_t first_total = 0;
    for (const Extent& e : first) first_total += e.length;
    FUZZ_CHECK(first_total == std::min<uint64_t>(total, 1000), path);
  }

  void directory(const std::string& path, int depth) {
    if (++directories > max_directories) return;
    std::vector<ImageEntry> entries;
    FUZZ_CHECK(image.list(volume, path, entries), path);
    FUZZ_CHECK(entries.size() <= max_entries, path);
    for (const ImageEntry& e : entries) {
      // 8.3 names on FAT; an ISO 9660 record's name is as long as its one length byte says.
      FUZZ_CHECK(!e.name.empty() && (e.name.size() <= 12 ||
                                     (image.volume(volume).fat_bits == 0 && e.name.size() <= 255)),
                 path);
      FUZZ_CHECK(!(e.attribute & 0x08), path);  // volume labels and long names are left out
      // A name the path rules could take apart differently is not looked up.
      if (!dos_listable_name(e.name.c_str()) || e.name.find('/') != std::string::npos ||
          e.name == "." || e.name == "..")
        continue;
      const std::string inner = path.empty() ? e.name : path + "\\" + e.name;
      if (dos_split_name(inner.c_str()).parts.size() != size_t(depth + 1)) continue;
      ImageEntry found;
      FUZZ_CHECK(image.find(volume, inner, found), inner);
      // Two entries may share a name: the first is found, and it may be the other kind.
      if (found.attribute != e.attribute || found.cluster != e.cluster) continue;
      if (e.attribute & 0x10) {
        if (depth < max_depth) directory(inner, depth + 1);
      } else if (files++ < max_files) {
        file(inner, e);
      }
    }
  }
};

// The input as the one file, INNER.IMG, of a FAT12 volume made here: clusters of 2 KB, the
// file's laid out backwards, so that reading it through the outer image crosses an extent at
// every cluster.
Bytes outer_image(const uint8_t* data, size_t size) {
  constexpr size_t sector = 512, cluster = 4 * sector, root_entries = 16;
  const size_t clusters = (size + cluster - 1) / cluster, total = clusters + 1;
  const size_t fat_sectors = ((total + 2) * 3 / 2 + sector - 1) / sector;
  const size_t root = sector + 2 * fat_sectors * sector, first_data = root + root_entries * 32;
  Bytes v(first_data + total * cluster);
  auto put16 = [&](size_t at, size_t value) { v[at] = uint8_t(value), v[at + 1] = uint8_t(value >> 8); };
  v[0] = 0xEB, v[1] = 0x3C, v[2] = 0x90;
  put16(11, sector);
  v[13] = 4;
  put16(14, 1);
  v[16] = 2;
  put16(17, root_entries);
  put16(19, v.size() / sector);
  v[21] = 0xF8;
  put16(22, fat_sectors);
  auto link = [&](size_t from, size_t to) {
    for (size_t fat = sector; fat < root; fat += fat_sectors * sector) {
      const size_t at = fat + from * 3 / 2;
      if (from & 1) {
        v[at] = uint8_t((v[at] & 0x0F) | (to << 4)), v[at + 1] = uint8_t(to >> 4);
      } else {
        v[at] = uint8_t(to), v[at + 1] = uint8_t((v[at + 1] & 0xF0) | ((to >> 8) & 0x0F));
      }
    }
  };
  link(0, 0xFF8);
  link(1, 0xFFF);
  const auto place = [&](size_t i) { return 2 + (clusters - 1 - i); };  // the file's cluster i
  for (size_t i = 0; i < clusters; ++i) {
    link(place(i), i + 1 < clusters ? place(i + 1) : 0xFFF);
    std::memcpy(v.data() + first_data + (place(i) - 2) * cluster, data + i * cluster,
                std::min(cluster, size - i * cluster));
  }
  std::memcpy(v.data() + root, "INNER   IMG", 11);
  v[root + 11] = 0x20;
  put16(root + 26, clusters ? place(0) : 0);
  put16(root + 28, size & 0xFFFF);
  put16(root + 30, size >> 16);
  return v;
}

// The file services over a tree: every directory searched, every file found opened by its
// names and read whole, and every file that is an image entered.
struct LayerWalk {
  FileServices& files;
  size_t directories = 0, files_seen = 0;
  uint64_t bytes_read = 0;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
  static constexpr uint64_t max_bytes_read = 16 << 20;
  static constexpr int max_levels = 12;  // directories and images, one inside another

  // Opens the file, reads it whole: what it holds is its size, never more than its size field.
  uint64_t read_whole(const std::string& path, int32_t listed_size) {
    int32_t size = -1;
    FUZZ_CHECK(files.file_size(path.c_str(), &size) == 0, path);
    FUZZ_CHECK(size >= 0 && size <= listed_size, path);
    OpenFile* file = files.open_read(path.c_str());
    FUZZ_CHECK(file, path);
    uint64_t total = 0;
    while (bytes_read < max_bytes_read) {
      const int64_t got = files.read(file, buffer.data(), buffer.size());
      FUZZ_CHECK(got >= 0, path);
      if (got == 0) break;
      total += uint64_t(got);
      bytes_read += uint64_t(got);
    }
    FUZZ_CHECK(total <= uint64_t(size) && (bytes_read >= max_bytes_read || total == uint64_t(size)), path);
    files.close(file);
    return total;
  }

  void image(const std::string& path, int level) {
    const std::vector<ImageVolumeInfo> volumes = files.image_volumes(path.c_str());
    size_t dos = 0;
    for (const ImageVolumeInfo& volume : volumes) {
      FUZZ_CHECK(!volume.name.empty(), path);
      for (const char c : volume.label) FUZZ_CHECK(uint8_t(c) >= 0x20 && c != 0x7F, path);
      dos += volume.dos;
    }
    if (dos == 1) directory(path, level + 1);
    for (const ImageVolumeInfo& volume : volumes)
      if (volume.dos) directory(path + "\\" + volume.name, level + 1);
  }

  void directory(const std::string& path, int level) {
    if (level > max_levels || ++directories > max_directories) return;
    struct Entry {
      std::string name, long_name;
      uint8_t attribute;
      int32_t size;
    };
    std::vector<Entry> entries;
    DosFindRecord record;
    const std::string pattern = path + "\\*.*";
    for (int status = files.find_first(pattern.c_str(), dos_attr_hidden | dos_attr_system | dos_attr_directory, &record);
         status == 0 && entries.size() < max_files; status = files.find_next(&record)) {
      FUZZ_CHECK(record.size >= 0, pattern);
      entries.push_back({record.name, record.long_name, record.attribute, record.size});
    }
    for (const Entry& e : entries) {
      if (e.name == "." || e.name == "..") continue;
      if (++files_seen > max_files) return;
      const std::string inside = path + "\\" + e.name;
      if (e.attribute & dos_attr_directory) {
        directory(inside, level + 1);
        continue;
      }
      const uint64_t held = read_whole(inside, e.size);
      // The same file by its long name, and back and forth through "." and "..".
      if (!e.long_name.empty() && bytes_read < max_bytes_read)
        FUZZ_CHECK(read_whole(path + "\\" + e.long_name, e.size) == held || bytes_read >= max_bytes_read, inside);
      int32_t size = -1;
      FUZZ_CHECK(files.file_size((path + "\\.\\" + e.name).c_str(), &size) == 0 && uint64_t(size) == held, inside);
      image(inside, level);
    }
  }
};

// Every name the search lists inside the image, under either host's rules and in either text
// encoding, makes output paths (the picture's and every frame's) that are the output directory
// and one component the host creates as it is written.
void check_output_names(const std::string& pattern) {
  const std::string directory = pattern.substr(0, pattern.size() - 3);  // all but "*.*"
  RunContext names;
  for (TextEncoding encoding : {TextEncoding::shift_jis, TextEncoding::utf8}) {
    set_host_text_encoding(encoding);
    for (NameRules rules : {NameRules::posix, NameRules::windows}) {
      const auto layer = files_with_images(limited_disk(), rules);
      DosFindRecord record;
      int status = layer->find_first(pattern.c_str(), dos_attr_hidden | dos_attr_system, &record);
      for (size_t n = 0; status == 0 && n < max_files; ++n, status = layer->find_next(&record)) {
        const std::string name = record.name;
        FUZZ_CHECK(host_component_ok(name, rules, encoding), name);
        names.file = split_path((directory + name).c_str());
        for (int index = -1; index < 16; ++index) {
          std::strcpy(names.out_path, "OUT\\");
          name_output(names, int16_t(index));
          const DosName built = dos_split_name(names.out_path);
          FUZZ_CHECK(built.parts.size() == 2 && built.parts[0] == "OUT", names.out_path);
          FUZZ_CHECK(host_component_ok(built.parts[1], rules, encoding), names.out_path);
        }
      }
    }
  }
  set_host_text_encoding(TextEncoding::shift_jis);
}

// The program on the image: a converter batch over each volume's root, through the file
// services that enter images, on a fresh layer each time (it keeps the images it entered); then
// the same through the outer image that holds the input as a file.
void convert_from_image(const uint8_t* data, size_t size, const DiskImage& image) {
  const Scratch& s = scratch();
  clear_dir(s.in);
  write_file(s.in + "/IMG.HDI", data, size);
  const Bytes outer = outer_image(data, size);
  write_file(s.in + "/OUTER.IMG", outer.data(), outer.size());
  {
    const auto layer = files_with_images(limited_disk());
    LayerWalk walk{*layer};
    walk.image(s.in + "/IMG.HDI", 0);
    LayerWalk nested{*layer};
    nested.image(s.in + "/OUTER.IMG", 0);
  }
  std::vector<std::string> patterns;
  for (const std::string& file : {std::string("IMG.HDI"), std::string("OUTER.IMG\\INNER.IMG")}) {
    if (image.volume_count() == 1) patterns.push_back(s.in + "/" + file + "\\*.*");
    for (size_t v = 0; v < image.volume_count() && v < 3 && image.volume_count() > 1; ++v)
      patterns.push_back(s.in + "/" + file + "\\" + image.volume(v).name + "\\*.*");
  }
  for (const std::string& pattern : patterns) {
    check_output_names(pattern);
    FuzzRun run;
    begin_run(run, Road::converter);
    const auto with_images = files_with_images(limited_disk());
    set_file_services(with_images.get());
    run_step(run, [&] { run_batch(run.context, pattern.c_str()); });
    // Every file found printed its line; nothing but BMP files was written, each one whole.
    for (const std::string& name : list_dir(s.out)) {
      FUZZ_CHECK(name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0, name);
      const Bytes bmp = read_file(s.out + "/" + name);
      FUZZ_CHECK(bmp.size() >= 54 && bmp[0] == 'B' && bmp[1] == 'M', name);
      const uint32_t declared = uint32_t(bmp[2]) | uint32_t(bmp[3]) << 8 | uint32_t(bmp[4]) << 16 |
                                uint32_t(bmp[5]) << 24;
      FUZZ_CHECK(declared == bmp.size(), name);
    }
    end_checks(run);
    set_file_services(&limited_disk());
  }
  clear_dir(s.in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CountingSource source(data, size);
  const auto image = DiskImage::open(source);
  if (!image) return 0;
  FUZZ_CHECK(image->volume_count() >= 1 && image->volume_count() <= max_volumes, "");
  for (size_t v = 0; v < image->volume_count(); ++v) {
    const ImageVolume& info = image->volume(v);
    // A CD image's ISO 9660 volume has no FAT.
    FUZZ_CHECK(info.fat_bits == 12 || info.fat_bits == 16 || info.fat_bits == 32 ||
                   (info.fat_bits == 0 && info.container >= ImageContainer::iso),
               info.name);
    FUZZ_CHECK(info.sector_size >= 256 && info.sector_size <= 4096, info.name);
    Walk walk{*image, source, v, 0, 0, {}};
    walk.directory("", 0);
  }
  convert_from_image(data, size, *image);
  return 0;
}
