// The end of the process, and the host's start-up of the machine it runs on.
#pragma once

// Builds the host's machine: a PC-9821 shown in a window where one can be opened, otherwise a
// machine outside the PC-9801 family. Sets up the console and the terminal's key input.
void host_start();

// Flushes standard output, closes the window, puts the terminal back and ends the process.
[[noreturn]] void host_exit(int status);

// Tests replace the process exit with a handler that must not return (it throws).
using ExitHandler = void (*)(int status);
void set_exit_handler(ExitHandler handler);
