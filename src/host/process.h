// The end of the process, and the host's start-up of the machine it runs on.
#pragma once
#include <cstdint>

#include "dos/dos.h"
#include "pc98/machine.h"

// Puts main's arguments in the program's text where the host hands them over in another (on
// Windows, the ANSI code page's bytes in place of the names as typed). Called before anything
// reads them.
void host_take_arguments(int argc, char** argv);

// Builds the host's machine: a PC-9821 shown in a window where one can be opened, otherwise a
// machine outside the PC-9801 family; a converter run (`-c`) opens none. Sets up the standard
// descriptors, the console and the terminal's key input. `files` is the command line from the
// file name on (the output directory after it), or null when it names no file: a run that was
// to show pictures and cannot says on standard error that it converts them, and where to.
void host_start(bool converter, char** files);

// Flushes standard output, closes the window, puts the terminal back and ends the process:
// the exit handler (dos.h) that the host's start-up sets.
[[noreturn]] void host_exit(int status);

// The host's machine: a PC-9821 with built-in 256 colours when a window shows it, else no PC-98.
MachineConfig host_machine_config(bool window);

// The host's key pump behind the keyboard poll: the terminal and the window.
void host_pump_keys(Keyboard& keyboard);

// Decides when the key pump pauses: an empty poll that follows an empty one directly (a key
// wait's busy loop) pauses a millisecond; a poll with work before it (one per converted frame)
// never does.
struct KeyPollPacer {
  static constexpr int64_t back_to_back_ns = 20000;  // less than any frame's work between polls
  bool previous_empty = false;
  int64_t previous_end_ns = 0;
  // True when the caller should pause now.
  bool poll_done(bool empty, int64_t started_ns, int64_t ended_ns);
  void paused(int64_t ended_ns);  // the pause ended at this time
};
