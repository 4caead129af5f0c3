// The diagnostics on their own: each line as the user reads it, in English and in Japanese, the
// run's summary, the clash of two files writing one name, and the long options' own rules.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/write_back/replace_messages.h"
#include "app/tree/tree_messages.h"
#include "dos/console.h"
#include "dos/dos_names.h"
#include "dos/file_services.h"
#include "formats/pack_messages.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"
#include "session/diagnostics/command_line.h"
#include "app/long_options.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/output_files.h"
#include "session/diagnostics/pattern.h"
#include "session/diagnostics/run_summary.h"
#include "memory_files.h"

namespace {

// Runs one diagnostic at a time against the process-wide state and catches the text in memory. A
// test reports through the diagnose_ functions, whose lines wait until the console line ends;
// lines() or line() lets them out, strips the program's name and hands back plain sentences to
// compare. Language, host encoding, the file being worked on and the names written so far are
// shared by the whole process, so SetUp puts them in a known state and TearDown undoes it. A test
// may switch language or encoding halfway, and what follows then runs under the new setting.
class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics_reset();
    set_host_text_encoding(TextEncoding::utf8);
    console_choose_japanese(false);
    console_capture_diagnostics(&said);
  }
  // The capture goes first, because it points at said, which is destroyed with the fixture: a line
  // printed later must not reach it. The encoding left behind is Shift-JIS, not the UTF-8 of
  // SetUp, so a test outside this fixture can't count on UTF-8.
  void TearDown() override {
    console_capture_diagnostics(nullptr);
    console_choose_japanese(false);
    set_host_text_encoding(TextEncoding::shift_jis);
    diagnostics_reset();
  }
  // The lines said so far, each without "kelpview: " and its line feed; then none are left.
  std::vector<std::string> lines() {
    // The diagnostics are held back until the console line ends, so without this call said would
    // still be empty here.
    diagnostics_line_ended();
    std::vector<std::string> out;
    for (size_t at = 0; at < said.size();) {
      // Each captured line must end in a line feed, as the next one is taken to start just after
      // it.
      const size_t end = said.find('\n', at);
      std::string line = said.substr(at, end - at);
      EXPECT_EQ(line.rfind("kelpview: ", 0), 0u) << line;
      // 10 is the length of "kelpview: ", the prefix checked just above. That check is an EXPECT
      // because an ASSERT can't be used in a function that returns a value.
      out.push_back(line.substr(10));
      at = end + 1;
    }
    // Emptied so that the next call returns only what was said after this one; tests that read
    // several times in a row rely on it.
    said.clear();
    return out;
  }
  // For a test that expects exactly one line. With none it returns an empty text, so the
  // comparison fails with a readable message instead of indexing an empty vector.
  std::string line() {
    const std::vector<std::string> all = lines();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? "" : all[0];
  }
  // One file of a batch: its name, how the dispatch took it, the names it wrote.
  void file(const char* path, const char* extension, std::vector<const char*> written = {}) {
    // The order matters: the file is made the current one first, then its kind is told, and the
    // names written after that are counted as its own. A null extension stands for a picture.
    diagnostics_file_begins(path);
    if (extension) diagnostics_file_unsupported(extension);
    else diagnostics_file_is_picture();
    for (const char* name : written) diagnostics_picture_written(name);
  }
  // The console appends here through the pointer given in SetUp. A test that looks at it directly,
  // without lines(), sees the prefix and the line feeds too.
  std::string said;
};

using Lines = std::vector<std::string>;

TEST_F(Diagnostics, JapaneseSetsNoSpaceBetweenABracketAndJapaneseText) {
  // A space stays between a bracket and ASCII text, and goes between it and Japanese text.
  console_choose_japanese(true);
  // Both halves of the rule show in this one sentence: 」 runs straight into には, but keeps its
  // space before the ASCII parenthesis.
  diagnose_pack_frame_missing("SATCHA0.SPR", "SATCHA01.bmp", ENOENT);
  EXPECT_EQ(line(), "「SATCHA0.SPR」にはフレーム「SATCHA01.bmp」 (または同じ名前の PNG ファイル) が必要ですが, "
                    "開けません: そのファイルもディレクトリもありません");
  diagnose_pack_palette_differs("A01.bmp", "A00.bmp", 3, "A.PAL");
  EXPECT_EQ(line(), "「A01.bmp」は「A00.bmp」と色が違います (色 3): 「A.PAL」で色付けされるフレームはひとつのパレットを共有します");
  // Here the ASCII text comes before the bracket: "--into" keeps its space in front of 「, while は
  // follows 」 directly.
  diagnose_replace_refused(ReplaceRefusal::into_original, "GAME.HDI");
  EXPECT_EQ(line(), "--into 「GAME.HDI」はイメージそのものです: 元のファイルには書かないので, "
                    "新しいファイルを指定してください. 何も書いていません");
}

TEST_F(Diagnostics, ANamesOwnSpacesAndBracketsStayAsTheyAre) {
  console_choose_japanese(true);
  // The name itself holds a space between Japanese text and a bracket, just what is dropped from
  // the wording around it. It must come through unchanged, so the spacing rule can't simply be run
  // over the finished sentence.
  diagnose_no_match("あ 「b」 い.DGT", SearchMiss{});
  EXPECT_EQ(line(), "「あ 「b」 い.DGT」に合うファイルはありません");
  // One name has only a closing bracket and the other only an opening one, so pairing up brackets
  // in the finished sentence would not find where a name begins and ends.
  diagnose_pack_frame_twice("x」 y.bmp", "う 「.png");
  EXPECT_EQ(line(), "「x」 y.bmp」と「う 「.png」の両方があり, どちらがフレームかわかりません. 一方を取り除いてください");
}

// Several codes share one text, such as EACCES with EPERM and EMFILE with ENFILE, so a reason
// can't be traced back to a single code. EDQUOT is tested only where the host defines it.
TEST_F(Diagnostics, TheHostsReasons) {
  const struct {
    int why;
    const char* english;
    const char* japanese;
  } cases[] = {
      {EACCES, "permission denied", "アクセスが許可されていません"},
      {EPERM, "permission denied", "アクセスが許可されていません"},
      {ENOSPC, "the disk is full", "ディスクがいっぱいです"},
#ifdef EDQUOT
      {EDQUOT, "the disk is full", "ディスクがいっぱいです"},
#endif
      {EISDIR, "a directory has that name", "同じ名前のディレクトリがあります"},
      {ENOENT, "no such file or directory", "そのファイルもディレクトリもありません"},
      {ENOTDIR, "a part of the path is no directory", "パスの途中がディレクトリではありません"},
      {ENODEV, "there is no such drive", "そのドライブはありません"},
      {EROFS, "the file system is read-only", "読み出し専用のファイルシステムです"},
      {ENAMETOOLONG, "the name is too long", "名前が長すぎます"},
      {EMFILE, "too many files are open", "開いているファイルが多すぎます"},
      {ENFILE, "too many files are open", "開いているファイルが多すぎます"},
      {EFBIG, "the file would be too large", "ファイルが大きすぎます"},
      {EIO, "an input/output error", "入出力エラーです"},
      {EEXIST, "something of that name is in the way", "同じ名前のものがあります"},
      {ELOOP, "too many symbolic links", "シンボリックリンクが多すぎます"},
      {EBUSY, nullptr, nullptr},  // no reason of its own: the host's words, or its number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    console_choose_japanese(false);
    // The fallback is compared with strerror itself, since its wording differs between hosts.
    EXPECT_EQ(reason_text(c.why), c.english ? c.english : std::strerror(c.why));
    console_choose_japanese(true);
    // The Japanese fallback gives the bare number, as in "エラー " followed by the value of EBUSY, so
    // no English words of the host end up in a Japanese sentence.
    EXPECT_EQ(reason_text(c.why), c.japanese ? c.japanese : "エラー " + std::to_string(c.why));
  }
}

// ENOENT alone does not say what is missing. For Q:X.BMP there is no directory in the path that
// could be absent, so the drive is named; Q:OUT/X.BMP has one, so the host's general reason stays.
// ENODEV names the drive even with directories in the path, and EACCES never turns into a missing
// drive.
TEST_F(Diagnostics, ACreateBehindABareDriveNamesTheDrive) {
  const struct {
    const char* path;
    int why;
    const char* english;
  } cases[] = {
      {"Q:X.BMP", ENOENT, "cannot create 'Q:X.BMP': there is no drive Q:"},
      {"Q:\\OUT\\X.BMP", ENOENT, "cannot create 'Q:/OUT/X.BMP': no such file or directory"},
      {"Q:OUT/X.BMP", ENOENT, "cannot create 'Q:OUT/X.BMP': no such file or directory"},
      {"OUT\\X.BMP", ENOENT, "cannot create 'OUT/X.BMP': no such file or directory"},
      {"Q:\\OUT\\X.BMP", ENODEV, "cannot create 'Q:/OUT/X.BMP': there is no drive Q:"},
      {"Q:X.BMP", EACCES, "cannot create 'Q:X.BMP': permission denied"},
  };
  for (const auto& c : cases) {
    diagnose_cannot_create(c.path, c.why);
    EXPECT_EQ(line(), c.english);
  }
  console_choose_japanese(true);
  // A digit before the colon is reported as a drive as well, not just a letter.
  diagnose_cannot_create("1:X.BMP", ENOENT);
  EXPECT_EQ(line(), "「1:X.BMP」を作れません: ドライブ 1: はありません");
}

TEST_F(Diagnostics, AFileMissingForTheCurrentOneNamesBoth) {
  // Its own picture, in any case, is just not opened; another file the run stops at.
  diagnose_missing_file("IN/PIC.DGT", ENOENT);
  // The call above came before any file was begun, so there was no file to name as the one in
  // need. From here on in/pic.dgt is current, and IN/PIC.DGT counts as the same file, which gives
  // the plain wording again.
  diagnostics_file_begins("in/pic.dgt");
  diagnose_missing_file("IN/PIC.DGT", ENOENT);
  // A different file than the current one: the line now names both and adds that the files after
  // it are not converted.
  diagnose_missing_file("in/PIC.pal", EACCES);
  EXPECT_EQ(lines(), (Lines{"cannot open 'IN/PIC.DGT': no such file or directory",
                            "cannot open 'IN/PIC.DGT': no such file or directory",
                            "'in/pic.dgt' needs 'in/PIC.pal', which cannot be opened: permission denied "
                            "(the files after it are not converted)"}));
  console_choose_japanese(true);
  diagnose_missing_file("in/PIC.pal", ENOENT);
  EXPECT_EQ(line(), "「in/pic.dgt」に必要な「in/PIC.pal」を開けません: そのファイルもディレクトリもありません "
                    "(以降のファイルは変換されません)");
}

TEST_F(Diagnostics, EachMistakeItsOwnLine) {
  // The palette's line below names the sheet it belongs to, and takes that name from the current
  // file.
  diagnostics_file_begins("S.SPR");
  // The flag chooses between the palette and the BMP wording. The dots after the name are added by
  // the diagnostic and are not part of the argument.
  diagnose_name_too_long(true, "LONGPAL");
  diagnose_name_too_long(false, "LONGBMP");
  diagnose_no_png("OUT\\W.png", 4, 0);
  // With false as the fourth argument the missing PP is reported and the sizes play no part,
  // however plausible 4 x 4 looks.
  diagnose_dgt_skipped("A.DGT", 4, 4, false, 10);
  // The sign is judged apart from the amount of data: 4 x -2 and -4 x 2 both multiply to -8, which
  // is less than 600, so a comparison with the bytes held would let them pass.
  diagnose_dgt_skipped("B.DGT", 4, -2, true, 600);
  diagnose_dgt_skipped("C.DGT", -4, 2, true, 600);
  // Both sizes are positive here, so the amount decides: 40 x 20 is 800 pixels, and only 600 bytes
  // are there.
  diagnose_dgt_skipped("D.DGT", 40, 20, true, 600);
  diagnose_output_directory("O1", OutputRefusal::not_found);
  diagnose_output_directory("O2", OutputRefusal::too_long);
  diagnose_output_directory("1:", OutputRefusal::no_drive);
  diagnose_output_directory("", OutputRefusal::empty);
  // true means the option stood where the output directory belongs, false that it stood where the
  // file name belongs; each gets its own advice.
  diagnose_option_misplaced("-k", true);
  diagnose_option_misplaced("-b", false);
  diagnose_unknown_option("--frob");
  diagnose_unknown_dos_option("-x");
  diagnose_no_file_name("-c");
  // A null option is shown as an empty name in quotes.
  diagnose_no_file_name(nullptr);
  diagnose_directory_again("a/b");
  diagnose_too_many_directories("a/c", 4096);
  // The lines are read in one go, so this also checks that they come out in the order they were
  // reported.
  EXPECT_EQ(lines(), (Lines{
                         "the name of the palette of 'S.SPR', 'LONGPAL...', is too long",
                         "the name of the BMP file 'LONGBMP...' is too long",
                         "'OUT/W.png' is not written: a frame of 4x0 has no pixels, which a PNG file cannot hold",
                         "'A.DGT' is skipped: it is no DGT picture (it does not begin with PP)",
                         "'B.DGT' is skipped: its width or height field has the top bit set (a negative size, 4x-2)",
                         "'C.DGT' is skipped: its width or height field has the top bit set (a negative size, -4x2)",
                         "'D.DGT' is skipped: it announces 40x20 pixels but holds only 600 bytes",
                         "the output directory 'O1' was not found",
                         "the output directory's name 'O2' is too long",
                         "'1:' is no drive (a drive is a letter and a colon, such as A:)",
                         "the output directory '' names no directory",
                         "'-k' was taken as the output directory: the one option goes first (kelpview -c FILES OUTDIR)",
                         "'-b' was taken as the file name: only one option can be given",
                         "unknown option '--frob' (--help lists the options)",
                         "'-x' is no option (the option is one of -c, -k and -b)",
                         "no file name follows '-c'",
                         "no file name follows ''",
                         "'a/b' is a directory entered before (a loop): not entered again",
                         "'a/c' is not entered: one run enters at most 4096 directories",
                     }));
}

TEST_F(Diagnostics, ANameIsShownAsTheConsoleShowsIt) {
  // A control or a byte that is no character of the host's text is '?', in the name alone.
  diagnose_unknown_option("--a\x1b[2J\xff");
  EXPECT_EQ(line(), "unknown option '--a?[2J?' (--help lists the options)");
  // The same call with other rules for bytes: 0x95 0x5C is one character in Shift-JIS and is shown
  // whole, although its second byte alone would be a backslash. Only 0x80 becomes '?'.
  set_host_text_encoding(TextEncoding::shift_jis);
  diagnose_unknown_option("--\x95\x5C\x80");  // 表 and a byte that opens no character
  EXPECT_EQ(line(), "unknown option '--表?' (--help lists the options)");
}

TEST_F(Diagnostics, TheHintForAPatternTheShellExpanded) {
  // The pattern the files share and the output directory the user meant, when the last of
  // three or more arguments is one; their exact words are the hint's own.
  const struct {
    // The extension is compared without regard to case and shown as the first file has it: A.DGT
    // and B.dgt give *.DGT. Files with different extensions, as A.DGT and B.SPR, give *.*, and a
    // directory they share stays in front.
    std::vector<const char*> argv;
    const char* pattern;
    const char* outdir;
  } cases[] = {
      {{"in/A.DGT", "in/B.dgt", "MYOUT"}, "in/*.DGT", "MYOUT"},
      {{"in/A.DGT", "in/B.DGT", "in/C.DGT", "MYOUT"}, "in/*.DGT", "MYOUT"},
      {{"A.DGT", "B.SPR", "MYOUT"}, "*.*", "MYOUT"},
      {{"A.DGT", "B.DGT"}, "*.DGT", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    diagnose_expanded_pattern(std::vector<std::string>(c.argv.begin(), c.argv.end()));
    const std::string hint = line();
    // The command takes a file and then a directory, so after the shell's expansion the second
    // file stands where the directory belongs. The hint has to name it for the user to see what
    // went wrong.
    EXPECT_NE(hint.find(c.argv[1]), std::string::npos) << hint;  // the file taken as the directory
    EXPECT_NE(hint.find(c.pattern), std::string::npos) << hint;
    if (c.outdir) EXPECT_NE(hint.find(c.outdir), std::string::npos) << hint;
    else EXPECT_EQ(hint.find("MYOUT"), std::string::npos) << hint;
  }
}

TEST_F(Diagnostics, NoMatchNamesThePartAsWritten) {
  SearchMiss miss;
  miss.reason = SearchMiss::Reason::missing;
  const struct {
    const char* pattern;
    const char* missing;
    const char* shown;
    const char* pattern_shown;
  } cases[] = {
      {"a//b/c/*.DGT", "A\\B", "a//b", "a//b/c/*.DGT"},
      {"a:\\dir\\sub\\*.DGT", "A:\\DIR", "a:/dir", "a:/dir/sub/*.DGT"},
      {"//top/x/*.*", "\\TOP", "//top", "//top/x/*.*"},
      {"nodir/*.DGT", "NODIR", "nodir", "nodir/*.DGT"},
  };
  for (const auto& c : cases) {
    miss.missing = c.missing;
    diagnose_no_match(c.pattern, miss);
    EXPECT_EQ(line(), std::string("no file matches '") + c.pattern_shown + "': '" + c.shown + "' does not exist");
  }
  // A Shift-JIS trail byte 0x5C is no separator.
  set_host_text_encoding(TextEncoding::shift_jis);
  // Split at its second byte, this character would be cut in half. The real backslashes in the
  // pattern still turn into slashes.
  miss.missing = "\x95\x5C";
  diagnose_no_match("\x95\x5C\\sub\\*.DGT", miss);
  EXPECT_EQ(line(), "no file matches '表/sub/*.DGT': '表' does not exist");
}

// Memory files in which the path's first part names a disk image whose name starts with G.
struct ImageG : MemoryFiles {
  // Answers how many leading parts of the path lead to the image file, itself included; 0 means
  // the path names no image. The name is folded first, so g.hdi matches too, and a path without
  // parts is caught before its first part is read. rfind from position 0 tests only the beginning
  // of the name.
  size_t image_file_parts(const char* path) override {
    const DosName name = dos_split_name(path);
    return !name.parts.empty() && dos_folded(name.parts[0]).rfind("G.", 0) == 0 ? 1 : 0;
  }
};

TEST_F(Diagnostics, NoMatchSaysWhy) {
  ImageG image;
  // The services are kept as a pointer to this local object, so they are taken back at the end of
  // the test, before it goes out of scope. The checks between are EXPECTs, which do not leave the
  // test early.
  set_file_services(&image);
  SearchMiss miss;
  // A miss with no reason filled in gives the bare sentence and nothing after it.
  diagnose_no_match("*.DGT", miss);
  miss.reason = SearchMiss::Reason::is_directory;
  diagnose_no_match("pics", miss);
  miss.reason = SearchMiss::Reason::not_a_directory;
  miss.missing = "F";
  diagnose_no_match("f/*.DGT", miss);
  miss.reason = SearchMiss::Reason::image_unreadable;
  miss.missing = "D.HDI";
  diagnose_no_match("d.hdi/*.DGT", miss);
  miss.reason = SearchMiss::Reason::volume_missing;
  // An empty missing part means that no volume was asked for by number. The line then lists the
  // volumes and builds its example from the first of them, g.hdi\1\*.*.
  miss.missing.clear();
  miss.image = "G.HDI";
  miss.volumes = {"1", "3"};
  diagnose_no_match("g.hdi\\x\\*.DGT", miss);
  // Now a volume was named and is not there, so the line says which one instead of giving an
  // example. The backslashes stay because ImageG places everything after g.hdi inside the image.
  miss.missing = "G.HDI\\2";
  diagnose_no_match("g.hdi\\2\\*.DGT", miss);
  // Changes only the word for what the image holds, from partitions to disks.
  miss.disks = true;
  diagnose_no_match("g.hdi\\2\\*.DGT", miss);
  EXPECT_EQ(lines(), (Lines{
                         "no file matches '*.DGT'",
                         "'pics' is a directory: give a file name or a pattern, such as 'pics/*.*'",
                         "no file matches 'f/*.DGT': 'f' is a file, neither a directory nor a disk image",
                         "no file matches 'd.hdi/*.DGT': the disk image 'd.hdi' holds no DOS volume kelpview can read",
                         "no file matches 'g.hdi\\x\\*.DGT': 'g.hdi' holds partitions 1, 3; name one, as in "
                         "'g.hdi\\1\\*.*'",
                         "no file matches 'g.hdi\\2\\*.DGT': there is no 'g.hdi\\2'; 'g.hdi' holds partitions 1, 3",
                         "no file matches 'g.hdi\\2\\*.DGT': there is no 'g.hdi\\2'; 'g.hdi' holds disks 1, 3",
                     }));
  console_choose_japanese(true);
  // miss is reused from the cases above, so both fields go back to the state in which no number
  // was given.
  miss.disks = false;
  miss.missing.clear();
  diagnose_no_match("g.hdi\\x\\*.DGT", miss);
  EXPECT_EQ(line(), "「g.hdi\\x\\*.DGT」に合うファイルはありません: 「g.hdi」にはパーティション 1, 3 があります. "
                    "番号を書いてください (例: 「g.hdi\\1\\*.*」)");
  set_file_services(nullptr);
}

// Where a path's parts lie on the host and where in an image, and how the path is shown.
struct ImageAt : MemoryFiles {
  // Set by the test before each call. The answer does not depend on the path, so a case can put
  // the image's border after whichever part it likes.
  size_t parts = 0;
  size_t image_file_parts(const char*) override { return parts; }
};

// Uses no fixture, as the files, the name rules and the encoding are passed in and no shared state
// is read from the test's side.
TEST(HostSeparators, OnlyTheHostsPartOfAPathShowsSlashes) {
  const struct {
    const char* path;
    // The number of leading parts up to and including the image file, or 0 when the whole path
    // lies on the host. With 3, \tmp\x\GAME.HDI\DATA\A.DGT gets slashes through tmp, x and
    // GAME.HDI and keeps its backslashes after that.
    size_t image_parts;
    const char* posix;
  } cases[] = {
      {"OUT\\X.bmp", 0, "OUT/X.bmp"},
      {"\\tmp\\x\\GAME.HDI", 0, "/tmp/x/GAME.HDI"},
      {"\\tmp\\x\\GAME.HDI\\DATA\\A.DGT", 3, "/tmp/x/GAME.HDI\\DATA\\A.DGT"},
      {"/tmp/x/GAME.HDI\\DATA\\A.DGT", 3, "/tmp/x/GAME.HDI\\DATA\\A.DGT"},
      {"GAME.HDI\\DATA/A.DGT", 1, "GAME.HDI\\DATA/A.DGT"},  // inside the image, as written
      {"a\\\\b\\\\c\\d", 2, "a//b\\\\c\\d"},                // an empty part counts for none
      {"\\\\top\\G.HDI\\X", 2, "//top/G.HDI\\X"},
      {"A:\\dir\\X.bmp", 0, "A:/dir/X.bmp"},
      {"A:G.HDI\\X", 1, "A:G.HDI\\X"},
      {"NAME.DGT", 0, "NAME.DGT"},
  };
  ImageAt files;
  for (const auto& c : cases) {
    files.parts = c.image_parts;
    EXPECT_EQ(with_host_separators(c.path, files, NameRules::posix, TextEncoding::utf8), c.posix) << c.path;
    // Under the Windows rules the path comes back exactly as it went in, mixed separators
    // included.
    EXPECT_EQ(with_host_separators(c.path, files, NameRules::windows, TextEncoding::utf8), c.path) << c.path;
  }
  // A Shift-JIS trail byte 0x5C separates nothing, and counts for no part.
  files.parts = 2;
  // The character is the first part and G.HDI the second, so only the backslash between them is
  // changed. The trail byte keeps its value both before and after the image's border.
  EXPECT_EQ(with_host_separators("\x95\x5C\\G.HDI\\\x95\x5C", files, NameRules::posix, TextEncoding::shift_jis),
            "\x95\x5C/G.HDI\\\x95\x5C");
  files.parts = 0;
  // The same two bytes read as UTF-8: here 0x5C is an ordinary backslash, and it turns into a
  // slash together with the one after it.
  EXPECT_EQ(with_host_separators("\x95\x5C\\x", files, NameRules::posix, TextEncoding::utf8), "\x95//x");
}

TEST_F(Diagnostics, AClashIsSaidOncePerPairOfFiles) {
  // Two sheets whose frame names are alike: one line for the pair, whatever the case of the
  // names, however many frames clash; a file writing its own name again is no clash.
  file("in/LONGNAME1.SPR", nullptr, {"OUT/LONGNAM0.bmp", "OUT/LONGNAM1.bmp", "OUT/LONGNAM1.bmp"});
  EXPECT_EQ(lines(), Lines{});
  // Both names clash with the first sheet, but only the first clash met is reported, with the name
  // spelled as the later file wrote it.
  file("in/LONGNAME2.SPR", nullptr, {"out/longnam0.BMP", "OUT/LONGNAM1.bmp"});
  // The second sheet wrote these names last, so it is the partner in this clash, not the first
  // sheet: each write makes the current file the name's owner.
  file("in/LONGNAME3.SPR", nullptr, {"OUT/LONGNAM0.bmp", "OUT/LONGNAM1.bmp"});
  file("in/OTHER.DGT", nullptr, {"OUT/OTHER.bmp"});
  // The first sheet comes round again, and LONGNAM1 now belongs to the third. That is a pair not
  // reported before, so it gets a line of its own.
  file("in/LONGNAME1.SPR", nullptr, {"OUT/LONGNAM1.bmp"});
  EXPECT_EQ(lines(), (Lines{
                         "'out/longnam0.BMP' is written for both 'in/LONGNAME1.SPR' and 'in/LONGNAME2.SPR': the "
                         "later replaces the earlier (a sheet's frame names keep only the first 7 characters of "
                         "its name)",
                         "'OUT/LONGNAM0.bmp' is written for both 'in/LONGNAME2.SPR' and 'in/LONGNAME3.SPR': the "
                         "later replaces the earlier (a sheet's frame names keep only the first 7 characters of "
                         "its name)",
                         "'OUT/LONGNAM1.bmp' is written for both 'in/LONGNAME3.SPR' and 'in/LONGNAME1.SPR': the "
                         "later replaces the earlier (a sheet's frame names keep only the first 7 characters of "
                         "its name)",
                     }));
  console_choose_japanese(true);
  file("in/OTHER2.DGT", nullptr, {"OUT/OTHER.bmp"});
  EXPECT_EQ(line(), "「OUT/OTHER.bmp」は「in/OTHER.DGT」と「in/OTHER2.DGT」の両方から書かれ, 後のものが前のものを"
                    "置き換えます (フレームの名前はスプライトシートの名前の最初の 7 文字から作られます)");
  // A new run starts with nothing written and no clash said.
  diagnostics_reset();
  // Before the reset this name belonged to the third sheet, so a line here would mean that the
  // owners had survived.
  file("in/LONGNAME2.SPR", nullptr, {"OUT/LONGNAM0.bmp"});
  EXPECT_EQ(lines(), Lines{});
  // These two sheets were reported together before the reset, and they must be reported again
  // after it.
  file("in/LONGNAME1.SPR", nullptr, {"OUT/LONGNAM0.bmp"});
  EXPECT_EQ(lines().size(), 1u);
}

// Palettes are told by their whole extension in any case, so .pal and .PAL count while .Pal2 is
// another file. The part about files that are no pictures appears only if there was one, and then
// gives both counts, a zero included.
TEST_F(Diagnostics, TheSummaryCountsWhatTheRunLookedAt) {
  const struct {
    std::vector<const char*> extensions;  // null: a picture, writing one file
    bool png, stopped;
    const char* english;
    const char* japanese;
  } cases[] = {
      {{nullptr}, false, false, "1 file looked at: 1 picture, 1 BMP file written",
       "1 個のファイルを調べました: 画像 1 個, 書いた BMP ファイル 1 個"},
      {{nullptr, nullptr, ".TXT"}, true, false,
       "3 files looked at: 2 pictures, 2 PNG files written; no picture: 0 palettes and 1 other file",
       "3 個のファイルを調べました: 画像 2 個, 書いた PNG ファイル 2 個; 画像でないもの: パレット 0 個, その他 1 個"},
      {{".pal", ".PAL", ".TXT", ".Pal2"}, false, true,
       "stopped after 4 files looked at: 0 pictures, 0 BMP files written; no picture: 2 palettes and 2 other files",
       "中断: 4 個のファイルを調べました: 画像 0 個, 書いた BMP ファイル 0 個; 画像でないもの: パレット 2 個, その他 2 個"},
      {{".PAL"}, false, false, "1 file looked at: 0 pictures, 0 BMP files written; no picture: 1 palette and 0 other files",
       "1 個のファイルを調べました: 画像 0 個, 書いた BMP ファイル 0 個; 画像でないもの: パレット 1 個, その他 0 個"},
  };
  for (const bool japanese : {false, true}) {
    for (const auto& c : cases) {
      diagnostics_reset();
      diagnostics_output_kind(c.png ? "PNG" : "BMP");
      console_choose_japanese(japanese);
      int n = 0;
      for (const char* extension : c.extensions) {
        // Numbered names, F0, F1 and so on, keep the pictures from clashing, which would add lines
        // to the summary.
        const std::string name = "F" + std::to_string(n++);
        diagnostics_file_begins(name.c_str());
        if (extension) {
          diagnostics_file_unsupported(extension);
        } else {
          diagnostics_file_is_picture();
          // The name ends in .bmp in the PNG cases too: the summary takes its word from the output
          // kind, not from the names written.
          diagnostics_picture_written((name + ".bmp").c_str());
        }
      }
      diagnose_run_end(true, c.stopped);
      EXPECT_EQ(lines(), Lines{japanese ? c.japanese : c.english});
    }
  }
  // No summary of a run that converts nothing, or looked at no file.
  diagnostics_reset();
  // Nothing has been looked at since the reset, so there is nothing to sum up.
  diagnose_run_end(true, false);
  file("A.DGT", nullptr, {"A.bmp"});
  // This time a file was counted, but the first argument says that the run converts nothing, and
  // that alone keeps the summary back.
  diagnose_run_end(false, false);
  EXPECT_EQ(lines(), Lines{});
}

TEST_F(Diagnostics, LinesWaitForTheEndOfTheConsoleLine) {
  diagnose_unknown_option("--a");
  // Read directly, since lines() would itself end the line and hide that nothing had been printed
  // yet.
  EXPECT_EQ(said, "");
  diagnostics_line_ended();
  // A second end with nothing waiting prints nothing; the line must not appear twice.
  diagnostics_line_ended();
  EXPECT_EQ(said, "kelpview: unknown option '--a' (--help lists the options)\n");
  said.clear();
  // The summary comes after what waited.
  file("A.DGT", nullptr, {"A.bmp"});
  diagnose_unknown_option("--b");
  diagnose_run_end(true, false);
  EXPECT_EQ(lines(), (Lines{"unknown option '--b' (--help lists the options)",
                            "1 file looked at: 1 picture, 1 BMP file written"}));
}

// ---- the long options

TEST(LongOptionsTest, EachFlagSetsItsOwnField) {
  const struct {
    const char* name;
    // A pointer to the field, so that the loops below can read the same option in different
    // objects and compare one flag's field with another's.
    bool LongOptions::*field;
  } flags[] = {{"--help", &LongOptions::help},
               {"--version", &LongOptions::version},
               {"--list", &LongOptions::list},
               {"--recursive", &LongOptions::recursive},
               {"--json", &LongOptions::json},
               {"--gallery", &LongOptions::gallery},
               {"--png", &LongOptions::png},
               {"--pack", &LongOptions::pack},
               {"--pack-sheet", &LongOptions::pack_sheet},
               {"--quantize", &LongOptions::quantize},
               {"--replace", &LongOptions::replace}};
  for (const auto& flag : flags) {
    SCOPED_TRACE(flag.name);
    LongOptions options;
    EXPECT_TRUE(take_long_option(flag.name, options));
    // Every field in the table is looked at, not just the flag's own, so two names setting the
    // same field or one name setting two would show.
    for (const auto& other : flags) EXPECT_EQ(options.*other.field, other.field == flag.field) << other.name;
    EXPECT_EQ(options.transparent, -1);
    // A flag takes no value; a flag's name with more or less to it is none.
    LongOptions untouched;
    // Names are matched whole. That matters for --pack, which is also the beginning of
    // --pack-sheet: a match on the beginning alone would confuse the two. All the refused forms
    // share one object, which must still be unset afterwards.
    EXPECT_FALSE(take_long_option(std::string(flag.name) + "=", untouched));
    EXPECT_FALSE(take_long_option(std::string(flag.name) + "=yes", untouched));
    EXPECT_FALSE(take_long_option(std::string(flag.name) + "x", untouched));
    EXPECT_FALSE(take_long_option(std::string(flag.name).substr(0, std::string(flag.name).size() - 1), untouched));
    for (const auto& other : flags) EXPECT_FALSE(untouched.*other.field) << other.name;
  }
  LongOptions options;
  EXPECT_FALSE(take_long_option("--", options));
  EXPECT_FALSE(take_long_option("--HELP", options));
}

// One to three digits with a value up to 255 are taken. 009 is 9, but 0255 is refused for its
// fourth digit although its value would fit. The characters / and : stand just before 0 and just
// after 9 in ASCII, so they test both ends of the digit check.
TEST(LongOptionsTest, TransparentTakesAnIndexAndAsksForPng) {
  const struct {
    const char* argument;
    int index;  // -1: refused
  } cases[] = {
      {"--transparent=0", 0},   {"--transparent=7", 7},     {"--transparent=009", 9},
      {"--transparent=255", 255}, {"--transparent=199", 199}, {"--transparent=256", -1},
      {"--transparent=999", -1}, {"--transparent=0255", -1}, {"--transparent=", -1},
      {"--transparent", -1},    {"--transparent=-1", -1},   {"--transparent=1a", -1},
      {"--transparent=/", -1},  {"--transparent=:", -1},    {"--transparent= 1", -1},
      {"--transparent=1=2", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    LongOptions options;
    EXPECT_EQ(take_long_option(c.argument, options), c.index >= 0);
    // A refused argument must leave -1, the value of an option not given, and must not switch PNG
    // on either.
    EXPECT_EQ(options.transparent, c.index);
    EXPECT_EQ(options.png, c.index >= 0);
  }
}

TEST(LongOptionsTest, IntoAndLikeTakeANonEmptyValue) {
  for (const auto& [name, field] : {std::pair{"--into", &LongOptions::into}, std::pair{"--like", &LongOptions::like}}) {
    SCOPED_TRACE(name);
    LongOptions options;
    // The name alone and the name with nothing after its equals sign are both refused, and the
    // field stays empty.
    EXPECT_FALSE(take_long_option(name, options));
    EXPECT_FALSE(take_long_option(std::string(name) + "=", options));
    EXPECT_EQ(options.*field, "");
    // Only the first equals sign divides name from value, so a file name may contain one: the
    // value here is a=b.HDI.
    EXPECT_TRUE(take_long_option(std::string(name) + "=a=b.HDI", options));
    EXPECT_EQ(options.*field, "a=b.HDI");
    // Each empty() adds 0 or 1, so a sum of 1 means that exactly one of the two fields was filled
    // and the value did not land in the other as well.
    EXPECT_EQ(options.into.empty() + options.like.empty(), 1);
  }
}

}  // namespace
