// Key input from the controlling terminal, never from standard input. The terminal is put into
// no-echo, character-at-a-time mode only while the process is in its foreground and is always
// put back: at exit, on the signals that end the process, and around a stop. A background job
// is never stopped by a read: SIGTTIN stays held off, so such a read fails instead.
#include "host/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "pc98/key_codes.h"
#include "pc98/machine.h"

namespace {

int tty = -1;                          // the controlling terminal, or -1
struct termios saved;                  // its attributes before the program changed them
volatile sig_atomic_t changed = 0;     // the terminal is in the program's mode
volatile sig_atomic_t continued = 0;   // SIGCONT came: apply the mode again

bool in_foreground() { return tty >= 0 && tcgetpgrp(tty) == getpgrp(); }

// Puts the saved attributes back; safe inside a signal handler. SIGTTOU is held off so that
// the restore also works from a background process group. What was typed for this run and not
// read yet is dropped first, so that the shell does not take it as a command; from the
// background the input is the foreground job's and stays.
void restore_now() {
  if (tty < 0 || !changed) return;
  sigset_t hold, old;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &old);
  if (in_foreground()) tcflush(tty, TCIFLUSH);
  tcsetattr(tty, TCSANOW, &saved);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  changed = 0;
}

// The terminal is in the key mode already: another run of the program (one started beside
// this one in the same terminal) set it and will put it back.
bool in_key_mode(const struct termios& t) {
  return !(t.c_lflag & (ICANON | ECHO)) && (t.c_lflag & ISIG) && t.c_cc[VMIN] == 1 &&
         t.c_cc[VTIME] == 0;
}

// No echo and a character at a time; the interrupt keys keep working. A mode this run did not
// find the terminal in is never taken as the one to put back; once the other run has put the
// terminal back, the next poll takes it over.
void apply_mode() {
  if (!in_foreground()) return;
  struct termios now;
  if (tcgetattr(tty, &now) != 0) return;
  if (!changed && in_key_mode(now)) return;
  if (!changed) saved = now;
  now.c_lflag &= tcflag_t(~(ICANON | ECHO));
  now.c_lflag |= ISIG;
  now.c_cc[VMIN] = 1;
  now.c_cc[VTIME] = 0;
  if (tcsetattr(tty, TCSANOW, &now) == 0) changed = 1;
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

// Puts the terminal back and takes the signal's own action (ending or stopping the process).
void act_as_default(int signal_number) {
  restore_now();
  set_handler(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

// SIGINT, SIGTERM, SIGHUP, and SIGQUIT and SIGPIPE (the quit key, a closed output pipe, both
// common on a terminal): put the terminal back, then die of the same signal.
void on_fatal_signal(int signal_number) {
  int saved_errno = errno;
  act_as_default(signal_number);
  errno = saved_errno;
}

// SIGTSTP: put the terminal back and stop; the mode comes back once the process continues.
void on_stop(int) {
  int saved_errno = errno;
  act_as_default(SIGTSTP);  // stops here until SIGCONT
  set_handler(SIGTSTP, on_stop);
  continued = 1;
  errno = saved_errno;
}

void on_continue(int) { continued = 1; }

// Installs the handler unless the signal is ignored (nohup, a shell's background job).
void catch_signal(int signal_number, void (*handler)(int)) {
  struct sigaction old;
  if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  set_handler(signal_number, handler);
}

}  // namespace

void terminal_start() {
  if (tty >= 0) return;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // no controlling terminal: no key input
  struct termios probe;
  if (tcgetattr(fd, &probe) != 0) {
    close(fd);
    return;
  }
  tty = fd;
  saved = probe;
  // Held off for the whole run rather than around every poll (one per converted frame): the
  // program reads nothing else from the terminal, and a read from the background then fails.
  sigset_t hold;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTIN);
  sigprocmask(SIG_BLOCK, &hold, nullptr);
  std::atexit(terminal_restore);
  catch_signal(SIGINT, on_fatal_signal);
  catch_signal(SIGTERM, on_fatal_signal);
  catch_signal(SIGHUP, on_fatal_signal);
  catch_signal(SIGQUIT, on_fatal_signal);
  catch_signal(SIGPIPE, on_fatal_signal);
  catch_signal(SIGTSTP, on_stop);
  set_handler(SIGCONT, on_continue);
  apply_mode();
}

namespace {

// How long the rest of a key's bytes may take behind its ESC before the ESC counts alone.
constexpr int sequence_grace_ms = 50;

int64_t now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Reads what the terminal has waiting, one buffer at most, into keys; false when nothing came.
// In the background the read fails (SIGTTIN is held off) and no key is taken.
bool read_keys(TerminalKeys& keys, std::deque<int>& queue) {
  unsigned char bytes[256];
  const ssize_t got = read(tty, bytes, sizeof bytes);
  if (got <= 0) return false;
  terminal_key_bytes(keys, bytes, size_t(got), queue);
  return true;
}

// True when bytes from the terminal are waiting within `ms`.
bool bytes_within(int ms) {
  struct pollfd ready = {tty, POLLIN, 0};
  int result;
  while ((result = poll(&ready, 1, ms)) < 0 && errno == EINTR) {
  }
  return result > 0;
}

}  // namespace

void terminal_pump() {
  if (tty < 0) return;
  if (continued || !changed) {
    continued = 0;
    apply_mode();  // only in the foreground
  }
  std::deque<int>& queue = machine().keyboard.queue;
  TerminalKeys keys;
  read_keys(keys, queue);
  if (!terminal_key_open(keys)) return;
  // A key's bytes leave the terminal together: the rest of a sequence that the read cut is
  // waited for briefly, and an answer that keeps coming is given up after ten times as long.
  const int64_t started = now_ms();
  int64_t last = started;
  while (terminal_key_open(keys)) {
    const int64_t left =
        std::min(last + sequence_grace_ms, started + 10 * sequence_grace_ms) - now_ms();
    if (left <= 0 || !bytes_within(int(left)) || !read_keys(keys, queue)) break;
    last = now_ms();
  }
  terminal_key_settle(keys, queue);
}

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

void push(std::deque<int>& queue, int key) {
  if (key >= 0) queue.push_back(key);
}

void start_sequence(TerminalKeys& keys, TerminalKeyState state, unsigned char introducer) {
  keys = TerminalKeys{};
  keys.state = state;
  keys.introducer = introducer;
}

void count_byte(TerminalKeys& keys) {
  if (keys.length < 255) keys.length++;
}

// The byte that follows an ESC, where none was pending before it.
void after_escape(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  switch (byte) {
    case '[': start_sequence(keys, TerminalKeyState::csi, byte); return;
    case 'O': start_sequence(keys, TerminalKeyState::ss3, byte); return;
    case ']': case 'P': case 'X': case '^': case '_':
      start_sequence(keys, TerminalKeyState::string, byte);
      return;
    case 0x1B: keys.state = TerminalKeyState::escape_escape; return;
    default:
      queue.push_back(key_alt(byte));
      keys.state = TerminalKeyState::ground;
      return;
  }
}

// One byte; returns false when the byte ended a sequence it does not belong to and must be
// taken again from the ground state.
bool decode(TerminalKeys& keys, unsigned char byte, std::deque<int>& queue) {
  switch (keys.state) {
    case TerminalKeyState::ground:
      if (byte == 0x1B) {
        keys.state = TerminalKeyState::escape;
      } else {
        queue.push_back(byte);  // 128-255 too, as the terminal sent them
      }
      return true;
    case TerminalKeyState::escape:
      after_escape(keys, byte, queue);
      return true;
    case TerminalKeyState::escape_escape:
      // Alt with a cursor or function key; otherwise the first ESC was Escape (with Alt).
      if (byte == '[' || byte == 'O') {
        after_escape(keys, byte, queue);
        return true;
      }
      queue.push_back(key_escape);
      if (byte != 0x1B) {
        keys.state = TerminalKeyState::escape;
        after_escape(keys, byte, queue);
      }
      return true;
    case TerminalKeyState::csi:
      if (byte < 0x20 || byte > 0x7E) {  // not part of a sequence: this one was cut
        keys.state = TerminalKeyState::ground;
        return false;
      }
      count_byte(keys);
      if (byte >= 0x30 && byte <= 0x3F && !keys.intermediate) {
        if (keys.parameter_length < sizeof keys.parameters) {
          keys.parameters[keys.parameter_length++] = char(byte);
        } else {
          keys.overlong = true;
        }
        return true;
      }
      if (byte < 0x30) {
        // rxvt ends a key with Shift in '$' (ESC [ 2 $), elsewhere an intermediate byte.
        const CsiParameters p = csi_parameters(keys);
        if (byte == '$' && !keys.intermediate && p.count == 1 && !p.is_private) {
          push(queue, csi_key(keys, byte));
          keys.state = TerminalKeyState::ground;
          return true;
        }
        keys.intermediate = true;
        return true;
      }
      if (byte == '[' && keys.length == 1) {
        keys.state = TerminalKeyState::linux_function;
        return true;
      }
      if (byte == 'M' && keys.length == 1) {  // X10 mouse report: button, column, row
        keys.state = TerminalKeyState::mouse;
        keys.length = 3;
        return true;
      }
      push(queue, csi_key(keys, byte));
      keys.state = TerminalKeyState::ground;
      return true;
    case TerminalKeyState::linux_function:
      if (byte >= 'A' && byte <= 'E') queue.push_back(key_function(byte - 'A' + 1));
      keys.state = TerminalKeyState::ground;
      return byte >= 0x20 && byte <= 0x7E;
    case TerminalKeyState::mouse:
      if (--keys.length == 0) keys.state = TerminalKeyState::ground;
      return true;
    case TerminalKeyState::ss3:
      if (byte < 0x20 || byte > 0x7E) {
        keys.state = TerminalKeyState::ground;
        return false;
      }
      count_byte(keys);
      if (byte >= 0x30 && byte <= 0x3F) return true;  // a modifier
      push(queue, ss3_key(byte));
      keys.state = TerminalKeyState::ground;
      return true;
    case TerminalKeyState::string:
      if (byte == 0x07 || byte == 0x18 || byte == 0x1A) {  // BEL ends it; CAN and SUB cancel
        keys.state = TerminalKeyState::ground;
      } else if (byte == 0x1B) {
        keys.state = TerminalKeyState::string_escape;
      } else {
        count_byte(keys);
      }
      return true;
    case TerminalKeyState::string_escape:
      if (byte == '\\') {  // ST
        keys.state = TerminalKeyState::ground;
        return true;
      }
      keys.state = TerminalKeyState::escape;  // a new sequence ends the string
      after_escape(keys, byte, queue);
      return true;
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

void terminal_restore() { restore_now(); }
