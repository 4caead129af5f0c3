// Run control: the entry point, the output directory, the batch over a pattern and dispatch.
#pragma once
#include <cstdint>

[[noreturn]] void kelpview_main(int argc, char** argv);

// True when the argument is the option: it begins with "-", or it is "/" and one character
// (`/c`); a longer argument beginning with "/" is a path on this host.
bool option_argument(const char* argument);
// True when the command line asks for converter mode (`-c`, `/C`) or for a listing.
bool converter_asked(int argc, char** argv);

// The long options ("--help", "--version", a closing "--") that stand before the DOS-style
// arguments: how many arguments from argv[1] on are long options.
int long_option_count(int argc, char** argv);
// The English help that --help prints.
extern const char* const help_text;

void set_output_directory(const char* argument);
void run_batch(const char* pattern);
// Says on standard error why a pattern found nothing: how far its path leads, an option in its
// place.
void explain_no_match(const char* pattern);
void dispatch_file(const char* path);

// Registers the clean-ups the end of the run calls: the screen's, then the cache's.
void register_run_cleanups();

// Puts every module's state back to its start (the run, the cache, the palette, the screen), so
// that one process can run the program more than once: tests and benchmarks.
void program_state_reset();
