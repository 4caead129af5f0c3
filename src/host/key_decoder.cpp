// The VT key decoder: a parser of escape sequences with one small step per state, and the
// tables that give the key a finished sequence stands for.
#include "host/key_decoder.h"

#include "pc98/key_codes.h"

namespace {

// A CSI sequence's parameters: the first number (0 when there is none), how many numbers there
// are, and whether a private marker (< = > ?) opens them, as only the terminal's reports have.
struct CsiParameters {
  int first = 0;
  int count = 0;
  bool is_private = false;
};

CsiParameters csi_parameters(const TerminalKeys& keys) {
  CsiParameters p;
  if (keys.parameter_length == 0) return p;
  const char* c = keys.parameters;
  const char* end = c + keys.parameter_length;
  if (*c >= '<' && *c <= '?') p.is_private = true;
  p.count = 1;
  bool in_first = true;
  for (; c < end; ++c) {
    if (*c >= '0' && *c <= '9') {
      if (in_first && p.first < 10000) p.first = p.first * 10 + (*c - '0');
    } else if (*c == ';' || *c == ':') {
      in_first = false;
      p.count++;
    }
  }
  return p;
}

// The VT220 editing and function keys, ESC [ n ~ (also rxvt's ESC [ n $, ^ and @ with Shift,
// Control or both); -1 for the bracketed-paste marks, which are no keys.
int numbered_key(int n) {
  switch (n) {
    case 1: case 7: return key_home_clr;
    case 2: return key_ins;
    case 3: return key_del;
    case 4: case 8: return key_help;
    case 5: return key_roll_down;
    case 6: return key_roll_up;
    case 11: case 12: case 13: case 14: case 15: return key_function(n - 10);
    case 17: case 18: case 19: case 20: case 21: return key_function(n - 11);
    case 23: case 24: case 25: case 26: return key_function(n - 12);
    case 28: return key_help;
    case 200: case 201: return -1;
    default: return key_other;
  }
}

// The key a complete CSI sequence stands for, or -1 for one of the terminal's answers.
int csi_key(const TerminalKeys& keys, unsigned char final_byte) {
  const CsiParameters p = csi_parameters(keys);
  if (p.is_private || keys.intermediate || keys.overlong) return -1;
  switch (final_byte) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'H': return key_home_clr;
    case 'F': return key_help;
    case 'E': case 'G': return '5';  // the keypad's middle key
    case 'P': return key_function(1);
    case 'Q': return key_function(2);
    case 'S': return key_function(4);
    // F3 with a modifier and the cursor position report share ESC [ 1 ; n R.
    case 'R': return p.count == 0 || (p.first == 1 && p.count == 2) ? key_function(3) : -1;
    case 'Z': return key_tab;  // Shift+Tab
    case '~': case '$': case '^': case '@': return p.count > 0 ? numbered_key(p.first) : -1;
    default: return -1;  // reports: device attributes, status, window, focus and the like
  }
}

// The key behind ESC O: cursor keys, F1-F4 and the keypad in application mode; -1 for none.
int ss3_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'H': return key_home_clr;
    case 'F': return key_help;
    case 'P': return key_function(1);
    case 'Q': return key_function(2);
    case 'R': return key_function(3);
    case 'S': return key_function(4);
    case 'E': return '5';
    case 'M': return key_enter;
    case 'I': return key_tab;
    case ' ': return ' ';
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default:
      if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
      return -1;
  }
}

void start_sequence(TerminalKeys& keys, TerminalKeyState state, unsigned char introducer) {
  keys = TerminalKeys{};
  keys.state = state;
  keys.introducer = introducer;
}

void count_byte(TerminalKeys& keys) {
  if (keys.length < 255) keys.length++;
}

// A control byte, DEL or a byte above 127: no CSI or SS3 sequence holds one.
bool outside_sequence(unsigned char byte) { return byte < 0x20 || byte > 0x7E; }

// The sequence is over; its key, if it stands for one (-1 for none), goes to the queue.
void finish(TerminalKeys& keys, int key, std::deque<int>& queue) {
  if (key >= 0) queue.push_back(key);
  keys.state = TerminalKeyState::ground;
}

// The steps, one per state. Each takes one byte and returns false when that byte ended a
// sequence it does not belong to and must be taken again from the ground state.

bool on_ground(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  if (byte == 0x1B) {
    keys.state = TerminalKeyState::escape;
  } else {
    queue.push_back(byte);  // 128-255 too, as the terminal sent them
  }
  return true;
}

// The byte after an ESC: a sequence's introducer, a second ESC, or a key pressed with Alt.
bool on_escape(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  switch (byte) {
    case '[': start_sequence(keys, TerminalKeyState::csi, byte); break;
    case 'O': start_sequence(keys, TerminalKeyState::ss3, byte); break;
    case ']': case 'P': case 'X': case '^': case '_':
      start_sequence(keys, TerminalKeyState::string, byte);
      break;
    case 0x1B: keys.state = TerminalKeyState::escape_escape; break;
    default: finish(keys, key_alt(byte), queue); break;
  }
  return true;
}

// ESC ESC and a CSI or SS3 sequence is Alt with a cursor or function key; before anything
// else the first ESC was Escape (with Alt), and the second one goes on as an ESC.
bool on_escape_escape(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  if (byte != '[' && byte != 'O') queue.push_back(key_escape);
  return on_escape(keys, byte, queue);
}

// A parameter byte: kept while there is room; past that the sequence is too long for a key.
void csi_parameter(TerminalKeys& keys, unsigned char byte) {
  if (keys.parameter_length < sizeof keys.parameters) {
    keys.parameters[keys.parameter_length++] = char(byte);
  } else {
    keys.overlong = true;
  }
}

// An intermediate byte, except that rxvt ends a key with Shift in '$' (ESC [ 2 $).
void csi_intermediate(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  const CsiParameters p = csi_parameters(keys);
  if (byte == '$' && !keys.intermediate && p.count == 1 && !p.is_private) {
    finish(keys, csi_key(keys, byte), queue);
  } else {
    keys.intermediate = true;
  }
}

// The final byte (a parameter byte after an intermediate one ends the sequence too, as no
// key). Right after ESC [, a '[' opens the Linux console's F1-F5 and an 'M' a mouse report.
void csi_final(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  if (byte == '[' && keys.length == 1) {
    keys.state = TerminalKeyState::linux_function;
  } else if (byte == 'M' && keys.length == 1) {  // X10 mouse report: button, column, row
    keys.state = TerminalKeyState::mouse;
    keys.length = 3;
  } else {
    finish(keys, csi_key(keys, byte), queue);
  }
}

// ESC [: parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F), then the final byte.
bool on_csi(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  if (outside_sequence(byte)) {  // this sequence was cut
    keys.state = TerminalKeyState::ground;
    return false;
  }
  count_byte(keys);
  if (byte >= 0x30 && byte <= 0x3F && !keys.intermediate) {
    csi_parameter(keys, byte);
  } else if (byte < 0x30) {
    csi_intermediate(keys, byte, queue);
  } else {
    csi_final(keys, byte, queue);
  }
  return true;
}

// ESC [ [ and a letter: A-E are F1-F5, anything else is no key.
bool on_linux_function(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  finish(keys, byte >= 'A' && byte <= 'E' ? key_function(byte - 'A' + 1) : -1, queue);
  return !outside_sequence(byte);
}

// The report's three bytes, whatever they are: X10 sends a coordinate as any byte up to 255.
bool on_mouse(TerminalKeys& keys, unsigned char, std::deque<int>&) {
  if (--keys.length == 0) keys.state = TerminalKeyState::ground;
  return true;
}

// ESC O: modifier digits, then the key's letter.
bool on_ss3(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  if (outside_sequence(byte)) {  // this sequence was cut
    keys.state = TerminalKeyState::ground;
    return false;
  }
  count_byte(keys);
  if (byte >= 0x30 && byte <= 0x3F) return true;  // a modifier
  finish(keys, ss3_key(byte), queue);
  return true;
}

// OSC, DCS, SOS, PM or APC: BEL ends it, CAN and SUB cancel it, ESC may begin its ST.
bool on_string(TerminalKeys& keys, unsigned char byte, std::deque<int>&) {
  if (byte == 0x07 || byte == 0x18 || byte == 0x1A) {
    keys.state = TerminalKeyState::ground;
  } else if (byte == 0x1B) {
    keys.state = TerminalKeyState::string_escape;
  } else {
    count_byte(keys);
  }
  return true;
}

// ESC inside a string: a backslash completes the ST; anything else begins a new sequence,
// which ends the string.
bool on_string_escape(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  if (byte == '\\') {
    keys.state = TerminalKeyState::ground;
    return true;
  }
  return on_escape(keys, byte, queue);
}

bool decode(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  switch (keys.state) {
    case TerminalKeyState::ground: return on_ground(keys, byte, queue);
    case TerminalKeyState::escape: return on_escape(keys, byte, queue);
    case TerminalKeyState::escape_escape: return on_escape_escape(keys, byte, queue);
    case TerminalKeyState::csi: return on_csi(keys, byte, queue);
    case TerminalKeyState::linux_function: return on_linux_function(keys, byte, queue);
    case TerminalKeyState::mouse: return on_mouse(keys, byte, queue);
    case TerminalKeyState::ss3: return on_ss3(keys, byte, queue);
    case TerminalKeyState::string: return on_string(keys, byte, queue);
    case TerminalKeyState::string_escape: return on_string_escape(keys, byte, queue);
  }
  return true;
}

}  // namespace

void terminal_key_bytes(TerminalKeys& keys, const unsigned char* bytes, size_t length,
                        std::deque<int>& queue) {
  for (size_t i = 0; i < length; ++i) {
    if (!decode(keys, bytes[i], queue)) decode(keys, bytes[i], queue);
  }
}

bool terminal_key_open(const TerminalKeys& keys) {
  return keys.state != TerminalKeyState::ground;
}

void terminal_key_settle(TerminalKeys& keys, std::deque<int>& queue) {
  switch (keys.state) {
    case TerminalKeyState::escape: queue.push_back(key_escape); break;
    case TerminalKeyState::escape_escape:
      queue.push_back(key_escape);
      queue.push_back(key_escape);
      break;
    case TerminalKeyState::csi:
    case TerminalKeyState::ss3:
    case TerminalKeyState::string:
      // ESC and one byte is Alt with that key; more of a sequence was an answer cut short.
      if (keys.length == 0) queue.push_back(key_alt(keys.introducer));
      break;
    default: break;
  }
  keys = TerminalKeys{};
}

void terminal_keys(const unsigned char* bytes, size_t length, std::deque<int>& queue) {
  TerminalKeys keys;
  terminal_key_bytes(keys, bytes, length, queue);
  terminal_key_settle(keys, queue);
}
