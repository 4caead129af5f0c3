// The command line, read once: main turns argv into one ProgramOptions value, and every mode
// reads what it needs from there. What the parser refuses is decided here and said by the
// mode's entry function (after the host's start-up, in the user's language), with the
// diagnostics the program has always given.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/long_options.h"
#include "app/write_back/replace_messages.h"
#include "formats/pack_messages.h"
#include "session/output_format.h"

enum class Mode {
  view,               // show the pictures a pattern finds (the program's own command line)
  convert,            // write them as BMP or PNG files (-c)
  recursive_view,     // --recursive: every file below a path, shown
  recursive_convert,  // --recursive -c: every file below a path, written into the same tree
  list,               // --list: what a path holds, nothing written
  pack,               // --pack PICTURE OUT
  pack_sheet,         // --pack-sheet SHEET FRAMES_DIR [OUT]
  replace,            // --replace IMAGE_PATH FILE ... --into COPY
  help,               // --help
  version,            // --version
};

// What ends the run before any file is opened, said by the mode's entry function.
struct Refusal {
  enum class Kind {
    none,
    usage,           // the usage text (no argument at all, or an unknown DOS-style option)
    help_letter,     // -h or -? (any case, or after "/"): the usage text, and --help pointed to
    no_file_name,    // the DOS-style option alone: nothing to handle, exit status 2
    unknown_option,  // a long option the mode does not know: said, exit status 2
    pack_usage,      // a pack's command line is no pack's
    replace_usage,   // a replace's command line is no replace's
  };
  Kind kind = Kind::none;
  std::string argument;  // the argument refused, where there is one
  PackUsage pack = PackUsage::pack_operands;
  ReplaceUsage replace = ReplaceUsage::pair;
};

struct ProgramOptions {
  Mode mode = Mode::view;
  Refusal refusal;

  // The long options that stood before the DOS-style arguments (ended by "--" or by the first
  // argument that is none of them).
  LongOptions asked;
  OutputFormat format;  // from --png and --transparent
  // An argument beginning with "--" where the DOS-style arguments begin: an unknown long
  // option, said on standard error before a listing or the usage text.
  std::string unknown_long;  // empty when none stood there
  LongOptionFault unknown_long_fault = LongOptionFault::unknown;

  // The DOS-style arguments: at most one option first, the file name or pattern, the output
  // directory, and whatever followed (which the shell may have made of an unquoted pattern).
  std::string dos_option;  // "-c", "/K", ...; empty when none was given
  bool key_wait = true;      // not -k
  bool beep_on_wait = true;  // not -b
  std::vector<std::string> files;  // from the file name on: file, output directory, the rest
  int file_at = 0;  // where the file name stands in argv (argc when there is none)

  // The pack's operands and its own options (those before the DOS-style arguments, then those
  // among the operands).
  std::vector<std::string> pack_operands;
  bool quantize = false;
  std::string like;

  // The replace's pairs (the path inside the image, the file of its new contents) and the copy.
  std::vector<std::pair<std::string, std::string>> replacements;
  std::string into;

  bool has_unknown_long() const { return !unknown_long.empty(); }
  bool has_dos_option() const { return !dos_option.empty(); }
  bool has_file() const { return !files.empty(); }
  const char* file() const { return files.empty() ? "" : files[0].c_str(); }
  bool has_output_directory() const { return files.size() >= 2; }
  const char* output_directory() const { return files.size() >= 2 ? files[1].c_str() : ""; }
};

// True when the argument is the DOS-style option: it begins with "-", or it is "/" and one
// character (`/c`); a longer argument beginning with "/" is a path on this host.
bool option_argument(const char* argument);

ProgramOptions parse_options(int argc, const char* const* argv);

// Says the long option refused where the DOS-style arguments begin, if there is one: unknown,
// or --transparent without an index it takes.
void diagnose_unknown_long(const ProgramOptions& options);
