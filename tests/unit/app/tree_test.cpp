// The tree walk (--list, --json, --recursive) over memory files holding hand-made images: every
// field of each line a listing writes, the totals, what the walk enters and what it passes over,
// and the output directories a batch over a tree makes.
#include <memory>
#include <string>
#include <vector>

#include "diskimage/path/image_files.h"
#include "dos/dos_names.h"
#include "memory_files.h"
#include "sample_files.h"
#include "test_support.h"
#include "volume_support.h"

namespace {

using volume_support::HandVolume;

// kelpview_main over memory files seen through the layer that enters images.
struct TreeRun {
  MemoryFiles memory;
  std::string out, err;
  int status = -1;

  int run(std::vector<std::string> args, TextEncoding encoding = TextEncoding::utf8) {
    const TextEncoding encoding_before = host_text_encoding();  // put back for the cases after
    reset_program(ems_config());
    console_choose_encoding("UTF-8");
    set_host_text_encoding(encoding);
    const auto files = files_with_images(memory);
    set_file_services(files.get());
    args.insert(args.begin(), "kelpview");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    out.clear(), err.clear();
    {
      ConsoleCapture console;
      console_capture_diagnostics(&err);
      try {
        kelpview_main(int(argv.size()), argv.data());
      } catch (const RunEnded& ended) {
        status = ended.status;
      }
      console_capture_diagnostics(nullptr);
      out = console.text;
    }
    input_cache_reset();
    stream_close_all();
    set_file_services(nullptr);
    set_host_text_encoding(encoding_before);
    return status;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> got;
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      got.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return got;
  }
};

const Bytes picture = sample_files::dgt_file(40, 30, pattern(512, 1), pattern(1200, 2));
// A DGT whose header gives a negative width: the converter skips it.
const Bytes no_picture = sample_files::dgt_file(-2, 30, pattern(512, 3), pattern(100, 4));

// One directory of every kind of file a listing tells apart.
void every_kind(MemoryFiles& memory) {
  memory.add("DIR/IN.DGT", picture);
  memory.add("PIC.DGT", picture);
  memory.add("NOPIC.DGT", no_picture);
  memory.add("Q.SPP", pattern(100, 5));
  memory.add("RNK_SP.SPR", pattern(4000, 6));  // its palette there
  memory.add("RNK_SP.PAL", pattern(48, 7));
  memory.add("SDACHA0.SPR", pattern(4000, 8));  // frames of several sizes, its palette missing
  memory.add("y.pal", pattern(48, 9));
  memory.add("README.TXT", pattern(10, 10));
  memory.add("BTCH1.SPR", pattern(40000, 11));  // palettes BTCH100 to BTCH104: only the last there
  memory.add("BTCH104.PAL", pattern(48, 12));
  memory.add("VOL.DGT", HandVolume().bytes);  // a picture handler's file is never entered as an image
}

// An image of one volume: a directory with a long name holding a directory, a picture and a text.
Bytes one_volume() {
  HandVolume v;
  v.long_name_entries(u"Long Dir", "LONGDI~1   ");
  const size_t dir = v.subdirectory(HandVolume::root, "LONGDI~1   ");
  v.file_in(v.subdirectory(dir, "SUB        "), "DEEP    DGT", picture);
  v.file("A       TXT", pattern(10, 11));
  return v.bytes;
}

// A hard disk of four partitions: 1 and 3 volumes of their own, 2 another system's, 4 the
// place of 1 again.
Bytes four_partitions() {
  HandVolume one, three;
  one.file("PIC     DGT", picture);
  three.file("T       TXT", pattern(20, 12));
  return volume_support::ibm_disk(
      {{0x01, one.bytes}, {0x83, pattern(one.bytes.size(), 13)}, {0x04, three.bytes}, {0x01, {}, 0}});
}

using Lines = std::vector<std::string>;

}  // namespace

// One level of a directory: a line for each entry, every field of each kind of line (an image by
// its container and volumes, a DGT the converter skips as a file, a sheet with its frames and
// whether its palette is there), and the totals, as text and as JSON.
TEST(TreeWalk, EachKindOfLineOneLevel) {
  TreeRun t;
  every_kind(t.memory);
  t.memory.add("IMG.HDI", one_volume());
  t.memory.add("TWO.IMG", four_partitions());
  ASSERT_EQ(t.run({"--list", "."}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      "BTCH1.SPR                   sheet btch, 5 frames of 104x96, palette BTCH100.pal to BTCH104.pal (missing)",
      "BTCH104.PAL                 palette, 48 bytes",
      "DIR/                        directory",
      "IMG.HDI                     raw disk image, one volume (FAT12), offset 0",
      "NOPIC.DGT                   DGT file, no picture, 618 bytes",
      "PIC.DGT                     DGT picture 40x30",
      "Q.SPP                       SPP picture 192x128",
      "README.TXT                  file, 10 bytes, no picture",
      "RNK_SP.PAL                  palette, 48 bytes",
      "RNK_SP.SPR                  sheet rnk_sp, 10 frames of 104x40, palette RNK_SP.pal (there)",
      "SDACHA0.SPR                 sheet sdacha0, 3 frames, 216x168 to 232x168, palette SDACHA0.pal (missing)",
      "TWO.IMG                     raw disk image, 4 partitions",
      "VOL.DGT                     DGT file, no picture, 35328 bytes",
      "y.pal                       palette, 48 bytes",
      "1 directory, 2 disk images, 0 partitions and disks, 2 pictures, 3 sheets (18 frames), 3 palettes, "
      "3 other files",
  }));
  EXPECT_EQ(t.err, "");
  ASSERT_EQ(t.run({"--list", "--json", ""}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      R"({"path": "BTCH1.SPR", "type": "sheet", "kind": "btch", "width": 104, "height": 96, "frames": 5, )"
      R"("palette": "BTCH100.pal", "palette_found": false, "size": 40000})",
      R"({"path": "BTCH104.PAL", "type": "palette", "size": 48})",
      R"({"path": "DIR", "type": "directory"})",
      R"({"path": "IMG.HDI", "type": "image", "container": "raw", "size": 35328, "volumes": 1, "offset": 0})",
      R"({"path": "NOPIC.DGT", "type": "file", "kind": "dgt", "size": 618})",
      R"({"path": "PIC.DGT", "type": "picture", "kind": "dgt", "width": 40, "height": 30, "frames": 1, "size": 1718})",
      R"({"path": "Q.SPP", "type": "picture", "kind": "spp", "width": 192, "height": 128, "frames": 1, "size": 100})",
      R"({"path": "README.TXT", "type": "file", "size": 10})",
      R"({"path": "RNK_SP.PAL", "type": "palette", "size": 48})",
      R"({"path": "RNK_SP.SPR", "type": "sheet", "kind": "rnk_sp", "width": 104, "height": 40, "frames": 10, )"
      R"("palette": "RNK_SP.PAL", "palette_found": true, "size": 4000})",
      R"({"path": "SDACHA0.SPR", "type": "sheet", "kind": "sdacha0", "width": 232, "height": 168, "frames": 3, )"
      R"("palette": "SDACHA0.pal", "palette_found": false, "size": 4000})",
      R"({"path": "TWO.IMG", "type": "image", "container": "raw", "size": 106496, "volumes": 4})",
      R"({"path": "VOL.DGT", "type": "file", "kind": "dgt", "size": 35328})",
      R"({"path": "y.pal", "type": "palette", "size": 48})",
      R"({"type": "totals", "directories": 1, "images": 2, "volumes": 0, "pictures": 2, "sheets": 3, "frames": 18, )"
      R"("palettes": 3, "files": 3})",
  }));
  // Nothing at all: every count is plural.
  TreeRun empty;
  empty.memory.add_directory("NONE");
  ASSERT_EQ(empty.run({"--list", "NONE"}), 0);
  EXPECT_EQ(empty.out, "0 directories, 0 disk images, 0 partitions and disks, 0 pictures, 0 sheets (0 frames), "
                       "0 palettes, 0 other files\n");
}

// The whole tree: each level indented, the volumes of an image of partitions with their system
// byte, offset, size and file system (one another system's, listed and never entered; one the
// table names twice, the same as the first and entered once), directories by their long names.
TEST(TreeWalk, TheWholeTreeThroughImagesAndPartitions) {
  TreeRun t;
  t.memory.add("IMG.HDI", one_volume());
  t.memory.add("TWO.IMG", four_partitions());
  ASSERT_EQ(t.run({"--list", "--recursive", "."}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      "IMG.HDI                     raw disk image, one volume (FAT12), offset 0",
      "  LONGDI~1/                 directory (long name \"Long Dir\")",
      "    SUB/                    directory",
      "      DEEP.DGT              DGT picture 40x30",
      "  A.TXT                     file, 10 bytes, no picture",
      "TWO.IMG                     raw disk image, 4 partitions",
      "  1                         partition 1: system 0x01, offset 512, 35328 bytes, FAT12",
      "    PIC.DGT                 DGT picture 40x30",
      "  2                         partition 2: system 0x83, offset 35840, 35328 bytes, not DOS",
      "  3                         partition 3: system 0x04, offset 71168, 35328 bytes, FAT12",
      "    T.TXT                   file, 20 bytes, no picture",
      "  4                         partition 4: system 0x01, offset 512, 35328 bytes, FAT12, same as ./TWO.IMG/1",
      "2 directories, 2 disk images, 4 partitions and disks, 2 pictures, 0 sheets (0 frames), 0 palettes, "
      "2 other files",
  }));
  ASSERT_EQ(t.run({"--list", "--json", "--recursive", "IMG.HDI"}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      R"({"path": "IMG.HDI/LONGDI~1", "type": "directory", "long_name": "Long Dir"})",
      R"({"path": "IMG.HDI/LONGDI~1/SUB", "type": "directory"})",
      R"({"path": "IMG.HDI/LONGDI~1/SUB/DEEP.DGT", "type": "picture", "kind": "dgt", "width": 40, "height": 30, )"
      R"("frames": 1, "size": 1718})",
      R"({"path": "IMG.HDI/A.TXT", "type": "file", "size": 10})",
      R"({"type": "totals", "directories": 2, "images": 0, "volumes": 0, "pictures": 1, "sheets": 0, "frames": 0, )"
      R"("palettes": 0, "files": 1})",
  }));
  ASSERT_EQ(t.run({"--list", "--json", "--recursive", "TWO.IMG"}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      R"({"path": "TWO.IMG/1", "type": "partition", "name": "1", "offset": 512, "size": 35328, "dos": true, )"
      R"("fat": 12, "system": 1})",
      R"({"path": "TWO.IMG/1/PIC.DGT", "type": "picture", "kind": "dgt", "width": 40, "height": 30, "frames": 1, )"
      R"("size": 1718})",
      R"({"path": "TWO.IMG/2", "type": "partition", "name": "2", "offset": 35840, "size": 35328, "dos": false, )"
      R"("system": 131})",
      R"({"path": "TWO.IMG/3", "type": "partition", "name": "3", "offset": 71168, "size": 35328, "dos": true, )"
      R"("fat": 12, "system": 4})",
      R"({"path": "TWO.IMG/3/T.TXT", "type": "file", "size": 20})",
      R"({"path": "TWO.IMG/4", "type": "partition", "name": "4", "offset": 512, "size": 35328, "dos": true, )"
      R"("fat": 12, "system": 1, "same_as": "TWO.IMG/1"})",
      R"({"type": "totals", "directories": 0, "images": 0, "volumes": 4, "pictures": 1, "sheets": 0, "frames": 0, )"
      R"("palettes": 0, "files": 1})",
  }));
  EXPECT_EQ(t.err, "");
}


namespace {

// An image whose root lists one inner image twice (two entries of its first cluster) and a copy
// of it in clusters of its own, and a directory that holds itself; the host holds the image under
// a second name of the same file.
Bytes images_met_twice() {
  HandVolume inner(8);
  inner.file("F       TXT", pattern(30, 20));
  HandVolume outer(80);
  const uint16_t first = outer.store(inner.bytes);
  outer.entry("A       IMG", dos_attr_archive, first, uint32_t(inner.bytes.size()));
  outer.entry("B       IMG", dos_attr_archive, first, uint32_t(inner.bytes.size()));
  outer.file("COPY    IMG", inner.bytes);
  const size_t loop = outer.subdirectory(HandVolume::root, "LOOP       ");
  outer.entry_at(loop, "AGAIN      ", dos_attr_directory, HandVolume::cluster_of(loop), 0);
  return outer.bytes;
}

}  // namespace

// An image reached again, by another entry of its first cluster or by another name of its host
// file, is listed as the same as the first and never walked again; a copy in clusters of its own
// is another image. A directory that holds itself is entered once. A batch over the tree says so
// of each image it passes over.
TEST(TreeWalk, WhatIsReachedAgainIsWalkedOnce) {
  TreeRun t;
  t.memory.add("OUT.IMG", images_met_twice());
  t.memory.add("SAME.IMG", images_met_twice());
  t.memory.identities["OUT.IMG"] = t.memory.identities["SAME.IMG"] = "inode 7";
  ASSERT_EQ(t.run({"--list", "--recursive", "."}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      "OUT.IMG                     raw disk image, one volume (FAT12), offset 0",
      "  A.IMG                     raw disk image, one volume (FAT12), offset 2560",
      "    F.TXT                   file, 30 bytes, no picture",
      "  B.IMG                     raw disk image, one volume (FAT12), offset 2560, same as ./OUT.IMG/A.IMG",
      "  COPY.IMG                  raw disk image, one volume (FAT12), offset 9216",
      "    F.TXT                   file, 30 bytes, no picture",
      "  LOOP/                     directory",
      "    AGAIN/                  directory",
      "SAME.IMG                    raw disk image, one volume (FAT12), offset 0, same as ./OUT.IMG",
      "2 directories, 5 disk images, 0 partitions and disks, 0 pictures, 0 sheets (0 frames), 0 palettes, "
      "2 other files",
  }));
  EXPECT_EQ(t.err, "kelpview: './OUT.IMG/LOOP/AGAIN' is a directory entered before (a loop): not entered again\n");
  ASSERT_EQ(t.run({"--list", "--json", "--recursive", "OUT.IMG"}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      R"({"path": "OUT.IMG/A.IMG", "type": "image", "container": "raw", "size": 6656, "volumes": 1, "offset": 2560})",
      R"({"path": "OUT.IMG/A.IMG/F.TXT", "type": "file", "size": 30})",
      R"({"path": "OUT.IMG/B.IMG", "type": "image", "container": "raw", "size": 6656, "volumes": 1, "offset": 2560, )"
      R"("same_as": "OUT.IMG/A.IMG"})",
      R"({"path": "OUT.IMG/COPY.IMG", "type": "image", "container": "raw", "size": 6656, "volumes": 1, "offset": 9216})",
      R"({"path": "OUT.IMG/COPY.IMG/F.TXT", "type": "file", "size": 30})",
      R"({"path": "OUT.IMG/LOOP", "type": "directory"})",
      R"({"path": "OUT.IMG/LOOP/AGAIN", "type": "directory"})",
      R"({"type": "totals", "directories": 2, "images": 3, "volumes": 0, "pictures": 0, "sheets": 0, "frames": 0, )"
      R"("palettes": 0, "files": 2})",
  }));
  // One level tells the second name of the host file too, and enters nothing.
  ASSERT_EQ(t.run({"--list", "--json", "."}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      R"({"path": "./OUT.IMG", "type": "image", "container": "raw", "size": 43520, "volumes": 1, "offset": 0})",
      R"({"path": "./SAME.IMG", "type": "image", "container": "raw", "size": 43520, "volumes": 1, "offset": 0, )"
      R"("same_as": "./OUT.IMG"})",
      R"({"type": "totals", "directories": 0, "images": 2, "volumes": 0, "pictures": 0, "sheets": 0, "frames": 0, )"
      R"("palettes": 0, "files": 0})",
  }));
  EXPECT_EQ(t.err, "");
}

// A batch over a tree writes each picture's BMP into the same relative directory under the
// output directory, made where a picture is written and nowhere else (not for a directory of
// palettes and texts), the root's files back in the output directory itself; the output
// directory, inside the tree, is never walked; an image reached again is passed over, and said.
TEST(TreeWalk, ABatchOverATreeWritesTheSameRelativeTree) {
  TreeRun t;
  t.memory.add("DIR/IN.DGT", picture);
  t.memory.add("IMG.HDI", one_volume());
  t.memory.add("TWIN.IMG", one_volume());
  t.memory.identities["IMG.HDI"] = t.memory.identities["TWIN.IMG"] = "inode 9";
  t.memory.add("OUT/OLD.DGT", picture);
  t.memory.add("PALS/X.PAL", pattern(48, 1));
  t.memory.add("PALS/R.TXT", pattern(8, 2));
  t.memory.add("PIC.DGT", picture);
  EXPECT_EQ(t.run({"--recursive", ".", "OUT"}), 0);
  std::vector<std::string> written;
  for (const std::string& line : t.memory.log)
    if (line.rfind("mkdir ", 0) == 0 || line.rfind("create ", 0) == 0) written.push_back(line);
  EXPECT_EQ(written, (Lines{"mkdir OUT\\DIR", "create OUT\\DIR\\IN.bmp", "mkdir OUT\\IMG.HDI",
                             "mkdir OUT\\IMG.HDI\\LONGDI~1", "mkdir OUT\\IMG.HDI\\LONGDI~1\\SUB",
                             "create OUT\\IMG.HDI\\LONGDI~1\\SUB\\DEEP.bmp", "create OUT\\PIC.bmp"}));
  EXPECT_NE(t.memory.file("OUT\\PIC.bmp"), nullptr);
  EXPECT_EQ(t.out.find("OLD.DGT"), std::string::npos) << t.out;
  EXPECT_EQ(t.err,
            "kelpview: './TWIN.IMG' is the same disk image as './IMG.HDI', whose files are handled once\n"
            "kelpview: 6 files looked at: 3 pictures, 3 BMP files written; no picture: 1 palette and 2 other files\n");
}

// Where a walk starts: a partition of an image (one that is no DOS volume is not there), a
// pattern's directory (one a recursive walk applies below, even where the top matches none),
// and the separator the path is written in, backslashes escaped in JSON.
TEST(TreeWalk, WhereAWalkStartsAndTheSeparatorItKeeps) {
  TreeRun t;
  t.memory.add("TWO.IMG", four_partitions());
  t.memory.add("IMG.HDI", one_volume());
  t.memory.add("DIR/IN.DGT", picture);
  t.memory.add("DIR/X.TXT", pattern(8, 1));
  t.memory.add("TOP/SUB/A.DGT", picture);
  const std::string none = "0 directories, 0 disk images, 0 partitions and disks, ";
  const struct {
    std::vector<std::string> args;
    int status;
    Lines lines;
  } cases[] = {
      {{"--list", "TWO.IMG/3"}, 0, {"T.TXT                       file, 20 bytes, no picture",
                                    none + "0 pictures, 0 sheets (0 frames), 0 palettes, 1 other file"}},
      {{"--list", "two.img/1/"}, 0, {"PIC.DGT                     DGT picture 40x30",
                                     none + "1 picture, 0 sheets (0 frames), 0 palettes, 0 other files"}},
      {{"--list", "TWO.IMG/2"}, 1, {}},
      {{"--list", "DIR/*.DGT"}, 0, {"IN.DGT                      DGT picture 40x30",
                                    none + "1 picture, 0 sheets (0 frames), 0 palettes, 0 other files"}},
      {{"--list", "TOP/*.DGT"}, 1, {}},
      {{"--list", "--recursive", "TOP/*.DGT"}, 0,
       {"SUB/                        directory", "  A.DGT                     DGT picture 40x30",
        "1 directory, 0 disk images, 0 partitions and disks, 1 picture, 0 sheets (0 frames), 0 palettes, "
        "0 other files"}},
      {{"--list", "--json", "IMG.HDI\\LONGDI~1/SUB"}, 0,
       {R"({"path": "IMG.HDI\\LONGDI~1/SUB/DEEP.DGT", "type": "picture", "kind": "dgt", "width": 40, )"
        R"("height": 30, "frames": 1, "size": 1718})"}},
      {{"--list", "--json", "IMG.HDI\\LONGDI~1"}, 0, {R"({"path": "IMG.HDI\\LONGDI~1\\SUB", "type": "directory"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(t.run(c.args), c.status) << t.err;
    Lines got = t.lines();
    if (c.args[1] == "--json" && !got.empty()) got.pop_back();  // the totals, seen above
    EXPECT_EQ(got, c.lines);
  }
}

// A directory whose chain runs on into the clusters of one listed before stops there, and says
// so: the other's entries are listed once, under their own directory. B's one cluster is full,
// so that nothing but the cut ends it.
TEST(TreeWalk, ADirectoryRunningIntoAnothersStopsThere) {
  HandVolume v;
  const size_t a = v.subdirectory(HandVolume::root, "A          ");
  v.file_in(a, "IN_A    TXT", pattern(5, 1));
  const size_t b = v.subdirectory(HandVolume::root, "B          ");
  Lines expected = {R"({"path": "IMG.HDI/A", "type": "directory"})",
                    R"({"path": "IMG.HDI/A/IN_A.TXT", "type": "file", "size": 5})",
                    R"({"path": "IMG.HDI/B", "type": "directory"})"};
  for (int i = 10; i < 24; ++i) {
    v.entry_at(b, "B" + std::to_string(i) + "     TXT", dos_attr_archive, 0, 0);
    expected.push_back(R"({"path": "IMG.HDI/B/B)" + std::to_string(i) + R"(.TXT", "type": "file", "size": 0})");
  }
  v.link(HandVolume::cluster_of(b), HandVolume::cluster_of(a));
  TreeRun t;
  t.memory.add("IMG.HDI", v.bytes);
  ASSERT_EQ(t.run({"--list", "--json", "--recursive", "IMG.HDI"}), 0);
  expected.push_back(R"({"type": "totals", "directories": 2, "images": 0, "volumes": 0, "pictures": 0, "sheets": 0, )"
                     R"("frames": 0, "palettes": 0, "files": 15})");
  EXPECT_EQ(t.lines(), expected);
  EXPECT_EQ(t.err, "kelpview: 'IMG.HDI/B' runs on into clusters of another directory: its entries stop there\n");
}

// A JSON string holds the name: UTF-8 under either host encoding (a short name's Shift-JIS
// bytes, a long name's characters), a quote and a backslash escaped, and the characters that
// would reorder or split the line (bidirectional controls, line and paragraph separators)
// as \u escapes, never raw.
TEST(TreeWalk, JsonNamesAreUtf8WithTheUnshownCharactersEscaped) {
  HandVolume v;
  v.long_file(u"q\"t.txt", "QT~1    TXT", pattern(1, 1));
  v.long_file(u"\u202Eevil\u2066.txt", "EVIL~1  TXT", pattern(2, 2));
  v.long_file(u"a\u2028b\u2029\u061C\u200F.txt", "AB~1    TXT", pattern(3, 3));
  v.file("\x89\xE6\x91\x9C    TXT", pattern(4, 4));  // 画像.TXT
  TreeRun t;
  t.memory.add("IMG.HDI", v.bytes);
  for (const TextEncoding encoding : {TextEncoding::utf8, TextEncoding::shift_jis}) {
    SCOPED_TRACE(encoding == TextEncoding::utf8 ? "UTF-8" : "Shift-JIS");
    ASSERT_EQ(t.run({"--list", "--json", "IMG.HDI\\"}, encoding), 0);
    Lines lines = t.lines();
    ASSERT_FALSE(lines.empty());
    lines.pop_back();
    // Shift-JIS has none of the characters that are escaped: such long names are not offered.
    const bool unshown = encoding == TextEncoding::utf8;
    EXPECT_EQ(lines, (Lines{
        R"({"path": "IMG.HDI\\QT~1.TXT", "type": "file", "long_name": "q\"t.txt", "size": 1})",
        unshown ? R"({"path": "IMG.HDI\\EVIL~1.TXT", "type": "file", "long_name": "\u202eevil\u2066.txt", "size": 2})"
                : R"({"path": "IMG.HDI\\EVIL~1.TXT", "type": "file", "size": 2})",
        unshown ? R"({"path": "IMG.HDI\\AB~1.TXT", "type": "file", "long_name": "a\u2028b\u2029\u061c\u200f.txt", )"
                  R"("size": 3})"
                : R"({"path": "IMG.HDI\\AB~1.TXT", "type": "file", "size": 3})",
        "{\"path\": \"IMG.HDI\\\\\u753B\u50CF.TXT\", \"type\": \"file\", \"size\": 4}",
    }));
  }
}

// What a listing makes of a file is what the converter makes of it: a DGT without its "PP" is
// no picture, and a sheet is named by the layout its handler reads (SATCHH2 is read as SATCHH0).
TEST(TreeWalk, ASummaryIsWhatTheConverterMakesOfTheFile) {
  TreeRun t;
  Bytes px = picture;
  px[1] = 'X';
  t.memory.add("PX.DGT", px);
  t.memory.add("SATCHH2.SPR", pattern(60000, 1));
  ASSERT_EQ(t.run({"--list", "."}), 0);
  EXPECT_EQ(t.lines(), (Lines{
      "PX.DGT                      DGT file, no picture, 1718 bytes",
      "SATCHH2.SPR                 sheet satchh0, 4 frames, 72x88 to 104x120, palette satchh0.pal (missing)",
      "0 directories, 0 disk images, 0 partitions and disks, 0 pictures, 1 sheet (4 frames), 0 palettes, "
      "1 other file",
  }));
}
