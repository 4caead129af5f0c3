// Console text: the program's UTF-8 messages in UTF-8, or in Shift-JIS (CP932) where the
// locale's codeset is Shift-JIS; file names as their bytes are.
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

#include "dos/console.h"
#include "app/batch/run.h"
#include "test_support.h"

namespace {

// Decodes CP932 back to UTF-8 so a test can compare a round trip. The buffer allows three output
// bytes for each input byte, which a half-width katakana needs (one byte in, three out), plus
// slack.
std::string from_cp932(const std::string& bytes) {
  iconv_t back = iconv_open("UTF-8", "CP932");
  EXPECT_NE(back, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 3 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* put = out.data();
  size_t put_left = out.size();
  EXPECT_NE(iconv(back, &in, &in_left, &put, &put_left), size_t(-1));
  iconv_close(back);
  // iconv counts put_left down as it writes, so what remains is unused room to cut off.
  out.resize(out.size() - put_left);
  return out;
}

// The chosen encoding is shared state that outlives a test, so each test here ends by putting
// UTF-8 back, even when it skips or stops at a failed assertion.
struct ConsoleEncoding : ::testing::Test {
  void TearDown() override { console_choose_encoding("UTF-8"); }
};

TEST_F(ConsoleEncoding, ShiftJisCodesetsGiveCp932) {
  // Where a hex escape is followed by a letter such as b, the literal is split: the escape would
  // otherwise take the b as another hex digit.
  struct Case {
    const char* text;
    std::string cp932;
  } cases[] = {
      {"ﾌｧｲﾙ", "\xCC\xA7\xB2\xD9"},                 // half-width katakana, one byte each
      {"☆", "\x81\x99"},
      {"※", "\x81\xA6"},
      {"Ｘ", "\x82\x77"},                             // full-width letter
      {"\n中断します.", "\n\x92\x86\x92\x66\x82\xB5\x82\xDC\x82\xB7."},
      {"C:\\~ [ESC]\t", "C:\\~ [ESC]\t"},             // ASCII stays ASCII, backslash and tilde too
      {"aé☆b", "a?\x81\x99" "b"},                     // what CP932 lacks becomes '?', the rest goes on
      {"", ""},
  };
  for (const char* codeset : {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J", "shift-jis", "Shift_JISX0213",
                              "MS_KANJI"})
    for (const Case& c : cases) EXPECT_EQ(console_encode(c.text, codeset), c.cp932) << codeset << " " << c.text;
}

TEST_F(ConsoleEncoding, OtherCodesetsGiveUtf8) {
  const char* text = "<<< ぱるめろスコープＸ(PX) ﾛｰﾀﾞｰ ☆※ >>>\n";
  for (const char* codeset : {"UTF-8", "utf8", "ANSI_X3.4-1968", "EUC-JP", "ISO-8859-1", ""})
    EXPECT_EQ(console_encode(text, codeset), text) << codeset;
  EXPECT_EQ(console_encode(text, nullptr), text);
}

TEST_F(ConsoleEncoding, EveryMessageEncodesWhole) {
  for (const char* message : {msg_banner, msg_usage, msg_no_output_dir, msg_unsupported, msg_missing_file,
                              msg_cannot_create, msg_cannot_write, msg_interrupted}) {
    // An unencodable character turns into '?', so this search finds one only while no message
    // contains a question mark of its own.
    const std::string encoded = console_encode(message, "SHIFT_JIS");
    EXPECT_EQ(encoded.find('?'), std::string::npos) << message;
    EXPECT_EQ(from_cp932(encoded), message);
  }
}

TEST_F(ConsoleEncoding, TextIsEncodedAndBytesAreNot) {
  ConsoleCapture capture;
  // Taken as a whole, the name is valid in neither encoding, so a conversion either way would show
  // up as changed bytes.
  const std::string name = "\x95\x5C.DGT" "\xE3\x81\x82.spr";  // a Shift-JIS and a UTF-8 name
  console_choose_encoding("SJIS");
  EXPECT_TRUE(console_uses_shift_jis());
  console_bytes(name.data(), name.size());
  console_text("\tﾌｧｲﾙ");
  console_choose_encoding("UTF-8");
  EXPECT_FALSE(console_uses_shift_jis());
  console_bytes(name.data(), name.size());
  console_text("\tﾌｧｲﾙ");
  // The same four katakana come out as four bytes under SJIS and as twelve under UTF-8, while the
  // name is identical both times.
  EXPECT_EQ(capture.text, name + "\t\xCC\xA7\xB2\xD9" + name + "\tﾌｧｲﾙ");
}

// A real Shift-JIS locale, built with localedef into a scratch directory.
TEST_F(ConsoleEncoding, ShiftJisLocaleIsRecognised) {
  if (std::system("command -v localedef >/dev/null 2>&1") != 0) GTEST_SKIP() << "localedef is not installed";
  ScratchDir dir;
  const std::string command = "localedef -f SHIFT_JIS -i ja_JP --no-warnings=ascii '" + dir.file("ja_JP.SJIS") +
                              "' >/dev/null 2>&1";
  std::system(command.c_str());  // it may warn with a non-zero status and still build the locale
  ASSERT_TRUE(dir.exists("ja_JP.SJIS")) << "localedef built no locale";
  const char* old_locpath = std::getenv("LOCPATH");
  // A copy is kept because setenv may invalidate the string getenv returned; after that the old
  // pointer only tells set from unset.
  const std::string kept = old_locpath ? old_locpath : "";
  setenv("LOCPATH", dir.path.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.SJIS"), nullptr);
  // nl_langinfo reports the codeset of the current locale, so it has to follow setlocale.
  console_choose_encoding(nl_langinfo(CODESET));
  const bool chosen = console_uses_shift_jis();
  ConsoleCapture capture;
  console_text("\n中断します.");

  // Locale and LOCPATH are put back before the results are checked.
  std::setlocale(LC_ALL, "C");
  console_choose_encoding(nl_langinfo(CODESET));
  const bool c_locale_sjis = console_uses_shift_jis();
  console_text("☆");
  if (old_locpath) setenv("LOCPATH", kept.c_str(), 1); else unsetenv("LOCPATH");

  EXPECT_TRUE(chosen);
  EXPECT_FALSE(c_locale_sjis);
  EXPECT_EQ(capture.text, "\n\x92\x86\x92\x66\x82\xB5\x82\xDC\x82\xB7." "☆");
}

}  // namespace
