// The VT key decoder: bytes from a terminal turned into DOS console codes. Host-free: the
// POSIX terminal reads the bytes and times the pauses, this only decodes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

enum class TerminalKeyState : uint8_t {
  ground,         // between keys
  escape,         // ESC read
  escape_escape,  // ESC ESC read: Alt with a cursor or function key, or Escape pressed with Alt
  csi,            // ESC [ and its parameter and intermediate bytes
  linux_function, // ESC [ [: the Linux console's F1-F5 letter comes next
  mouse,          // ESC [ M: three bytes of a mouse report come next
  ss3,            // ESC O
  string,         // ESC ] (OSC), ESC P (DCS), ESC X, ESC ^, ESC _: up to BEL or ESC backslash
  string_escape,  // ESC read inside a string
};

// Bytes from the terminal on their way to keys. Bytes that arrive together behind an ESC are
// one key and never [ESC]: the cursor, editing, function and keypad keys give their PC-98
// codes, ESC with one other byte is Alt with that key, and the terminal's own answers (reports,
// OSC, DCS and the other strings) give no key. A sequence that one read cut short goes on
// with the next read.
struct TerminalKeys {
  TerminalKeyState state = TerminalKeyState::ground;
  unsigned char introducer = 0;  // the byte after ESC that opened the sequence
  bool intermediate = false;     // CSI: an intermediate byte (0x20-0x2F) came
  bool overlong = false;         // CSI: more parameter bytes came than are kept
  uint8_t length = 0;            // bytes after the introducer so far (up to 255); mouse: left
  uint8_t parameter_length = 0;
  char parameters[16] = {};
};

void terminal_key_bytes(TerminalKeys& keys, const unsigned char* bytes, size_t length,
                        std::deque<int>& queue);
bool terminal_key_open(const TerminalKeys& keys);  // in the middle of a sequence
// No more bytes came in time: a lone ESC is [ESC], ESC with only a sequence's first byte is Alt
// with that key, and a longer sequence cut short gives no key.
void terminal_key_settle(TerminalKeys& keys, std::deque<int>& queue);

// Keys from bytes that arrived together with nothing after them.
void terminal_keys(const unsigned char* bytes, size_t length, std::deque<int>& queue);
