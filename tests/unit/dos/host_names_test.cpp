// Which names each host creates as one path component, how names are shown, and how text is
// split under each encoding: the rules both hosts use, tested here on either.
#include "dos/host_names.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "dos/dos_names.h"

namespace {

struct ComponentCase {
  std::string name;
  bool posix, windows;
};

TEST(HostNames, OnePathComponentUnderEachHostsRules) {
  const ComponentCase cases[] = {
      {"PIC.DGT", true, true},
      {"\xE7\x94\xBB\xE5\x83\x8F.DGT", true, true},          // 画像.DGT
      {"\xEF\xBF\xBDPWN.DGT", true, true},                    // U+FFFD stands for a bad pair
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"...", true, false},                                   // Windows drops trailing dots
      {"A/B.DGT", false, false},
      {"A\\B.DGT", false, false},
      {"C:X.DGT", false, false},
      {"TAB\t.DGT", false, false},
      {"DEL\x7F.DGT", false, false},
      {"\xC2\x9B" "31m.DGT", false, false},                   // U+009B, CSI
      {"\xC2\x85.DGT", false, false},                         // U+0085, NEL
      {"\xC2\xA0.DGT", true, true},                           // U+00A0 is no control
      {"\x9B" "31m.DGT", false, false},                       // a byte that is no UTF-8
      {"\xE3\x81\x82\x85", false, false},                     // あ and a stray byte
      {"A<B.DGT", true, false},
      {"A>B.DGT", true, false},
      {"A\"B.DGT", true, false},
      {"A|B.DGT", true, false},
      {"A?B.DGT", true, false},
      {"A*B.DGT", true, false},
      {"CON.DGT", true, false},
      {"con", true, false},
      {"NUL .DGT", true, false},
      {"AUX..DGT", true, false},
      {"CON.TAR.GZ", true, false},                            // the stem ends at the first dot
      {"COM1.BMP", true, false},
      {"LPT9", true, false},
      {"COM\xC2\xB9.DGT", true, false},                       // COM¹
      {"LPT\xC2\xB2", true, false},                           // LPT²
      {"COM\xC2\xB3.BMP", true, false},                       // COM³
      {"COM\xC2\xB4.BMP", true, true},                        // COM´ is no device
      {"COM0.DGT", true, true},
      {"COM10.DGT", true, true},
      {"CONSOLE.DGT", true, true},
      {"X.DGT ", true, false},
      {std::string(255, 'A'), true, true},
      {std::string(256, 'A'), false, false},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    EXPECT_EQ(host_component_ok(c.name, NameRules::posix, TextEncoding::utf8), c.posix);
    EXPECT_EQ(host_component_ok(c.name, NameRules::windows, TextEncoding::utf8), c.windows);
  }
}

TEST(HostNames, ShiftJisTextKeepsItsTrailBackslashes) {
  // 表 is 95 5C: one character, no separator, under a Shift-JIS locale.
  EXPECT_TRUE(host_component_ok("\x95\x5CX.DGT", NameRules::posix, TextEncoding::shift_jis));
  EXPECT_FALSE(host_component_ok("\x95\x5CX.DGT", NameRules::posix, TextEncoding::utf8));
  EXPECT_FALSE(host_component_ok("\x80X.DGT", NameRules::posix, TextEncoding::shift_jis));
  EXPECT_FALSE(host_component_ok("X\x82", NameRules::posix, TextEncoding::shift_jis));
  EXPECT_TRUE(host_component_ok("\xB1\xB2.DGT", NameRules::posix, TextEncoding::shift_jis));
  // A single byte past 0x7F is a character only as half-width katakana, 0xA1 to 0xDF.
  for (const auto& [byte, whole] : {std::pair{"\xA0", false}, {"\xA1", true}, {"\xDF", true}, {"\xFD", false}}) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(host_component_ok(std::string(byte) + ".DGT", NameRules::posix, TextEncoding::shift_jis), whole);
  }
}

TEST(HostNames, ShownNamesHaveAQuestionMarkForEachByteThatIsNoCharacter) {
  const struct {
    const char* name;
    TextEncoding encoding;
    const char* shown;
  } cases[] = {
      {"PIC.DGT", TextEncoding::utf8, "PIC.DGT"},
      {"\xE7\x94\xBB.DGT", TextEncoding::utf8, "\xE7\x94\xBB.DGT"},
      {"\x9B" "2J\x85.DGT", TextEncoding::utf8, "?2J?.DGT"},
      {"\xC2\x9B" "2J.DGT", TextEncoding::utf8, "?2J.DGT"},
      {"\x1B[2J", TextEncoding::utf8, "?[2J"},
      {"\xE3\x81", TextEncoding::utf8, "??"},  // a character cut short
      {"\x89\xE6\x91\x9C.DGT", TextEncoding::shift_jis, "\x89\xE6\x91\x9C.DGT"},
      {"\x80\xA0\xFD.DGT", TextEncoding::shift_jis, "???.DGT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_name(c.name, c.encoding), c.shown);
  }
}

TEST(HostNames, ShownNamesHideWhatReordersOrEndsTheLine) {
  // The bidirectional controls and the line and paragraph separators, in UTF-8; a name holding
  // one is still found by the search, and shown with '?' for it.
  for (const char* hidden : {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xA8", "\xE2\x80\xA9",
                             "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                             "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"}) {
    const std::string name = std::string("A") + hidden + "GPJ.DGT";
    SCOPED_TRACE(name);
    EXPECT_EQ(shown_name(name.c_str(), TextEncoding::utf8), "A?GPJ.DGT");
    EXPECT_TRUE(dos_listable_name(name.c_str(), TextEncoding::utf8));
    EXPECT_TRUE(host_component_ok(name, NameRules::posix, TextEncoding::utf8));
  }
  // Their neighbours are characters like any other (U+061B, U+200D, U+2027, U+202F, U+2065,
  // U+206A), and the same bytes under Shift-JIS are a pair and a half-width katakana.
  for (const char* kept : {"\xD8\x9B", "\xE2\x80\x8D", "\xE2\x80\xA7", "\xE2\x80\xAF", "\xE2\x81\xA5",
                           "\xE2\x81\xAA"}) {
    const std::string name = std::string("A") + kept + ".DGT";
    EXPECT_EQ(shown_name(name.c_str(), TextEncoding::utf8), name);
  }
  EXPECT_EQ(shown_name("\xE2\x80\xAE.DGT", TextEncoding::shift_jis), "\xE2\x80\xAE.DGT");
}

TEST(HostNames, CommandWordsAreQuotedSoTheShellActsOnNothingInThem) {
  const struct {
    const char* word;
    NameRules rules;
    const char* quoted;
  } cases[] = {
      {"*.DGT", NameRules::posix, "'*.DGT'"},
      {"*.'$(touch PWNED)'", NameRules::posix, "'*.'\\''$(touch PWNED)'\\'''"},
      {"'", NameRules::posix, "''\\'''"},
      {"a\\b \"$x\" `y`", NameRules::posix, "'a\\b \"$x\" `y`'"},
      {"*.DGT", NameRules::windows, "\"*.DGT\""},
      // Inside double quotes cmd takes & | < > ^ ( ) as they are.
      {"a&b|c<d>e^(f)", NameRules::windows, "\"a&b|c<d>e^(f)\""},
      // Backslashes before a quote the C runtime would read as escaping it are doubled.
      {"out\\", NameRules::windows, "\"out\\\\\""},
      {"C:\\in\\*.DGT", NameRules::windows, "\"C:\\in\\*.DGT\""},
      // cmd expands variables inside double quotes, and a quote of the word would end them: every
      // character cmd acts on is escaped with '^', the quotes too.
      {"*.%PATH%", NameRules::windows, "^\"*.^%PATH^%^\""},
      {"a!b&c", NameRules::windows, "^\"a^!b^&c^\""},
      {"a\\\"&calc&\"", NameRules::windows, "^\"a\\\\\\^\"^&calc^&\\^\"^\""},
      {"d%\\", NameRules::windows, "^\"d^%\\\\^\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shell_word(c.word, c.rules), c.quoted);
  }
}

TEST(HostNames, TextIsSplitByItsOwnEncodingsRules) {
  // あ is E3 81 82 in UTF-8: Shift-JIS rules would pair its 82 with the backslash behind it.
  const DosName utf8 = dos_split_name("\xE3\x81\x82\\*.DGT", TextEncoding::utf8);
  EXPECT_EQ(utf8.parts, (std::vector<std::string>{"\xE3\x81\x82", "*.DGT"}));
  const DosName sjis = dos_split_name("\x95\x5C\\*.DGT", TextEncoding::shift_jis);
  EXPECT_EQ(sjis.parts, (std::vector<std::string>{"\x95\x5C", "*.DGT"}));
  // José in code page 1252 bytes would be no UTF-8; in UTF-8 é is two bytes and the backslash
  // separates.
  EXPECT_EQ(dos_split_name("Jos\xC3\xA9\\*.DGT", TextEncoding::utf8).parts.size(), 2u);
  EXPECT_TRUE(dos_name_matches("*.DGT", "\xE7\x94\xBB.DGT", TextEncoding::utf8));
  EXPECT_TRUE(dos_name_matches("?.DGT", "\xE7\x94\xBB.DGT", TextEncoding::utf8));
  EXPECT_FALSE(dos_name_matches("?.DGT", "\xE7\x94\xBB\xE7\x94\xBB.DGT", TextEncoding::utf8));
  // A trail byte that is an ASCII letter is no letter to fold.
  EXPECT_EQ(dos_folded("\x83\x61", TextEncoding::shift_jis), "\x83\x61");
}

TEST(HostNames, ShiftJisNamesConvertWithAReplacementForEachPairThatIsNoCharacter) {
  set_host_text_encoding(TextEncoding::utf8);
  EXPECT_EQ(host_text_from_shift_jis("\x89\xE6\x91\x9C", 4), "\xE7\x94\xBB\xE5\x83\x8F");
  // あ, then 85 5C: no CP932 character, taken whole, so its 5C is no backslash.
  EXPECT_EQ(host_text_from_shift_jis("\x82\xA0\x85\x5CPWN", 7), "\xE3\x81\x82\xEF\xBF\xBDPWN");
  EXPECT_EQ(host_text_from_shift_jis("\x9B" "31m", 4), "\xEF\xBF\xBD" "31m");
  EXPECT_EQ(host_text_from_shift_jis("A\x82", 2), "A\xEF\xBF\xBD");
  set_host_text_encoding(TextEncoding::shift_jis);
  EXPECT_EQ(host_text_from_shift_jis("\x89\xE6\x85\x5C", 4), "\x89\xE6_");
  EXPECT_EQ(host_text_from_shift_jis("\xB1\xB2", 2), "\xB1\xB2");
}

}  // namespace
