// Run control: the run that shows or converts pictures (a pattern's batch, or a whole tree),
// its output directory, and the clean-ups and reset every mode shares.
#pragma once

struct ProgramOptions;
struct RunContext;

// The view and convert modes: the banner, the DOS-style option, the display, the output
// directory, then the batch over the pattern; or the same over a whole tree (--recursive).
[[noreturn]] void show_or_convert(const ProgramOptions& options);
[[noreturn]] void show_or_convert_tree(const ProgramOptions& options);

// The output directory into run.out_path (with its separator), tested as DOS would; refused
// with its diagnostic and the program's message.
void set_output_directory(RunContext& run, const char* argument);

// Registers the clean-ups the end of the run calls: the screen's, then the cache's.
void register_run_cleanups();

// Puts every module's state back to its start (the run, the cache, the palette, the screen), so
// that one process can run the program more than once: tests and benchmarks.
void program_state_reset();
