// Keys as the terminal sends them, turned into DOS console codes.
#include <deque>
#include <string>
#include <vector>

#include "pc98/key_codes.h"
#include "host/key_decoder.h"
#include "test_support.h"

namespace {

const unsigned char* bytes_of(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Feeds each read in turn, as bytes that came within the grace of the ones before; "" stands
// for a pause longer than the grace. What is open at the end is settled.
std::deque<int> keys_from(const std::vector<std::string>& reads) {
  TerminalKeys keys;
  std::deque<int> queue;
  for (const std::string& read : reads) {
    if (read.empty()) {
      terminal_key_settle(keys, queue);
    } else {
      terminal_key_bytes(keys, bytes_of(read), read.size(), queue);
    }
  }
  terminal_key_settle(keys, queue);
  return queue;
}

std::deque<int> keys_from(const std::string& together) {
  std::deque<int> queue;
  terminal_keys(bytes_of(together), together.size(), queue);
  return queue;
}

struct Case {
  std::string bytes;
  std::deque<int> keys;
};

// Every family of sequence a terminal sends, each arriving in one read.
const std::vector<Case>& sequences() {
  static const std::vector<Case> cases = {
      // Cursor keys, normal and application mode, with a modifier, with Alt (ESC ESC).
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {key_up, key_down, key_right, key_left}},
      {"\x1bOA\x1bOD", {key_up, key_left}},
      {"\x1b[1;5C", {key_right}},
      {"\x1b\x1b[A", {key_up}},
      {"\x1b\x1bOB", {key_down}},
      // Escape pressed with Alt before a string: the first ESC is Escape, the string no key.
      {"\x1b\x1bP>|XTerm(388)\x1b\\", {key_escape}},
      // Home, End, Insert, Delete, Page Up and Down in their xterm, VT220 and rxvt forms.
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {key_home_clr, key_help, key_home_clr, key_help}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {key_home_clr, key_help, key_home_clr, key_help}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key_ins, key_del, key_roll_down, key_roll_up}},
      {"\x1b[3;5~\x1b[2$\x1b[5^\x1b[6@", {key_del, key_ins, key_roll_down, key_roll_up}},
      // F1-F12: SS3 P-S, the VT220 numbers, the Linux console's [A-[E, with modifiers.
      {"\x1bOP\x1bOQ\x1bOR\x1bOS",
       {key_function(1), key_function(2), key_function(3), key_function(4)}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {key_function(1), key_function(2), key_function(3), key_function(4), key_function(5)}},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {key_function(6), key_function(7), key_function(8), key_function(9), key_function(10),
        key_function(11), key_function(12)}},
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {key_function(1), key_function(2), key_function(3), key_function(4), key_function(5)}},
      {"\x1b[1;2P\x1b[1;5S\x1b[1;2R\x1b[15;2~\x1bO2S",
       {key_function(1), key_function(4), key_function(3), key_function(5), key_function(4)}},
      {"\x1b[25~\x1b[29~\x1b[99~", {key_function(13), key_other, key_other}},
      // The keypad in application mode, its middle key, Shift+Tab.
      {"\x1bOp\x1bOy\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX\x1bOM\x1bO ",
       {'0', '9', '*', '+', ',', '-', '.', '/', '=', key_enter, ' '}},
      {"\x1bOE\x1b[E\x1b[G\x1b[Z", {'5', '5', '5', key_tab}},
      // Alt with a key: ESC and one byte, Alt+S and Alt+s included.
      {"\x1bx\x1bS\x1bs\x1b\x7f", {key_alt('x'), key_alt('S'), key_alt('s'), 0xFF}},
      // The terminal's answers give no key: device attributes, cursor position, status,
      // mode and window reports, focus, mouse (X10 and SGR), OSC with BEL or ST, DCS, APC, PM,
      // SOS, bracketed-paste marks; an unknown SS3.
      {"\x1b[>0;10;1c\x1b[?62;22c\x1b[12;40R\x1b[0n\x1b[?1;2$y\x1b[8;24;80t", {}},
      {"\x1b[I\x1b[O\x1b[M !!\x1b[<0;5;5M\x1b[<0;5;5m", {}},
      {"\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]10;rgb:ffff/ffff/ffff\x07", {}},
      {"\x1bP>|XTerm(388)\x1b\\\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\", {}},
      {"\x1b[200~\x1b[201~\x1bOz", {}},
      // A CSI with an intermediate byte (0x20-0x2F) is a report too (ANSI mode, cursor style).
      {"\x1b[1;2$y\x1b[2 q\x1b[1/q", {}},
      // The parameters a CSI key keeps (16 bytes), and one byte more: an answer, no key.
      {"\x1b[1;1;1;1;1;1;1;12A", {key_up}},
      {"\x1b[1;1;1;1;1;1;1;123A", {}},
      // The Linux console's ESC [ [ with a letter that is no F-key; a mouse report's three
      // bytes are taken whatever they are.
      {"\x1b[[Z", {}},
      {"\x1b[M\x1b\r\xff" "a", {'a'}},
      // Only right after ESC [ do '[' and 'M' open those; later they end the sequence.
      {"\x1b[1[x\x1b[<0;5;5Mx", {'x', 'x'}},
      // Control bytes inside a string are part of it.
      {"\x1b]0;a\rb\x07" "c", {'c'}},
      // A string cut off by CAN, or by a new sequence.
      {"\x1b]0;title\x18x", {'x'}},
      {"\x1b]0;title\x1a" "x", {'x'}},
      {"\x1b]0;title\x1b[A", {key_up}},
      {"\x1b]0;title\x1bx", {key_alt('x')}},
      {"\x1b]0;title\x1b\x1b[A", {key_up}},
      // A sequence broken by a byte that cannot be part of it: that byte is a key again.
      {"\x1b[1\ra", {key_enter, 'a'}},
      {"\x1b[1\x1b[B", {key_down}},
      {"\x1b[\xc3", {0xC3}},
      {"\x1b[[\r", {key_enter}},
      {"\x1bO\r\x1bO5\x7f", {key_enter, 0x7F}},
      // Keys before and after sequences keep their order.
      {"a\x1b[Ab\x1b]0;t\x07" "c", {'a', key_up, 'b', 'c'}},
  };
  return cases;
}

}  // namespace

TEST(TerminalKeys, EverySequenceFamilyIsOneKeyOrNoneAndNeverEscape) {
  for (const Case& c : sequences()) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(keys_from(c.bytes), c.keys);
  }
}

TEST(TerminalKeys, ASequenceCutByAReadGoesOnWithTheNextRead) {
  // Split anywhere, the two reads give what the whole gives: no [ESC], no tail left as keys.
  for (const Case& c : sequences()) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(c.bytes) + " cut at " + std::to_string(cut));
      EXPECT_EQ(keys_from({c.bytes.substr(0, cut), c.bytes.substr(cut)}), c.keys);
    }
  }
  // Byte by byte, as a slow link may deliver an answer.
  const std::string answer = "\x1b]11;rgb:0000/0000/0000\x1b\\x";
  std::vector<std::string> reads;
  for (char b : answer) reads.push_back(std::string(1, b));
  EXPECT_EQ(keys_from(reads), std::deque<int>{'x'});
}

TEST(TerminalKeys, OnlyALoneEscapeIsEscape) {
  struct Settled {
    std::vector<std::string> reads;
    std::deque<int> keys;
  };
  const Settled cases[] = {
      {{"\x1b"}, {key_escape}},
      {{"a\x1b"}, {'a', key_escape}},                // ESC last in a read, nothing after it
      {{"\x1b", "", "\x1b"}, {key_escape, key_escape}},  // pressed twice
      {{"\x1b\x1b"}, {key_escape, key_escape}},       // twice in one read: Escape with Alt
      {{"\x1b\x1bx"}, {key_escape, key_alt('x')}},
      {{"\x1b\x1b\x1b"}, {key_escape, key_escape, key_escape}},
      {{"\x1b", "", "[A"}, {key_escape, '[', 'A'}},  // the rest came too late: plain keys
      {{"\x1b", "[A"}, {key_up}},                    // the rest came within the grace
      {{"\x1b[1;", "5", "A"}, {key_up}},
      // Only a sequence's first byte came: Alt with that key.
      {{"\x1b["}, {key_alt('[')}},
      {{"\x1bO"}, {key_alt('O')}},
      {{"\x1bP"}, {key_alt('P')}},
      {{"\x1b]"}, {key_alt(']')}},
      // More of a sequence came, then nothing: an answer cut short, no key.
      {{"\x1b[1;5"}, {}},
      {{"\x1b]11;rgb:00"}, {}},
      {{"\x1b]11;rgb:00\x1b"}, {}},
      {{"\x1b[M !"}, {}},
      {{"\x1bO5"}, {}},
      {{"\x1b[["}, {}},
      {{"\x1b]\x1b"}, {}},  // an ESC inside a string is more of it
      // What was settled is over: the next byte is a key of its own.
      {{"\x1b[1;5", "", "A"}, {'A'}},
      {{"\x1b]11;rgb:00", "", "x"}, {'x'}},
  };
  for (const Settled& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reads));
    EXPECT_EQ(keys_from(c.reads), c.keys);
  }
  TerminalKeys keys;
  std::deque<int> queue;
  terminal_key_bytes(keys, bytes_of("\x1b[1;5"), 5, queue);
  EXPECT_TRUE(terminal_key_open(keys));
  terminal_key_bytes(keys, bytes_of("A"), 1, queue);
  EXPECT_FALSE(terminal_key_open(keys));
  EXPECT_EQ(queue, std::deque<int>{key_up});
}

TEST(TerminalKeys, OpenWhileASequenceWaitsForItsRest) {
  // The terminal's poll waits for more bytes exactly while the decoder is open.
  struct Open {
    std::string bytes;
    bool open;
  };
  const Open cases[] = {
      {"a", false},          {"\x1bx", false},        {"\x1b", true},
      {"\x1b\x1b", true},    {"\x1b[", true},         {"\x1b[1;5", true},
      {"\x1b[1;5A", false},  {"\x1b[[", true},        {"\x1b[[A", false},
      {"\x1b[M", true},      {"\x1b[M !", true},      {"\x1b[M !!", false},
      {"\x1bO", true},       {"\x1bO5", true},        {"\x1bOA", false},
      {"\x1b]0;t", true},    {"\x1b]0;t\x1b", true},  {"\x1b]0;t\x1b\\", false},
      {"\x1b]0;t\x07", false}, {"\x1b[1\r", false},
  };
  for (const Open& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    TerminalKeys keys;
    std::deque<int> queue;
    terminal_key_bytes(keys, bytes_of(c.bytes), c.bytes.size(), queue);
    EXPECT_EQ(terminal_key_open(keys), c.open);
  }
}

namespace {

// No key read from a sequence may end the run or save.
void expect_goes_on(const std::string& bytes) {
  const std::deque<int> keys = keys_from(bytes);
  EXPECT_LE(keys.size(), 1u) << testing::PrintToString(bytes);
  for (int key : keys) {
    EXPECT_NE(key, key_escape) << testing::PrintToString(bytes);
    EXPECT_NE(key, 'S') << testing::PrintToString(bytes);
    EXPECT_NE(key, 's') << testing::PrintToString(bytes);
  }
}

}  // namespace

TEST(TerminalKeys, NoSequenceGivesEscapeOrS) {
  // Whatever byte ends a CSI or SS3 sequence or follows an ESC, whatever parameters come
  // before it, and whatever number a VT220 key carries.
  const std::string openings[] = {"\x1b[", "\x1b[1;2", "\x1b[?1", "\x1b[15", "\x1b[[",
                                  "\x1bO", "\x1bO2", "\x1b\x1b[", "\x1b\x1bO", "\x1b"};
  for (const std::string& opening : openings) {
    for (int b = 0x20; b <= 0x7E; ++b) expect_goes_on(opening + char(b));
  }
  for (int b = 0; b <= 0xFF; ++b) {
    if (b != 0x1B) expect_goes_on(std::string("\x1b") + char(b));
  }
  for (int n = 0; n < 300; ++n) {
    for (const char* final_byte : {"~", "$", "^", "@"})
      expect_goes_on("\x1b[" + std::to_string(n) + final_byte);
  }
}

TEST(TerminalKeys, PlainBytesAndBytesAbove127GoThroughWhole) {
  std::string all;
  std::deque<int> expected;
  for (int b = 0; b <= 0xFF; ++b) {
    if (b == 0x1B) continue;
    all += char(b);
    expected.push_back(b);
  }
  EXPECT_EQ(keys_from(all), expected);
  // UTF-8 and Shift-JIS text typed at the terminal, and a C1 byte, stay bytes.
  EXPECT_EQ(keys_from("\xc3\xa9\x83\x41\x9b" "A"), (std::deque<int>{0xC3, 0xA9, 0x83, 'A', 0x9B, 'A'}));
}

TEST(TerminalKeys, KeyCodesAreOnePerKeyAndNoneIsEscapeOrS) {
  std::vector<int> codes = {key_up,  key_down, key_left, key_right,   key_home_clr, key_roll_up,
                            key_roll_down, key_ins, key_del, key_help};
  for (int n = 1; n <= 15; ++n) codes.push_back(key_function(n));
  for (size_t i = 0; i < codes.size(); ++i) {
    EXPECT_GE(codes[i], 0);
    EXPECT_LE(codes[i], 0xFF);
    for (int forbidden : {key_escape, int('S'), int('s'), key_other}) EXPECT_NE(codes[i], forbidden);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(codes[i], codes[j]) << i << " " << j;
  }
}
