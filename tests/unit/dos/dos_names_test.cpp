// The DOS name rules on their own, with no file system: Shift-JIS characters, drives,
// separators, case folding, wildcards and the names a search can list.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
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
      {"z:X", 'Z', false, {"X"}},
      {"@:X", 0, false, {"@:X"}},                       // the neighbours of the letters
      {"[:X", 0, false, {"[:X"}},
      {"`:X", 0, false, {"`:X"}},
      {"{:X", 0, false, {"{:X"}},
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

TEST(DosNames, SplitTakesCharactersOfItsOwnEncoding) {
  // The bytes of a Shift-JIS character that ends in 0x5C are no UTF-8 character: there the
  // 0x5C separates.
  EXPECT_EQ(dos_split_name("\x83\x5C\\X", TextEncoding::shift_jis).parts, (std::vector<std::string>{"\x83\x5C", "X"}));
  EXPECT_EQ(dos_split_name("\x83\x5C\\X", TextEncoding::utf8).parts, (std::vector<std::string>{"\x83", "X"}));
  EXPECT_EQ(dos_split_name("\xE8\xA1\xA8/X", TextEncoding::utf8).parts, (std::vector<std::string>{"\xE8\xA1\xA8", "X"}));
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
      {"\x83\x7f.DGT", false},      // nor DEL
      {"A:", false},
      {"\x83:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_listable_name(c.name, TextEncoding::shift_jis), c.listable) << c.name;
  // Under UTF-8 the C1 controls are controls too, and a Shift-JIS pair is no character.
  EXPECT_FALSE(dos_listable_name("\xC2\x9B" "2J.DGT", TextEncoding::utf8));
  EXPECT_TRUE(dos_listable_name("\xC2\xA0.DGT", TextEncoding::utf8));
  EXPECT_FALSE(dos_listable_name("\x83\x5C.DGT", TextEncoding::utf8));
}

// ---- the character rules against the host's own codecs (glibc's iconv), over every byte
// sequence a character can open with

// One character decoded: the bytes it takes (0 when the bytes open no character of the codec,
// or one cut short), its code point, and whether the bytes end inside a character.
struct Decoded {
  size_t bytes = 0;
  uint32_t code = 0;
  bool cut = false;
};

class Codec {
 public:
  explicit Codec(const char* name) : cd_(iconv_open("UTF-32LE", name)) {}
  ~Codec() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The first character of the n bytes at s.
  Decoded first(const unsigned char* s, size_t n) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    uint32_t out = 0;
    char* to = reinterpret_cast<char*>(&out);
    size_t room = sizeof out, left = n;
    char* from = const_cast<char*>(reinterpret_cast<const char*>(s));
    const bool failed = iconv(cd_, &from, &left, &to, &room) == size_t(-1);
    if (room != 0) return {0, 0, failed && errno == EINVAL};
    return {n - left, out, false};
  }

 private:
  iconv_t cd_;
};

// A control as Unicode has it: general category Cc (C0, DEL and C1).
bool unicode_control(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

TEST(DosTextChars, Utf8IsWhatTheCodecDecodes) {
  // Every sequence of up to four bytes whose bytes before its last open a character still
  // unfinished, followed by nothing, by continuation bytes or by ASCII: a character is a
  // well-formed sequence (no overlong form, no surrogate, at most U+10FFFF), anything else one
  // byte; a control is a character of category Cc.
  const Codec codec("UTF-8");
  ASSERT_TRUE(codec.ok());
  static const std::string tails[] = {"", "\x80\x80\x80", "\xBF\xBF\xBF", "AAA"};
  long checked = 0, characters[5] = {};
  std::vector<std::vector<unsigned char>> open = {{}};
  for (size_t length = 1; length <= 4; ++length) {
    std::vector<std::vector<unsigned char>> unfinished;
    for (const auto& prefix : open) {
      for (int b = 0; b < 256; ++b) {
        std::vector<unsigned char> bytes = prefix;
        bytes.push_back(static_cast<unsigned char>(b));
        for (const std::string& tail : tails) {
          std::string text(bytes.begin(), bytes.end());
          text += tail;
          const Decoded want = codec.first(reinterpret_cast<const unsigned char*>(text.data()), text.size() + 1);
          const size_t got = text_char_length(text.c_str(), TextEncoding::utf8);
          const bool control = text_control_char(text.c_str(), TextEncoding::utf8);
          ++checked;
          if (got != (want.bytes ? want.bytes : 1) || control != (want.bytes && unicode_control(want.code))) {
            std::string hex;
            for (const unsigned char c : text) hex += " " + std::to_string(c);
            ADD_FAILURE() << "bytes" << hex << ": " << got << " bytes, control " << control << "; the codec: "
                          << want.bytes << " bytes, U+" << std::hex << want.code;
            return;
          }
        }
        // The bytes on their own: a whole character, or one that more bytes may finish.
        const Decoded alone = codec.first(bytes.data(), bytes.size());
        if (alone.bytes == length) ++characters[length];
        else if (alone.cut && length < 4) unfinished.push_back(bytes);
      }
    }
    open = std::move(unfinished);
  }
  // Characters of each length as Unicode counts them: 128, 1920, 63488 less the 2048 surrogates,
  // and 1048576.
  EXPECT_EQ(characters[1], 128);
  EXPECT_EQ(characters[2], 1920);
  EXPECT_EQ(characters[3], 63488 - 2048);
  EXPECT_EQ(characters[4], 1048576);
  EXPECT_GT(checked, 4000000);
}

TEST(DosTextChars, ShiftJisIsCodePage932sLayout) {
  // Code page 932 as the codec has it: its two-byte characters give the trail bytes, and its
  // lead bytes span two ranges around the half-width kana; a row the code page leaves empty
  // inside them is still a lead byte, as DOS reads it. A character is a lead byte and a trail
  // byte, anything else one byte; a control is a byte alone that decodes to one of category Cc.
  const Codec codec("CP932");
  ASSERT_TRUE(codec.ok());
  bool trail[256] = {}, lead[256] = {}, alone[256] = {};
  int low_first = 256, low_last = -1, high_first = 256, high_last = -1;
  for (int a = 0; a < 256; ++a) {
    const unsigned char one[] = {static_cast<unsigned char>(a)};
    alone[a] = codec.first(one, 1).bytes == 1;
    for (int b = 0; b < 256; ++b) {
      const unsigned char two[] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
      if (codec.first(two, 2).bytes != 2) continue;
      trail[b] = true;
      if (a < 0xA0) low_first = std::min(low_first, a), low_last = std::max(low_last, a);
      else high_first = std::min(high_first, a), high_last = std::max(high_last, a);
    }
  }
  for (int a = 0; a < 256; ++a) {
    lead[a] = (a >= low_first && a <= low_last) || (a >= high_first && a <= high_last);
    EXPECT_FALSE(lead[a] && alone[a]) << a;  // no byte both opens a pair and stands alone
    EXPECT_EQ(sjis_lead_byte(static_cast<unsigned char>(a)), lead[a]) << a;
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char text[] = {static_cast<char>(a), static_cast<char>(b), 0};
      const size_t want = lead[a] && trail[b] ? 2 : 1;
      const unsigned char one[] = {static_cast<unsigned char>(a)};
      const Decoded single = codec.first(one, 1);
      const bool control = want == 1 && single.bytes == 1 && unicode_control(single.code);
      ASSERT_EQ(text_char_length(text, TextEncoding::shift_jis), want) << a << " " << b;
      ASSERT_EQ(sjis_char_length(text), want) << a << " " << b;
      ASSERT_EQ(text_control_char(text, TextEncoding::shift_jis), control) << a << " " << b;
    }
  }
}

}  // namespace
