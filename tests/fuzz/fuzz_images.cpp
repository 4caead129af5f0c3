// The disk-image readers on arbitrary image bytes: containers, partitions and FAT volumes. Input:
// the image file, whole. Every volume found is listed (subdirectories followed a few levels
// deep) and every file listed is looked up by its path and its extents read through the source.
// The readers must keep every extent inside the image, never give a file more bytes than its
// size, keep their counts bounded and always find again what they listed. Then the program
// converts everything in each volume's root, entering the image file as a directory, as a user
// would: every file the search finds is handled, and the run ends cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "diskimage/disk_image.h"
#include "dos/dos_names.h"
#include "dos/host_names.h"
#include "diskimage/image_files.h"
#include "session/names.h"

using namespace fuzz;

namespace {

// The source the readers get: it counts what they ask for.
class CountingSource : public ImageSource {
 public:
  CountingSource(const uint8_t* data, size_t size) : memory_(data, size) {}
  uint64_t size() const override { return memory_.size(); }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    ++reads;
    return memory_.read_at(offset, buffer, length);
  }
  mutable uint64_t reads = 0;

 private:
  MemoryImageSource memory_;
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
      FUZZ_CHECK(!e.name.empty() && e.name.size() <= 12, path);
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

// Every name the search lists inside the image, under either host's rules and in either text
// encoding, makes output paths (the picture's and every frame's) that are the output directory
// and one component the host creates as it is written.
void check_output_names(const std::string& pattern) {
  const std::string directory = pattern.substr(0, pattern.size() - 3);  // all but "*.*"
  for (TextEncoding encoding : {TextEncoding::shift_jis, TextEncoding::utf8}) {
    set_host_text_encoding(encoding);
    for (NameRules rules : {NameRules::posix, NameRules::windows}) {
      const auto layer = files_with_images(limited_disk(), rules);
      DosFindRecord record;
      int status = layer->find_first(pattern.c_str(), dos_attr_hidden | dos_attr_system, &record);
      for (size_t n = 0; status == 0 && n < max_files; ++n, status = layer->find_next(&record)) {
        const std::string name = record.name;
        FUZZ_CHECK(host_component_ok(name, rules, encoding), name);
        split_path((directory + name).c_str());
        for (int index = -1; index < 16; ++index) {
          std::strcpy(out_path, "OUT\\");
          name_output(int16_t(index));
          const DosName built = dos_split_name(out_path);
          FUZZ_CHECK(built.parts.size() == 2 && built.parts[0] == "OUT", out_path);
          FUZZ_CHECK(host_component_ok(built.parts[1], rules, encoding), out_path);
        }
      }
    }
  }
  set_host_text_encoding(TextEncoding::shift_jis);
  names_reset();
}

// The program on the image: a converter batch over each volume's root, through the file
// services that enter images, on a fresh layer each time (it keeps the images it entered).
void convert_from_image(const uint8_t* data, size_t size, const DiskImage& image) {
  const Scratch& s = scratch();
  clear_dir(s.in);
  write_file(s.in + "/IMG.HDI", data, size);
  std::vector<std::string> patterns;
  if (image.volume_count() == 1) patterns.push_back(s.in + "/IMG.HDI\\*.*");
  for (size_t v = 0; v < image.volume_count() && v < 3 && image.volume_count() > 1; ++v)
    patterns.push_back(s.in + "/IMG.HDI\\" + image.volume(v).name + "\\*.*");
  for (const std::string& pattern : patterns) {
    check_output_names(pattern);
    Run run;
    begin_run(run, Road::converter);
    const auto with_images = files_with_images(limited_disk());
    set_file_services(with_images.get());
    run_step(run, [&] { run_batch(pattern.c_str()); });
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
    FUZZ_CHECK(info.sector_size >= 256 && info.sector_size <= 2048, info.name);
    Walk walk{*image, source, v, 0, 0, {}};
    walk.directory("", 0);
  }
  convert_from_image(data, size, *image);
  return 0;
}
