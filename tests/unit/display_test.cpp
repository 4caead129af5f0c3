// Display start-up and shut-down on emulated machines of each kind: which screen is chosen,
// the exact port and BIOS traffic, and what the exit gives back.
#include <algorithm>
#include <initializer_list>

#include "test_support.h"

namespace {

// Start of the plane memory that start-up copies to display_state.plane_save. On the board's road
// shut-down puts the bytes back here.
constexpr uint32_t plane_save_address = 0xE0000;  // E000:0000
// Bytes in the saved stretch. The comparison against display_state.plane_save reads this many
// entries from that array, so the two sizes must agree.
constexpr int plane_save_size = 2560;

// Gives a machine with both the built-in screen and the line driver. The tests then switch single
// features on or off, so each case differs from this base only in what it sets itself.
MachineConfig pc9821_with_driver(uint8_t port_9a0_bit = 0) {
  MachineConfig c = pc9821();
  c.line_driver = true;
  c.port_9a0_bit = port_9a0_bit;
  return c;
}

// The ports the display code drives, in the order they were touched; kit calls may add others.
std::vector<uint16_t> display_ports(const Machine& m) {
  static const uint16_t ours[] = {0x6A, 0x9A0, 0xA0, 0xA2, 0xA8, 0xAA, 0xAC, 0xAE};
  std::vector<uint16_t> seen;
  for (uint16_t port : m.ports_touched)
    if (std::find(std::begin(ours), std::end(ours), port) != std::end(ours)) seen.push_back(port);
  return seen;
}

Bytes scratch_bytes(const Machine& m) {
  Bytes bytes(plane_save_size);
  for (int i = 0; i < plane_save_size; ++i) bytes[i] = m.memory_read(plane_save_address + i);
  return bytes;
}

// The sum is cut to a byte. As 13 is odd, any 256 neighbouring bytes all differ, which exposes a
// shifted copy, and two different seeds differ at every address.
void fill_scratch(Machine& m, uint8_t seed) {
  for (int i = 0; i < plane_save_size; ++i) m.memory_write(plane_save_address + i, uint8_t(seed + i * 13));
}

// Looks at the program's saved copy, not at the emulated memory it is taken from.
bool plane_save_empty() {
  return std::all_of(std::begin(display_state.plane_save), std::end(display_state.plane_save),
                     [](uint8_t b) { return b == 0; });
}

}  // namespace

TEST(DisplayStartUp, OutsideThePc98FamilyNothingIsTouched) {
  // Even with every piece of hardware configured, a machine the kit does not call a PC-98 is
  // left alone.
  MachineConfig c = pc9821_with_driver(1);
  c.pc98 = false;
  c.board = true;
  Machine& m = reset_program(c);
  EXPECT_EQ(start_display(), DisplayMode::none);
  EXPECT_TRUE(m.ports_touched.empty());
  EXPECT_TRUE(plane_save_empty());
  EXPECT_FALSE(m.board.started);
  EXPECT_EQ(m.line_driver.enters, 0);
  EXPECT_TRUE(m.bios.mode_sets.empty());
}

TEST(DisplayStartUp, Pc98WithoutExtendedBiosOrBoardOnlyCopiesThePlaneAndProbes) {
  // The built-in 256-colour hardware alone does not count without the BIOS that drives it.
  MachineConfig c = pc9821_with_driver(1);
  c.extended_bios = false;
  Machine& m = reset_program(c);
  fill_scratch(m, 3);
  const Bytes before = scratch_bytes(m);
  EXPECT_EQ(start_display(), DisplayMode::none);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), display_state.plane_save));
  EXPECT_TRUE(display_ports(m).empty());
  EXPECT_TRUE(m.mode_register.writes.empty());
  EXPECT_TRUE(m.port_9a0.writes.empty());
  EXPECT_TRUE(m.bios.mode_sets.empty());
  EXPECT_TRUE(m.bios.text_shown);
  EXPECT_FALSE(m.bios.graphics_shown);
  EXPECT_EQ(m.line_driver.enters, 0);
  EXPECT_EQ(scratch_bytes(m), before);
}

TEST(DisplayStartUp, BoardWinsOverBuiltInAndScratchMemoryComesBack) {
  MachineConfig c = pc9821_with_driver(1);
  c.board = true;
  Machine& m = reset_program(c);
  m.bios.mode_word = 0x1234;
  fill_scratch(m, 77);
  const Bytes before = scratch_bytes(m);

  run_settings.display_mode = start_display();
  EXPECT_EQ(run_settings.display_mode, DisplayMode::board);
  EXPECT_TRUE(m.board.started);
  EXPECT_EQ(m.board.mode, 2);
  EXPECT_NE(scratch_bytes(m), before);  // the board used it as scratch space
  fill_scratch(m, 200);                 // and anything else may have as well

  stop_display();
  EXPECT_FALSE(m.board.started);
  EXPECT_EQ(scratch_bytes(m), before);
  // Neither the mode register nor the BIOS display mode is touched on the board's road.
  EXPECT_TRUE(m.mode_register.writes.empty());
  EXPECT_TRUE(m.port_9a0.writes.empty());
  EXPECT_TRUE(m.bios.mode_sets.empty());
  EXPECT_EQ(m.bios.mode_word, 0x1234);
  EXPECT_TRUE(m.bios.text_shown);
  EXPECT_EQ(m.line_driver.enters, 0);
  EXPECT_EQ(m.line_driver.leaves, 0);
  EXPECT_EQ(std::count(m.ports_touched.begin(), m.ports_touched.end(), 0x6A), 0);
}

TEST(DisplayStartUp, BuiltInSwitchesTo256ColoursInOrder) {
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(int(keep));
    Machine& m = reset_program(pc9821_with_driver(keep));
    m.bios.mode_word = 0xA5F3;
    EXPECT_EQ(start_display(), DisplayMode::builtin_256);
    EXPECT_EQ(display_state.keep_256_at_exit, keep);
    EXPECT_EQ(display_state.saved_mode_word, 0xA50C);
    EXPECT_EQ(display_state.machine_flags & 0x24, 0x24);
    EXPECT_EQ(m.port_9a0.writes, (std::vector<uint8_t>{0x0A}));
    EXPECT_EQ(m.mode_register.writes, (std::vector<uint8_t>{0x01, 0x07, 0x21, 0x69, 0x06}));
    EXPECT_TRUE(m.mode_register.io.mode_256);
    EXPECT_FALSE(m.mode_register.io.changes_allowed);
    EXPECT_EQ(m.bios.mode_sets, (std::vector<uint16_t>{0x310C}));
    EXPECT_FALSE(m.bios.text_shown);
    EXPECT_TRUE(m.bios.graphics_shown);
    EXPECT_EQ(m.line_driver.enters, 1);
    EXPECT_EQ(m.line_driver.leaves, 0);
    // Port 0x9A0 is asked before the mode register is changed.
    EXPECT_EQ(display_ports(m), (std::vector<uint16_t>{0x9A0, 0x9A0, 0x6A, 0x6A, 0x6A, 0x6A, 0x6A}));
    EXPECT_EQ(m.shown(), ScreenShown::vram_256);
  }
}

TEST(DisplayShutDown, BuiltInLeaves256ColoursUnlessTheMachineKeepsThem) {
  for (uint8_t keep : {0, 1}) {
    SCOPED_TRACE(int(keep));
    Machine& m = reset_program(pc9821_with_driver(keep));
    m.bios.mode_word = 0x4B77;
    run_settings.display_mode = start_display();
    ASSERT_EQ(run_settings.display_mode, DisplayMode::builtin_256);
    const uint8_t components[] = {255, 1, 0, 200, 3, 128};
    for (int i = 0; i < 256; ++i) {
      m.palette.green[i] = components[i % 6];
      m.palette.red[i] = components[(i + 1) % 6];
      m.palette.blue[i] = components[(i + 2) % 6];
    }
    m.ports_touched.clear();
    const size_t mode_writes_at_start = m.mode_register.writes.size();

    stop_display();
    EXPECT_EQ(m.bios.mode_sets, (std::vector<uint16_t>{0x310C, 0x4B0C}));
    EXPECT_EQ(m.bios.mode_word, 0x4B0C);
    EXPECT_EQ(m.line_driver.leaves, 1);
    EXPECT_TRUE(m.bios.text_shown);
    EXPECT_TRUE(m.bios.graphics_shown);  // graphics stay switched on
    const std::vector<uint8_t> exit_writes(m.mode_register.writes.begin() + long(mode_writes_at_start),
                                           m.mode_register.writes.end());
    if (keep == 0) {
      EXPECT_EQ(exit_writes, (std::vector<uint8_t>{0x07, 0x68, 0x20, 0x06, 0x01}));
      EXPECT_FALSE(m.mode_register.io.mode_256);
      EXPECT_EQ(m.planes.clears, 1);
      EXPECT_EQ(m.gdc.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0xA2, 0x47}, {0xA0, 0x28}}));
      EXPECT_EQ(display_ports(m), (std::vector<uint16_t>{0x6A, 0x6A, 0x6A, 0x6A, 0x6A, 0xA2, 0xA0}));
      for (int i = 0; i < 256; ++i) ASSERT_EQ(m.palette.green[i], components[i % 6]) << i;
    } else {
      EXPECT_TRUE(exit_writes.empty());
      EXPECT_TRUE(m.mode_register.io.mode_256);
      EXPECT_EQ(m.planes.clears, 0);
      EXPECT_TRUE(m.gdc.writes.empty());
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
      const std::vector<uint16_t> ports = display_ports(m);
      ASSERT_EQ(ports.size(), entry.size() * 256);
      for (size_t i = 0; i < ports.size(); ++i) ASSERT_EQ(ports[i], entry[i % entry.size()]) << i;
    }
  }
}

TEST(DisplayStartUp, WithoutTheModeWordCallsTheSavedWordIsTheBareLowByte) {
  // A machine whose kit sees the extended BIOS but whose BIOS answers nothing for the mode word.
  Machine& m = reset_program(pc9821_with_driver());
  m.bios.extended = false;
  EXPECT_EQ(start_display(), DisplayMode::builtin_256);
  EXPECT_EQ(display_state.saved_mode_word, 0x000C);
  EXPECT_TRUE(m.bios.mode_sets.empty());
}

TEST(DisplayShutDown, DoesNothingBeforeStartUpOrInConverterMode) {
  for (DisplayMode mode : {DisplayMode::not_started, DisplayMode::none}) {
    SCOPED_TRACE(int(mode));
    MachineConfig c = pc9821_with_driver();
    c.board = true;
    Machine& m = reset_program(c);
    fill_scratch(m, 9);
    const Bytes before = scratch_bytes(m);
    run_settings.display_mode = mode;
    stop_display();
    EXPECT_TRUE(m.ports_touched.empty());
    EXPECT_TRUE(m.bios.mode_sets.empty());
    EXPECT_EQ(m.line_driver.leaves, 0);
    EXPECT_EQ(m.planes.clears, 0);
    EXPECT_EQ(scratch_bytes(m), before);
  }
}

TEST(DisplayShutDown, DimPaletteScalesByAnyPercentage) {
  Machine& m = reset_program(pc9821_with_driver());
  m.palette.green[10] = 255;
  m.palette.red[10] = 99;
  m.palette.blue[10] = 7;
  // Called directly, so the scaling is tested apart from the shut-down road, which halves.
  dim_palette(75);
  EXPECT_EQ(m.palette.green[10], 191);  // 255 * 75 / 100 = 191.25
  // The fraction is dropped here too: 99 * 75 / 100 = 74.25 gives 74, and 7 gives 5.25, so 5.
  EXPECT_EQ(m.palette.red[10], 74);
  EXPECT_EQ(m.palette.blue[10], 5);
  EXPECT_EQ(m.palette.green[11], 0);
}
