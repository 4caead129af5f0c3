// Display start-up and shut-down on emulated machines of each kind: which screen is chosen,
// the whole ordered log of each road, and what the exit gives back.
#include <algorithm>
#include <initializer_list>

#include "test_support.h"

namespace {

// Runs start_display and stop_display on emulated machines and checks the mode chosen, the logged
// events and the hardware state left behind. A table of roads pairs each machine configuration
// with its expected mode and logs, and two tests walk that table; the others look closer at single
// machines. The order matters: reset_program comes first, then any state a case needs is put on
// the machine, then start_display runs. Its result has to be stored in run_settings.display_mode,
// because stop_display decides from that setting what to undo.
constexpr uint32_t plane_save_address = 0xE0000;  // E000:0000
constexpr int plane_save_size = 2560;

// port_9a0_bit is what start-up finds and keeps as keep_256_at_exit: with 1 the 256-colour mode
// survives shut-down, with 0 it is left.
MachineConfig pc9821_with_driver(uint8_t port_9a0_bit = 0) {
  MachineConfig c = pc9821();
  c.line_driver = true;
  c.port_9a0_bit = port_9a0_bit;
  return c;
}

// Reads straight from the emulated memory. The tests compare whole event logs after such reads, so
// these accesses must not add events of their own.
Bytes scratch_bytes(const Machine& m) {
  Bytes bytes(plane_save_size);
  for (int i = 0; i < plane_save_size; ++i) bytes[i] = m.memory_read(plane_save_address + i);
  return bytes;
}

// The sum wraps at 256: seed 77 gives 77, 90, 103 and so on, and byte 14 is 259 - 256 = 3. Two
// different seeds differ at every byte, so a refill with another seed leaves no old byte in place.
void fill_scratch(Machine& m, uint8_t seed) {
  for (int i = 0; i < plane_save_size; ++i) m.memory_write(plane_save_address + i, uint8_t(seed + i * 13));
}

bool plane_save_empty() {
  return std::all_of(std::begin(display_state.plane_save), std::end(display_state.plane_save),
                     [](uint8_t b) { return b == 0; });
}

// ---- The roads

constexpr uint16_t found_mode_word = 0xA5F3;  // the mode word each road starts with

// The logs are compared whole, so an empty one means that nothing at all may be logged, not that
// the log goes unchecked.
struct Road {
  const char* what;
  MachineConfig config;
  DisplayMode mode;
  Log start, stop;
};

std::vector<Road> roads() {
  MachineConfig outside = pc9821_with_driver(1);
  // Only this flag is taken away; board, driver and built-in screen stay configured, so the family
  // check alone must stop start-up.
  outside.pc98 = false;
  outside.board = true;
  MachineConfig no_screen = pc9821_with_driver(1);
  // builtin_256 stays set, which shows that the hardware without its BIOS is not chosen.
  no_screen.extended_bios = false;
  MachineConfig board = pc9821_with_driver(1);
  board.board = true;
  // The second and third roads share one start log, so at start-up only the returned mode tells
  // them apart. Their stop logs differ: without a screen there is nothing to undo.
  std::vector<Road> list = {
      {"outside the PC-98 family", outside, DisplayMode::none, {}, {}},
      {"a PC-98 without a 256-colour screen", no_screen, DisplayMode::none, plane_copy_and_probe_log(), {}},
      {"the board beside the built-in screen", board, DisplayMode::board, plane_copy_and_probe_log(),
       board_stop_log()},
  };
  static const char* const builtin[2][2] = {{"built-in, 0x9A0 bit 0", "built-in, 0x9A0 bit 0, line driver"},
                                            {"built-in, 0x9A0 bit 1", "built-in, 0x9A0 bit 1, line driver"}};
  // All four pairs of port bit and line driver, as each of the two changes the expected logs by
  // itself.
  for (uint8_t bit : {0, 1})
    for (bool driver : {false, true}) {
      MachineConfig c = pc9821();
      c.port_9a0_bit = bit;
      c.line_driver = driver;
      // The expected logs are built from the same mode word that road_machine puts into the BIOS;
      // the two must stay equal.
      list.push_back({builtin[bit][driver], c, DisplayMode::builtin_256,
                      builtin_start_log(bit, driver, found_mode_word), builtin_stop_log(bit, driver, found_mode_word)});
    }
  return list;
}

Machine& road_machine(const Road& road) {
  Machine& m = reset_program(road.config);
  // Set after the reset, which hands out the machine, and before start_display, which reads the
  // word.
  m.bios.io.mode_word = found_mode_word;
  return m;
}

}  // namespace

TEST(DisplayStartUp, EachRoadInTheOrderOfItsSteps) {
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.what);
    Machine& m = road_machine(road);
    EXPECT_EQ(start_display(), road.mode);
    EXPECT_EQ(m.events.list, road.start);
  }
}

TEST(DisplayShutDown, EachRoadInTheOrderOfItsSteps) {
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.what);
    Machine& m = road_machine(road);
    run_settings.display_mode = start_display();
    // Drops the start-up events, so that the comparison below sees only what stop_display does.
    m.events.clear();
    stop_display();
    EXPECT_EQ(m.events.list, road.stop);
  }
}

TEST(DisplayStartUp, OutsideThePc98FamilyNothingIsTouched) {
  // Even with every piece of hardware configured, a machine the kit does not call a PC-98 is
  // left alone.
  MachineConfig c = pc9821_with_driver(1);
  c.pc98 = false;
  c.board = true;
  Machine& m = reset_program(c);
  EXPECT_EQ(start_display(), DisplayMode::none);
  EXPECT_TRUE(m.events.list.empty());
  EXPECT_TRUE(plane_save_empty());
  EXPECT_FALSE(m.board.io.started);
  EXPECT_FALSE(m.line_driver.io.entered);
}

TEST(DisplayStartUp, Pc98WithoutExtendedBiosOrBoardOnlyCopiesThePlaneAndProbes) {
  // The built-in 256-colour hardware alone does not count without the BIOS that drives it.
  MachineConfig c = pc9821_with_driver(1);
  c.extended_bios = false;
  Machine& m = reset_program(c);
  // A pattern without long runs of zeros, so that the copy compared below cannot be mistaken for
  // an untouched buffer.
  fill_scratch(m, 3);
  const Bytes before = scratch_bytes(m);
  EXPECT_EQ(start_display(), DisplayMode::none);
  // The plane is saved even though no screen is found in the end: the copy is made before the
  // choice.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), display_state.plane_save));
  EXPECT_TRUE(m.events.ports().empty());
  EXPECT_TRUE(m.events.of(Event::Kind::bios).empty());
  EXPECT_TRUE(m.bios.io.text_shown);
  EXPECT_FALSE(m.bios.io.graphics_shown);
  EXPECT_FALSE(m.line_driver.io.entered);
  EXPECT_EQ(scratch_bytes(m), before);
}

TEST(DisplayStartUp, BoardWinsOverBuiltInAndScratchMemoryComesBack) {
  MachineConfig c = pc9821_with_driver(1);
  c.board = true;
  Machine& m = reset_program(c);
  m.bios.io.mode_word = 0x1234;
  fill_scratch(m, 77);
  const Bytes before = scratch_bytes(m);

  run_settings.display_mode = start_display();
  EXPECT_EQ(run_settings.display_mode, DisplayMode::board);
  EXPECT_TRUE(m.board.io.started);
  EXPECT_EQ(m.board.io.mode, 2);
  EXPECT_NE(scratch_bytes(m), before);  // the board used it as scratch space
  fill_scratch(m, 200);                 // and anything else may have as well

  stop_display();
  EXPECT_FALSE(m.board.io.started);
  // The bytes must be those from before start-up, not the seed 200 pattern written since, so they
  // can only come from the saved copy.
  EXPECT_EQ(scratch_bytes(m), before);
  // Neither a port nor the BIOS display mode is touched on the board's road.
  EXPECT_TRUE(m.events.ports().empty());
  EXPECT_TRUE(m.events.of(Event::Kind::bios).empty());
  EXPECT_TRUE(m.events.of(Event::Kind::driver_enter).empty());
  EXPECT_EQ(m.bios.io.mode_word, 0x1234);
  EXPECT_TRUE(m.bios.io.text_shown);
  EXPECT_FALSE(m.mode_register.io.mode_256);
}

TEST(DisplayStartUp, BuiltInSwitchesTo256ColoursInOrder) {
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(int(keep));
    Machine& m = reset_program(pc9821_with_driver(keep));
    m.bios.io.mode_word = 0xA5F3;
    EXPECT_EQ(start_display(), DisplayMode::builtin_256);
    EXPECT_EQ(display_state.keep_256_at_exit, keep);
    // The high byte of the word found is kept and the low byte becomes 0x0C: 0xA5F3 gives 0xA50C.
    EXPECT_EQ(display_state.saved_mode_word, 0xA50C);
    EXPECT_EQ(display_state.machine_flags & 0x24, 0x24);
    EXPECT_TRUE(m.mode_register.io.mode_256);
    // Mode changes are allowed only for the switch itself and are locked again afterwards.
    EXPECT_FALSE(m.mode_register.io.changes_allowed);
    EXPECT_EQ(m.bios.io.mode_word, 0x310C);
    EXPECT_FALSE(m.bios.io.text_shown);
    EXPECT_TRUE(m.bios.io.graphics_shown);
    EXPECT_TRUE(m.line_driver.io.entered);
    EXPECT_EQ(m.shown(), ScreenShown::vram_256);
  }
}

TEST(DisplayShutDown, BuiltInLeaves256ColoursUnlessTheMachineKeepsThem) {
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(int(keep));
    Machine& m = reset_program(pc9821_with_driver(keep));
    m.bios.io.mode_word = 0x4B77;
    run_settings.display_mode = start_display();
    ASSERT_EQ(run_settings.display_mode, DisplayMode::builtin_256);
    // Six values, shifted by one for each colour: entry 0 is green 255, red 1, blue 0. Swapped
    // components would therefore show, and the odd values test the rounding.
    const uint8_t components[] = {255, 1, 0, 200, 3, 128};
    for (int i = 0; i < 256; ++i) {
      m.palette.green[i] = components[i % 6];
      m.palette.red[i] = components[(i + 1) % 6];
      m.palette.blue[i] = components[(i + 2) % 6];
    }
    for (auto& plane : m.planes.planes) std::fill(plane.begin(), plane.end(), 0x77);
    m.events.clear();

    stop_display();
    // The saved word is put back, not the one found: 0x4B77 became 0x4B0C at start-up.
    EXPECT_EQ(m.bios.io.mode_word, 0x4B0C);
    EXPECT_FALSE(m.line_driver.io.entered);
    EXPECT_TRUE(m.bios.io.text_shown);
    EXPECT_TRUE(m.bios.io.graphics_shown);  // graphics stay switched on
    if (keep == 0) {
      EXPECT_FALSE(m.mode_register.io.mode_256);
      EXPECT_FALSE(m.mode_register.io.changes_allowed);
      EXPECT_EQ(m.planes.counters.clears, 1);
      for (const auto& plane : m.planes.planes)
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0; }));
      EXPECT_EQ(m.gdc.io.command, 0x47);  // PITCH
      EXPECT_EQ(m.gdc.io.parameter, 0x28);
      // On this road the palette is not dimmed, since the 256-colour picture is gone.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(m.palette.green[i], components[i % 6]) << i;
    } else {
      EXPECT_TRUE(m.events.port_writes(0x6A).empty());
      EXPECT_TRUE(m.mode_register.io.mode_256);
      EXPECT_EQ(m.planes.counters.clears, 0);
      EXPECT_EQ(m.planes.planes[0][0], 0x77);
      EXPECT_TRUE(m.events.port_writes(0xA2).empty());
      EXPECT_EQ(m.shown(), ScreenShown::vram_256);  // the picture stays, dimmed, under the text
      // Halved with the remainder dropped: 255 -> 127, 1 -> 0, 3 -> 1.
      const uint8_t halved[] = {127, 0, 0, 100, 1, 64};
      for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(m.palette.green[i], halved[i % 6]) << i;
        ASSERT_EQ(m.palette.red[i], halved[(i + 1) % 6]) << i;
        ASSERT_EQ(m.palette.blue[i], halved[(i + 2) % 6]) << i;
      }
      // Each entry: select, read green, red, blue, write them back in the same order.
      const std::vector<uint16_t> entry = {0xA8, 0xAA, 0xAC, 0xAE, 0xAA, 0xAC, 0xAE};
      const std::vector<uint16_t> ports = m.events.ports();
      // Seven accesses for each of 256 entries, 1792 in all. The exact count also rules out any
      // other port access during this shut-down.
      ASSERT_EQ(ports.size(), entry.size() * 256);
      for (size_t i = 0; i < ports.size(); ++i) ASSERT_EQ(ports[i], entry[i % entry.size()]) << i;
    }
  }
}

TEST(DisplayStartUp, WithoutTheModeWordCallsTheSavedWordIsTheBareLowByte) {
  // A machine whose kit sees the extended BIOS but whose BIOS answers nothing for the mode word.
  Machine& m = reset_program(pc9821_with_driver());
  // Changed on the emulated BIOS only, after the reset; the configuration still claims the
  // extended BIOS, so the built-in screen is chosen all the same.
  m.bios.extended = false;
  EXPECT_EQ(start_display(), DisplayMode::builtin_256);
  // With no answer the high byte is 0, and the low byte is 0x0C as ever.
  EXPECT_EQ(display_state.saved_mode_word, 0x000C);
  // 31h asked twice and not answered; text off; graphics on.
  EXPECT_EQ(m.events.of(Event::Kind::bios), (Log{Event::bios(0x31), Event::bios(0x0D), Event::bios(0x31), Event::bios(0x40)}));
  EXPECT_EQ(m.bios.io.mode_word, 0);
  EXPECT_TRUE(m.bios.io.graphics_shown);
}

TEST(DisplayShutDown, DoesNothingBeforeStartUpOrInConverterMode) {
  for (DisplayMode mode : {DisplayMode::not_started, DisplayMode::none}) {
    SCOPED_TRACE(int(mode));
    MachineConfig c = pc9821_with_driver();
    // With both kinds of screen present, only the display mode can hold stop_display back.
    c.board = true;
    Machine& m = reset_program(c);
    fill_scratch(m, 9);
    const Bytes before = scratch_bytes(m);
    run_settings.display_mode = mode;
    stop_display();
    EXPECT_TRUE(m.events.list.empty());
    EXPECT_EQ(m.planes.counters.clears, 0);
    // Copying the saved plane back without a start-up would overwrite this pattern.
    EXPECT_EQ(scratch_bytes(m), before);
  }
}

TEST(DisplayShutDown, DimPaletteScalesByAnyPercentage) {
  Machine& m = reset_program(pc9821_with_driver());
  m.palette.green[10] = 255;
  m.palette.red[10] = 99;
  m.palette.blue[10] = 7;
  // Called directly, without start-up. The product needs more than 8 bits: 255 * 75 is 19125.
  dim_palette(75);
  EXPECT_EQ(m.palette.green[10], 191);  // 255 * 75 / 100 = 191.25
  // 99 * 75 / 100 = 74.25 and, for blue, 7 * 75 / 100 = 5.25; both drop the fraction.
  EXPECT_EQ(m.palette.red[10], 74);
  EXPECT_EQ(m.palette.blue[10], 5);
  EXPECT_EQ(m.palette.green[11], 0);
}
