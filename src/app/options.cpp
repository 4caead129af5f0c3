/*
 * Turns argv into one ProgramOptions value; what is wrong is kept there as a refusal, or as the
 * unknown long option that diagnose_unknown_long reports later. parse_options takes the leading
 * long options first, then settles the mode in a fixed order: help, version, replace, pack,
 * listing, and last the DOS-style view or convert. A replace and a pack read their own arguments
 * through take_replace and take_pack, which stop at the first argument they refuse. The mode is
 * set on a refusal too.
 */
#include "app/options.h"

#include <cstring>

#include "session/diagnostics/command_line.h"

namespace {

bool long_option(const char* argument) { return std::strncmp(argument, "--", 2) == 0; }

// A replace is asked where the long options before the DOS-style arguments (known or not, up
// to "--") name one of its own.
bool replace_asked(int argc, const char* const* argv) {
  for (int i = 1; i < argc && long_option(argv[i]); ++i) {
    if (std::strcmp(argv[i], "--replace") == 0 || std::strcmp(argv[i], "--into") == 0 ||
        std::strncmp(argv[i], "--into=", 7) == 0)
      return true;
    if (std::strcmp(argv[i], "--") == 0) break;
    // The value behind a separate --like is stepped over, so that a value reading "--replace" does
    // not turn the run into a replace.
    if (like_with_value(argv[i], i + 1 < argc ? argv[i + 1] : nullptr)) ++i;
  }
  return false;
}

// A later call overwrites an earlier one, so callers return after refusing or test for Kind::none
// first.
void refuse(ProgramOptions& options, Refusal::Kind kind, const std::string& argument = "") {
  options.refusal.kind = kind;
  options.refusal.argument = argument;
}

void refuse_pack(ProgramOptions& options, PackUsage usage) {
  refuse(options, Refusal::Kind::pack_usage);
  options.refusal.pack = usage;
}

void refuse_replace(ProgramOptions& options, ReplaceUsage usage, const std::string& argument = "") {
  refuse(options, Refusal::Kind::replace_usage, argument);
  options.refusal.replace = usage;
}

// A replace's options and their operands stand in any order, among the other long options,
// which it knows none of; the first argument it cannot take is refused.
void take_replace(ProgramOptions& options, int argc, const char* const* argv) {
  bool into_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--replace") == 0) {
      // Both operands must be there and not empty, but they may begin with "-". With argc 4 and
      // --replace at 1, 1 + 2 is still below 4; with argc 3 the pair is refused.
      if (i + 2 >= argc || !argv[i + 1][0] || !argv[i + 2][0]) return refuse_replace(options, ReplaceUsage::pair);
      options.replacements.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (std::strcmp(argument, "--into") == 0) {
      if (i + 1 >= argc || !argv[i + 1][0] || into_given) return refuse_replace(options, ReplaceUsage::into);
      options.into = argv[++i], into_given = true;
    } else if (std::strncmp(argument, "--into=", 7) == 0) {
      // "--into=" is 7 characters long, so argument[7] is the first of the value, or the
      // terminator when the value is empty. A second --into in either form is refused.
      if (!argument[7] || into_given) return refuse_replace(options, ReplaceUsage::into);
      options.into = argument + 7, into_given = true;
    } else if (argument[0] == '-') {
      // This takes in "--" and long options known elsewhere, such as --list: a replace accepts
      // only its own.
      return refuse(options, Refusal::Kind::unknown_option, argument);
    } else {
      return refuse_replace(options, ReplaceUsage::operand, argument);
    }
  }
  if (options.replacements.empty() || !into_given) refuse_replace(options, ReplaceUsage::no_pair);
}

// A pack's operands follow the long options, with its own options among them, until "--".
void take_pack(ProgramOptions& options, int first, int argc, const char* const* argv) {
  const LongOptions& asked = options.asked;
  options.mode = asked.pack ? Mode::pack : Mode::pack_sheet;
  // The flags are added up: --pack with --list gives 2 and is refused. Such a pair gets here
  // because parse_options looks at the pack options before the listing.
  if (asked.pack + asked.pack_sheet + asked.list > 1) return refuse_pack(options, PackUsage::two_modes);
  options.quantize = asked.quantize;
  options.like = asked.like;
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    const std::string argument = argv[i];
    // An argument with a single dash, or an empty one, is an operand as well; after "--"
    // everything is.
    if (options_end || argument.compare(0, 2, "--") != 0) {
      options.pack_operands.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--quantize") {
      options.quantize = true;
    } else if (argument == "--like") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') return refuse_pack(options, PackUsage::like_value);
      options.like = argv[++i];
    } else if (argument.compare(0, 7, "--like=") == 0 && argument.size() > 7) {
      // The last --like wins, also over one that stood before the operands.
      options.like = argument.substr(7);
    } else if (argument == "--like=") {
      return refuse_pack(options, PackUsage::like_value);
    } else {
      return refuse(options, Refusal::Kind::unknown_option, argument);
    }
  }
  // Counted only after the loop, so a wrong option is reported before a wrong number of operands.
  const size_t operands = options.pack_operands.size();
  if (options.mode == Mode::pack && operands != 2) refuse_pack(options, PackUsage::pack_operands);
  if (options.mode == Mode::pack_sheet && operands != 2 && operands != 3)
    refuse_pack(options, PackUsage::sheet_operands);
}

// The program's own command line: one option at most, first; its second character decides, in
// either case.
void take_dos_option(ProgramOptions& options, bool& convert) {
  // A lone "-" reads the string's terminator here and an unknown "--foo" reads '-'; both fall to
  // the default and get the usage text.
  switch (options.dos_option[1]) {
    case 'b': case 'B': options.beep_on_wait = false; break;
    case 'c': case 'C': convert = true; break;
    case 'k': case 'K': options.key_wait = false; break;
    case 'h': case 'H': case '?': refuse(options, Refusal::Kind::help_letter, options.dos_option); break;
    default: refuse(options, Refusal::Kind::usage, options.dos_option);
  }
}

}  // namespace

bool option_argument(const char* argument) {
  if (argument[0] == '-') return true;
  // The tests run left to right, so argument[2] is read only when argument[1] is not the
  // terminator: "/c" is an option, "/" and "/cd" are not.
  return argument[0] == '/' && argument[1] != '\0' && argument[2] == '\0';
}

ProgramOptions parse_options(int argc, const char* const* argv) {
  ProgramOptions options;
  // The long options first; "--" ends them, and an unknown one is the DOS-style option, which
  // the usage text answers.
  int first = 1;
  while (first < argc && long_option(argv[first])) {
    const char* argument = argv[first++];
    if (std::strcmp(argument, "--") == 0) break;
    if (like_with_value(argument, first < argc ? argv[first] : nullptr)) {
      options.asked.like = argv[first++];
      continue;
    }
    if (!take_long_option(argument, options.asked)) {
      // Steps back onto the argument not taken. For "--json --foo a", first ends at 2, so "--foo"
      // becomes the DOS-style option and file_at is 3.
      --first;
      break;
    }
  }
  options.format.png = options.asked.png;
  options.format.transparent = options.asked.transparent;
  const bool dos_option_given = first < argc && option_argument(argv[first]);
  options.file_at = dos_option_given ? first + 1 : first;

  if (options.asked.help) {
    options.mode = Mode::help;
    return options;
  }
  if (options.asked.version) {
    options.mode = Mode::version;
    return options;
  }
  // Tested before the pack, so --pack ahead of --replace ends in take_replace, which refuses
  // --pack.
  if (replace_asked(argc, argv)) {
    options.mode = Mode::replace;
    take_replace(options, argc, argv);
    return options;
  }
  if (options.asked.pack || options.asked.pack_sheet) {
    take_pack(options, first, argc, argv);
    return options;
  }

  // The same argument also becomes dos_option below, since it begins with "-". A view then refuses
  // it with the usage text, while a listing goes on to the path behind it.
  if (first < argc && long_option(argv[first])) {
    options.unknown_long = argv[first];
    options.unknown_long_fault = long_option_fault(options.unknown_long);
  }
  if (dos_option_given) {
    options.dos_option = argv[first];
  }
  for (int i = options.file_at; i < argc; ++i) options.files.push_back(argv[i]);
  // Returns ahead of the refusals below, so a listing without a path is not refused; file() then
  // gives "".
  if (options.asked.list) {
    // A listing takes the path behind the option, whatever the option is.
    options.mode = Mode::list;
    return options;
  }

  bool convert = false;
  // A refusal set here keeps the check below from replacing it: "-h" alone stays help_letter,
  // while "-k" alone, which refuses nothing, becomes no_file_name.
  if (first == argc) refuse(options, Refusal::Kind::usage);
  else if (dos_option_given) take_dos_option(options, convert);
  // The option alone names nothing to handle: refused as the usage text is, without it.
  if (options.refusal.kind == Refusal::Kind::none && options.files.empty())
    refuse(options, Refusal::Kind::no_file_name, options.dos_option);
  if (options.asked.recursive) options.mode = convert ? Mode::recursive_convert : Mode::recursive_view;
  else options.mode = convert ? Mode::convert : Mode::view;
  return options;
}

void diagnose_unknown_long(const ProgramOptions& options) {
  if (!options.has_unknown_long()) return;
  if (options.unknown_long_fault == LongOptionFault::transparent_index)
    diagnose_transparent_index(options.unknown_long.c_str());
  else
    diagnose_unknown_option(options.unknown_long.c_str());
}
