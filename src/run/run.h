// Run control: the entry point, the batch over a pattern, dispatch, output names, end of run.
#pragma once
#include <cstdint>

[[noreturn]] void kelpview_main(int argc, char** argv);

// True when the argument is the option: it begins with "-", or it is "/" and one character
// (`/c`); a longer argument beginning with "/" is a path on this host.
bool option_argument(const char* argument);
// True when the command line asks for converter mode (`-c`, `/C`).
bool converter_asked(int argc, char** argv);
void set_output_directory(const char* argument);
void run_batch(const char* pattern);
void dispatch_file(const char* path);
void name_output(int16_t index);
[[noreturn]] void end_run(const char* message);

// The exit status a run ends with: 0 for a normal end, [ESC] and a lone `--help`; 1 for a run
// that ends on an error message or whose pattern matched no file; 2 for the usage text.
constexpr int exit_normal = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// Puts every module's state back to its start (the run, the cache, the palette, the screen), so
// that one process can run the program more than once: tests and benchmarks.
void program_state_reset();

// The program's messages.
extern const char* const msg_usage;
extern const char* const msg_banner;
extern const char* const msg_no_output_dir;
extern const char* const msg_unsupported;
extern const char* const msg_missing_file;
extern const char* const msg_cannot_create;
extern const char* const msg_cannot_write;
extern const char* const msg_interrupted;
