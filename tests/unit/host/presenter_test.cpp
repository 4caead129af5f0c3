// What a window shows and does, whatever library draws it: the picture for the machine's state,
// when it opens and paints again, its whole scale and pace, and a close taken as [ESC].
#include <gtest/gtest.h>

#include <deque>

#include "host/presenter.h"
#include "pc98/key_codes.h"
#include "pc98/machine.h"

namespace {

MachineConfig pc9821_with_board() {
  MachineConfig config;
  config.pc98 = config.extended_bios = config.builtin_256 = config.board = true;
  return config;
}

void enter_256(Machine& m) {
  for (uint8_t b : {0x07, 0x21}) m.port_out(0x6A, b);
  m.bios.graphics_on();
}

void set_palette_entry(Machine& m, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  m.port_out(0xA8, index);
  m.port_out(0xAA, green);
  m.port_out(0xAC, red);
  m.port_out(0xAE, blue);
}

bool all_black(const ScreenPicture& p) {
  for (const auto& c : p.colours)
    if (c[0] || c[1] || c[2]) return false;
  return p.indexes == nullptr;
}

TEST(WindowPicture, BoardBeforeVideoMemoryBeforeBlack) {
  Machine m(pc9821_with_board());
  EXPECT_EQ(m.shown(), ScreenShown::black);
  EXPECT_TRUE(all_black(screen_picture(m, m.shown())));

  // 256-colour mode alone shows nothing until graphics are on.
  for (uint8_t b : {0x07, 0x21}) m.port_out(0x6A, b);
  EXPECT_TRUE(all_black(screen_picture(m, m.shown())));
  m.bios.graphics_on();
  set_palette_entry(m, 7, 10, 20, 30);
  m.vram.bytes[0] = 7;
  ScreenPicture p = screen_picture(m, m.shown());
  ASSERT_EQ(p.indexes, m.vram.bytes.data());
  EXPECT_EQ(p.colours[7][0], 10);
  EXPECT_EQ(p.colours[7][1], 20);
  EXPECT_EQ(p.colours[7][2], 30);

  // The board, started and on, covers video memory; its own palette goes with its picture.
  const uint8_t rgb[3] = {200, 100, 50};
  m.board.set_mode(1);
  m.board.set_colour(rgb, 7);
  EXPECT_EQ(screen_picture(m, m.shown()).indexes, m.vram.bytes.data());  // not on yet
  m.board.display(true);
  p = screen_picture(m, m.shown());
  ASSERT_EQ(p.indexes, m.board.picture.data());
  EXPECT_EQ(p.colours[7][0], 200);
  EXPECT_EQ(p.colours[7][1], 100);
  EXPECT_EQ(p.colours[7][2], 50);
}

TEST(WindowState, OpensWithTheFirstNamedPictureAndPaintsEachChange) {
  Machine m(pc9821_with_board());
  WindowState window;
  enter_256(m);
  EXPECT_FALSE(window.opens_for(shown_by(m)));  // nothing named yet
  window.wanted.show("PIC.DGT", 1, 1);
  EXPECT_TRUE(window.opens_for(shown_by(m)));
  m.bios.graphics_off();
  EXPECT_FALSE(window.opens_for(shown_by(m)));  // black
  m.bios.graphics_on();

  EXPECT_TRUE(window.paint_needed(shown_by(m)));
  window.painted(shown_by(m));
  EXPECT_FALSE(window.paint_needed(shown_by(m)));
  set_palette_entry(m, 1, 1, 2, 3);
  EXPECT_TRUE(window.paint_needed(shown_by(m)));
  window.painted(shown_by(m));
  m.board.set_mode(1);  // a board change, though the board is not shown yet
  EXPECT_TRUE(window.paint_needed(shown_by(m)));
  // The same state on another machine (one a test built afresh) is painted again.
  Machine first(pc9821_with_board()), second(pc9821_with_board());
  window.painted(shown_by(first));
  EXPECT_FALSE(window.paint_needed(shown_by(first)));
  EXPECT_TRUE(window.paint_needed(shown_by(second)));
}

TEST(WindowState, ClosingIsEscapeAheadOfTheKeysAndAgainEveryOtherPump) {
  Keyboard keyboard;
  WindowState window;
  keyboard.queue = {'a'};
  window.pump_closed(keyboard);
  EXPECT_EQ(keyboard.queue, std::deque<int>{'a'});  // open: the queue is the user's

  keyboard.queue = {'a', 'b'};
  EXPECT_TRUE(window.close(keyboard));
  EXPECT_EQ(keyboard.queue, std::deque<int>{key_escape});
  EXPECT_FALSE(window.close(keyboard));  // a second close changes nothing
  EXPECT_EQ(keyboard.queue, std::deque<int>{key_escape});

  // A wait that empties the queue before it reads still finds [ESC], and one that keeps
  // emptying it comes to an end.
  window.pump_closed(keyboard);
  EXPECT_EQ(keyboard.queue, std::deque<int>{key_escape});
  keyboard.queue.clear();
  const bool pushed[] = {true, false, true, false};
  for (bool expected : pushed) {
    window.pump_closed(keyboard);
    EXPECT_EQ(keyboard.queue.size(), expected ? 1u : 0u);
    keyboard.queue.clear();
  }
}

TEST(WindowScale, WholeFactorAtLeastOneCentredInTheArea) {
  struct Case {
    int width, height;
    ScreenPlace place;
  } cases[] = {
      {640, 480, {1, 0, 0, 640, 480}},      {0, 0, {1, -320, -240, 640, 480}},
      {1279, 959, {1, 319, 239, 640, 480}}, {1280, 960, {2, 0, 0, 1280, 960}},
      {1920, 1080, {2, 320, 60, 1280, 960}}, {3000, 500, {1, 1180, 10, 640, 480}},
  };
  for (const Case& c : cases) {
    const ScreenPlace at = screen_place(c.width, c.height);
    EXPECT_EQ(whole_scale(c.width, c.height), c.place.scale) << c.width << " x " << c.height;
    EXPECT_EQ(at.scale, c.place.scale) << c.width << " x " << c.height;
    EXPECT_EQ(at.x, c.place.x) << c.width << " x " << c.height;
    EXPECT_EQ(at.y, c.place.y) << c.width << " x " << c.height;
    EXPECT_EQ(at.width, c.place.width) << c.width << " x " << c.height;
    EXPECT_EQ(at.height, c.place.height) << c.width << " x " << c.height;
  }
}

TEST(WindowScale, EachPictureStaysOneRefresh) {
  EXPECT_EQ(refresh_wait_ms(0, 16), 16u);
  EXPECT_EQ(refresh_wait_ms(10, 16), 6u);
  EXPECT_EQ(refresh_wait_ms(16, 16), 0u);
  EXPECT_EQ(refresh_wait_ms(1000, 16), 0u);
}

}  // namespace
