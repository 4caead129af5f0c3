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
  // Name and extension are matched each on its own, split at the name's last dot.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "PIC.DGT", true},
      {"*.*", "README", true},           // an empty extension field
      {"*.*", "", true},
      {"*.dgt", "PIC.DGT", true},        // letters in either case
      {"*.DGT", "PIC.DGTX", false},
      {"*.DGT", "A_LONG_NAME.DGT", true},   // no field is cut to 8.3
      {"*.DGT", "PIC.DG", false},
      {"*", "NODOT", true},              // `*` alone: only names without an extension
      {"*", "A.DGT", false},
      {"*", "", true},
      {"*.", "NODOT", true},             // an empty extension, written out
      {"*.", "A.DGT", false},
      {"A?.DGT", "A.DGT", true},         // `?` takes nothing where the name's field has ended
      {"A?.DGT", "AB.DGT", true},
      {"A?.DGT", "ABC.DGT", false},
      {"A?.DGT", "B.DGT", false},
      {"?.DGT", ".DGT", true},           // an empty name field, as the handler sees it
      {"SATCH??.SPR", "SATCHA0.SPR", true},
      {"SATCH??.SPR", "SATCHA.SPR", true},
      {"SATCH??.SPR", "SATCH.SPR", true},
      {"SATCH??.SPR", "SATCHA01.SPR", false},
      {"A?C.DGT", "AC.DGT", false},      // `?` takes no character the name has left for the C
      {"A?C.DGT", "ABC.DGT", true},
      {"A*B.DGT", "AXC.DGT", true},      // what follows `*` in its field counts for nothing
      {"A*B.DGT", "A.DGT", true},
      {"A*B.DGT", "B.DGT", false},
      {"*B.DGT", "X.DGT", true},
      {"*.D*T", "X.DX", true},
      {"*.DG?", "X.DG", true},
      {"*.DG?", "X.DGT", true},
      {"*.DG?", "X.DGTX", false},
      {"*.DG?", "X.D", false},
      {"*.?", "NODOT", true},
      {"NAME.*", "NAME", true},
      {"NAME.*", "NAME.X", true},
      {"NAME.*", "NAMEX.X", false},
      {"PIC", "PIC.DGT", false},         // no wildcard: the name itself, in any case
      {"PIC", "pic", true},
      {"PIC", "PIC.", true},             // "PIC." has an empty extension, as DOS reads it
      {"PIC.DGT", "pic.dgt", true},
      {"PIC.DGT", "PIC.DGTX", false},
      {"PIC.DGT", "XPIC.DGT", false},
      {"*.DGT", "A.B.DGT", true},        // several dots: split at the last
      {"A.*", "A.B.DGT", false},
      {"A.B.*", "A.B.DGT", true},
      {"A?B.DGT", "A.B.DGT", true},
      {"*.B", "A.B.DGT", false},
      {"*", ".hidden", false},           // a leading dot opens an extension like any other
      {"*.*", ".hidden", true},
      {"*.hidden", ".hidden", true},
      {".h*", ".hidden", true},
      {"*.DGT", ".hid.dgt", true},
      {"*", "..", true},                 // "." and ".." have empty extensions
      {"?", ".", true},
      {"?.DGT", "\x95\x5C.DGT", true},   // one character, two bytes
      {"??.DGT", "\x95\x5C.DGT", true},
      {"?.DGT", "\x95\x5C\x95\x5C.DGT", false},
      {"\x95?.DGT", "\x95\x5C.DGT", false},  // a lead byte alone is no half of a character
      {"*.\x95\x5C", "A.\x95\x5C", true},
      {"*.?", "A.\x95\x5C", true},
      {"?X.DGT", "\x83\x58.DGT", false},  // 0x58 is the trail byte of a character, no X
      {"\x83\x61.DGT", "\x83\x41.DGT", false},  // only ASCII letters fold
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_name_matches(c.pattern, c.name, TextEncoding::shift_jis), c.matches)
        << c.pattern << " " << c.name;
}

TEST(DosNames, WildcardsTakeUtf8CharactersWhole) {
  const std::string ga = "\xE7\x94\xBB";  // one character, three bytes
  EXPECT_TRUE(dos_name_matches("?.DGT", ga + ".DGT", TextEncoding::utf8));
  EXPECT_TRUE(dos_name_matches("?" + ga + ".?", ga + ga + "." + ga, TextEncoding::utf8));
  EXPECT_FALSE(dos_name_matches("?.DGT", ga + ga + ".DGT", TextEncoding::utf8));
  EXPECT_TRUE(dos_name_matches("*.DG?", ga + ".DG", TextEncoding::utf8));
  // Under Shift-JIS rules the same bytes are three characters.
  EXPECT_FALSE(dos_name_matches("?.DGT", ga + ".DGT", TextEncoding::shift_jis));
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
