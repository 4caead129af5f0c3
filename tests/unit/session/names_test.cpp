// Path splitting, output names and the dispatch table, as tables of cases.
#include <cstring>
#include <string>

#include "formats/dispatch_table.h"
#include "session/names.h"
#include "pc98/key_codes.h"
#include "app/batch/run.h"
#include "memory_files.h"
#include "sample_files.h"
#include "test_support.h"

struct SplitCase {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
};

TEST(SplitPath, PartsOfAPath) {
  const SplitCase cases[] = {
      {"RNK_SP.SPR", "", "", "RNK_SP", ".SPR"},
      {"  A:\\PICS\\TITLE.DGT", "A:", "\\PICS\\", "TITLE", ".DGT"},
      {"b:pics/sub\\x.spp", "b:", "pics/sub\\", "x", ".spp"},
      {"dir.d/README", "", "dir.d/", "README", ""},
      {"VERYLONGNAME.JPEG", "", "", "VERYLONG", ".JPE"},
      {"a.b.c", "", "", "a.b", ".c"},
      {"1:X.DGT", "", "", "1:X", ".DGT"},  // no drive letter: the colon is part of the name
      // 0x83 0x5C is one Shift-JIS character; its trail byte is no separator.
      {"\x83\x5C" "D\\F.DGT", "", "\x83\x5C" "D\\", "F", ".DGT"},
      {"\x83\x5C.DGT", "", "", "\x83\x5C", ".DGT"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    const SplitName split = split_path(c.path);
    EXPECT_STREQ(split.drive, c.drive);
    EXPECT_STREQ(split.dir, c.dir);
    EXPECT_STREQ(split.name, c.name);
    EXPECT_STREQ(split.ext, c.ext);
  }
}

TEST(SplitPath, DirectoryIsNotCutAtTheDosSize) {
  const std::string dir = std::string(200, 'd') + "/";
  const SplitName split = split_path((dir + "PIC.DGT").c_str());
  EXPECT_EQ(std::string(split.dir), dir);
  EXPECT_STREQ(split.name, "PIC");
}

struct NameCase {
  const char* out_dir;
  const char* name;
  int16_t index;
  const char* expected;
};

TEST(NameOutput, NamesBehindTheOutputDirectory) {
  const NameCase cases[] = {
      {".\\", "RNK_SP", -1, ".\\RNK_SP.bmp"},
      {".\\", "RNK_SP", 9, ".\\RNK_SP9.bmp"},
      {"OUT\\", "SATCHA0", 10, "OUT\\SATCHA0a.bmp"},
      {"OUT\\", "SSCCH012", 15, "OUT\\SSCCH01f.bmp"},
      {"A:", "RNK_SP", 0, "A:RNK_SP0.bmp"},
      {"A:\\", "RNK_SP", 0, "A:\\RNK_SP0.bmp"},
      {"out/deep\\", "TITLE", -1, "out/deep\\TITLE.bmp"},
      // A name whose Shift-JIS character ends in 0x5C is renamed whole, not cut at that byte.
      {"OUT\\", "\x83\x5CX", 3, "OUT\\\x83\x5CX3.bmp"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.expected);
    RunContext run;
    std::strcpy(run.out_path, c.out_dir);
    std::strcpy(run.file.name, c.name);
    name_output(run, -1);  // the dispatch always names the unnumbered file first
    name_output(run, c.index);
    EXPECT_STREQ(run.out_path, c.expected);
  }
}

struct RowCase {
  const char* name;
  const char* ext;
  int row;  // 1-based row of the table, 0 for none
};

TEST(DispatchTable, FirstMatchingRow) {
  const RowCase cases[] = {
      {"TITLE", ".DGT", 1},     {"x", ".dGt", 1},         {"PIC", ".SPP", 2},
      {"rnk_sp", ".spr", 3},    {"RNK_SP", ".SPR", 3},    {"Rnk_Sp", ".Spr", 3},
      {"SHO_SP", ".SPR", 4},    {"SSCCH", ".SPR", 5},     {"SSCCH5", ".SPR", 5},
      {"SSCCHXYZ", ".SPR", 5},  {"SSCC", ".SPR", 0},      {"TTR_W", ".SPR", 6},
      {"TTL_SP", ".SPR", 7},    {"BTE", ".SPR", 8},       {"BTR9", ".SPR", 9},
      {"btr12", ".spr", 9},     {"BTCH2", ".SPR", 10},    {"BT", ".SPR", 0},
      {"SDACHA0", ".SPR", 11},  {"SDACHT0", ".SPR", 12},  {"SDACHY0", ".SPR", 13},
      {"SATCHA0", ".SPR", 14},  {"SATCHA1", ".SPR", 15},  {"SATCHA2", ".SPR", 16},
      {"SATCHB0", ".SPR", 17},  {"SATCHB1", ".SPR", 18},  {"SATCHB2", ".SPR", 19},
      {"SATCHH0", ".SPR", 20},  {"SATCHH2", ".SPR", 21},  {"SATCHH1", ".SPR", 22},
      {"SATCHT0", ".SPR", 23},  {"SATCHT1", ".SPR", 24},  {"SATCHT2", ".SPR", 25},
      {"SATCHY0", ".SPR", 26},  {"SATCHY1", ".SPR", 27},  {"SATCHY2", ".SPR", 28},
      {"SATCHA3", ".SPR", 0},   {"SATCHA0X", ".SPR", 0},  {"RNK_SP", ".PAL", 0},
      {"RNK_SP", ".BMP", 0},    {"RNK_SP", "", 0},        {"TITLE", ".DGTX", 0},
      {"\xD7NK_SP", ".SPR", 0},  // 0xD7 is no letter: only a to z fold
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.ext);
    const DispatchRow* row = find_dispatch_row(c.name, c.ext);
    EXPECT_EQ(row ? int(row - dispatch_table) + 1 : 0, c.row);
  }
  EXPECT_EQ(dispatch_rows, 28);
  EXPECT_EQ(dispatch_table[20].satch, &satchh0_layout);  // satchh2 is handled as satchh0
  // Every sheet row points at its layout.
  for (int i = 0; i < dispatch_rows; ++i) {
    const DispatchRow& row = dispatch_table[i];
    SCOPED_TRACE(row.name ? row.name : row.ext);
    EXPECT_EQ(row.strip != nullptr, row.kind == HandlerKind::strip);
    EXPECT_EQ(row.sdach != nullptr, row.kind == HandlerKind::sdach);
    EXPECT_EQ(row.satch != nullptr, row.kind == HandlerKind::satch);
  }
}

// ---- The entry point on a PC-9821 with its built-in 256-colour screen

namespace {

class EntryPoint : public testing::Test {
 protected:
  void SetUp() override {
    m = &reset_program(pc9821());
    console_choose_encoding("UTF-8");
    dir.write("PIC.DGT", sample_files::dgt_file(8, 2, Bytes(512, 0x11), Bytes(16, 0x22)));
    std::filesystem::create_directory(dir.path / "OUT");
    std::filesystem::remove(dir.path / "OUT" / "PIC.bmp");
    // A key is waiting at every other poll: the first look finds one, the emptying ends, and
    // the wait after the bell gets one.
    m->keyboard.pump = [this](Keyboard& k) {
      if (k.queue.empty() && (k.counters.polls % 2) == 1) k.queue.push_back('x');
    };
  }

  // kelpview_main on these arguments; the exit status.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "kelpview");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ConsoleCapture capture;
    int status = -1;
    try {
      kelpview_main(int(argv.size()), argv.data());
    } catch (const RunEnded& ended) {
      status = ended.status;
    }
    console = capture.text;
    return status;
  }

  // What the run did to the screen: every event but the console, the key polls and expanded memory.
  Log screen_events() const {
    return events_of(*m, {Event::Kind::port_out, Event::Kind::port_in, Event::Kind::poke_word,
                          Event::Kind::copy_to, Event::Kind::copy_from, Event::Kind::bios,
                          Event::Kind::clear_graphics, Event::Kind::driver_enter, Event::Kind::driver_leave,
                          Event::Kind::board});
  }

  static std::string banner() { return std::string(msg_banner) + "\n"; }

  Machine* m = nullptr;
  ScratchDir dir;
  std::string console;
};

const Log startup_cleanup = {Event::ems(EmsCall::present, 1), Event::ems(EmsCall::find_name, 0)};
const Log banner_printed = {Event::console(msg_banner), Event::console("\n")};
const Log end_cleanup = {Event::ems(EmsCall::find_name, 0)};

}  // namespace

TEST_F(EntryPoint, UsageEndsTheRunBeforeAnyStartUp) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-x", dir.file("PIC.DGT")}}) {
    SCOPED_TRACE(args.size());
    SetUp();
    EXPECT_EQ(run(args), 2);
    EXPECT_EQ(console, banner() + msg_usage + "\n");
    EXPECT_EQ(m->events.list, (startup_cleanup + banner_printed +
                               Log{Event::console(msg_usage), Event::console("\n")} + end_cleanup));
    EXPECT_FALSE(m->mode_register.io.mode_256);
    EXPECT_TRUE(m->bios.io.text_shown);
  }
}

TEST_F(EntryPoint, ConverterModeNeverStartsTheScreen) {
  for (const char* option : {"-c", "/C"}) {
    SCOPED_TRACE(option);
    SetUp();
    EXPECT_EQ(run({option, dir.file("PIC.DGT"), dir.file("OUT")}), 0);
    EXPECT_EQ(console, banner() + "PIC.DGT\n\n");
    EXPECT_TRUE(screen_events().empty());
    EXPECT_TRUE(dir.exists("OUT/PIC.bmp"));
    EXPECT_EQ(m->events.of(Event::Kind::key_poll), (Log{Event::key_poll('x')}));  // the look for [ESC]
  }
}

TEST_F(EntryPoint, AMissingOutputDirectoryEndsAStartedScreenAfterItsMessage) {
  EXPECT_EQ(run({dir.file("PIC.DGT"), dir.file("NOWHERE")}), 1);
  EXPECT_EQ(console, banner() + msg_no_output_dir + "\n");
  EXPECT_EQ(m->events.list, (startup_cleanup + banner_printed + builtin_start_log(0, false, 0) +
                             Log{Event::console(msg_no_output_dir), Event::console("\n")} +
                             builtin_stop_log(0, false, 0) + end_cleanup));
  EXPECT_FALSE(m->mode_register.io.mode_256);
  EXPECT_TRUE(m->bios.io.text_shown);
}

// A viewer run end to end: the screen started, the frame shown, the screen ended; -k shows it
// without a wait (and -kc is -k: only the option's first letter counts), -b waits without the bell.
TEST_F(EntryPoint, ViewerRunsWithAndWithoutTheWaitAndTheBell) {
  struct Case {
    std::vector<std::string> options;
    std::string console;
    Log keys_and_console;  // after the file's name
  };
  const Log wait = {Event::key_poll('x'), Event::key_poll(-1)};
  const Case cases[] = {
      {{}, "PIC.DGT\a\n\n", wait + Log{Event::console("\a"), Event::key_poll('x'), Event::console("\n")}},
      {{"-b"}, "PIC.DGT\n\n", wait + Log{Event::key_poll('x'), Event::console("\n")}},
      {{"-kc"}, "PIC.DGT\n\n", {Event::key_poll('x'), Event::console("\n")}},
      {{"-K"}, "PIC.DGT\n\n", {Event::key_poll('x'), Event::console("\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no option" : c.options[0]);
    SetUp();
    std::vector<std::string> args = c.options;
    args.push_back(dir.file("PIC.DGT"));
    args.push_back(dir.file("OUT"));
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(console, banner() + c.console);
    const Log keys = events_of(*m, {Event::Kind::key_poll, Event::Kind::console});
    const Log expected = banner_printed + Log{Event::console("PIC"), Event::console(".DGT")} + c.keys_and_console +
                         Log{Event::console("\n")};
    EXPECT_EQ(keys, expected);
    const Log screen = screen_events();
    const Log start = builtin_start_log(0, false, 0), stop = builtin_stop_log(0, false, 0);
    ASSERT_GT(screen.size(), start.size() + stop.size());
    EXPECT_EQ(Log(screen.begin(), screen.begin() + long(start.size())), start);
    EXPECT_EQ(Log(screen.end() - long(stop.size()), screen.end()), stop);
    EXPECT_FALSE(dir.exists("OUT/PIC.bmp"));  // shown, not saved
    EXPECT_FALSE(m->mode_register.io.mode_256);
  }
}

// How a viewer run ends: the status, and the screen ended after the last line either way.
TEST_F(EntryPoint, ExitStatusOfAViewerRun) {
  struct Case {
    const char* what;
    const char* pattern;
    int key;
    int status;
    std::string console;  // after the banner
    Log last;             // the clean-up of expanded memory after the screen's
  };
  const Log held_picture_freed = {Event::ems(EmsCall::find_name, 1), Event::ems(EmsCall::release, 1)};
  const Case cases[] = {
      {"a pattern that matches nothing", "NONE*.DGT", 'x', 1, "\n", end_cleanup},
      {"[ESC] at the key wait", "PIC.DGT", key_escape, 0, std::string("PIC.DGT\a") + msg_interrupted + "\n",
       held_picture_freed},
      {"a normal end", "PIC.DGT", 'x', 0, "PIC.DGT\a\n\n", end_cleanup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const int key = c.key;
    m->keyboard.pump = [key](Keyboard& k) {
      if (k.queue.empty() && (k.counters.polls % 2) == 1) k.queue.push_back(k.counters.polls == 1 ? 'x' : key);
    };
    EXPECT_EQ(run({dir.file(c.pattern), dir.file("OUT")}), c.status);
    EXPECT_EQ(console, banner() + c.console);
    const Log screen = screen_events();
    const Log stop = builtin_stop_log(0, false, 0);
    ASSERT_GE(screen.size(), stop.size());
    EXPECT_EQ(Log(screen.end() - long(stop.size()), screen.end()), stop);
    ASSERT_GE(m->events.list.size(), c.last.size());
    EXPECT_EQ(Log(m->events.list.end() - long(c.last.size()), m->events.list.end()), c.last);
  }
}

// ---- The batch on memory files, whose log shows every file the run looked for

namespace {

// A converter run of the whole program on a machine with expanded memory: the exit status and
// what the console showed.
int convert(std::vector<std::string> args, std::string& console) {
  args.insert(args.begin(), {"kelpview", "-c"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ConsoleCapture capture;
  int status = -1;
  try {
    kelpview_main(int(argv.size()), argv.data());
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  console = capture.text;
  return status;
}

// The log's lines that begin with `call` ("open ", "create "), in order.
std::vector<std::string> calls(const MemoryFiles& files, const std::string& call) {
  std::vector<std::string> found;
  for (const std::string& line : files.log)
    if (line.rfind(call, 0) == 0) found.push_back(line);
  return found;
}

}  // namespace

// Every entry the search returns is handled once, in the search's order (byte order on the
// host): a picture is opened twice (the copy into expanded memory, then its stream), a sheet's
// palette once, and a file of no known kind, a palette found as an entry and a directory are
// never opened. Hidden and system files are found like any other; every file opened is closed.
TEST(BatchOnMemoryFiles, EachEntryFoundIsHandledOnceInTheSearchOrder) {
  reset_program(ems_config());
  UsingMemoryFiles memory;
  MemoryFiles& files = memory.files;
  files.add("IN\\B.DGT", sample_files::dgt_file(8, 2, Bytes(512, 0x11), Bytes(16, 0x22)));
  files.add("IN\\A.SPP", pattern(612, 1));
  files.add("IN\\RNK_SP.SPR", pattern(100, 2));
  files.add("IN\\RNK_SP.PAL", pattern(512, 3));
  files.add("IN\\README.TXT", pattern(10, 4));
  files.add("IN\\.HIDDEN.DGT", sample_files::dgt_file(4, 1, Bytes(512, 0), Bytes(4, 5)), dos_attr_hidden);
  files.add("IN\\SYS.DGT", sample_files::dgt_file(4, 1, Bytes(512, 0), Bytes(4, 6)), dos_attr_system);
  files.add("IN\\SUB.DGT\\C.DGT", sample_files::dgt_file(4, 1, Bytes(512, 0), Bytes(4, 7)));
  files.add_directory("OUT");

  std::string console;
  EXPECT_EQ(convert({"IN\\*.*", "OUT"}, console), 0);
  EXPECT_EQ(calls(files, "open "),
            (std::vector<std::string>{"open IN\\.HIDDEN.DGT", "open IN\\.HIDDEN.DGT", "open IN\\A.SPP", "open IN\\A.SPP",
                                      "open IN\\B.DGT", "open IN\\B.DGT", "open IN\\RNK_SP.SPR", "open IN\\RNK_SP.SPR",
                                      "open IN\\RNK_SP.pal", "open IN\\SYS.DGT", "open IN\\SYS.DGT"}));
  for (const char* path : {"IN\\.HIDDEN.DGT", "IN\\A.SPP", "IN\\B.DGT", "IN\\RNK_SP.SPR", "IN\\RNK_SP.pal", "IN\\SYS.DGT"})
    EXPECT_EQ(files.count(std::string("close ") + path), files.opens(path)) << path;
  // One BMP for each picture and ten for the strip, each closed whole.
  const std::vector<std::string> created = calls(files, "create ");
  EXPECT_EQ(created.size(), 14u);
  EXPECT_EQ(calls(files, "close OUT\\").size(), 14u);
  EXPECT_EQ(files.given_up, 0);
  EXPECT_EQ(files.log.front(), "find OUT");
  EXPECT_EQ(files.count("find IN\\*.*"), 1u);
}

// A palette that is not there is looked for once, and the run ends there with its message:
// nothing is opened or written after it. Frames handled before it keep their files. A palette
// the picture uses is opened once, under the name the program writes (found in any case); one
// beside it that it does not use, never.
TEST(BatchOnMemoryFiles, AMissingPaletteIsLookedForOnceAndNothingFollowsIt) {
  struct Palette {
    std::string held, asked;  // its name in the directory, and as the program would ask for it
    size_t opens;
  };
  const struct {
    const char* what;
    const char* picture;
    std::vector<Palette> palettes;
    const char* missing;  // the palette looked for and not found, as the program asks for it
    size_t bmps;
  } cases[] = {
      {"a strip", "RNK_SP.SPR", {}, "IN\\RNK_SP.pal", 0},
      {"a sheet with a shared palette", "SATCHA0.SPR", {}, "IN\\satcha.pal", 0},
      {"a sheet coloured by its neighbour's palette", "SATCHB0.SPR", {{"SATCHB0.PAL", "IN\\satchb0.pal", 0}},
       "IN\\satchb1.pal", 0},
      {"the third of five numbered palettes", "BTCH1.SPR",
       {{"BTCH100.PAL", "IN\\BTCH100.pal", 1}, {"BTCH101.PAL", "IN\\BTCH101.pal", 1}}, "IN\\BTCH102.pal", 2},
      {"a shared palette in capitals", "SATCHA0.SPR", {{"SATCHA.PAL", "IN\\satcha.pal", 1}}, nullptr, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program(ems_config());
    UsingMemoryFiles memory;
    MemoryFiles& files = memory.files;
    const std::string picture = std::string("IN\\") + c.picture;
    files.add(picture, pattern(1000, 1));
    for (const Palette& palette : c.palettes) files.add("IN\\" + palette.held, pattern(512, 2));
    files.add_directory("OUT");

    std::string console;
    EXPECT_EQ(convert({"IN\\*.SPR", "OUT"}, console), c.missing ? 1 : 0);
    EXPECT_EQ(files.opens(picture), 2u);
    for (const Palette& palette : c.palettes) EXPECT_EQ(files.opens(palette.asked), palette.opens) << palette.asked;
    EXPECT_EQ(calls(files, "create ").size(), c.bmps);
    EXPECT_EQ(files.given_up, 0);
    if (c.missing) {
      const std::string lookup = std::string("open ") + c.missing + " (none)";
      EXPECT_EQ(files.count(lookup), 1u);
      EXPECT_EQ(files.log.back(), lookup);
      EXPECT_NE(console.find(msg_missing_file), std::string::npos);
    }
  }
}
