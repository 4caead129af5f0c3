// --help and --version: the English help and the version line on standard output, exit 0.
#pragma once

struct ProgramOptions;

// The English help that --help prints.
extern const char* const help_text;

[[noreturn]] void run_help(const ProgramOptions& options);
[[noreturn]] void run_version(const ProgramOptions& options);
