// The readers of the floppy and hard-disk containers beyond NHD, FDI/HDI, D88 and raw sectors
// (NFD r0 and r1, Virtual98 FDD and HDD, DCP/DCU, THD, SLH, a fixed VHD and a headerless disk)
// and of CD-ROM images (ISO 9660 in cooked or raw sectors, NRG; CUE, CCD and MDS sheets).
// Input: one byte naming the container, then the image file; the container's magic is written
// over the image's first bytes (or its footer's), so that the fuzzer spends its time on the
// tables behind it. For a sheet, two bytes of the sheet's length follow, then the sheet, then
// the data file every name it asks for beside it finds. Every volume found is walked: each
// file's extents lie inside the image (or its data file) or are fill, total at most its size,
// and read back; what the readers read stays bounded. Then the program converts the volume's
// root from the image file, as a user would.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "diskimage/path/image_files.h"
#include "dos/dos_names.h"
#include "fuzz_support.h"

using namespace fuzz;

namespace {

class CountingSource : public ByteSource {
 public:
  CountingSource(const uint8_t* data, size_t size) : memory_(data, size) {}
  uint64_t size() const override { return memory_.size(); }
  size_t read_at(uint64_t offset, void* buffer, size_t length) const override {
    bytes += length;
    return memory_.read_at(offset, buffer, length);
  }
  mutable uint64_t bytes = 0;

 private:
  MemorySource memory_;
};

// The magic each container is known by, and where it stands (from the end where negative).
struct Magic {
  const char* bytes;
  size_t length;
  long at;
};
const Magic magics[] = {
    {"", 0, 0},                         // as it stands: DCP/DCU, THD, a headerless disk
    {"T98FDDIMAGE.R0", 15, 0},          // NFD r0
    {"T98FDDIMAGE.R1", 15, 0},          // NFD r1
    {"VFD1.00", 8, 0},                  // Virtual98 FDD
    {"VHD1.00", 8, 0},                  // Virtual98 HDD
    {"HDIM", 4, 0},                     // SLH
    {"conectix\0\0\0\2", 12, -512},     // a fixed VHD's footer (its type written too)
    {"\1CD001", 6, 16 * 2048},            // ISO 9660 in 2048-byte sectors
    {"\1CD001", 6, 16 * 2352 + 16},       // in raw MODE1 sectors
    {"NER5", 4, -12},                     // Nero's footer
    {"", 0, 0},                           // a CUE sheet
    {"[CloneCD]", 9, 0},                  // a CloneCD sheet
    {"MEDIA DESCRIPTOR", 16, 0},          // an Alcohol sheet
};
constexpr size_t first_sheet = 10;

// The data file a sheet names: the one held, under every name the host's opener looks for (its
// own rule, so that a name it refuses finds nothing here either). The sheet's reader itself drops
// a name that is empty, "." or "..", or holds a wildcard.
struct FuzzSiblings : ImageSiblings {
  std::shared_ptr<const ByteSource> data;
  mutable std::vector<std::string> asked;
  std::string own_name() const override { return "IMG.DSK"; }
  std::shared_ptr<const ByteSource> open(const std::string& name) const override {
    FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name.find_first_of("*?") == std::string::npos,
               name);
    if (!sheet_data_name_ok(name)) return nullptr;
    if (asked.size() < 8) asked.push_back(name);
    return data;
  }
};

constexpr size_t max_files = 64;

void check_file(const DiskImage& image, const ByteSource& source, size_t volume,
                const std::string& path, std::vector<uint8_t>& buffer) {
  ImageEntry entry;
  std::vector<Extent> extents;
  FUZZ_CHECK(image.find_file(volume, path, entry, extents), path);
  uint64_t total = 0;
  for (const Extent& e : extents) {
    FUZZ_CHECK(e.length > 0, path);
    FUZZ_CHECK(e.fill >= -1 && e.fill <= 255, path);
    if (e.fill < 0)
      FUZZ_CHECK(e.offset <= source.size() && e.length <= source.size() - e.offset, path);
    else
      FUZZ_CHECK(e.offset >= source.size(), path);  // a fill extent is never the image's bytes
    total += e.length;
    buffer.resize(size_t(e.length));
    FUZZ_CHECK(read_extent(source, e, 0, buffer.data(), buffer.size()) == e.length, path);
    if (e.fill >= 0)
      for (uint8_t b : buffer) FUZZ_CHECK(b == e.fill, path);
  }
  FUZZ_CHECK(total <= entry.size, path);
}

void convert_from_image(const uint8_t* data, size_t size, const DiskImage& image,
                        const FuzzSiblings& siblings, const std::vector<uint8_t>& beside) {
  const Scratch& s = scratch();
  clear_dir(s.in);
  write_file(s.in + "/IMG.DSK", data, size);
  // The data file under each name the opener looked for: one file name the host makes.
  for (const std::string& name : siblings.asked) write_file(s.in + "/" + name, beside.data(), beside.size());
  const std::string pattern =
      s.in + "/IMG.DSK\\" + (image.volume_count() > 1 ? image.volume(0).name + "\\" : "") + "*.*";
  FuzzRun run;
  begin_run(run, Road::converter);
  const auto with_images = files_with_images(limited_disk());
  set_file_services(with_images.get());
  run_step(run, [&] { run_batch(run.context, pattern.c_str()); });
  for (const std::string& name : list_dir(s.out)) {
    const Bytes bmp = read_file(s.out + "/" + name);
    FUZZ_CHECK(bmp.size() >= 54 && bmp[0] == 'B' && bmp[1] == 'M', name);
  }
  end_checks(run);
  set_file_services(&limited_disk());
  clear_dir(s.in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t kind = data[0] % (sizeof magics / sizeof magics[0]);
  const Magic& magic = magics[kind];
  std::vector<uint8_t> image(data + 1, data + size), beside;
  FuzzSiblings siblings;
  if (kind >= first_sheet) {
    if (size < 3) return 0;
    const size_t sheet = std::min<size_t>(size - 3, data[1] | data[2] << 8);
    image.assign(data + 3, data + 3 + sheet);
    beside.assign(data + 3 + sheet, data + size);
  }
  siblings.data = std::make_shared<MemorySource>(beside.data(), beside.size());
  const long at = magic.at < 0 ? long(image.size()) + magic.at : magic.at;
  if (magic.length && at >= 0 && size_t(at) + magic.length <= image.size())
    std::memcpy(image.data() + at, magic.bytes, magic.length);
  CountingSource source(image.data(), image.size());
  const auto disk = DiskImage::open(source, &siblings);
  // Finding the containers reads each header's tables once, whatever they say: a few MB.
  FUZZ_CHECK(source.bytes < (uint64_t(64) << 20), std::to_string(source.bytes));
  if (!disk) return 0;
  const ByteSource& held = disk->data_source() ? *disk->data_source() : source;
  std::vector<uint8_t> buffer;
  size_t files = 0;
  for (size_t v = 0; v < disk->volume_count(); ++v) {
    std::vector<ImageEntry> entries;
    FUZZ_CHECK(disk->list(v, "", entries), disk->volume(v).name);
    for (const ImageEntry& e : entries) {
      if ((e.attribute & 0x10) || !dos_listable_name(e.name.c_str()) ||
          e.name.find('/') != std::string::npos || files++ >= max_files)
        continue;
      ImageEntry found;
      FUZZ_CHECK(disk->find(v, e.name, found), e.name);
      if (found.cluster == e.cluster && found.attribute == e.attribute)
        check_file(*disk, held, v, e.name, buffer);
    }
  }
  convert_from_image(image.data(), image.size(), *disk, siblings, beside);
  return 0;
}
