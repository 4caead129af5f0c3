// Whole trees: --list says what a path holds (directories, the partitions and disks of an
// image, images inside, and what the program would make of each file), and --recursive hands
// every file below a path to the batch's dispatch, its BMP files going into the same relative
// tree under the output directory.
#pragma once

struct ProgramOptions;
struct RunContext;

// --list: the path's listing on standard output, one level or (--recursive) the whole tree, as
// text or (--json) as JSON lines; ends the run: 0, or 1 with a diagnostic when the path is not
// there.
[[noreturn]] void run_list(const ProgramOptions& options);

// The batch over a whole tree: a directory or image (every file), or a path whose last part is
// a pattern applied in every directory below. Each file is dispatched as the batch does, its
// files written into the same relative tree under the run's output directory.
void run_tree(RunContext& run, const char* path);
