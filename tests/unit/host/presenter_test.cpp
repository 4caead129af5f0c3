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

// The window's own keys, and every other key left to the program.
TEST(WindowKeys, FullScreenAndZoomKeysAreTheWindowsOwn) {
  struct Case {
    WindowKey key;
    WindowAction action;
  } cases[] = {
      {{0, true, false, false}, WindowAction::full_screen},   // F11
      {{0, true, false, true}, WindowAction::full_screen},    // Alt+F11
      {{0, false, true, true}, WindowAction::full_screen},    // Alt+Enter
      {{0, false, true, false}, WindowAction::none},          // Enter goes on
      {{'+', false, false, false}, WindowAction::zoom_in},
      {{'-', false, false, false}, WindowAction::zoom_out},
      {{'0', false, false, false}, WindowAction::zoom_fit},
      {{'+', false, false, true}, WindowAction::none},        // Alt with a key is the program's
      {{'0', false, false, true}, WindowAction::none},
      {{'=', false, false, false}, WindowAction::none},
      {{'1', false, false, false}, WindowAction::none},
      {{'s', false, false, false}, WindowAction::none},
      {{0, false, false, false}, WindowAction::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_action(c.key), c.action)
        << c.key.character << " f11 " << c.key.f11 << " enter " << c.key.enter << " alt " << c.key.alt;
  EXPECT_EQ(wheel_action(1, true), WindowAction::zoom_in);
  EXPECT_EQ(wheel_action(-2, true), WindowAction::zoom_out);
  EXPECT_EQ(wheel_action(1, false), WindowAction::none);
  EXPECT_EQ(wheel_action(0, true), WindowAction::none);
}

TEST(WindowScale, ZoomByWholeFactorsWithinTheDesktop) {
  struct Case {
    WindowAction action;
    int now, largest, scale;
  } cases[] = {
      {WindowAction::zoom_in, 1, 3, 2},  {WindowAction::zoom_in, 3, 3, 3},
      {WindowAction::zoom_in, 1, 1, 1},  {WindowAction::zoom_in, 5, 3, 3},
      {WindowAction::zoom_out, 2, 3, 1}, {WindowAction::zoom_out, 1, 3, 1},
      {WindowAction::zoom_out, 5, 3, 3}, {WindowAction::zoom_fit, 1, 3, 3},
      {WindowAction::zoom_fit, 3, 2, 2}, {WindowAction::zoom_in, 1, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zoomed_scale(c.action, c.now, c.largest), c.scale)
        << int(c.action) << " from " << c.now << " up to " << c.largest;

  // The frame counts against the desktop.
  EXPECT_EQ(largest_scale({0, 0, 1920, 1080}, {}), 2);
  EXPECT_EQ(largest_scale({0, 0, 1920, 1440}, {}), 3);
  EXPECT_EQ(largest_scale({0, 0, 1920, 1440}, {2, 30, 2, 2}), 2);
  EXPECT_EQ(largest_scale({0, 0, 600, 400}, {}), 1);

  // The centre stays where it was, as far as the desktop allows; the frame stays on it.
  const DesktopArea desktop{0, 24, 1920, 1416};
  const WindowFrame frame{4, 28, 4, 4};
  struct Place {
    DesktopArea now;
    int scale;
    DesktopArea after;
  } places[] = {
      {{640, 500, 640, 480}, 2, {320, 260, 1280, 960}},
      {{320, 260, 1280, 960}, 1, {640, 500, 640, 480}},
      {{0, 52, 640, 480}, 2, {4, 52, 1280, 960}},          // pushed off the top-left edges
      {{1276, 956, 640, 480}, 2, {636, 476, 1280, 960}},   // off the bottom-right ones
      {{100, 100, 1280, 960}, 3, {4, 52, 1920, 1440}},     // larger than the desktop: its corner on it
  };
  for (const Place& p : places) {
    const DesktopArea at = zoomed_area(p.now, p.scale, desktop, frame);
    EXPECT_EQ(at, p.after) << p.now.x << ", " << p.now.y << " at " << p.scale << ": " << at.x << ", " << at.y
                           << " " << at.width << " x " << at.height;
  }
}

// A save note stays through the frame after the save and for a second from it, however fast
// the frames go on; the caption follows them meanwhile.
TEST(WindowTitle, SavedNoteHeldASecondWithoutHoldingTheFrames) {
  WindowTitle title;
  title.show("A.SPR", 1, 3, 100);
  title.note_saved("A0.bmp");
  EXPECT_EQ(title.text(), "A.SPR 1/3 (saved A0.bmp) - kelpview");
  title.show("A.SPR", 2, 3, 190);
  title.reached(200);  // the window took its time to show it: the second runs from there
  EXPECT_EQ(title.text(), "A.SPR 2/3 (saved A0.bmp) - kelpview");
  title.changed = false;
  title.show("A.SPR", 3, 3, 400);  // the next frame, soon after
  title.reached(410);
  EXPECT_EQ(title.text(), "A.SPR 3/3 (saved A0.bmp) - kelpview");
  title.changed = false;
  title.expire(1199);
  EXPECT_FALSE(title.changed);
  EXPECT_EQ(title.text(), "A.SPR 3/3 (saved A0.bmp) - kelpview");
  title.expire(1200);  // a second after the frame that came with it
  EXPECT_TRUE(title.changed);
  EXPECT_EQ(title.text(), "A.SPR 3/3 - kelpview");

  // A frame that comes after the second takes the note away itself.
  title.note_saved("A2.bmp");
  title.show("B.DGT", 1, 1, 5000);
  EXPECT_EQ(title.text(), "B.DGT (saved A2.bmp) - kelpview");
  title.expire(9000);
  EXPECT_EQ(title.text(), "B.DGT (saved A2.bmp) - kelpview");  // no frame yet after the save's
  title.show("C.DGT", 1, 1, 9000);
  EXPECT_EQ(title.text(), "C.DGT - kelpview");

  // A save late in the wait of the frame after it still has its second.
  title.show("D.SPR", 1, 2, 10000);
  title.note_saved("D0.bmp");
  title.show("D.SPR", 2, 2, 30000);
  title.expire(30999);
  EXPECT_EQ(title.text(), "D.SPR 2/2 (saved D0.bmp) - kelpview");
  // A second save in the time shows the newer file, for its own second.
  title.note_saved("D1.bmp");
  title.show("E.DGT", 1, 1, 30500);
  title.show("F.DGT", 1, 1, 31000);
  EXPECT_EQ(title.text(), "F.DGT (saved D1.bmp) - kelpview");
  title.expire(31500);
  EXPECT_EQ(title.text(), "F.DGT - kelpview");
}

TEST(WindowTitle, FollowingTheNoticesDropsAHeldNoteInTime) {
  Machine m(pc9821_with_board());
  WindowTitle title;
  const auto same = [](const std::string& text) { return text; };
  m.title.show("A.SPR", 1, 3);
  m.title.note_saved("A0.bmp");
  m.title.show("A.SPR", 2, 3);
  title.follow(m.title, same, 1000);
  EXPECT_EQ(title.text(), "A.SPR 2/3 (saved A0.bmp) - kelpview");
  m.title.show("A.SPR", 3, 3);
  title.follow(m.title, same, 1500);
  EXPECT_EQ(title.text(), "A.SPR 3/3 (saved A0.bmp) - kelpview");
  title.changed = false;
  title.follow(m.title, same, 1999);
  EXPECT_FALSE(title.changed);
  title.follow(m.title, same, 2000);  // no new notice: the pump's time alone
  EXPECT_TRUE(title.changed);
  EXPECT_EQ(title.text(), "A.SPR 3/3 - kelpview");
}

}  // namespace
