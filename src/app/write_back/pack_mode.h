// --pack and --pack-sheet: pictures back into the game's formats, a mode of its own as --list
// is. Nothing goes to standard output; standard error says what was written or why not.
#pragma once

struct ProgramOptions;

// The mode's operands and options as the command line gave them (--quantize, --like ORIGINAL
// or --like=ORIGINAL among the operands). Ends the run: 0 when every file is written, 1 when a
// pack is refused or a file cannot be written, 2 when the command line is no pack's.
[[noreturn]] void run_pack(const ProgramOptions& options);
