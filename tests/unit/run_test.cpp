// Path splitting, output names and the dispatch table, as tables of cases.
#include <cstring>
#include <string>

#include "run/dispatch_table.h"
#include "session/names.h"
#include "run/run.h"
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
    names_reset();
    split_path(c.path);
    EXPECT_STREQ(cur_drive, c.drive);
    EXPECT_STREQ(cur_dir, c.dir);
    EXPECT_STREQ(cur_name, c.name);
    EXPECT_STREQ(cur_ext, c.ext);
  }
}

TEST(SplitPath, DirectoryIsNotCutAtTheDosSize) {
  names_reset();
  const std::string dir = std::string(200, 'd') + "/";
  split_path((dir + "PIC.DGT").c_str());
  EXPECT_EQ(std::string(cur_dir), dir);
  EXPECT_STREQ(cur_name, "PIC");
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
    names_reset();
    std::strcpy(out_path, c.out_dir);
    std::strcpy(cur_name, c.name);
    name_output(-1);  // the dispatch always names the unnumbered file first
    name_output(c.index);
    EXPECT_STREQ(out_path, c.expected);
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
  EXPECT_STREQ(dispatch_table[20].layout, "satchh0");  // satchh2 is handled as satchh0
}
