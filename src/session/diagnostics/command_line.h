// Diagnostics of the command line: an option or argument the program does not take, and the
// output directory refused. Each is one line on standard error, "kelpview: ...", as every
// diagnostic is; standard output keeps the program's own messages byte for byte.
#pragma once
#include <string>
#include <vector>

// The output-directory argument, as given, and why it was refused.
enum class OutputRefusal { not_found, too_long, no_drive, empty };
void diagnose_output_directory(const char* argument, OutputRefusal refusal);
// The output-directory argument names a regular file: the shell probably expanded the pattern.
void diagnose_expanded_pattern(const std::vector<std::string>& words);
// An argument that looks like an option stands where a file name or directory is expected.
void diagnose_option_misplaced(const char* argument, bool as_output_directory);

// A long option kelpview does not know; an option letter it does not know.
void diagnose_unknown_option(const char* argument);
void diagnose_unknown_dos_option(const char* argument);
// The option was the only argument: no file is handled.
void diagnose_no_file_name(const char* option);
// --transparent's value is no palette index from 0 to 255.
void diagnose_transparent_index(const char* argument);
// The usage text was asked for with -h or -?; or came for no argument at all: --help is pointed to.
void diagnose_help_letter(const char* argument);
void diagnose_help_pointer();
// Arguments after the output directory, which the run does not use.
void diagnose_arguments_after_output(const char* output_directory, const std::vector<std::string>& rest);
