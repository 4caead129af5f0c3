// Key input from the controlling terminal, never from standard input. The terminal is put into
// no-echo, character-at-a-time mode only while the process is in its foreground and is always
// put back: at exit, on the signals that end the process, and around a stop. A background job
// is never stopped by a read: SIGTTIN stays held off, so such a read fails instead.
#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/key_codes.h"
#include "platform/machine.h"

namespace {

int tty = -1;                          // the controlling terminal, or -1
struct termios saved;                  // its attributes before the program changed them
volatile sig_atomic_t changed = 0;     // the terminal is in the program's mode
volatile sig_atomic_t continued = 0;   // SIGCONT came: apply the mode again

bool in_foreground() { return tty >= 0 && tcgetpgrp(tty) == getpgrp(); }

// Puts the saved attributes back; safe inside a signal handler. SIGTTOU is held off so that
// the restore also works from a background process group.
void restore_now() {
  if (tty < 0 || !changed) return;
  sigset_t hold, old;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &old);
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

void terminal_pump() {
  if (tty < 0) return;
  if (continued || !changed) {
    continued = 0;
    apply_mode();  // only in the foreground
  }
  // In the background the read fails (SIGTTIN is held off) and no key is taken.
  unsigned char bytes[256];
  size_t length = 0;
  ssize_t got;
  while (length < sizeof bytes && (got = read(tty, bytes + length, sizeof bytes - length)) > 0)
    length += size_t(got);
  terminal_keys(bytes, length, machine().keyboard.queue);
}

void terminal_keys(const unsigned char* bytes, size_t length, std::deque<int>& queue) {
  for (size_t i = 0; i < length; ++i) {
    const bool sequence = bytes[i] == key_escape && i + 1 < length &&
                          (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
    if (!sequence) {
      queue.push_back(bytes[i]);
      continue;
    }
    // ESC [ or ESC O, parameter and intermediate bytes, then one final byte.
    size_t end = i + 2;
    while (end < length && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end == length) break;  // cut off: what there is of it is no key
    switch (bytes[end]) {
      case 'A': queue.push_back(key_up); break;
      case 'B': queue.push_back(key_down); break;
      case 'C': queue.push_back(key_right); break;
      case 'D': queue.push_back(key_left); break;
      default: break;
    }
    i = end;
  }
}

void terminal_restore() { restore_now(); }
