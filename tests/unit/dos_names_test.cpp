// The DOS name rules on their own, with no file system: Shift-JIS characters, drives,
// separators, case folding, wildcards and the names a search can list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos_names.h"

namespace {

TEST(DosSjis, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(sjis_lead_byte(static_cast<unsigned char>(b)), lead) << b;
  }
}

TEST(DosNames, SplitTakesDriveRootAndParts) {
  const struct {
    const char* path;
    char drive;
    bool from_root;
    std::vector<std::string> parts;
  } cases[] = {
      {"PIC.DGT", 0, false, {"PIC.DGT"}},
      {"a:pic.dgt", 'A', false, {"pic.dgt"}},
      {"A:\\DATA\\PIC.DGT", 'A', true, {"DATA", "PIC.DGT"}},
      {"/home/me//pic.dgt", 0, true, {"home", "me", "pic.dgt"}},
      {"sub/dir\\x", 0, false, {"sub", "dir", "x"}},
      {"\x83\x5C\\X", 0, false, {"\x83\x5C", "X"}},  // the trail byte 0x5C is no separator
      {"1:X", 0, false, {"1:X"}},                       // no letter: no drive
      {"", 0, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const DosName name = dos_split_name(c.path);
    EXPECT_EQ(name.drive, c.drive);
    EXPECT_EQ(name.from_root, c.from_root);
    EXPECT_EQ(name.parts, c.parts);
  }
}

TEST(DosNames, FoldingTouchesOnlyAsciiLettersAndKeepsCharactersWhole) {
  EXPECT_EQ(dos_folded("satcha0.spr"), "SATCHA0.SPR");
  EXPECT_EQ(dos_folded("\xA5" "t\xA5"), "\xA5" "T\xA5");  // a half-width kana stays as it is
  EXPECT_EQ(dos_folded("\x82\x61" "a"), "\x82\x61" "A");  // 0x61 is the trail of one character
}

TEST(DosNames, WildcardsMatchAsDosDoes) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "PIC.DGT", true},
      {"*.*", "README", true},           // ".*" also takes a name with no dot
      {"*.dgt", "PIC.DGT", true},        // letters in either case
      {"*.DGT", "PIC.DGTX", false},
      {"SATCH??.SPR", "SATCHA0.SPR", true},
      {"SATCH??.SPR", "SATCHA.SPR", false},
      {"?.DGT", "\x95\x5C.DGT", true},  // one character, two bytes
      {"*X.DGT", "\x83\x58.DGT", false},  // 0x58 is the trail byte of a character, no X
      {"PIC", "PIC.DGT", false},
      {"*", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosNames, OnlyNamesDosCouldListAreListable) {
  const struct {
    const char* name;
    bool listable;
  } cases[] = {
      {"PIC.DGT", true},
      {"long name with blanks.spr", true},
      {"\x83\x5C.DGT", true},       // a Shift-JIS character whose trail byte is 0x5C
      {"\xE6\xBC\xA2.DGT", true},   // UTF-8 bytes
      {"..\\OUTSIDE.SPP", false},
      {"M\\NOPE.DGT", false},
      {"../A.DGT", false},          // possible in a disk image's directory, never on DOS
      {"A:OUT.DGT", false},
      {"\x1b]0;PWN\a.DGT", false},
      {"x\x1b[2J.DGT", false},
      {"TAB\t.DGT", false},
      {"DEL\x7f.DGT", false},
      {"\x83\x1b.DGT", false},      // a lead byte does not hide a control byte
  };
  for (const auto& c : cases) EXPECT_EQ(dos_listable_name(c.name), c.listable) << c.name;
}

}  // namespace
