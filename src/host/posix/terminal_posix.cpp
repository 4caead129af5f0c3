// Key input from the controlling terminal, never from standard input. The terminal is put into
// no-echo, character-at-a-time mode only while the process is in its foreground and is always
// put back: at exit, on the signals that end the process, and around a stop. A background job
// is never stopped by a read: SIGTTIN stays held off, so such a read fails instead.
// The bytes read go to the key decoder (host/key_decoder.h); this file times the pauses.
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

#include "host/key_decoder.h"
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

void terminal_restore() { restore_now(); }
