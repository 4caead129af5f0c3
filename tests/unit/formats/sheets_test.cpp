// The sheet layout tables, and the sheet handlers' streams and palette names on the emulated
// machine.
#include <cstring>
#include <string>

#include "formats/sheet_layouts.h"
#include "formats/sheets.h"
#include "app/batch/batch.h"
#include "session/run.h"
#include "test_support.h"

namespace {

struct LayoutBytes {
  const char* name;
  int frames;
  long bytes;  // from byte 0 to the end of the last frame
};

// Adds width times height, one byte a pixel, up to the zero width that ends the row. `frames` is
// left at that zero's index, which is the frame count, so a row without a closing zero would be
// read past its end.
long satch_bytes(const SatchLayout& layout, int& frames) {
  long total = 0;
  for (frames = 0; layout.widths[frames] != 0; ++frames)
    total += long(layout.widths[frames]) * layout.heights[frames];
  return total;
}

// Converter mode with BMP files going to `dir`.
void converter_into(RunContext& run, const ScratchDir& dir) {
  converter_settings();
  // The trailing slash makes out_path a directory, and each BMP takes its name from the sheet:
  // TTR_W.SPR gives TTR_W.bmp in `dir`.
  std::snprintf(run.out_path, sizeof run.out_path, "%s/", dir.path.c_str());
}

}  // namespace

TEST(SheetLayouts, SatchRowsCoverTheirBytes) {
  const LayoutBytes cases[] = {
      {"satcha0", 11, 115712}, {"satcha1", 1, 21504},  {"satcha2", 11, 112640},
      {"satchb0", 8, 168384},  {"satchb1", 2, 23872},  {"satchb2", 8, 133312},
      {"satchh0", 4, 43776},   {"satchh1", 2, 18816},  {"satcht0", 9, 175360},
      {"satcht1", 2, 26240},   {"satcht2", 9, 136960}, {"satchy0", 10, 125440},
      {"satchy1", 2, 17344},   {"satchy2", 10, 114688},
  };
  for (const LayoutBytes& c : cases) {
    SCOPED_TRACE(c.name);
    const SatchLayout* layout = find_satch_layout(c.name);
    // ASSERT leaves the test here, so a name without a row is reported instead of being
    // dereferenced below.
    ASSERT_NE(layout, nullptr);
    EXPECT_STREQ(layout->name, c.name);
    int frames = 0;
    EXPECT_EQ(satch_bytes(*layout, frames), c.bytes);
    EXPECT_EQ(frames, c.frames);
    for (int i = 0; i < frames; ++i) EXPECT_EQ(layout->widths[i] % 8, 0) << i;
  }
  // A sheet may use another sheet's palette: satchb0 and satchb1 name each other, and satchh1
  // borrows from satchh0.
  EXPECT_STREQ(find_satch_layout("satchb0")->pal_stem, "satchb1");
  EXPECT_STREQ(find_satch_layout("satchb1")->pal_stem, "satchb0");
  EXPECT_STREQ(find_satch_layout("satchh1")->pal_stem, "satchh0");
}

TEST(SheetLayouts, SdachRowsAndExactNames) {
  const SdachLayout* a = find_sdach_layout("sdacha0");
  ASSERT_NE(a, nullptr);
  // 0xBDC0 is 48576. Less the 9600 bytes checked below, that leaves 38976 for frame 0: 232 columns
  // by 168 rows.
  EXPECT_EQ(a->offsets[1], 0xBDC0);
  EXPECT_EQ(a->offsets[2] + long(a->widths[2]) * 168, 123008);
  // 9600 bytes after frame 0, 512 after frame 1 are never part of a frame.
  EXPECT_EQ(a->offsets[1] - long(a->widths[0]) * 168, 9600);
  EXPECT_EQ(a->offsets[2] - a->offsets[1] - long(a->widths[1]) * 168, 512);
  EXPECT_EQ(find_sdach_layout("sdacht0")->offsets[2] + 232L * 168, 113280);
  EXPECT_EQ(find_sdach_layout("sdachy0")->offsets[2] + 208L * 168, 124352);
  // The dispatch passes lower-case layout names; "satchh2" is served by the "satchh0" row.
  for (const char* name : {"SATCHA0", "satchh2", "satcha", "satcha00", ""})
    EXPECT_EQ(find_satch_layout(name), nullptr) << name;
  for (const char* name : {"SDACHA0", "sdacha", "satcha0"})
    EXPECT_EQ(find_sdach_layout(name), nullptr) << name;
}

TEST(SheetHandlers, ReleaseThePictureAndNameThePaletteFiles) {
  struct Case {
    const char* sheet;
    const char* last_palette;  // pal_path after the handler, behind the directory
    int outputs;
  };
  // SATCHB0 gives one BMP for each of its 8 layout frames. pal_path keeps only the last name set,
  // so BTCH1 is expected to finish on BTCH104.
  const Case cases[] = {
      {"SATCHB0", "satchb1.pal", 8},
      {"BTCH1", "BTCH104.pal", 5},
      {"SDACHA0", "SDACHA0.pal", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    Machine& m = reset_program();
    ScratchDir dir;
    RunContext run;
    converter_into(run, dir);
    // 200000 bytes reach past the 168384 of satchb0 and the 123008 where sdacha0's last frame
    // ends, so neither sheet is cut short.
    dir.write(std::string(c.sheet) + ".SPR", Bytes(200000, 7));
    for (const char* pal : {"SATCHB1.PAL", "SDACHA0.PAL", "BTCH100.PAL", "BTCH101.PAL",
                            "BTCH102.PAL", "BTCH103.PAL", "BTCH104.PAL"})
      dir.write(pal, Bytes(512, 0x11));
    ConsoleCapture console;
    dispatch_file(run, dir.file(std::string(c.sheet) + ".SPR").c_str());
    // Case counts here: the satchb1 stem comes from the table in lower case, while the other two
    // names keep the sheet's capitals.
    EXPECT_EQ(std::string(run.pal_path), dir.path.string() + "/" + c.last_palette);
    EXPECT_TRUE(m.ems.handles.empty());  // the cached picture's pages are given back
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
      written += entry.path().extension() == ".bmp";
    EXPECT_EQ(written, c.outputs);
  }
}

TEST(SheetHandlers, FourBitSheetReadsSixteenEntries) {
  reset_program();
  ScratchDir dir;
  RunContext run;
  converter_into(run, dir);
  dir.write("TTR_W.SPR", Bytes(2880, 0x12));
  dir.write("TTR_W.PAL", Bytes(512, 0x7F));
  ConsoleCapture console;
  dispatch_file(run, dir.file("TTR_W.SPR").c_str());
  // The palette file is 0x7F to its end, so zeros from entry 16 on show that loading stopped
  // there, not that the data ran out.
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(palette_quads[i][0], i < 16 ? 255 : 0);
    EXPECT_EQ(palette_quads[i][2], i < 16 ? 255 : 0);
  }
  // 14 + 40 header bytes and 16 palette entries of 4 bytes make 118; the other 2880 are the
  // sheet's packed pixels.
  EXPECT_EQ(dir.read("TTR_W.bmp").size(), 2998u);
}

TEST(SheetHandlers, MissingPictureEndsTheRun) {
  reset_program();
  ScratchDir dir;
  RunContext run;
  converter_into(run, dir);
  // Fixes the output encoding so that the captured text can be compared with msg_missing_file byte
  // for byte.
  console_choose_encoding("UTF-8");
  ConsoleCapture console;
  const std::string path = dir.file("GONE.SPR");
  EXPECT_THROW(handle_bt(run, path.c_str()), RunEnded);
  EXPECT_EQ(console.text, std::string(msg_missing_file) + "\n");
  // The run must end before any output is created, so not even an empty BMP may be left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}
