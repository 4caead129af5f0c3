// --replace: files inside a disk image given new contents, written as a patched copy of the
// image (--into); the original is only read. A mode of its own: no banner, diagnostics on
// standard error, exit 0 when the copy was written, 1 when refused, 2 for a wrong command line.
#pragma once

struct ProgramOptions;

// The pairs and the copy as the command line gave them (in any order, among the long options).
[[noreturn]] void run_replace(const ProgramOptions& options);
