// DOS names on the host: separators, drive forms, parts found in any letter case, writing over a
// name in another case, and the directory search with its wildcards and attribute rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "dos/dos.h"
#include "host/host_files.h"
#include "dos/stream.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory that is also the current directory for the case.
struct DosTree : ::testing::Test {
  ScratchDir dir;
  fs::path previous = fs::current_path();
  void SetUp() override { fs::current_path(dir.path); }
  void TearDown() override { fs::current_path(previous); }
  void file(const std::string& name, size_t size = 3) { dir.write(name, Bytes(size, 0x41)); }
  void directory(const std::string& name) { fs::create_directories(dir.path / name); }
  std::string absolute(const std::string& name) const { return dir.file(name); }
};

std::vector<std::string> find_all(const std::string& pattern, uint8_t attributes) {
  std::vector<std::string> names;
  DosFindRecord record;
  for (int status = dos_find_first(pattern.c_str(), attributes, &record); status == 0;
       status = dos_find_next(&record))
    names.emplace_back(record.name);
  return names;
}

using Names = std::vector<std::string>;
constexpr uint8_t batch = dos_attr_hidden | dos_attr_system;

TEST_F(DosTree, NamesResolveAsDosFindsThem) {
  directory("Sub/Deeper");
  file("SATCHA.PAL");
  file("Sub/Deep.DGT");
  file("Sub/Deeper/X.SPR");
  file("Ab.txt");
  file("AB.TXT");
  const std::string root = dir.path.string();
  struct Case {
    std::string dos, host;
  } cases[] = {
      {"satcha.pal", "SATCHA.PAL"},                    // a part in another case
      {"SATCHA.PAL", "SATCHA.PAL"},
      {"sub\\deep.dgt", "Sub/Deep.DGT"},               // directory parts too
      {"SUB/DEEPER\\x.spr", "Sub/Deeper/X.SPR"},       // both separators
      {"sub\\\\deeper//X.SPR", "Sub/Deeper/X.SPR"},    // doubled separators
      {"A:satcha.pal", "SATCHA.PAL"},                  // a drive names the current directory
      {"b:SUB\\Deep.dgt", "Sub/Deep.DGT"},
      {"A:", "."},
      {"A:\\", "/"},                                   // ... and with a backslash the root
      {"C:" + root + "\\sub\\DEEP.DGT", root + "/Sub/Deep.DGT"},
      {".\\Sub\\..\\satcha.pal", "./Sub/../SATCHA.PAL"},
      {"Ab.txt", "Ab.txt"},                            // exists as written
      {"ab.txt", "AB.TXT"},                            // else the first in byte order
      {"new.bmp", "new.bmp"},                          // nothing matches: as written
      {"sub\\New.bmp", "Sub/New.bmp"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_host_path(c.dos.c_str(), false), c.host) << c.dos;
}

TEST_F(DosTree, ShiftJisTrailByteIsNoSeparator) {
  const std::string hyou = "\x95\x5C";  // a Shift-JIS character whose second byte is 0x5C
  directory(hyou);
  file(hyou + "/A.DGT");
  file(hyou + ".DGT");
  EXPECT_EQ(dos_host_path((hyou + ".dgt").c_str(), false), hyou + ".DGT");
  EXPECT_EQ(dos_host_path((hyou + "\\a.dgt").c_str(), false), hyou + "/A.DGT");
  EXPECT_EQ(find_all(hyou + "\\*.DGT", batch), Names{"A.DGT"});
  // Only 0x5C can be a trail byte among the separators; a slash always separates.
  EXPECT_EQ(dos_host_path("\x81/x", false), "\x81/x");
  EXPECT_EQ(dos_host_path("\x81\\x", false), "\x81\\x");
  EXPECT_EQ(dos_host_path("\x81\\", false), "\x81\\");  // a lead byte closes with its trail
}

TEST_F(DosTree, ShiftJisCharactersAreComparedWhole) {
  const std::string a = "\x83\x41", dzi = "\x83\x61";  // two characters; dzi's trail is 'a'
  file(a + ".DGT");
  file(dzi + "X.DGT");
  // Only ASCII letters fold: dzi is never taken for a, nor a for dzi.
  EXPECT_EQ(dos_host_path((dzi + ".DGT").c_str(), false), dzi + ".DGT");
  EXPECT_EQ(dos_host_path((a + "x.dgt").c_str(), false), a + "x.dgt");
  EXPECT_EQ(dos_host_path((dzi + "x.dgt").c_str(), false), dzi + "X.DGT");
  const struct {
    std::string pattern;
    Names names;
  } cases[] = {
      {dzi + ".DGT", {}},
      {dzi + "*.*", {dzi + "X.DGT"}},
      {"?.DGT", {a + ".DGT"}},  // one character, two bytes
      {"?x.dgt", {dzi + "X.DGT"}},  // dzi is one character
      {"\x83*.*", {}},              // a lead byte alone is no half of a character
  };
  for (const auto& c : cases) EXPECT_EQ(find_all(c.pattern, batch), c.names) << c.pattern;
  // Writing over dzi's name does not replace a's file.
  Stream* out = stream_open((dzi + ".dgt").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  stream_close(out);
  EXPECT_TRUE(fs::exists(dir.path / (a + ".DGT")));
  EXPECT_TRUE(fs::exists(dir.path / (dzi + ".dgt")));
}

TEST_F(DosTree, WritingOverANameInAnotherCaseReplacesThatFile) {
  file("SATCHA00.BMP", 100);
  directory("OUT");
  Stream* out = stream_open("out\\satcha00.bmp", "wb");
  ASSERT_NE(out, nullptr);
  stream_close(out);
  EXPECT_TRUE(fs::exists("OUT/satcha00.bmp"));  // a new file under the directory's host name

  out = stream_open("satcha00.bmp", "wb");
  ASSERT_NE(out, nullptr);
  stream_write("new", 1, 3, out);
  stream_close(out);
  EXPECT_EQ(dir.read("SATCHA00.BMP"), (Bytes{'n', 'e', 'w'}));
  EXPECT_FALSE(fs::exists("satcha00.bmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);

  // Reading finds it in any case; a name nothing matches cannot be read.
  Stream* in = stream_open("Satcha00.Bmp", "rb");
  ASSERT_NE(in, nullptr);
  stream_close(in);
  EXPECT_EQ(stream_open("missing.bmp", "rb"), nullptr);
}

TEST_F(DosTree, TheSearchSkipsNamesDosCouldNotList) {
  file("A.DGT");
  file("..\\OUTSIDE.DGT");
  file("x\x1b[2J.DGT");
  file("A:B.DGT");
  file("Z.DGT");
  EXPECT_EQ(find_all("*.*", batch), (Names{"A.DGT", "Z.DGT"}));
}

// A file written has no name until it is closed whole, and then takes its name over whatever
// had it: a link is replaced, never written through, and its target stays as it was.
TEST_F(DosTree, WritingReplacesWhatHasTheNameAndNeverGoesThroughIt) {
  directory("OUT");
  directory("ELSEWHERE");
  file("ELSEWHERE/VICTIM", 5);
  const Bytes victim = dir.read("ELSEWHERE/VICTIM");
  const struct {
    const char* what;
    void (*make)();
    const char* dos;   // the name written
    const char* host;  // the entry it replaces
  } cases[] = {
      {"link", [] { fs::create_symlink("../ELSEWHERE/VICTIM", "OUT/PIC.bmp"); }, "out\\PIC.bmp", "OUT/PIC.bmp"},
      {"link in another case", [] { fs::create_symlink("../ELSEWHERE/VICTIM", "OUT/pic.BMP"); },
       "out\\PIC.bmp", "OUT/pic.BMP"},
      {"dangling link", [] { fs::create_symlink("../ELSEWHERE/NEW", "OUT/PIC.bmp"); }, "out\\PIC.bmp",
       "OUT/PIC.bmp"},
      {"pipe", [] { ASSERT_EQ(mkfifo("OUT/PIC.bmp", 0600), 0); }, "out\\PIC.bmp", "OUT/PIC.bmp"},
      {"older file", [] { std::ofstream("OUT/PIC.bmp") << "old"; }, "out\\pic.bmp", "OUT/PIC.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    Stream* out = stream_open(c.dos, "wb");
    ASSERT_NE(out, nullptr);
    stream_write("new", 1, 3, out);
    // Written but not closed: the name still holds what it held.
    const bool shown_early = fs::symlink_status(c.host).type() == fs::file_type::regular &&
                             dir.read(c.host) == Bytes{'n', 'e', 'w'};
    EXPECT_FALSE(shown_early);
    EXPECT_EQ(stream_close(out), 0);
    EXPECT_EQ(fs::symlink_status(c.host).type(), fs::file_type::regular);
    EXPECT_EQ(dir.read(c.host), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(dir.read("ELSEWHERE/VICTIM"), victim);
    EXPECT_FALSE(fs::exists("ELSEWHERE/NEW"));
    EXPECT_EQ(std::distance(fs::directory_iterator("OUT"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator("ELSEWHERE"), fs::directory_iterator()), 1);
    fs::remove(c.host);
  }
}

TEST_F(DosTree, AFileGivenUpLeavesTheNameAsItWas) {
  directory("OUT");
  file("OUT/PIC.bmp", 7);
  const Bytes before = dir.read("OUT/PIC.bmp");
  Stream* out = stream_open("OUT\\PIC.bmp", "wb");
  ASSERT_NE(out, nullptr);
  stream_write("half", 1, 4, out);
  stream_give_up(out);
  stream_close(out);
  EXPECT_EQ(dir.read("OUT/PIC.bmp"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator("OUT"), fs::directory_iterator()), 1);
  // A directory keeps its name: nothing to write there.
  directory("OUT/DIR.bmp");
  errno = 0;
  EXPECT_EQ(stream_open("OUT\\DIR.bmp", "wb"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

// Reading opens regular files only and never waits: a pipe with no writer is refused at once.
TEST_F(DosTree, ReadingRefusesAnythingButARegularFile) {
  ASSERT_EQ(mkfifo("PIPE.DGT", 0600), 0);
  directory("DIR.DGT");
  file("PIC.DGT");
  for (const char* name : {"PIPE.DGT", "DIR.DGT"}) {
    EXPECT_EQ(stream_open(name, "rb"), nullptr) << name;
    EXPECT_EQ(dos_open_read(name), -1) << name;
  }
  Stream* in = stream_open("pic.dgt", "rb");
  ASSERT_NE(in, nullptr);
  uint8_t first = 0;
  EXPECT_EQ(stream_read(&first, 1, 1, in), 1u);
  EXPECT_EQ(first, 0x41);
  stream_close(in);
}

// Lookups in any case keep what they learnt of a directory; every change made to it since, by
// this process or any other, and a directory that now stands under the same name, must show.
TEST_F(DosTree, LookupsSeeEveryChangeToTheDirectory) {
  directory("OUT");
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/pic0.bmp");  // nothing there yet
  file("OUT/PIC0.BMP");                                              // made beside the program
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/PIC0.BMP");
  file("OUT/Pic0.bmp");                                              // earlier in byte order
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/PIC0.BMP");
  fs::remove("OUT/PIC0.BMP");
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/Pic0.bmp");
  fs::rename("OUT/Pic0.bmp", "OUT/Moved.bmp");
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/pic0.bmp");
  EXPECT_EQ(dos_host_path("out\\MOVED.BMP", false), "OUT/Moved.bmp");

  // Files the program writes one after another: each replaces a name in another case.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "out\\frame" + std::to_string(i) + ".bmp";
    Stream* out = stream_open(name.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    stream_close(out);
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    out = stream_open(upper.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    stream_write("again", 1, 5, out);
    stream_close(out);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator("OUT"), fs::directory_iterator()), 41);
  EXPECT_EQ(dir.read("OUT/frame39.bmp"), (Bytes{'a', 'g', 'a', 'i', 'n'}));

  // Another directory under the same name, whether the old one was renamed or removed.
  fs::rename("OUT", "OLD");
  directory("OUT");
  file("OUT/PIC0.BMP");
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/PIC0.BMP");
  EXPECT_EQ(dos_host_path("out\\moved.bmp", true), "OUT/moved.bmp");
  fs::remove_all("OUT");
  directory("OUT");
  EXPECT_EQ(dos_host_path("out\\pic0.bmp", true), "OUT/pic0.bmp");
  // A parent renamed: the directory itself hears of no change, yet its path names another.
  directory("P/OUT");
  file("P/OUT/A.BMP");
  EXPECT_EQ(dos_host_path("p\\out\\a.bmp", true), "P/OUT/A.BMP");
  fs::rename("P", "Q");
  directory("P/OUT");
  EXPECT_EQ(dos_host_path("p\\out\\a.bmp", true), "P/OUT/a.bmp");
  EXPECT_EQ(dos_host_path("q\\out\\a.bmp", true), "Q/OUT/A.BMP");
}

TEST_F(DosTree, SearchMatchesWildcardsInByteOrder) {
  for (const char* name : {"b.dgt", "A.DGT", "ab.dgt", "a long picture name.dgt", "NOEXT", "C.SPR",
                           "x.y.z", ".hid.dgt", "README.TXT"})
    file(name);
  directory("Dir.dgt");
  ASSERT_EQ(mkfifo("pipe.dgt", 0600), 0);
  directory("Sub");
  file("Sub/Q.DGT");
  file("Sub/R.SPR");
  struct Case {
    std::string pattern;
    uint8_t attributes;
    Names names;
  } cases[] = {
      {"*.DGT", batch, {".hid.dgt", "A.DGT", "a long picture name.dgt", "ab.dgt", "b.dgt"}},
      {"*.dgt", 0, {"A.DGT", "a long picture name.dgt", "ab.dgt", "b.dgt"}},  // no hidden files
      {"?.dgt", batch, {"A.DGT", "b.dgt"}},
      {"??.DGT", batch, {"A.DGT", "ab.dgt", "b.dgt"}},  // `?` also takes nothing at the end
      {"a*.*", 0, {"A.DGT", "a long picture name.dgt", "ab.dgt"}},
      {"*", 0, {"NOEXT"}},                              // only names without an extension
      {"*.*", 0, {"A.DGT", "C.SPR", "NOEXT", "README.TXT", "a long picture name.dgt", "ab.dgt", "b.dgt", "x.y.z"}},
      {"noext.*", 0, {"NOEXT"}},                        // ".*" also finds a name with no dot
      {"NOEXT", 0, {"NOEXT"}},
      {"noext", 0, {"NOEXT"}},
      {"*.z", 0, {"x.y.z"}},
      {"*t", 0, {"NOEXT"}},                             // what follows `*` counts for nothing
      {"readme.txt", 0, {"README.TXT"}},
      {"*.pal", batch, {}},
      {"sub\\*.dgt", 0, {"Q.DGT"}},                     // the directory part in any case
      {"SUB/?.*", 0, {"Q.DGT", "R.SPR"}},
      {"A:*.SPR", 0, {"C.SPR"}},
      {"nodir\\*.*", 0, {}},
      {"pipe.dgt", batch, {}},                          // no pipes, devices or sockets
      {"Dir.dgt", batch, {}},                           // no directories in a search for files
  };
  for (const Case& c : cases) EXPECT_EQ(find_all(c.pattern, c.attributes), c.names) << c.pattern;
}

TEST_F(DosTree, DirectorySearchFindsDirectoriesAndPlainFiles) {
  directory("out");
  directory("Deep/er");
  file("plain.dgt");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const std::string root = dir.path.string();
  struct Case {
    std::string pattern;
    Names names;
  } cases[] = {
      {"out", {"out"}},
      {"OUT", {"out"}},
      {"deep\\ER", {"er"}},
      {".", {"."}},
      {"..", {".."}},
      {"out\\..", {".."}},
      {root, {dir.path.filename().string()}},
      {"C:" + root + "\\OUT", {"out"}},
      {"plain.DGT", {"plain.dgt"}},  // DOS returns plain files for the directory attribute too
      {"pipe", {}},
      {"o*", {"out"}},
      {"missing", {}},
      {"", {}},  // a lone backslash leaves nothing to search for
  };
  for (const Case& c : cases) EXPECT_EQ(find_all(c.pattern, dos_attr_directory), c.names) << c.pattern;
}

TEST_F(DosTree, FindRecordHoldsAttributeAndSize) {
  file("PIC.DGT", 1234);
  file(".secret", 7);
  directory("OUT");
  DosFindRecord record;
  ASSERT_EQ(dos_find_first("pic.dgt", 0, &record), 0);
  EXPECT_STREQ(record.name, "PIC.DGT");
  EXPECT_EQ(record.size, 1234);
  EXPECT_EQ(record.attribute, dos_attr_archive);
  EXPECT_NE(dos_find_next(&record), 0);

  ASSERT_EQ(dos_find_first(".SECRET", dos_attr_hidden, &record), 0);
  EXPECT_EQ(record.attribute, dos_attr_archive | dos_attr_hidden);
  EXPECT_EQ(record.size, 7);

  ASSERT_EQ(dos_find_first("out", dos_attr_directory, &record), 0);
  EXPECT_EQ(record.attribute, dos_attr_directory);

  ASSERT_EQ(chmod("PIC.DGT", 0444), 0);
  ASSERT_EQ(dos_find_first("PIC.DGT", 0, &record), 0);
  EXPECT_EQ(record.attribute, dos_attr_archive | dos_attr_read_only);
}

TEST_F(DosTree, FileStatusAndHandles) {
  file(".hidden.spr", 5);
  file("BIG.SPR", 40000);
  directory("DIR");
  int32_t size = 0;
  EXPECT_EQ(dos_file_size(".HIDDEN.SPR", &size), 0);  // hidden files too
  EXPECT_EQ(size, 5);
  EXPECT_EQ(dos_file_size("big.spr", &size), 0);
  EXPECT_EQ(size, 40000);
  EXPECT_EQ(dos_file_size("missing.spr", &size), -1);
  EXPECT_EQ(dos_file_size("dir", &size), -1);

  // The cache reads 16384-byte pieces.
  int handle = dos_open_read("Big.Spr");
  ASSERT_GE(handle, 0);
  std::vector<uint8_t> piece(16384);
  EXPECT_EQ(dos_read(handle, piece.data(), 16384), 16384);
  EXPECT_EQ(dos_read(handle, piece.data(), 16384), 16384);
  EXPECT_EQ(dos_read(handle, piece.data(), 16384), 40000 - 2 * 16384);
  EXPECT_EQ(piece[0], 0x41);
  EXPECT_EQ(dos_read(handle, piece.data(), 16384), 0);
  EXPECT_EQ(dos_close(handle), 0);
  EXPECT_EQ(dos_open_read("missing.spr"), -1);
}

TEST_F(DosTree, DeepPathsWorkAndOverlongOnesFailCleanly) {
  // Far beyond DOS's 64 characters, within the host's PATH_MAX.
  std::string dos_path, host_path;
  for (int i = 0; i < 12; ++i) {
    std::string part = "Directory_part_number_" + std::to_string(i) + "_of_a_deep_tree";
    host_path += (i ? "/" : "") + part;
    std::string upper = part;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    dos_path += (i ? "\\" : "") + upper;
  }
  directory(host_path);
  file(host_path + "/PIC.DGT", 10);
  ASSERT_GT(dos_path.size(), 255u);
  EXPECT_EQ(find_all(dos_path + "\\*.dgt", 0), Names{"PIC.DGT"});
  EXPECT_EQ(find_all(dos_path, dos_attr_directory).size(), 1u);
  Stream* out = stream_open((dos_path + "\\pic0.bmp").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  stream_close(out);
  EXPECT_TRUE(fs::exists(host_path + "/pic0.bmp"));

  std::string overlong;
  while (overlong.size() <= PATH_MAX) overlong += "abcdefgh\\";
  overlong += "x.dgt";
  int32_t size = 0;
  EXPECT_EQ(stream_open(overlong.c_str(), "wb"), nullptr);
  EXPECT_EQ(stream_open(overlong.c_str(), "rb"), nullptr);
  EXPECT_EQ(dos_file_size(overlong.c_str(), &size), -1);
  EXPECT_EQ(dos_open_read(overlong.c_str()), -1);
  EXPECT_TRUE(find_all(overlong, batch).empty());
  EXPECT_EQ(dos_host_path(overlong.c_str(), true), "");
}

}  // namespace
