// The file services that enter disk images, over memory files holding one image made here by
// hand, since its root holds what no tool writes: two entries of one name, names with a
// separator or a control byte, a directory and a file of one name, a size field its chain does
// not hold. The memory files' log shows what the layer asked of the files underneath.
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "diskimage/volumes/disk_image.h"
#include "diskimage/path/image_files.h"
#include "memory_files.h"
#include "sample_files.h"
#include "test_support.h"
#include "volume_support.h"

namespace {

using volume_support::HandVolume;
using volume_support::put16;
using volume_support::put32;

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
  MemorySource source(image.data(), image.size());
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
  // What a search in another directory returned last says nothing of this one: SUB's INNER.DGT
  // stands third in SUB as the second PIC.DGT does in the root.
  ASSERT_EQ(files.find_first("IMG.HDI\\SUB\\INNER.DGT", batch, &record), 0);
  EXPECT_EQ(contents(files, "IMG.HDI\\PIC.DGT"), text(first_picture));
  EXPECT_EQ(files.file_size("IMG.HDI\\PIC.DGT", &size), 0);
  EXPECT_EQ(size, int32_t(first_picture.size()));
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

// Where a path goes into an image: the parts up to the image file's, on the host; none where
// it goes into none (a plain file, a directory, the image named alone).
TEST(ImageFiles, ThePartsOnTheHostEndAtTheImageFile) {
  ImageInMemory image;
  image.memory.add_directory("DIR");
  image.memory.add("DIR\\INNER.HDI", test_image());
  image.memory.add("DIR\\PLAIN.TXT", pattern(600, 14));
  FileServices& files = *image.files;
  const std::vector<std::pair<const char*, size_t>> cases = {
      {"IMG.HDI\\SUB\\INNER.DGT", 1}, {"IMG.HDI/NONE/X.DGT", 1}, {"DIR/INNER.HDI\\PIC.DGT", 2},
      {"dir\\inner.hdi\\SUB", 2},     {"IMG.HDI\\..\\DIR\\X", 1},  {"IMG.HDI", 0},
      {"DIR\\PLAIN.TXT\\X", 0},       {"DIR\\NONE\\X", 0},         {"NONE.HDI\\X", 0},
  };
  for (const auto& [path, parts] : cases) EXPECT_EQ(files.image_file_parts(path), parts) << path;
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

namespace {

// Images inside images, each a hand-made volume holding F.BIN (bytes of its own) and the next:
// IMG.HDI > L2.IMG > L3.IMG > L4.IMG > L5.IMG.
Bytes level_bytes(int level) { return pattern(700, uint32_t(100 + level)); }
Bytes nested_image(int level, int deepest) {
  HandVolume v(size_t(8 * (6 - level) + 8));
  v.file("F       BIN", level_bytes(level));
  if (level < deepest) v.file("L" + std::to_string(level + 1) + "      IMG", nested_image(level + 1, deepest));
  return v.bytes;
}

struct NestedInMemory {
  MemoryFiles memory;
  std::unique_ptr<FileServices> files;
  NestedInMemory() : files(files_with_images(memory)) { memory.add("IMG.HDI", nested_image(1, 5)); }
};

}  // namespace

// A file inside an image that is an image itself is entered as a directory, down to four images
// deep; the fifth is a file like any other. Every byte comes through the one open of the outer
// image file: nothing is copied out to the host.
TEST(ImageFiles, ImagesInsideImagesAreEnteredFourDeep) {
  NestedInMemory nested;
  FileServices& files = *nested.files;
  const std::string l4 = "IMG.HDI\\L2.IMG\\L3.IMG\\L4.IMG";
  EXPECT_EQ(contents(files, "IMG.HDI\\F.BIN"), text(level_bytes(1)));
  EXPECT_EQ(contents(files, "img.hdi/l2.img/f.bin"), text(level_bytes(2)));
  EXPECT_EQ(contents(files, "IMG.HDI\\L2.IMG\\L3.IMG\\F.BIN"), text(level_bytes(3)));
  EXPECT_EQ(contents(files, l4 + "\\F.BIN"), text(level_bytes(4)));
  EXPECT_EQ(search(files, l4 + "\\*.*", batch), (std::vector<std::string>{"F.BIN", "L5.IMG"}));
  EXPECT_EQ(contents(files, l4 + "\\L5.IMG"), text(nested_image(5, 5)));
  EXPECT_EQ(contents(files, l4 + "\\L5.IMG\\F.BIN"), "none");
  EXPECT_EQ(search(files, l4 + "\\L5.IMG\\*.*", batch), std::vector<std::string>{});
  const SearchMiss miss = files.explain_miss((l4 + "\\L5.IMG\\*.*").c_str());
  EXPECT_EQ(miss.reason, SearchMiss::Reason::not_a_directory);
  EXPECT_EQ(miss.missing, l4 + "\\L5.IMG");
  EXPECT_EQ(files.explain_miss((l4 + "\\NOPE\\*.*").c_str()).missing, l4 + "\\NOPE");
  // Its volumes, as a listing shows them; a file that is no image, or too deep, has none.
  const std::vector<ImageVolumeInfo> volumes = files.image_volumes("IMG.HDI\\L2.IMG\\L3.IMG");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].name, "1");
  EXPECT_TRUE(volumes[0].dos);
  EXPECT_EQ(volumes[0].fat_bits, 12u);
  EXPECT_EQ(volumes[0].size, nested_image(3, 5).size());
  EXPECT_EQ(files.image_volumes(l4.c_str()).size(), 1u);
  EXPECT_TRUE(files.image_volumes((l4 + "\\L5.IMG").c_str()).empty());
  EXPECT_TRUE(files.image_volumes("IMG.HDI\\L2.IMG\\F.BIN").empty());
  EXPECT_EQ(nested.memory.opens("IMG.HDI"), 1u);
  for (const std::string& line : nested.memory.log) EXPECT_EQ(line.find("L2.IMG"), std::string::npos) << line;
}

// What tells an image from every other: an image reached by another entry of its first cluster
// (whatever its size field says) is the same file, and by another path to the same bytes the
// same bytes; a copy of it in clusters of its own is neither. The host's bytes give room for
// entries; an image inside one adds none.
TEST(ImageFiles, ImagesAreKnownByTheirFileAndTheirBytes) {
  HandVolume inner(8);
  inner.file("F       BIN", pattern(100, 9));
  HandVolume outer(64);
  const uint16_t first = outer.store(inner.bytes);
  const uint32_t size = uint32_t(inner.bytes.size());
  outer.entry("A       IMG", dos_attr_archive, first, size);
  outer.entry("SHORT   IMG", dos_attr_archive, first, size - 512);
  outer.file("COPY    IMG", inner.bytes);
  MemoryFiles memory;
  memory.add("OUT.IMG", outer.bytes);
  auto files = files_with_images(memory);
  const auto one = [&](const char* path) {
    const std::vector<ImageVolumeInfo> volumes = files->image_volumes(path);
    EXPECT_EQ(volumes.size(), 1u) << path;
    return volumes.empty() ? ImageVolumeInfo{} : volumes[0];
  };
  const ImageVolumeInfo host = one("OUT.IMG"), a = one("OUT.IMG\\A.IMG"), again = one("out.img/a.img"),
                        shorter = one("OUT.IMG\\SHORT.IMG"), copy = one("OUT.IMG\\COPY.IMG");
  for (const ImageVolumeInfo* v : {&a, &shorter, &copy}) {
    EXPECT_FALSE(v->image_file.empty());
    EXPECT_FALSE(v->image_bytes.empty());
    EXPECT_EQ(v->entry_slots, 0u);
  }
  EXPECT_EQ(host.entry_slots, outer.bytes.size() / 32);
  EXPECT_EQ(std::tie(again.image_file, again.image_bytes, again.identity),
            std::tie(a.image_file, a.image_bytes, a.identity));
  EXPECT_EQ(shorter.image_file, a.image_file);
  EXPECT_NE(shorter.image_bytes, a.image_bytes);
  EXPECT_NE(copy.image_file, a.image_file);
  EXPECT_NE(copy.image_bytes, a.image_bytes);
  EXPECT_NE(copy.identity, a.identity);
  EXPECT_NE(host.identity, a.identity);
}

// An image dropped from the ones kept, with the images read through it, leaves a file opened
// from it reading on: the file holds what it reads from.
TEST(ImageFiles, AFileOpenInAnImageReadsOnWhenTheImageGoes) {
  NestedInMemory nested;
  FileServices& files = *nested.files;
  for (int i = 0; i < 12; ++i) nested.memory.add("OTHER" + std::to_string(i) + ".HDI", nested_image(4, 5));
  OpenFile* file = files.open_read("IMG.HDI\\L2.IMG\\L3.IMG\\F.BIN");
  ASSERT_NE(file, nullptr);
  char piece[300];
  ASSERT_EQ(files.read(file, piece, sizeof piece), int64_t(sizeof piece));
  std::string got(piece, sizeof piece);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(contents(files, "OTHER" + std::to_string(i) + ".HDI\\L5.IMG\\F.BIN"), text(level_bytes(5)));
  for (int64_t n; (n = files.read(file, piece, sizeof piece)) > 0;) got.append(piece, size_t(n));
  EXPECT_EQ(got, text(level_bytes(3)));
  // The image went from the ones kept, and its file stayed open for the file read from it.
  EXPECT_EQ(nested.memory.count("close IMG.HDI"), 0u);
  files.close(file);
  EXPECT_EQ(nested.memory.count("close IMG.HDI"), 1u);
  EXPECT_EQ(contents(files, "IMG.HDI\\L2.IMG\\L3.IMG\\F.BIN"), text(level_bytes(3)));
  EXPECT_EQ(nested.memory.opens("IMG.HDI"), 2u);  // entered again
}

// "." stays where it is and ".." goes back: out of a directory, out of an image to the directory
// that holds its file (on the host, or in the image that holds it). Each part before a ".." must
// be there, as on the host.
TEST(ImageFiles, DotsStayOrGoBackInsideAnImageAndOutOfIt) {
  ImageInMemory image;
  image.memory.add("OTHER.DGT", pattern(50, 20));
  image.memory.add("DIR\\IMG.HDI", test_image());
  image.memory.add("NEST.HDI", [] {
    HandVolume v(100);
    v.file("IMG     HDI", test_image());
    v.file("BESIDE  DGT", pattern(60, 21));
    return v.bytes;
  }());
  FileServices& files = *image.files;
  const std::string other = text(pattern(50, 20)), inner = text(inner_bytes);
  const struct {
    const char* path;
    std::string contents;
  } cases[] = {
      {"IMG.HDI\\.\\SUB\\INNER.DGT", inner},
      {"IMG.HDI\\SUB\\.\\INNER.DGT", inner},
      {"IMG.HDI\\SUB\\..\\DATA\\X.DGT", text(data_dir_bytes)},
      {"IMG.HDI\\SUB\\..\\SUB\\..\\SUB\\INNER.DGT", inner},
      {"IMG.HDI\\..\\OTHER.DGT", other},
      {"img.hdi/sub/../../other.dgt", other},
      {"DIR\\IMG.HDI\\..\\..\\OTHER.DGT", other},
      {"DIR\\IMG.HDI\\..\\IMG.HDI\\SUB\\INNER.DGT", inner},
      {"IMG.HDI\\..\\DIR\\IMG.HDI\\SUB\\INNER.DGT", inner},
      {"NEST.HDI\\IMG.HDI\\..\\BESIDE.DGT", text(pattern(60, 21))},
      {"NEST.HDI\\IMG.HDI\\SUB\\..\\..\\..\\OTHER.DGT", other},
      {"IMG.HDI\\NOPE\\..\\PIC.DGT", "none"},
      {"IMG.HDI\\EMPTY.DGT\\..\\PIC.DGT", "none"},  // a file is no directory
      {"IMG.HDI\\SUB\\..", "none"},
      {"IMG.HDI\\..", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(contents(files, c.path), c.contents);
    int32_t size = 0;
    EXPECT_EQ(files.file_size(c.path, &size), c.contents == "none" ? -1 : 0);
    if (c.contents != "none") {
      EXPECT_EQ(size, int32_t(c.contents.size()));
    }
  }
  constexpr uint8_t any = batch | dos_attr_directory;
  EXPECT_EQ(search(files, "IMG.HDI\\..\\*.DGT", batch), std::vector<std::string>{"OTHER.DGT"});
  EXPECT_EQ(search(files, "IMG.HDI\\.\\SUB\\*.*", batch), std::vector<std::string>{"INNER.DGT"});
  EXPECT_EQ(search(files, "IMG.HDI\\SUB\\..", any), std::vector<std::string>{"../"});  // its own entry
  EXPECT_EQ(search(files, "IMG.HDI\\.", any), std::vector<std::string>{"./"});
  EXPECT_EQ(search(files, "IMG.HDI\\..", any), std::vector<std::string>{"./"});  // the host's top
  EXPECT_EQ(search(files, "IMG.HDI\\..", batch), std::vector<std::string>{});
  const struct {
    const char* pattern;
    SearchMiss::Reason reason;
    const char* missing;
  } misses[] = {
      {"IMG.HDI\\NOPE\\..\\*.*", SearchMiss::Reason::missing, "IMG.HDI\\NOPE"},
      {"IMG.HDI\\..\\NOPE\\*.*", SearchMiss::Reason::missing, "IMG.HDI\\..\\NOPE"},
      {"IMG.HDI\\SUB\\..\\..\\IMG.HDI\\NOPE\\*.*", SearchMiss::Reason::missing,
       "IMG.HDI\\SUB\\..\\..\\IMG.HDI\\NOPE"},
      {"IMG.HDI\\.\\SUB\\..\\PIC.DGT\\*.*", SearchMiss::Reason::not_a_directory, "IMG.HDI\\.\\SUB\\..\\PIC.DGT"},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.pattern);
    const SearchMiss miss = files.explain_miss(m.pattern);
    EXPECT_EQ(miss.reason, m.reason);
    EXPECT_EQ(miss.missing, m.missing);
  }
}

namespace {

// A raw hard disk with an IBM MBR: entry 1 and entry 3 hold volumes, entry 2 another system's
// partition (no FAT there).
Bytes three_partitions() {
  HandVolume one, three;
  one.file("PIC     DGT", first_picture);
  three.file("PIC     DGT", second_picture);
  return volume_support::ibm_disk({{0x01, one.bytes}, {0x83, pattern(one.bytes.size(), 30)}, {0x01, three.bytes}});
}

}  // namespace

// Volumes are named by their entry's number in the table and stand in the image's root as
// directories; an entry with no DOS volume is listed with its system byte, never entered. The
// one volume of an image is named by its number too, where its root holds no entry of that name.
TEST(ImageFiles, VolumesAreNamedByTheirNumberInTheTable) {
  ImageInMemory image;
  image.memory.add("TWO.IMG", three_partitions());
  image.memory.add("ONE.IMG", [] {
    HandVolume v;
    v.directory("2          ", "X       DGT", pattern(30, 31));
    return v.bytes;
  }());
  FileServices& files = *image.files;
  constexpr uint8_t any = batch | dos_attr_directory;
  EXPECT_EQ(search(files, "TWO.IMG\\*.*", any), (std::vector<std::string>{"1/", "3/"}));
  EXPECT_EQ(search(files, "TWO.IMG\\*.*", batch), std::vector<std::string>{});
  EXPECT_EQ(search(files, "TWO.IMG\\3", any), std::vector<std::string>{"3/"});
  EXPECT_EQ(contents(files, "TWO.IMG\\3\\PIC.DGT"), text(second_picture));
  EXPECT_EQ(contents(files, "TWO.IMG\\1\\..\\3\\PIC.DGT"), text(second_picture));
  EXPECT_EQ(contents(files, "TWO.IMG\\2\\PIC.DGT"), "none");
  EXPECT_EQ(contents(files, "IMG.HDI\\1\\SUB\\INNER.DGT"), text(inner_bytes));
  EXPECT_EQ(contents(files, "IMG.HDI\\1\\..\\PIC.DGT"), text(first_picture));
  EXPECT_EQ(contents(files, "IMG.HDI\\1\\1\\PIC.DGT"), "none");
  EXPECT_EQ(contents(files, "ONE.IMG\\2\\X.DGT"), text(pattern(30, 31)));  // the root's own "2"
  EXPECT_EQ(contents(files, "ONE.IMG\\1\\2\\X.DGT"), text(pattern(30, 31)));
  EXPECT_EQ(search(files, "ONE.IMG\\1", any), std::vector<std::string>{"1/"});
  EXPECT_EQ(search(files, "ONE.IMG\\1", batch), std::vector<std::string>{});
  EXPECT_EQ(search(files, "ONE.IMG\\2", any), std::vector<std::string>{"2/"});  // the root's "2"
  EXPECT_EQ(search(files, "ONE.IMG\\*", any), std::vector<std::string>{"2/"});  // no volume listed
  EXPECT_EQ(files.explain_miss("ONE.IMG\\1").reason, SearchMiss::Reason::is_directory);
  const struct {
    const char* pattern;
    SearchMiss::Reason reason;
    const char* missing;
  } misses[] = {
      {"TWO.IMG\\*.DGT", SearchMiss::Reason::volume_missing, ""},
      {"TWO.IMG\\2\\*.*", SearchMiss::Reason::image_unreadable, "TWO.IMG\\2"},
      {"TWO.IMG\\4\\*.*", SearchMiss::Reason::volume_missing, "TWO.IMG\\4"},
      {"TWO.IMG\\1", SearchMiss::Reason::is_directory, ""},
      {"IMG.HDI\\2\\*.*", SearchMiss::Reason::missing, "IMG.HDI\\2"},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.pattern);
    const SearchMiss miss = files.explain_miss(m.pattern);
    EXPECT_EQ(miss.reason, m.reason);
    EXPECT_EQ(miss.missing, m.missing);
  }
  EXPECT_EQ(files.explain_miss("TWO.IMG\\*.DGT").volumes, (std::vector<std::string>{"1", "3"}));
  struct Listed {
    std::string name;
    bool dos;
    uint8_t system;
    unsigned fat_bits;
    bool operator==(const Listed&) const = default;
  };
  std::vector<Listed> listed;
  for (const ImageVolumeInfo& v : files.image_volumes("TWO.IMG")) listed.push_back({v.name, v.dos, v.system, v.fat_bits});
  EXPECT_TRUE(listed == (std::vector<Listed>{{"1", true, 0x01, 12}, {"2", false, 0x83, 0}, {"3", true, 0x01, 12}}));
}

namespace {

// An image whose root holds entries with VFAT long names: a file, a directory, and long names
// that are no path component of the host (a control character, a separator, a device name on
// Windows, a character Shift-JIS lacks).
Bytes long_name_image() {
  HandVolume v;
  v.long_file(u"Title Picture.dgt", "TITLEP~1DGT", first_picture);
  v.long_directory(u"Long Directory", "LONGDI~1   ", "INNER   DGT", inner_bytes);
  v.long_file(u"Bad\u0001Name.dgt", "BADNAM~1DGT", pattern(10, 40));
  v.long_file(u"a/b.dgt", "AB~1    DGT", pattern(10, 41));
  v.long_file(u"con.dgt", "CON~1   DGT", pattern(10, 42));
  v.long_file(u"\u753B\u50CF.dgt", "__~1    DGT", pattern(10, 43));      // 画像
  v.long_file(u"\U0001F600 Face.dgt", "_FACE~1 DGT", pattern(10, 44));  // an emoji
  return v.bytes;
}

struct Found {
  std::string name, long_name;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Found& f) { return out << f.name << " / " << f.long_name; }

std::vector<Found> search_long(FileServices& files, const std::string& pattern) {
  std::vector<Found> found;
  DosFindRecord record;
  for (int status = files.find_first(pattern.c_str(), batch | dos_attr_directory, &record); status == 0;
       status = files.find_next(&record))
    found.push_back({record.name, record.long_name});
  return found;
}

}  // namespace

// A directory or file inside an image is named by its short name or by its long name, in any
// case of ASCII letters; the search gives both, the short one as the record's name (output names
// keep the short-name rules), and matches a pattern against either. A long name that is no path
// component of the host once converted is not offered; its entry is still there by its short
// name. A search on the host leaves no long name behind in the record.
TEST(ImageFiles, LongNamesNameEntriesAndTheSearchGivesThem) {
  for (const TextEncoding encoding : {TextEncoding::utf8, TextEncoding::shift_jis}) {
    for (const NameRules rules : {NameRules::posix, NameRules::windows}) {
      SCOPED_TRACE(std::string(encoding == TextEncoding::utf8 ? "UTF-8 " : "Shift-JIS ") +
                   (rules == NameRules::posix ? "posix" : "windows"));
      set_host_text_encoding(encoding);
      MemoryFiles memory;
      memory.add("IMG.HDI", long_name_image());
      memory.add("LOOSE.DGT", pattern(5, 45));
      const auto layer = files_with_images(memory, rules);
      FileServices& files = *layer;
      const std::string kanji = encoding == TextEncoding::utf8 ? "\u753B\u50CF.dgt" : "\x89\xE6\x91\x9C.dgt";
      std::vector<Found> expected = {{"TITLEP~1.DGT", "Title Picture.dgt"}, {"LONGDI~1", "Long Directory"},
                                     {"BADNAM~1.DGT", ""}, {"AB~1.DGT", ""},
                                     {"CON~1.DGT", rules == NameRules::windows ? "" : "con.dgt"},
                                     {"__~1.DGT", kanji},
                                     {"_FACE~1.DGT", encoding == TextEncoding::utf8 ? "\U0001F600 Face.dgt" : ""}};
      EXPECT_EQ(search_long(files, "IMG.HDI\\*.*"), expected);
      EXPECT_EQ(search_long(files, "IMG.HDI\\title*.*"), (std::vector<Found>{expected[0]}));
      EXPECT_EQ(search_long(files, "IMG.HDI\\Long*"), (std::vector<Found>{expected[1]}));
      EXPECT_EQ(search_long(files, "IMG.HDI\\Long Directory\\*.*"),
                (std::vector<Found>{{".", ""}, {"..", ""}, {"INNER.DGT", ""}}));
      EXPECT_EQ(contents(files, "IMG.HDI\\Title Picture.dgt"), text(first_picture));
      EXPECT_EQ(contents(files, "img.hdi\\TITLE PICTURE.DGT"), text(first_picture));
      EXPECT_EQ(contents(files, "IMG.HDI\\titlep~1.dgt"), text(first_picture));
      EXPECT_EQ(contents(files, "IMG.HDI\\long directory\\INNER.DGT"), text(inner_bytes));
      EXPECT_EQ(contents(files, "IMG.HDI\\LONGDI~1\\..\\Long Directory\\.\\INNER.DGT"), text(inner_bytes));
      EXPECT_EQ(contents(files, "IMG.HDI\\" + kanji), text(pattern(10, 43)));
      EXPECT_EQ(contents(files, "IMG.HDI\\Bad\x01Name.dgt"), "none");
      EXPECT_EQ(contents(files, "IMG.HDI\\BADNAM~1.DGT"), text(pattern(10, 40)));
      EXPECT_EQ(contents(files, "IMG.HDI\\con.dgt"), rules == NameRules::windows ? "none" : text(pattern(10, 42)));
      EXPECT_EQ(search_long(files, "LOOSE.DGT"), (std::vector<Found>{{"LOOSE.DGT", ""}}));
    }
  }
  set_host_text_encoding(TextEncoding::shift_jis);
}
