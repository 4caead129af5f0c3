// The file services that enter disk images, over memory files holding one image made here by
// hand, since its root holds what no tool writes: two entries of one name, names with a
// separator or a control byte, a directory and a file of one name, a size field its chain does
// not hold. The memory files' log shows what the layer asked of the files underneath.
#include <memory>
#include <string>
#include <vector>

#include "diskimage/disk_image.h"
#include "diskimage/image_files.h"
#include "memory_files.h"
#include "sample_files.h"
#include "test_support.h"
#include "volume_support.h"

namespace {

using volume_support::put16;
using volume_support::put32;

// A bare FAT12 volume: 512-byte sectors, a cluster each, one reserved sector, two FATs of one
// sector, a root of 32 entries, 64 clusters. Entries are written as they are given, in order;
// each file's bytes take clusters of their own, one after another.
class HandVolume {
 public:
  static constexpr size_t sector = 512, clusters = 64, root_entries = 32;
  static constexpr size_t root = 3 * sector, data = root + root_entries * 32;
  Bytes bytes = Bytes(data + clusters * sector);

  HandVolume() {
    bytes[0] = 0xEB, bytes[1] = 0x3C, bytes[2] = 0x90;
    put16(bytes, 11, sector);
    bytes[13] = 1;  // sectors per cluster
    put16(bytes, 14, 1);  // reserved
    bytes[16] = 2;  // FATs
    put16(bytes, 17, root_entries);
    put16(bytes, 19, uint32_t(bytes.size() / sector));
    bytes[21] = 0xF8;  // media
    put16(bytes, 22, 1);  // sectors a FAT
    link(0, 0xFF8);
    link(1, 0xFFF);
  }

  // An entry of the root: its 11-byte name, attribute, first cluster and size field.
  void entry(const char (&name)[12], uint8_t attribute, uint16_t cluster, uint32_t size) {
    entry_at(root, name, attribute, cluster, size);
  }
  // A file in the root holding `data`.
  void file(const char (&name)[12], const Bytes& contents, uint8_t attribute = dos_attr_archive) {
    entry(name, attribute, store(contents), uint32_t(contents.size()));
  }
  // A directory in the root holding one file.
  void directory(const char (&name)[12], const char (&file_name)[12], const Bytes& contents) {
    const uint16_t cluster = store(Bytes(sector, 0));
    entry(name, dos_attr_directory, cluster, 0);
    const size_t at = data + (cluster - 2) * sector;
    entry_at(at, ".          ", dos_attr_directory, cluster, 0);
    entry_at(at, "..         ", dos_attr_directory, 0, 0);
    entry_at(at, file_name, dos_attr_archive, store(contents), uint32_t(contents.size()));
  }
  // Bytes in clusters of their own, chained in order: the first cluster (0 for no bytes).
  uint16_t store(const Bytes& contents) {
    const size_t count = (contents.size() + sector - 1) / sector;
    if (count == 0) return 0;
    const uint16_t first = next_free_;
    for (size_t i = 0; i < count; ++i) link(uint16_t(first + i), i + 1 < count ? uint16_t(first + i + 1) : 0xFFF);
    std::copy(contents.begin(), contents.end(), bytes.begin() + long(data + (first - 2) * sector));
    next_free_ = uint16_t(first + count);
    return first;
  }

 private:
  void entry_at(size_t directory, const char (&name)[12], uint8_t attribute, uint16_t cluster, uint32_t size) {
    const size_t at = directory + 32 * used_[directory]++;
    std::copy(name, name + 11, bytes.begin() + long(at));
    bytes[at + 11] = attribute;
    put16(bytes, at + 26, cluster);
    put32(bytes, at + 28, size);
  }
  // Sets a cluster's entry in both FATs.
  void link(uint16_t cluster, uint16_t value) {
    for (size_t fat : {sector, 2 * sector}) {
      const size_t at = fat + cluster * 3 / 2;
      if (cluster & 1) {
        bytes[at] = uint8_t((bytes[at] & 0x0F) | (value << 4));
        bytes[at + 1] = uint8_t(value >> 4);
      } else {
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t((bytes[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }
  std::map<size_t, size_t> used_;  // entries written, by directory
  uint16_t next_free_ = 2;
};

// Two pictures of one name, each its own.
const Bytes first_picture = sample_files::dgt_file(40, 30, pattern(512, 1), pattern(1200, 2));  // 4 clusters
const Bytes second_picture = sample_files::dgt_file(16, 8, pattern(512, 3), pattern(128, 4));   // 2 clusters
const Bytes inner_bytes = pattern(300, 5), data_file_bytes = pattern(200, 6), data_dir_bytes = pattern(100, 7);

// The image every case reads, as IMG.HDI in memory (a bare volume: its content, not its name,
// makes it an image).
Bytes test_image() {
  HandVolume v;
  v.file("PIC     DGT", first_picture);
  v.directory("SUB        ", "INNER   DGT", inner_bytes);
  v.file("PIC     DGT", second_picture);
  v.file("A/B     DGT", pattern(10, 8));
  v.file("A\x01" "B     DGT", pattern(10, 9));
  v.file("A\\B     DGT", pattern(10, 10));
  v.directory("DATA       ", "X       DGT", data_dir_bytes);
  v.file("DATA       ", data_file_bytes);
  v.file("ZZ      TXT", pattern(10, 11), dos_attr_archive | dos_attr_hidden);
  v.entry("LABEL      ", dos_attr_volume, 0, 0);
  v.file("AUX     DGT", pattern(10, 12));
  v.entry("SHORT   DGT", dos_attr_archive, v.store(pattern(512, 13)), 5000);  // one cluster of 5000 bytes
  v.file("EMPTY   DGT", {});
  return v.bytes;
}

// The image in memory files, and the layer that enters it.
struct ImageInMemory {
  MemoryFiles memory;
  std::unique_ptr<FileServices> files;
  explicit ImageInMemory(NameRules rules = NameRules::posix) : files(files_with_images(memory, rules)) {
    memory.add("IMG.HDI", test_image());
  }
};

constexpr uint8_t batch = dos_attr_hidden | dos_attr_system;

std::vector<std::string> search(FileServices& files, const std::string& pattern, uint8_t attributes) {
  std::vector<std::string> names;
  DosFindRecord record;
  for (int status = files.find_first(pattern.c_str(), attributes, &record); status == 0;
       status = files.find_next(&record))
    names.push_back(record.name + std::string(record.attribute & dos_attr_directory ? "/" : ""));
  return names;
}

// The file's bytes read in pieces of 1000, or "none" when it does not open.
std::string contents(FileServices& files, const std::string& path) {
  OpenFile* file = files.open_read(path.c_str());
  if (!file) return "none";
  std::string bytes;
  char piece[1000];
  for (int64_t got; (got = files.read(file, piece, sizeof piece)) > 0;) bytes.append(piece, size_t(got));
  files.close(file);
  return bytes;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(ImageFiles, TheHandMadeImageIsOneVolume) {
  const Bytes image = test_image();
  MemoryImageSource source(image.data(), image.size());
  const auto disk = DiskImage::open(source);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->volume_count(), 1u);
}

// Entries come in the order they stand in the directory, not in byte order; a directory and a
// hidden entry only where the search asks for them, never the volume label; names DOS could not
// list (a separator, a control byte) never, and under Windows' rules no device name either.
TEST(ImageFiles, ASearchListsEntriesInDirectoryOrder) {
  using Names = std::vector<std::string>;
  const struct {
    std::string pattern;
    uint8_t attributes;
    NameRules rules;
    Names names;  // a directory's with a slash behind
  } cases[] = {
      {"IMG.HDI\\*.*", batch, NameRules::posix,
       {"PIC.DGT", "PIC.DGT", "DATA", "ZZ.TXT", "AUX.DGT", "SHORT.DGT", "EMPTY.DGT"}},
      {"IMG.HDI\\*.*", 0, NameRules::posix, {"PIC.DGT", "PIC.DGT", "DATA", "AUX.DGT", "SHORT.DGT", "EMPTY.DGT"}},
      {"IMG.HDI\\*.*", dos_attr_directory | batch, NameRules::posix,
       {"PIC.DGT", "SUB/", "PIC.DGT", "DATA/", "DATA", "ZZ.TXT", "AUX.DGT", "SHORT.DGT", "EMPTY.DGT"}},
      {"IMG.HDI\\*.*", batch, NameRules::windows,
       {"PIC.DGT", "PIC.DGT", "DATA", "ZZ.TXT", "SHORT.DGT", "EMPTY.DGT"}},
      {"img.hdi/pic.*", batch, NameRules::posix, {"PIC.DGT", "PIC.DGT"}},
      {"IMG.HDI\\SUB\\*.*", batch, NameRules::posix, {"INNER.DGT"}},
      {"IMG.HDI\\sub\\*.*", dos_attr_directory, NameRules::posix, {"./", "../", "INNER.DGT"}},
      {"IMG.HDI\\DATA\\*.*", batch, NameRules::posix, {"X.DGT"}},  // the directory, not the file
      {"IMG.HDI\\PIC.DGT\\*.*", batch, NameRules::posix, {}},     // a file is no directory
      {"IMG.HDI\\NONE\\*.*", batch, NameRules::posix, {}},
      {"IMG.HDI\\A*.*", batch, NameRules::posix, {"AUX.DGT"}},
      {"IMG.HDI\\A*", batch, NameRules::posix, {}},  // `*` alone: names without an extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + (c.rules == NameRules::windows ? " windows" : ""));
    ImageInMemory image(c.rules);
    EXPECT_EQ(search(*image.files, c.pattern, c.attributes), c.names);
  }
}

// Two entries of one name: each, opened right after the search returned it, reads its own bytes
// and has its own size; opened with no search before it, the name is the first entry's.
TEST(ImageFiles, TheEntryListedIsTheOneOpened) {
  ImageInMemory image;
  FileServices& files = *image.files;
  EXPECT_EQ(contents(files, "IMG.HDI\\PIC.DGT"), text(first_picture));
  DosFindRecord record;
  int32_t size = 0;
  const Bytes* expected[] = {&first_picture, &second_picture};
  int status = files.find_first("IMG.HDI\\PIC.*", batch, &record);
  for (const Bytes* bytes : expected) {
    ASSERT_EQ(status, 0);
    ASSERT_STREQ(record.name, "PIC.DGT");
    EXPECT_EQ(record.size, int32_t(bytes->size()));
    EXPECT_EQ(files.file_size("IMG.HDI\\PIC.DGT", &size), 0);
    EXPECT_EQ(size, int32_t(bytes->size()));
    EXPECT_EQ(contents(files, "IMG.HDI\\PIC.DGT"), text(*bytes));
    EXPECT_EQ(contents(files, "img.hdi\\pic.dgt"), text(*bytes));  // the same entry in any case
    status = files.find_next(&record);
  }
  EXPECT_NE(status, 0);
}

// A name that is no path component of the host is not there at all: it is neither listed (see
// above) nor opened by its name.
TEST(ImageFiles, NamesThatAreNoHostComponentCannotBeOpened) {
  const struct {
    const char* path;
    NameRules rules;
    bool opens;
  } cases[] = {
      {"IMG.HDI\\A\x01" "B.DGT", NameRules::posix, false},
      {"IMG.HDI\\A/B.DGT", NameRules::posix, false},
      {"IMG.HDI\\A\\B.DGT", NameRules::posix, false},
      {"IMG.HDI\\AUX.DGT", NameRules::windows, false},
      {"IMG.HDI\\AUX.DGT", NameRules::posix, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ImageInMemory image(c.rules);
    int32_t size = 0;
    EXPECT_EQ(image.files->file_size(c.path, &size), c.opens ? 0 : -1);
    EXPECT_EQ(contents(*image.files, c.path) != "none", c.opens);
  }
}

// A directory is never opened as a file, not even right after the search returned it; where a
// directory and a file share a name, the file is what opens and the directory what is searched.
TEST(ImageFiles, ADirectoryNeverStandsInForAFile) {
  ImageInMemory image;
  FileServices& files = *image.files;
  int32_t size = 0;
  EXPECT_EQ(files.file_size("IMG.HDI\\SUB", &size), -1);
  EXPECT_EQ(contents(files, "IMG.HDI\\SUB"), "none");
  DosFindRecord record;
  ASSERT_EQ(files.find_first("IMG.HDI\\SUB", dos_attr_directory, &record), 0);
  EXPECT_EQ(contents(files, "IMG.HDI\\SUB"), "none");
  ASSERT_EQ(files.find_first("IMG.HDI\\DATA", dos_attr_directory, &record), 0);
  ASSERT_NE(record.attribute & dos_attr_directory, 0);  // the directory comes first
  EXPECT_EQ(contents(files, "IMG.HDI\\DATA"), text(data_file_bytes));
  EXPECT_EQ(contents(files, "IMG.HDI\\DATA\\X.DGT"), text(data_dir_bytes));
  EXPECT_EQ(contents(files, "IMG.HDI\\SUB\\INNER.DGT"), text(inner_bytes));
}

// Reads stop at the file's end, whichever way they get there; a size field beyond what the
// chain holds ends the file where the chain does.
TEST(ImageFiles, ReadingStopsAtTheEnd) {
  ImageInMemory image;
  FileServices& files = *image.files;
  const int64_t end = int64_t(first_picture.size());
  OpenFile* file = files.open_read("IMG.HDI\\PIC.DGT");
  ASSERT_NE(file, nullptr);
  std::vector<char> buffer(4000);
  EXPECT_EQ(files.read(file, buffer.data(), buffer.size()), end);
  EXPECT_EQ(files.read(file, buffer.data(), buffer.size()), 0);
  const struct {
    uint64_t at;
    size_t length;
    int64_t got;
  } reads_at[] = {{uint64_t(end) - 100, 200, 100}, {uint64_t(end), 10, 0}, {uint64_t(end) + 1, 10, 0}, {1u << 30, 10, 0}};
  for (const auto& r : reads_at) EXPECT_EQ(files.read_at(file, buffer.data(), r.length, r.at), r.got) << r.at;
  EXPECT_EQ(std::string(buffer.data(), 100), text(first_picture).substr(size_t(end) - 100));
  EXPECT_EQ(files.seek(file, 0, 2), end);
  EXPECT_EQ(files.seek(file, 10, 1), end + 10);
  EXPECT_EQ(files.read(file, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(files.seek(file, -1, 0), -1);
  EXPECT_EQ(files.seek(file, -end - 1, 2), -1);
  EXPECT_EQ(files.seek(file, 5, 0), 5);
  EXPECT_EQ(files.read(file, buffer.data(), 3), 3);
  EXPECT_EQ(std::string(buffer.data(), 3), text(first_picture).substr(5, 3));
  EXPECT_EQ(files.close(file), 0);

  int32_t size = 0;
  EXPECT_EQ(files.file_size("IMG.HDI\\SHORT.DGT", &size), 0);
  EXPECT_EQ(size, 512);
  EXPECT_EQ(contents(files, "IMG.HDI\\SHORT.DGT"), text(pattern(512, 13)));
  EXPECT_EQ(files.file_size("IMG.HDI\\EMPTY.DGT", &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(contents(files, "IMG.HDI\\EMPTY.DGT"), "");
}

// However many files are looked up and read, the image file is opened once: before that, the
// search underneath finds no directory of its name and its status is taken twice (once where the
// path is found to enter a file, once as the image is opened). It is closed with the layer.
TEST(ImageFiles, TheImageFileIsOpenedOnce) {
  ImageInMemory image;
  FileServices& files = *image.files;
  EXPECT_EQ(search(files, "IMG.HDI\\*.*", batch).size(), 7u);
  for (int round = 0; round < 3; ++round) {
    for (const char* name : {"PIC.DGT", "SUB\\INNER.DGT", "DATA", "DATA\\X.DGT", "ZZ.TXT", "SHORT.DGT", "NONE.DGT"}) {
      const std::string path = std::string("IMG.HDI\\") + name;
      int32_t size = 0;
      files.file_size(path.c_str(), &size);
      contents(files, path);
    }
    search(files, "IMG.HDI\\SUB\\*.*", batch);
  }
  const std::vector<std::string> asked = {"find IMG.HDI\\*.*", "size IMG.HDI", "size IMG.HDI", "open IMG.HDI"};
  EXPECT_EQ(image.memory.log, asked);
  image.files.reset();
  EXPECT_EQ(image.memory.log.back(), "close IMG.HDI");
  EXPECT_EQ(image.memory.closes, 1);
}

namespace {

// Memory files that keep the bytes of every BMP as it is closed, so that a file written over
// by a later picture of the same name still shows.
struct KeepingEveryBmp : MemoryFiles {
  std::vector<Bytes> closed;
  int close(OpenFile* open) override {
    auto* file = static_cast<File*>(open);
    const std::string path = file->path;
    const bool created = file->created;
    const int status = MemoryFiles::close(open);
    if (created) closed.push_back(*MemoryFiles::file(path));
    return status;
  }
};

// The BMP of a DGT picture: its pixels' rows, bottom first, behind the header and colour table.
Bytes bmp_pixels(const Bytes& bmp) { return Bytes(bmp.begin() + 1078, bmp.end()); }
Bytes rows_bottom_first(const Bytes& dgt, int width, int height) {
  Bytes rows;
  for (int y = height - 1; y >= 0; --y)
    rows.insert(rows.end(), dgt.begin() + 518 + y * width, dgt.begin() + 518 + (y + 1) * width);
  return rows;
}

}  // namespace

// The batch over the image's root converts each of the two pictures of one name from its own
// bytes, and every file it reads comes through the one open of the image file.
TEST(ImageFiles, ABatchOverTheImageConvertsEachEntryItListed) {
  reset_program(ems_config());
  KeepingEveryBmp memory;
  memory.add("IMG.HDI", test_image());
  memory.add_directory("OUT");
  const auto files = files_with_images(memory);
  set_file_services(files.get());
  {
    ConsoleCapture console;
    std::vector<std::string> args = {"kelpview", "-c", "IMG.HDI\\*.*", "OUT"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_THROW(kelpview_main(int(argv.size()), argv.data()), RunEnded);
    EXPECT_NE(console.text.find("PIC.DGT\nPIC.DGT\n"), std::string::npos) << console.text;
  }
  input_cache_reset();
  stream_close_all();
  set_file_services(nullptr);

  EXPECT_EQ(memory.opens("IMG.HDI"), 1u);
  EXPECT_EQ(memory.count("create OUT\\PIC.bmp"), 2u);
  ASSERT_EQ(memory.closed.size(), 2u);
  EXPECT_EQ(bmp_pixels(memory.closed[0]), rows_bottom_first(first_picture, 40, 30));
  EXPECT_EQ(bmp_pixels(memory.closed[1]), rows_bottom_first(second_picture, 16, 8));
}
