// The one way every run ends. Every layer may end the run here; the clean-ups of the layers
// above (the screen's, the cache's) are registered by run control at start-up, in the order in
// which they run, so that nothing here reaches upwards.
#pragma once

// Prints the message (if any) and a line feed, runs the clean-ups, ends the process.
[[noreturn]] void end_run(const char* message);

// Ends a run that started no screen and prints nothing at its end (a listing, a pack, a
// replace): what waited for standard error is said, then the process ends with `status`.
[[noreturn]] void end_run_with_status(int status);

using RunCleanup = void (*)();
// The clean-ups end_run runs, in order, replacing those registered before.
void set_run_cleanups(RunCleanup first, RunCleanup second);

// The exit status a run ends with: 0 for a normal end, [ESC], --help and --version; 1 for a run
// that ends on an error message, whose pattern matched no file or named a disk image alone; 2
// for the usage text and a command line that names no file.
constexpr int exit_normal = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// What decides the status besides the message, noted by run control as the run goes.
struct RunOutcome {
  bool pattern_matched_nothing = false;  // the batch found no file at all
  bool named_image_alone = false;        // the pattern named one disk image, which no handler takes
  bool no_file_named = false;            // the command line names no file: refused as its usage
};
extern RunOutcome run_outcome;
