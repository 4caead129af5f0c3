// Diagnostics: one line on standard error, "kelpview: ...", for each message the program prints
// and for each end that prints none, saying what it was about (the file, the path, the host's
// reason). Standard output keeps the program's own messages byte for byte. English, or Japanese
// where the host's locale is (console_japanese).
#pragma once
#include <cstdint>
#include <string>

struct SearchMiss;

// The file the batch hands on now (its path as dispatched), named by the diagnostics of its
// handler, and how the dispatch took it.
void diagnostics_file_begins(const char* path);
void diagnostics_file_is_picture();
void diagnostics_file_unsupported(const char* extension);
// The console line of the current file has ended: what waited for it is written.
void diagnostics_line_ended();

// A file needed for the current one (its palette, or the picture itself) that cannot be opened;
// `why` is the errno of the failure.
void diagnose_missing_file(const char* path, int why);
// A BMP file that could not be created or written whole.
void diagnose_cannot_create(const char* path, int why);
void diagnose_cannot_write(const char* path, int why);
// A palette or BMP name that does not fit the path buffer: `start` is what it begins with.
void diagnose_name_too_long(bool palette, const char* start);
// A DGT picture passed over: what its header says that no picture can be.
void diagnose_dgt_skipped(const char* path, int16_t width, int16_t height, bool has_magic, int64_t size);

// The output-directory argument, as given, and why it was refused.
enum class OutputRefusal { not_found, too_long, no_drive, empty };
void diagnose_output_directory(const char* argument, OutputRefusal refusal);
// The output-directory argument names a regular file: the shell probably expanded the pattern.
void diagnose_expanded_pattern(int argc, char** argv);
// An argument that looks like an option stands where a file name or directory is expected.
void diagnose_option_misplaced(const char* argument, bool as_output_directory);

// The batch's pattern matched nothing, and why.
void diagnose_no_match(const char* pattern, const SearchMiss& miss);

// Counts a BMP file written whole under `path` for the current file, and says once per pair of
// files when a name one file wrote is written again for another.
void diagnostics_bmp_written(const char* path);

// The end of a run: the summary of a converting run (`stopped` after an error).
void diagnose_run_end(bool converting, bool stopped);

// A long option kelpview does not know; an option letter it does not know.
void diagnose_unknown_option(const char* argument);
void diagnose_unknown_dos_option(const char* argument);
// The option was the only argument: no file is handled.
void diagnose_no_file_name(const char* option);

// The host's reason for a failure, in the diagnostics' language.
std::string reason_text(int why);

void diagnostics_reset();
