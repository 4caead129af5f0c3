// The command line read into ProgramOptions: which mode each command line chooses, what it
// carries, and what is refused before any file is opened.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/modes.h"
#include "app/options.h"

namespace {

// Runs parse_options over the arguments as the program would get them. Only the pointer array dies
// when this returns; the arguments passed here are string literals, so a result may still point
// into their text but not into the array.
ProgramOptions parse(std::vector<const char*> args) {
  // The program name takes index 0, so the first argument of a row is index 1, and the expected
  // file_at values count from there. The vector is this function's own copy, which leaves the row
  // unchanged for the trace messages.
  args.insert(args.begin(), "kelpview");
  // No null pointer follows the last argument, so the count alone bounds what may be read.
  return parse_options(int(args.size()), args.data());
}

using Kind = Refusal::Kind;

// One command line and all that is expected of it. An accepted line has Kind::none and an empty
// refused_argument.
struct Case {
  std::vector<const char*> args;
  Mode mode;
  Kind refused;
  const char* refused_argument;
  std::vector<std::string> files;  // from the file name on
  // Index of the first file name, with the program name as 0: in "kelpview -- -c A" the A stands
  // at 3. With no file name it is one past the last argument, so "-c" alone gives 2.
  int file_at;
  // Kept apart from the refusal, because a listing notes an unknown long option and still runs:
  // its row has Kind::none with "--bogus" here.
  const char* unknown_long;  // null when none
};

TEST(ProgramOptions, EachCommandLineChoosesItsMode) {
  // The rows also fix which mode wins when several are asked for: --help and --version before the
  // modes named after them, and a replace before --list, which it then refuses as an option it
  // does not know.
  const Case cases[] = {
      {{}, Mode::view, Kind::usage, "", {}, 1, nullptr},
      {{"PIC.DGT"}, Mode::view, Kind::none, "", {"PIC.DGT"}, 1, nullptr},
      {{"-c", "*.DGT", "OUT", "more"}, Mode::convert, Kind::none, "", {"*.DGT", "OUT", "more"}, 2, nullptr},
      {{"/C", "A"}, Mode::convert, Kind::none, "", {"A"}, 2, nullptr},
      {{"-cx", "A"}, Mode::convert, Kind::none, "", {"A"}, 2, nullptr},  // its second character decides
      {{"-x", "A"}, Mode::view, Kind::usage, "-x", {"A"}, 2, nullptr},
      {{"-", "A"}, Mode::view, Kind::usage, "-", {"A"}, 2, nullptr},
      // The option alone names nothing to handle; -h and -? ask for help, in any case, after "/" too.
      {{"-c"}, Mode::convert, Kind::no_file_name, "-c", {}, 2, nullptr},
      {{"-k"}, Mode::view, Kind::no_file_name, "-k", {}, 2, nullptr},
      {{"--recursive", "--", "/b"}, Mode::recursive_view, Kind::no_file_name, "/b", {}, 4, nullptr},
      {{"-h"}, Mode::view, Kind::help_letter, "-h", {}, 2, nullptr},
      {{"/H", "A"}, Mode::view, Kind::help_letter, "/H", {"A"}, 2, nullptr},
      {{"-?"}, Mode::view, Kind::help_letter, "-?", {}, 2, nullptr},
      {{"-x"}, Mode::view, Kind::usage, "-x", {}, 2, nullptr},
      // A longer argument beginning with "/" is a path on this host.
      {{"/cd", "OUT"}, Mode::view, Kind::none, "", {"/cd", "OUT"}, 1, nullptr},
      // An unknown long option, or one whose value is wrong, is the DOS-style option.
      {{"--bogus", "-c", "A"}, Mode::view, Kind::usage, "--bogus", {"-c", "A"}, 2, "--bogus"},
      {{"--transparent=256", "-c", "A"}, Mode::view, Kind::usage, "--transparent=256", {"-c", "A"}, 2,
       "--transparent=256"},
      {{"--bogus", "--help"}, Mode::view, Kind::usage, "--bogus", {"--help"}, 2, "--bogus"},
      // "--" ends the long options; what follows it is the program's own command line.
      {{"--", "-c", "A"}, Mode::convert, Kind::none, "", {"A"}, 3, nullptr},
      {{"--png", "--", "A"}, Mode::view, Kind::none, "", {"A"}, 3, nullptr},
      {{"--", "--png", "A"}, Mode::view, Kind::usage, "--png", {"A"}, 3, "--png"},
      {{"--", "--replace", "A", "B", "--into", "C"}, Mode::view, Kind::usage, "--replace", {"A", "B", "--into", "C"},
       3, "--replace"},
      {{"--recursive", "-c", "GAME.HDI", "OUT"}, Mode::recursive_convert, Kind::none, "", {"GAME.HDI", "OUT"}, 3,
       nullptr},
      {{"--recursive", "-k", "DIR"}, Mode::recursive_view, Kind::none, "", {"DIR"}, 3, nullptr},
      // A listing takes the path behind any option; an unknown long option there is said.
      {{"--list"}, Mode::list, Kind::none, "", {}, 2, nullptr},
      {{"--list", "-x", "DIR"}, Mode::list, Kind::none, "", {"DIR"}, 3, nullptr},
      {{"--recursive", "--list", "--json", "--bogus", "DIR"}, Mode::list, Kind::none, "", {"DIR"}, 5, "--bogus"},
      {{"--list", "--replace", "A", "B", "--into", "C"}, Mode::replace, Kind::unknown_option, "--list", {}, 3,
       nullptr},
      {{"--help", "--version", "-x"}, Mode::help, Kind::none, "", {}, 4, nullptr},
      {{"--version", "--list", "A"}, Mode::version, Kind::none, "", {}, 3, nullptr},
      {{"--help", "--replace", "A", "B"}, Mode::help, Kind::none, "", {}, 3, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" ") + a;
    // Names the command line in each failure below, since all rows fail at the same source lines.
    SCOPED_TRACE("kelpview" + line);
    const ProgramOptions o = parse(c.args);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.refusal.kind, c.refused);
    EXPECT_EQ(o.refusal.argument, c.refused_argument);
    // The rows of these three modes leave files empty as a filler, not as an expectation. Their
    // file_at is still checked below.
    if (o.mode != Mode::replace && o.mode != Mode::help && o.mode != Mode::version) {
      EXPECT_EQ(o.files, c.files);
    }
    EXPECT_EQ(o.file_at, c.file_at);
    EXPECT_EQ(o.has_unknown_long(), c.unknown_long != nullptr);
    // A null in the row stands for empty text, so a line without an unknown long option must leave
    // the field empty too.
    EXPECT_EQ(o.unknown_long, c.unknown_long ? c.unknown_long : "");
  }
}

// What is wrong with the long option refused where the DOS-style arguments begin.
TEST(ProgramOptions, ARefusedLongOptionSaysWhatIsWrongWithIt) {
  // A --transparent whose value is out of range, empty, no number or not joined by "=" is
  // transparent_index. A name that is not known is unknown, and so is --png=3, although --png
  // alone is accepted.
  const std::pair<std::vector<const char*>, LongOptionFault> cases[] = {
      {{"--transparent=300", "-c", "A"}, LongOptionFault::transparent_index},
      {{"--png", "--transparent=-1", "A"}, LongOptionFault::transparent_index},
      {{"--transparent", "7", "A"}, LongOptionFault::transparent_index},
      {{"--transparent=", "A"}, LongOptionFault::transparent_index},
      {{"--transparency=3", "A"}, LongOptionFault::unknown},
      {{"--png=3", "A"}, LongOptionFault::unknown},
      {{"--list", "--transparent=x", "A"}, LongOptionFault::transparent_index},
  };
  for (const auto& [args, fault] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ProgramOptions o = parse(args);
    // The refusal is not compared here, because an unknown long option behind --list is reported
    // without one.
    EXPECT_TRUE(o.has_unknown_long());
    EXPECT_EQ(o.unknown_long_fault, fault);
  }
}

TEST(ProgramOptions, LongOptionsAndTheDosOptionSayHowToRun) {
  // Two long options, then the DOS-style option, then the input A and the output directory OUT. No
  // --png is given, so the png flag expected below can only come from --transparent.
  ProgramOptions o = parse({"--gallery", "--transparent=7", "-k", "A", "OUT"});
  EXPECT_TRUE(o.asked.gallery);
  EXPECT_TRUE(o.format.png);  // transparency is a PNG file's alone
  EXPECT_EQ(o.format.transparent, 7);
  // -k turns off the wait for a key and leaves the beep setting as it was; -b, below, does the
  // reverse.
  EXPECT_FALSE(o.key_wait);
  EXPECT_TRUE(o.beep_on_wait);
  // The option is kept as typed, its leading "-" included.
  EXPECT_EQ(o.dos_option, "-k");
  EXPECT_STREQ(o.output_directory(), "OUT");

  // The option's second character decides, in either case.
  for (const char* option : {"-b", "/B"}) {
    // The whole object is replaced, so nothing of the --transparent line before can carry over
    // into the checks on png and the output directory.
    o = parse({option, "A"});
    EXPECT_FALSE(o.beep_on_wait) << option;
    EXPECT_TRUE(o.key_wait) << option;
    EXPECT_FALSE(o.format.png);
    // A single file name is the input; only a second one, as OUT above, is an output directory.
    EXPECT_FALSE(o.has_output_directory());
  }
  for (const char* option : {"/k", "-K"}) {
    o = parse({option, "A"});
    EXPECT_FALSE(o.key_wait) << option;
    EXPECT_TRUE(o.beep_on_wait) << option;
  }
}

// One replace command line and its outcome. The usage field counts only when refused is
// replace_usage; other rows hold ReplaceUsage::pair as a filler.
struct ReplaceCase {
  std::vector<const char*> args;
  Kind refused;
  ReplaceUsage usage;
  const char* refused_argument;
};

// A replace's options and their operands stand in any order, among the other long options.
TEST(ProgramOptions, ReplaceTakesPairsAndOneCopyInAnyOrder) {
  // The copy is named first and in the "=" form, while the table below mostly gives it as a
  // separate argument after the pairs. Each "\\" is one backslash in the argument.
  const ProgramOptions o = parse({"--into=COPY.HDI", "--replace", "G.HDI\\A.DGT", "a.dgt", "--replace", "G.HDI\\B",
                                  "b"});
  EXPECT_EQ(o.mode, Mode::replace);
  EXPECT_EQ(o.refusal.kind, Kind::none);
  EXPECT_EQ(o.into, "COPY.HDI");
  const std::vector<std::pair<std::string, std::string>> pairs = {{"G.HDI\\A.DGT", "a.dgt"}, {"G.HDI\\B", "b"}};
  // Comparing vectors checks the order too: the pairs stay as they stood on the command line.
  EXPECT_EQ(o.replacements, pairs);

  // In these rows, pair means an operand of --replace is missing or empty, and into means an
  // --into that is there but has no value or is given twice. A whole pair with no --into at all is
  // no_pair, as is an --into with no pair. "--replace A" lacks both its second operand and --into,
  // and the pair is what is told.
  const ReplaceCase cases[] = {
      {{"--replace", "A", "B", "--into", "C"}, Kind::none, ReplaceUsage::pair, ""},
      {{"--replace", "A"}, Kind::replace_usage, ReplaceUsage::pair, ""},
      {{"--replace", "A", "", "--into", "C"}, Kind::replace_usage, ReplaceUsage::pair, ""},
      {{"--replace", "A", "B"}, Kind::replace_usage, ReplaceUsage::no_pair, ""},
      {{"--into", "C"}, Kind::replace_usage, ReplaceUsage::no_pair, ""},
      {{"--replace", "A", "B", "--into"}, Kind::replace_usage, ReplaceUsage::into, ""},
      {{"--replace", "A", "B", "--into=C", "--into", "D"}, Kind::replace_usage, ReplaceUsage::into, ""},
      {{"--replace", "A", "B", "--into="}, Kind::replace_usage, ReplaceUsage::into, ""},
      {{"--replace", "A", "B", "--into", "C", "x"}, Kind::replace_usage, ReplaceUsage::operand, "x"},
      {{"--png", "--replace", "A", "B", "--into", "C"}, Kind::unknown_option, ReplaceUsage::pair, "--png"},
      {{"--replace", "A", "B", "-c", "--into", "C"}, Kind::unknown_option, ReplaceUsage::pair, "-c"},
      {{"--bogus", "--into=C"}, Kind::unknown_option, ReplaceUsage::pair, "--bogus"},
      // --like's value before the mode is no operand of a replace, which knows no --like.
      {{"--like", "X", "--replace", "A", "B", "--into", "C"}, Kind::unknown_option, ReplaceUsage::pair, "--like"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramOptions r = parse(c.args);
    // Refused or not, each row must choose this mode. --into alone is enough for it, even after an
    // unknown option: "--bogus --into=C" is a refused replace, whereas "--bogus --pack T U" in the
    // pack table falls back to view.
    EXPECT_EQ(r.mode, Mode::replace);
    EXPECT_EQ(r.refusal.kind, c.refused);
    if (c.refused == Kind::replace_usage) {
      EXPECT_EQ(r.refusal.replace, c.usage);
    }
    EXPECT_EQ(r.refusal.argument, c.refused_argument);
  }
}

// One pack command line and its outcome. As with a replace, usage counts only when refused is
// pack_usage.
struct PackCase {
  std::vector<const char*> args;
  Mode mode;
  Kind refused;
  PackUsage usage;
  const char* refused_argument;
  // On a refused line, the operands gathered before the fault: "--pack T --like '' U" stops at the
  // empty value and holds only T.
  std::vector<std::string> operands;
  bool quantize;
  // Empty when no --like is expected. When it is given twice the last one counts, so --like=A and
  // then --like=B give B.
  const char* like;
};

// A pack's operands follow the long options, with its own options among them, until "--".
TEST(ProgramOptions, PackTakesItsOperandsWithItsOptionsAmongThem) {
  // Filler for rows where no PackUsage is compared. It equals a real value, so a row refused with
  // pack_usage has to name its own.
  const PackUsage any = PackUsage::pack_operands;
  // --pack takes exactly two operands, --pack-sheet two or three. Behind the mode "-c" is a plain
  // operand, and after "--" so is "--quantize". Before the mode, --like does not take an argument
  // beginning with "-" as its value: in "--like --pack T U" it is left without one, is refused as
  // the DOS-style option, and no pack begins.
  const PackCase cases[] = {
      {{"--pack", "T.bmp", "T.DGT"}, Mode::pack, Kind::none, any, "", {"T.bmp", "T.DGT"}, false, ""},
      {{"--quantize", "--like=O.DGT", "--pack", "T.bmp", "T.DGT"}, Mode::pack, Kind::none, any, "",
       {"T.bmp", "T.DGT"}, true, "O.DGT"},
      {{"--pack", "T.bmp", "--like", "O.DGT", "T.DGT", "--quantize"}, Mode::pack, Kind::none, any, "",
       {"T.bmp", "T.DGT"}, true, "O.DGT"},
      {{"--like=A", "--pack", "T", "U", "--like=B"}, Mode::pack, Kind::none, any, "", {"T", "U"}, false, "B"},
      // Before the mode too, --like takes its value in either form.
      {{"--like", "O.DGT", "--pack", "T.bmp", "T.DGT"}, Mode::pack, Kind::none, any, "", {"T.bmp", "T.DGT"}, false,
       "O.DGT"},
      {{"--quantize", "--like", "O.SPR", "--pack-sheet", "S.SPR", "F"}, Mode::pack_sheet, Kind::none, any, "",
       {"S.SPR", "F"}, true, "O.SPR"},
      {{"--like", "--pack", "T", "U"}, Mode::view, Kind::usage, any, "--like", {}, false, ""},
      {{"--like", "-c", "T", "U"}, Mode::view, Kind::usage, any, "--like", {}, false, ""},
      {{"--pack", "T", "--", "--quantize"}, Mode::pack, Kind::none, any, "", {"T", "--quantize"}, false, ""},
      {{"--pack", "-c", "T"}, Mode::pack, Kind::none, any, "", {"-c", "T"}, false, ""},
      {{"--pack-sheet", "S.SPR", "FRAMES"}, Mode::pack_sheet, Kind::none, any, "", {"S.SPR", "FRAMES"}, false, ""},
      {{"--pack-sheet", "S.SPR", "FRAMES", "O.SPR"}, Mode::pack_sheet, Kind::none, any, "",
       {"S.SPR", "FRAMES", "O.SPR"}, false, ""},
      {{"--pack", "T"}, Mode::pack, Kind::pack_usage, PackUsage::pack_operands, "", {"T"}, false, ""},
      {{"--pack", "T", "U", "V"}, Mode::pack, Kind::pack_usage, PackUsage::pack_operands, "", {"T", "U", "V"}, false,
       ""},
      {{"--pack-sheet", "S"}, Mode::pack_sheet, Kind::pack_usage, PackUsage::sheet_operands, "", {"S"}, false, ""},
      {{"--pack", "--list", "T", "U"}, Mode::pack, Kind::pack_usage, PackUsage::two_modes, "", {}, false, ""},
      {{"--pack", "--pack-sheet", "T", "U"}, Mode::pack, Kind::pack_usage, PackUsage::two_modes, "", {}, false, ""},
      {{"--pack", "T", "U", "--like"}, Mode::pack, Kind::pack_usage, PackUsage::like_value, "", {"T", "U"}, false,
       ""},
      {{"--pack", "T", "--like", "", "U"}, Mode::pack, Kind::pack_usage, PackUsage::like_value, "", {"T"}, false, ""},
      {{"--pack", "T", "U", "--like="}, Mode::pack, Kind::pack_usage, PackUsage::like_value, "", {"T", "U"}, false,
       ""},
      {{"--pack", "T", "--bogus", "U"}, Mode::pack, Kind::unknown_option, any, "--bogus", {"T"}, false, ""},
      // A pack after an unknown long option is none: that option is the DOS-style one.
      {{"--bogus", "--pack", "T", "U"}, Mode::view, Kind::usage, any, "--bogus", {}, false, ""},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramOptions o = parse(c.args);
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.refusal.kind, c.refused);
    if (c.refused == Kind::pack_usage) {
      EXPECT_EQ(o.refusal.pack, c.usage);
    }
    EXPECT_EQ(o.refusal.argument, c.refused_argument);
    // In these rows an option was refused before any pack began, so their remaining fields are
    // fillers.
    if (c.mode == Mode::view) continue;
    EXPECT_EQ(o.pack_operands, c.operands);
    // The operands are checked even on a refused line, but quantize and like only on an accepted
    // one: the refused rows do not state them as expectations.
    if (c.refused != Kind::none) continue;
    EXPECT_EQ(o.quantize, c.quantize);
    EXPECT_EQ(o.like, c.like);
  }
}

// Every mode has one row; only the rows that show pictures may open a window.
TEST(ModeTable, OneRowPerModeAndOnlyViewersOpenAWindow) {
  // Written out by hand, so a new Mode has to be added here as well as to the table. The equal
  // sizes together with one row for each mode listed leave no room for a duplicate row or one of
  // another mode.
  const Mode modes[] = {Mode::view, Mode::convert,    Mode::recursive_view, Mode::recursive_convert, Mode::list,
                        Mode::pack, Mode::pack_sheet, Mode::replace,        Mode::help,              Mode::version};
  EXPECT_EQ(mode_rows, std::size(modes));
  for (const Mode mode : modes) {
    int rows = 0;
    // Each comparison adds 0 or 1, so rows ends as the number of table rows for this mode.
    for (size_t i = 0; i < mode_rows; ++i) rows += mode_table[i].mode == mode;
    EXPECT_EQ(rows, 1) << int(mode);
    // The lookup is checked apart from the table: it has to return the row of the mode asked for,
    // whatever the order of the rows.
    const ModeRow& row = mode_row(mode);
    EXPECT_EQ(row.mode, mode);
    EXPECT_NE(row.entry, nullptr);
    // Equality checks both directions: a viewer that may not open a window fails just as a
    // converter that may.
    EXPECT_EQ(row.may_open_window, mode == Mode::view || mode == Mode::recursive_view) << row.name;
  }
}

}  // namespace
