// The emulated PC-98 as the screen code sees it: ports, the bank window, the planes, the BIOS
// display calls of the kit, and the board library.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "pc98/board.h"
#include "dos/console.h"
#include "pc98/hardware.h"
#include "pc98/kit.h"
#include "pc98/machine.h"
#include "test_support.h"

namespace {

// Sends the bytes to port 0x6A one write at a time, in list order. The order matters, because an
// earlier byte decides whether a later one is obeyed.
void out(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) hw_port_out(0x6A, b);
}

// The mode change is the 0x21, which counts only between 0x07 (changes allowed) and 0x06
// (forbidden again). On a machine built without builtin_256 the same bytes leave the mode off.
void enter_256() { out({0x01, 0x07, 0x21, 0x69, 0x06}); }

// ---- the event log ----

// What a program does to several devices, through every kind of call that the log keeps.
void touch_every_device() {
  kit_line_driver_enter();
  hw_port_out(0x6A, 0x07);
  kit_text_off();
  board_display(1);
  kit_ems_alloc(100);
  console_bytes("\a", 1);
  kit_poll_key();
  // Takes effect only because 0x07 went out earlier in this function. It has to come before the
  // poke below: with 256 colours off, E000:0004 is plane memory and no bank would be selected.
  hw_port_out(0x6A, 0x21);
  hw_poke_word(0xE000, 0x0004, 3);
  const uint8_t pixel = 9;
  hw_copy_to_real(0xA800, 0x0010, &pixel, 1);
}

TEST(MachineEvents, OneLogKeepsTheOrderAcrossDevices) {
  MachineConfig config = pc9821();
  config.line_driver = true;
  config.board = true;
  Machine& m = build_machine(config);
  ConsoleCapture console;
  touch_every_device();
  // Memory events hold the linear address, segment * 16 + offset: E000:0004 becomes 0xE0004 and
  // A800:0010 becomes 0xA8010. The poll logs -1 because no key is queued.
  const std::vector<Event> expected = {
      Event::driver_enter(true), Event::out(0x6A, 0x07), Event::bios(0x0D),
      Event::board(BoardCall::display, 1), Event::ems(EmsCall::alloc, 100), Event::console("\a"),
      Event::key_poll(-1), Event::out(0x6A, 0x21), Event::poke(0xE0004, 3), Event::copy_to(0xA8010, 1),
  };
  EXPECT_EQ(m.events.list, expected);
  // Bank 3 starts at 3 * 32768 = 98304, so offset 0x10 in the window is byte 98320.
  EXPECT_EQ(m.vram.bytes[3 * 32768 + 0x10], 9);
}

// The host keeps no log; the devices answer as before and the presenter's counts still count.
TEST(MachineEvents, WithoutRecordingTheLogStaysEmpty) {
  MachineConfig config = pc9821();
  config.record_accesses = false;
  Machine& m = build_machine(config);
  ConsoleCapture console;
  touch_every_device();
  EXPECT_TRUE(m.events.list.empty());
  EXPECT_TRUE(m.mode_register.io.mode_256);
  EXPECT_EQ(m.vram.bytes[3 * 32768 + 0x10], 9);
  // One pixel byte was copied, so the count is 1; the bank poke before it does not count as a
  // change of video memory.
  EXPECT_EQ(m.vram.counters.changes, 1u);
  EXPECT_EQ(m.keyboard.counters.polls, 1);
  EXPECT_FALSE(m.bios.io.text_shown);
}

// ---- graphics mode register ----

struct ModeCase {
  bool builtin_256;
  // Bytes for port 0x6A, in the order they are written.
  std::vector<uint8_t> writes;
  bool mode_256;
};

TEST(MachineModeRegister, ChangesOnlyWhileAllowedAndOnlyWithBuiltin256) {
  const ModeCase cases[] = {
      {true, {0x01, 0x07, 0x21, 0x69, 0x06}, true},              // the start-up sequence
      {true, {0x21}, false},                                      // forbidden after power-on
      {true, {0x07, 0x06, 0x21}, false},                          // forbidden again
      {false, {0x07, 0x21, 0x06}, false},                         // no built-in 256 colours
      {true, {0x07, 0x21, 0x06, 0x20}, true},                     // off while forbidden: stays on
      {true, {0x07, 0x21, 0x06, 0x07, 0x68, 0x20, 0x06, 0x01}, false},  // on, then leave
  };
  for (const ModeCase& c : cases) {
    MachineConfig config = pc9821();
    config.builtin_256 = c.builtin_256;
    Machine& m = build_machine(config);
    for (uint8_t b : c.writes) hw_port_out(0x6A, b);
    EXPECT_EQ(m.mode_register.io.mode_256, c.mode_256) << "case with " << c.writes.size() << " writes";
    // The log keeps the ignored writes too, so it matches the full list even in the cases where
    // the mode never changes.
    EXPECT_EQ(m.events.port_writes(0x6A), c.writes);
  }
}

TEST(MachineModeStatusPort, AnswersConfiguredBitAfterSelect) {
  for (uint8_t bit : {0, 1}) {
    MachineConfig config = pc9821();
    config.port_9a0_bit = bit;
    Machine& m = build_machine(config);
    hw_port_out(0x9A0, 0x0A);
    // Only bit 0 is compared here. The log check that follows is stricter, as the logged answer
    // has to equal the bare bit, 0 or 1.
    EXPECT_EQ(hw_port_in(0x9A0) & 1, bit);
    EXPECT_EQ(m.events.list, (std::vector<Event>{Event::out(0x9A0, 0x0A), Event::in(0x9A0, bit)}));
  }
}

TEST(MachinePalette, ComponentsReadBackWithTheIndexKeptSelected) {
  Machine& m = build_machine(pc9821());
  // Port 0xA8 selects the entry, and the component ports that follow write to it. Entry 7 gets
  // three components and entry 8 only green, so four changes are counted: selecting an entry is
  // not one.
  hw_port_out(0xA8, 7);
  hw_port_out(0xAA, 0x11);
  hw_port_out(0xAC, 0xFF);
  hw_port_out(0xAE, 0x80);
  hw_port_out(0xA8, 8);
  hw_port_out(0xAA, 0x22);
  EXPECT_EQ(m.palette.counters.changes, 4u);
  // Selects entry 7 again for reading. The three reads do not move the index, which is why the
  // later write of 0x08 lands in entry 7 and leaves the 0x22 of entry 8 alone.
  hw_port_out(0xA8, 7);
  EXPECT_EQ(hw_port_in(0xAA), 0x11);
  EXPECT_EQ(hw_port_in(0xAC), 0xFF);
  EXPECT_EQ(hw_port_in(0xAE), 0x80);
  hw_port_out(0xAA, 0x08);  // written back at the same index
  EXPECT_EQ(m.palette.green[7], 0x08);
  EXPECT_EQ(m.palette.green[8], 0x22);
  EXPECT_EQ(m.palette.red[8], 0);
  EXPECT_EQ(m.palette.counters.changes, 5u);
}

TEST(MachineGdc, KeepsTheLastCommandAndItsParameter) {
  Machine& m = build_machine(pc9821());
  hw_port_out(0xA2, 0x47);
  hw_port_out(0xA0, 0x28);
  EXPECT_EQ(m.gdc.io.command, 0x47);
  EXPECT_EQ(m.gdc.io.parameter, 0x28);
  EXPECT_EQ(hw_port_in(0xA0), 0x04);  // never busy
  // Reads and writes share this list: the first two ports are the writes, and the second 0xA0 is
  // the status read just above.
  EXPECT_EQ(m.events.ports(), (std::vector<uint16_t>{0xA2, 0xA0, 0xA0}));
}

// ---- video memory and planes ----

TEST(MachineVideoMemory, BankWindowWritesLandAtBankTimesWindowPlusOffset) {
  Machine& m = build_machine(pc9821());
  enter_256();
  // A full row at line 51 starts at 32640: 128 bytes in bank 0, 512 in bank 1.
  std::vector<uint8_t> row(640);
  // Since 3 is odd, the pattern takes 256 different values before it repeats, so a part of the row
  // that lands a few bytes off, or 128 off, fails the comparison.
  for (size_t i = 0; i < row.size(); i++) row[i] = uint8_t(i * 3 + 1);
  hw_poke_word(0xE000, 0x0004, 0);
  hw_copy_to_real(0xA800, 32640, row.data(), 128);
  // The first 128 bytes end exactly at 32640 + 128 = 32768, the end of bank 0. The rest goes to
  // offset 0 of the next bank, and the two parts lie side by side in video memory.
  hw_poke_word(0xE000, 0x0004, 1);
  hw_copy_to_real(0xA800, 0, row.data() + 128, 512);
  EXPECT_EQ(m.events.words_to(0xE0004), (std::vector<uint16_t>{0, 1}));
  EXPECT_TRUE(std::equal(row.begin(), row.end(), m.vram.bytes.begin() + 51 * 640));
  // Counted by the byte, 128 + 512, and not by the copy call.
  EXPECT_EQ(m.vram.counters.changes, 640u);

  hw_poke_word(0xE000, 0x0004, 9);
  const uint8_t byte = 0x5C;
  // The last byte of the window, 0x7FFF = 32767. The read below goes through the same bank, so it
  // shows that reads follow the bank register as writes do.
  hw_copy_to_real(0xA800, 0x7FFF, &byte, 1);
  EXPECT_EQ(m.vram.bytes[9 * 32768 + 0x7FFF], 0x5C);
  uint8_t back = 0;
  hw_copy_from_real(&back, 0xA800, 0x7FFF, 1);
  EXPECT_EQ(back, 0x5C);
  // The planes are not what the window shows in 256-colour mode.
  for (const auto& plane : m.planes.planes)
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0; }));
}

TEST(MachineVideoMemory, E000WordIsPlaneMemoryWith256ColoursOff) {
  Machine& m = build_machine(pc9821());
  // The word is stored low byte first: 0x34 at offset 4 and 0x12 at offset 5. The bank register
  // does not see it.
  hw_poke_word(0xE000, 0x0004, 0x1234);
  EXPECT_EQ(m.planes.planes[3][4], 0x34);
  EXPECT_EQ(m.planes.planes[3][5], 0x12);
  EXPECT_EQ(m.vram.io.bank, 0);

  enter_256();
  hw_poke_word(0xE000, 0x0004, 3);
  EXPECT_EQ(m.vram.io.bank, 3);
  EXPECT_EQ(m.planes.planes[3][4], 0x34);  // plane memory untouched
}

TEST(MachinePlanes, SegmentsMapToTheFourPlanesWith256ColoursOff) {
  const struct {
    uint16_t segment;
    int plane;
  } cases[] = {{0xA800, 0}, {0xB000, 1}, {0xB800, 2}, {0xE000, 3}};
  // Each segment gets a fresh machine, so the bytes found in a plane can only come from this
  // case's copy.
  for (const auto& c : cases) {
    Machine& m = build_machine(pc9821());
    std::vector<uint8_t> bytes(2560);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i ^ 0x3C);
    hw_copy_to_real(c.segment, 0, bytes.data(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m.planes.planes[c.plane].begin())) << c.plane;
    std::vector<uint8_t> back(bytes.size());
    hw_copy_from_real(back.data(), c.segment, 0, back.size());
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(m.vram.counters.changes, 0u);
  }
}

TEST(MachineBus, OutsideThePc98FamilyNothingIsDecoded) {
  Machine& m = build_machine(MachineConfig{});
  hw_port_out(0x6A, 0x07);
  hw_port_out(0xA8, 1);
  EXPECT_EQ(hw_port_in(0xAA), 0xFF);
  uint8_t bytes[4] = {1, 2, 3, 4};
  hw_copy_to_real(0xE000, 0, bytes, sizeof bytes);
  // Reads back into the buffer that was just written. Its first byte was 1, so finding 0xFF shows
  // that the read filled it with the answer of an empty bus.
  hw_copy_from_real(bytes, 0xE000, 0, sizeof bytes);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_FALSE(m.mode_register.io.changes_allowed);
  EXPECT_EQ(m.planes.planes[3][0], 0);
  // Accesses that no device answers are still logged, the read of 0xAA included.
  EXPECT_EQ(m.events.ports(), (std::vector<uint16_t>{0x6A, 0xA8, 0xAA}));
}

TEST(MachineBus, UnmappedAccessesAreHarmless) {
  Machine& m = build_machine(pc9821());
  hw_port_out(0x1234, 0x55);
  EXPECT_EQ(hw_port_in(0x1234), 0xFF);
  std::vector<uint8_t> bytes(0x10000, 0xAB);
  hw_copy_to_real(0x1000, 0, bytes.data(), bytes.size());  // conventional memory: not ours
  hw_poke_word(0xFFFF, 0xFFFF, 0x1111);                    // wraps past 1 MB
  // The two copies after this need 256 colours on. With the mode off, segments B000 and E000 are
  // planes 1 and 3, and the check for empty planes at the end would fail.
  enter_256();
  hw_copy_to_real(0xB000, 0, bytes.data(), 32768);          // no second window decoded
  hw_copy_to_real(0xE000, 0x0100, bytes.data(), 16);        // register space beside the bank
  EXPECT_EQ(m.vram.counters.changes, 0u);
  EXPECT_EQ(m.vram.io.bank, 0);
  for (const auto& plane : m.planes.planes)
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0; }));
}

TEST(MachineScreen, ShownFollowsBoardThen256ColoursAndGraphics) {
  Machine& m = build_machine(pc9821());
  EXPECT_EQ(m.shown(), ScreenShown::black);
  enter_256();
  EXPECT_EQ(m.shown(), ScreenShown::black);  // graphics not yet shown
  kit_graphics_on();
  EXPECT_EQ(m.shown(), ScreenShown::vram_256);

  // A second machine, this time with a board. From here the test asks machine() for the current
  // one and no longer uses the reference taken before the rebuild.
  build_machine(with_board());
  ASSERT_EQ(board_set_mode(2), 0);
  // Setting the mode alone shows nothing; the board's picture appears only once its display is
  // turned on.
  EXPECT_EQ(machine().shown(), ScreenShown::black);
  board_display(1);
  EXPECT_EQ(machine().shown(), ScreenShown::board);
  board_end(1);
  EXPECT_EQ(machine().shown(), ScreenShown::black);
}

// ---- kit: detection and BIOS display ----

TEST(KitDisplay, DetectMachineFlags) {
  const struct {
    bool pc98, extended;
    // The expected answer: 0x20 for the PC-98 family, plus 0x04 for the extended BIOS. The second
    // flag does not stand alone, so extended without pc98 gives 0.
    uint16_t flags;
  } cases[] = {{false, false, 0}, {false, true, 0}, {true, false, 0x20}, {true, true, 0x24}};
  for (const auto& c : cases) {
    MachineConfig config;
    config.pc98 = c.pc98;
    config.extended_bios = c.extended;
    build_machine(config);
    EXPECT_EQ(kit_detect_machine(), c.flags) << c.pc98 << c.extended;
  }
  // The extended-BIOS bit is the work-area byte's bit 6.
  build_machine(pc9821());
  uint8_t flags = 0;
  hw_copy_from_real(&flags, 0x0000, 0x045C, 1);
  EXPECT_EQ(flags & 0x40, 0x40);
  // Clearing the bit in emulated memory takes the answer from 0x24 to 0x20 though the
  // configuration is unchanged: detection reads the byte at each call. kit_display_mode follows it
  // too and answers 0.
  flags &= ~0x40;
  hw_copy_to_real(0x0000, 0x045C, &flags, 1);
  EXPECT_EQ(kit_detect_machine(), 0x20);
  EXPECT_EQ(kit_display_mode(0, 0), 0);
}

TEST(KitDisplay, ModeWordReadAndMasked) {
  const struct {
    // The result is (start & ~mask) | (value & mask). In the third case 0x3108 keeps its high
    // byte, 0x3100, and takes 0x0C from 0xAA0C, which gives 0x310C.
    uint16_t start, mask, value, result;
  } cases[] = {
      {0x1108, 0x0000, 0xFFFF, 0x1108},  // mask 0 reads only
      {0x1108, 0xFFFF, 0x310C, 0x310C},
      {0x3108, 0x00FF, 0xAA0C, 0x310C},
      {0x3108, 0xFF00, 0x11FF, 0x1108},
      {0x0000, 0x00F0, 0xFFFF, 0x00F0},
  };
  for (const auto& c : cases) {
    Machine& m = build_machine(pc9821());
    m.bios.io.mode_word = c.start;
    EXPECT_EQ(kit_display_mode(c.mask, c.value), c.result);
    EXPECT_EQ(m.bios.io.mode_word, c.result);
    // Read with 31h; set with 30h, after which the text screen that was shown is shown again.
    std::vector<Event> calls = {Event::bios(0x31, c.start)};
    if (c.mask) calls.insert(calls.end(), {Event::bios(0x30, c.result), Event::bios(0x0C)});
    EXPECT_EQ(m.events.list, calls);
  }
}

TEST(KitDisplay, ModeSetKeepsTheTextScreenAsItWas) {
  for (bool shown : {true, false}) {
    Machine& m = build_machine(pc9821());
    // The hidden case is the telling one: a mode set that always ended by showing the text screen
    // would pass with true and fail with false.
    shown ? kit_text_on() : kit_text_off();
    kit_display_mode(0xFFFF, 0x310C);
    EXPECT_EQ(m.bios.io.text_shown, shown);
  }
}

TEST(KitDisplay, WithoutTheExtendedBiosTheModeWordIsAbsent) {
  MachineConfig config = pc9821();
  config.extended_bios = false;
  Machine& m = build_machine(config);
  // A word other than 0, so that the 0 answers below cannot be the word itself being read.
  m.bios.io.mode_word = 0x1108;
  EXPECT_EQ(kit_display_mode(0, 0), 0);
  EXPECT_EQ(kit_display_mode(0xFFFF, 0x310C), 0);
  EXPECT_TRUE(m.events.list.empty());  // the kit does not call what the BIOS lacks
  EXPECT_EQ(m.bios.io.mode_word, 0x1108);
  EXPECT_TRUE(m.bios.io.text_shown);
}

TEST(KitDisplay, TextGraphicsAndClear) {
  Machine& m = build_machine(pc9821());
  EXPECT_TRUE(m.bios.io.text_shown);
  kit_text_off();
  EXPECT_FALSE(m.bios.io.text_shown);
  kit_text_on();
  EXPECT_TRUE(m.bios.io.text_shown);
  kit_graphics_on();
  EXPECT_TRUE(m.bios.io.graphics_shown);
  // Fills all four planes with a value other than 0, so a plane that the clear missed would show.
  // The clear then counts once for the call, not once a plane.
  for (auto& plane : m.planes.planes) std::fill(plane.begin(), plane.end(), 0x77);
  kit_clear_graphics();
  EXPECT_EQ(m.planes.counters.clears, 1);
  for (const auto& plane : m.planes.planes)
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0; }));
}

TEST(KitDisplay, LineDriverToldOnlyWhenResident) {
  for (bool present : {true, false}) {
    MachineConfig config = pc9821();
    config.line_driver = present;
    Machine& m = build_machine(config);
    EXPECT_EQ(kit_line_driver_enter(), present ? 1 : 0);
    EXPECT_EQ(m.line_driver.io.entered, present);
    EXPECT_EQ(kit_line_driver_leave(), present ? 1 : 0);
    // Both calls are logged even without a driver; the event carries whether one was there to
    // answer.
    EXPECT_EQ(m.events.list, (std::vector<Event>{Event::driver_enter(present), Event::driver_leave(present)}));
    EXPECT_FALSE(m.line_driver.io.entered);
  }
}

TEST(KitKeys, PollPumpsTheHostFirstAndNeverWaits) {
  Machine& m = build_machine(pc9821());
  int pumped = 0;
  // The first pump queues two keys and later ones none. The first poll already returns 27, so the
  // pump runs before the queue is looked at, and 's' waits for the next poll because a poll takes
  // one key.
  m.keyboard.pump = [&](Keyboard& k) {
    if (pumped++ == 0) {
      k.queue.push_back(27);
      k.queue.push_back('s');
    }
  };
  EXPECT_EQ(kit_poll_key(), 27);
  EXPECT_EQ(kit_poll_key(), 's');
  EXPECT_EQ(kit_poll_key(), -1);
  EXPECT_EQ(pumped, 3);
  EXPECT_EQ(m.keyboard.counters.polls, 3);
}

// ---- board library ----

TEST(BoardLibrary, NoBoardAnswersMinusOneAndDrawsNothing) {
  Machine& m = build_machine(pc9821());
  EXPECT_EQ(board_set_mode(2), -1);
  const uint8_t rgb[3] = {1, 2, 3};
  board_display(1);
  board_set_colour(rgb, 4);
  board_fill_box(0, 0, 10, 10, 5);
  board_end(1);
  EXPECT_FALSE(m.board.io.display_on);
  EXPECT_EQ(m.board.palette[4][0], 0);
  EXPECT_EQ(m.board.picture[0], 0);
  EXPECT_EQ(m.board.counters.changes, 0u);
  // With a board, the mode set overwrites the start of segment E000, which is plane 3 here.
  // Without one, that memory stays as it was.
  EXPECT_EQ(m.planes.planes[3][0], 0);
}

// Each call is logged with every argument, with a board or without one, so that a test of the
// program's calls sees a wrong corner even where the board clips it away.
TEST(BoardLibrary, EveryCallIsLoggedWithAllItsArguments) {
  // Three different values, so swapped components would show in the log.
  const uint8_t rgb[3] = {250, 7, 128};
  const uint8_t pixels[4] = {1, 2, 3, 4};
  const struct {
    const char* what;
    std::function<void()> call;
    // For put_image the event holds the five numbers but not the pixel pointer. For set_colour the
    // components are logged by value, and a null colour is logged as three times -1.
    Event logged;
    const char* printed;
  } cases[] = {
      {"set_mode", [] { board_set_mode(2); }, Event::board(BoardCall::set_mode, 2), "board set_mode 2"},
      {"display", [] { board_display(1); }, Event::board(BoardCall::display, 1), "board display 1"},
      {"set_colour", [&] { board_set_colour(rgb, 37); }, Event::board(BoardCall::set_colour, 250, 7, 128, 37),
       "board set_colour 250, 7, 128, 37"},
      {"set_colour without a colour", [] { board_set_colour(nullptr, 3); },
       Event::board(BoardCall::set_colour, -1, -1, -1, 3), "board set_colour -1, -1, -1, 3"},
      {"fill_box", [] { board_fill_box(-3, 0, 639, 511, 200); },
       Event::board(BoardCall::fill_box, -3, 0, 639, 511, 200), "board fill_box -3, 0, 639, 511, 200"},
      {"put_image", [&] { board_put_image(638, 479, 641, 479, 1, pixels); },
       Event::board(BoardCall::put_image, 638, 479, 641, 479, 1), "board put_image 638, 479, 641, 479, 1"},
      {"end", [] { board_end(0); }, Event::board(BoardCall::end, 0), "board end 0"},
  };
  for (bool present : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (present ? "" : ", no board"));
      // A new machine for each call, so the log holds exactly one board event to compare.
      Machine& m = build_machine(present ? with_board() : pc9821());
      c.call();
      EXPECT_EQ(m.events.of(Event::Kind::board), Log{c.logged});
      std::ostringstream printed;
      printed << c.logged;
      EXPECT_EQ(printed.str(), c.printed);
    }
  }
  // Two fills that differ only in a corner the board does not have are two different calls.
  EXPECT_NE(Event::board(BoardCall::fill_box, 0, 0, 639, 511, 0), Event::board(BoardCall::fill_box, 0, 0, 639, 479, 0));
}

// Counts the board pixels of one colour and checks they form the given rectangle.
void expect_box(const AcceleratorBoard& b, int x1, int y1, int x2, int y2, uint8_t colour) {
  for (int y = 0; y < AcceleratorBoard::height; y++)
    for (int x = 0; x < AcceleratorBoard::width; x++) {
      // Compared for every pixel both ways: a missing pixel inside fails just as a stray one
      // outside does.
      bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
      ASSERT_EQ(b.picture[y * AcceleratorBoard::width + x] == colour, inside) << x << "," << y;
    }
}

TEST(BoardLibrary, FillBoxIsClippedToTheBoard) {
  const struct {
    // The corners as passed, both inclusive: 10, 20 to 12, 21 is 3 x 2 pixels. They may lie
    // outside the 640 x 480 board.
    int x1, y1, x2, y2;
    int cx1, cy1, cx2, cy2;  // what is filled; cx1 > cx2 for nothing
  } cases[] = {
      {10, 20, 12, 21, 10, 20, 12, 21},
      {-10, -10, 5, 5, 0, 0, 5, 5},
      {0, 0, 639, 511, 0, 0, 639, 479},        // the first clear of the board
      {630, 470, 700, 500, 630, 470, 639, 479},
      {640, 0, 700, 10, 1, 0, 0, 0},
      {5, 5, 4, 10, 1, 0, 0, 0},               // corners the wrong way round
  };
  for (const auto& c : cases) {
    Machine& m = build_machine(with_board());
    ASSERT_EQ(board_set_mode(2), 0);
    board_fill_box(c.x1, c.y1, c.x2, c.y2, 9);
    expect_box(m.board, c.cx1, c.cy1, c.cx2, c.cy2, 9);
  }
}

TEST(BoardLibrary, PutImageIsClippedAndKeepsItsRowStride) {
  const struct {
    // In turn: wholly on the board, over the right and bottom edges, and over the left and top
    // edges.
    int x, y;
  } cases[] = {{100, 200}, {630, 478}, {-5, -1}};
  const int w = 20, h = 3;
  std::vector<uint8_t> image(w * h);
  // Values 1 to 60, never 0, so an image pixel cannot be mistaken for untouched board.
  for (int i = 0; i < w * h; i++) image[i] = uint8_t(i + 1);
  for (const auto& c : cases) {
    Machine& m = build_machine(with_board());
    ASSERT_EQ(board_set_mode(2), 0);
    board_put_image(c.x, c.y, c.x + w - 1, c.y + h - 1, 1, image.data());
    int written = 0;
    for (int y = 0; y < AcceleratorBoard::height; y++)
      for (int x = 0; x < AcceleratorBoard::width; x++) {
        uint8_t got = m.board.picture[y * AcceleratorBoard::width + x];
        // The image position that belongs to this board pixel. For the image at -5, -1, board
        // pixel 0, 0 has sx = 5 and sy = 1, so it must hold image[25] = 26. A clip that forgot to
        // skip the hidden columns or rows would give another value.
        int sx = x - c.x, sy = y - c.y;
        bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
        ASSERT_EQ(got, inside ? image[sy * w + sx] : 0) << x << "," << y;
        written += inside;
      }
    // Guards against a case that lies wholly off the board, where the comparison above would pass
    // with nothing drawn.
    EXPECT_GT(written, 0);
  }
}

TEST(BoardLibrary, EndPutsBackTheStartStateExceptTheFirst16Entries) {
  for (int flag : {1, 0}) {
    Machine& m = build_machine(with_board());
    // Written straight into the palette before the mode set, so this is the state that board_end
    // has to bring back: component 0 is the index, component 1 stays 0.
    for (int i = 0; i < 256; i++) m.board.palette[i][0] = uint8_t(i);  // found at start-up
    ASSERT_EQ(board_set_mode(2), 0);
    EXPECT_TRUE(m.board.io.started);
    board_display(1);
    const uint8_t white[3] = {255, 255, 255};
    for (int i = 0; i < 256; i++) board_set_colour(white, i);
    EXPECT_EQ(m.board.palette[200][1], 255);
    board_end(flag);
    EXPECT_FALSE(m.board.io.started);
    EXPECT_FALSE(m.board.io.display_on);
    for (int i = 0; i < 256; i++) {
      // With flag 1, entries 0 to 15 keep the program's colours. Entry 5 then reads 255, 255, but
      // 5, 0 with flag 0; entry 16 is restored either way.
      bool kept = flag == 1 && i < 16;
      EXPECT_EQ(m.board.palette[i][0], kept ? 255 : i) << i;
      EXPECT_EQ(m.board.palette[i][1], kept ? 255 : 0) << i;
    }
  }
}

TEST(BoardLibrary, ModeSetAndEndOverwriteTheE000Scratch) {
  build_machine(with_board());
  std::vector<uint8_t> found(2600);
  for (size_t i = 0; i < found.size(); i++) found[i] = uint8_t(i * 5);
  hw_copy_to_real(0xE000, 0, found.data(), found.size());

  std::vector<uint8_t> now(found.size());
  // Reads the memory again and counts the changed bytes among the first 2560. It also checks on
  // each call that the last 40 of the 2600 bytes are as they were.
  auto differing = [&] {
    hw_copy_from_real(now.data(), 0xE000, 0, now.size());
    int n = 0;
    for (size_t i = 0; i < 2560; i++) n += now[i] != found[i];
    EXPECT_TRUE(std::equal(now.begin() + 2560, now.end(), found.begin() + 2560));  // beyond stays
    return n;
  };
  ASSERT_EQ(board_set_mode(2), 0);
  // A limit below 2560, because an overwritten byte may happen to equal the one found there.
  EXPECT_GT(differing(), 2000);
  // Puts the found bytes back first. Otherwise what the mode set left behind would be counted
  // again, and the check after board_end would pass even if that call wrote nothing.
  hw_copy_to_real(0xE000, 0, found.data(), 2560);
  board_end(1);
  EXPECT_GT(differing(), 2000);
}

}  // namespace
