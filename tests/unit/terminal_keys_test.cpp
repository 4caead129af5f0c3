// Keys as the terminal sends them, turned into DOS console codes.
#include <cstring>
#include <deque>
#include <string>

#include "platform/key_codes.h"
#include "platform/terminal.h"
#include "test_support.h"

TEST(TerminalKeys, CursorSequencesBecomeCursorCodesAndALoneEscapeEnds) {
  struct Case {
    const char* bytes;
    std::deque<int> keys;
  };
  const Case cases[] = {
      {"\x1b", {key_escape}},
      {"s", {'s'}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {key_up, key_down, key_right, key_left}},
      {"\x1bOA", {key_up}},                  // application cursor mode
      {"\x1b[1;5C", {key_right}},            // with a modifier
      {"\x1b[15~S", {'S'}},                  // a function key gives nothing
      {"\x1b[", {}},                         // cut off
      {"a\x1b" "b", {'a', key_escape, 'b'}},  // ESC followed by a plain key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    std::deque<int> queue;
    terminal_keys(reinterpret_cast<const unsigned char*>(c.bytes), std::strlen(c.bytes), queue);
    EXPECT_EQ(queue, c.keys);
  }
}
