// Placement, palette and row output on a started built-in screen and a started board: what
// lands in video memory, on the board and in the palette registers.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "test_support.h"

namespace {

constexpr int columns = 640;

Machine& started_builtin() {
  Machine& m = reset_program(pc9821());
  run_settings.display_mode = start_display();
  EXPECT_EQ(run_settings.display_mode, DisplayMode::builtin_256);
  m.events.clear();
  return m;
}

Machine& started_board() {
  Machine& m = reset_program(with_board());
  run_settings.display_mode = start_display();
  EXPECT_EQ(run_settings.display_mode, DisplayMode::board);
  m.events.clear();
  return m;
}

struct Box {
  int x, y, width, height;
};

// What a screen of `rows` rows of 640 bytes holds when it was all `fill` and the boxes were
// cleared to 0 (clipped to 640 columns and `visible_rows` rows).
Bytes filled_with_holes(size_t size, uint8_t fill, const std::vector<Box>& boxes, int visible_rows) {
  Bytes screen(size, fill);
  for (const Box& b : boxes)
    for (int y = std::max(b.y, 0); y < std::min(b.y + b.height, visible_rows); ++y)
      for (int x = std::max(b.x, 0); x < std::min(b.x + b.width, columns); ++x)
        screen[size_t(y) * columns + size_t(x)] = 0;
  return screen;
}

uint8_t picture_pixel(int row, int column) { return uint8_t((row * 7 + column * 3) % 255 + 1); }

// Draws a picture the way a frame step does: place it, switch the board on, one row at a time.
void draw_picture(int16_t width, int16_t height) {
  place_picture(width, height);
  board_output(1);
  Bytes row(static_cast<size_t>(width));
  for (int16_t y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[size_t(x)] = picture_pixel(y, x);
    put_rows(0, y, width, 1, row.data(), height);
  }
}

// The screen after draw_picture on an empty one: the picture at (left, top), clipped.
Bytes expected_picture(size_t size, int width, int height, int left, int top, int visible_rows) {
  Bytes screen(size, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if (top + r < visible_rows && left + c < columns)
        screen[size_t(top + r) * columns + size_t(left + c)] = picture_pixel(r, c);
  return screen;
}

struct PlaceCase {
  const char* what;
  int16_t last_width, last_height;  // 0: the first picture of the run
  int16_t width, height;
  std::vector<Box> cleared;
};

}  // namespace

TEST(ScreenPalette, GoesToThePortsOnTheBoardOrNowhere) {
  for (int i = 0; i < 256; ++i) {
    palette_quads[i][0] = uint8_t(i);         // blue
    palette_quads[i][1] = uint8_t(255 - i);   // green
    palette_quads[i][2] = uint8_t(i ^ 0x5A);  // red
  }
  uint8_t quads_saved[256][4];
  std::memcpy(quads_saved, palette_quads, sizeof quads_saved);

  {
    Machine& m = started_builtin();
    std::memcpy(palette_quads, quads_saved, sizeof quads_saved);
    show_palette();
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(m.palette.blue[i], i) << i;
      ASSERT_EQ(m.palette.green[i], 255 - i) << i;
      ASSERT_EQ(m.palette.red[i], i ^ 0x5A) << i;
    }
    // One pass, no reads: index, green, red, blue for every entry.
    const std::vector<uint16_t> ports = m.events.ports();
    ASSERT_EQ(m.events.list.size(), 1024u);
    ASSERT_EQ(m.events.of(Event::Kind::port_out).size(), 1024u);
    const uint16_t order[] = {0xA8, 0xAA, 0xAC, 0xAE};
    for (size_t i = 0; i < ports.size(); ++i) ASSERT_EQ(ports[i], order[i % 4]) << i;
  }
  {
    Machine& m = started_board();
    std::memcpy(palette_quads, quads_saved, sizeof quads_saved);
    show_palette();
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(m.board.palette[i][0], i ^ 0x5A) << i;
      ASSERT_EQ(m.board.palette[i][1], 255 - i) << i;
      ASSERT_EQ(m.board.palette[i][2], i) << i;
    }
    EXPECT_TRUE(m.events.ports().empty());
  }
  {
    Machine& m = started_builtin();
    std::memcpy(palette_quads, quads_saved, sizeof quads_saved);
    run_settings.display_mode = DisplayMode::none;
    show_palette();
    EXPECT_TRUE(m.events.list.empty());
    EXPECT_EQ(m.palette.counters.changes, 0u);
  }
}

TEST(ScreenPlacement, BuiltInClearsWhatTheNewPictureLeavesUncovered) {
  const PlaceCase cases[] = {
      // The remembered 640 x 512 area starts at row 0; only rows 0-463 exist.
      {"first picture narrower", 0, 0, 320, 200, {{0, 0, 640, 464}}},
      // As wide but shorter than 512: a 16-row band on top, the lower one starts at row 464.
      {"first picture 640 x 480", 0, 0, 640, 480, {{0, 0, 640, 16}}},
      {"first picture full size", 0, 0, 640, 512, {}},
      {"same size again", 400, 300, 400, 300, {}},
      {"narrower", 400, 300, 200, 100, {{120, 74, 400, 300}}},
      {"narrower but taller", 400, 300, 200, 400, {{120, 74, 400, 300}}},
      {"as wide, shorter", 400, 300, 400, 100, {{120, 74, 400, 100}, {120, 274, 400, 100}}},
      {"as wide, shorter by an odd count", 400, 301, 400, 100,
       {{120, 74, 400, 101}, {120, 274, 400, 101}}},
      {"wider, shorter", 400, 300, 500, 100, {{120, 74, 400, 100}, {120, 274, 400, 100}}},
      {"as wide, taller", 400, 100, 400, 300, {}},
      // An odd height: the new picture ends on row 224 + 101 / 2 = 274, where the lower band starts.
      {"odd height after a taller", 400, 300, 400, 101, {{120, 74, 400, 100}, {120, 274, 400, 100}}},
      {"odd height after an odd taller", 400, 301, 400, 99, {{120, 74, 400, 101}, {120, 273, 400, 101}}},
      {"odd height after a shorter", 400, 100, 400, 301, {}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = started_builtin();
    if (c.last_width) place_picture(c.last_width, c.last_height);
    std::fill(m.vram.bytes.begin(), m.vram.bytes.end(), 0xFF);
    m.events.clear();
    place_picture(c.width, c.height);
    EXPECT_EQ(screen_state.last_width, c.width);
    EXPECT_EQ(screen_state.last_height, c.height);
    EXPECT_TRUE(m.vram.bytes == filled_with_holes(m.vram.bytes.size(), 0xFF, c.cleared, 464));
    if (c.cleared.empty()) {
      EXPECT_TRUE(m.events.list.empty());
    }
  }
}

TEST(ScreenPlacement, BoardClearsTheWholePreviousArea) {
  const PlaceCase cases[] = {
      {"first picture narrower", 0, 0, 320, 200, {{0, 0, 640, 512}}},
      {"first picture lower", 0, 0, 640, 480, {{0, 0, 640, 512}}},
      {"first picture full size", 0, 0, 640, 512, {}},
      {"same size again", 400, 300, 400, 300, {}},
      {"narrower", 400, 300, 200, 100, {{120, 74, 400, 300}}},
      {"as wide, shorter", 400, 300, 400, 100, {{120, 74, 400, 300}}},
      {"larger", 400, 300, 402, 302, {}},
      {"odd height after a taller", 400, 300, 400, 101, {{120, 74, 400, 300}}},
      {"odd height after a shorter", 400, 100, 400, 301, {}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = started_board();
    if (c.last_width) place_picture(c.last_width, c.last_height);
    std::fill(m.board.picture.begin(), m.board.picture.end(), 0xFF);
    m.events.clear();
    place_picture(c.width, c.height);
    EXPECT_EQ(screen_state.last_width, c.width);
    EXPECT_EQ(screen_state.last_height, c.height);
    EXPECT_TRUE(m.board.picture == filled_with_holes(m.board.picture.size(), 0xFF, c.cleared, 480));
    // The board is asked for the whole box, the rows it does not have included.
    Log fills;
    for (const Box& b : c.cleared)
      fills.push_back(Event::board(BoardCall::fill_box, b.x, b.y, b.x + b.width - 1, b.y + b.height - 1, 0));
    EXPECT_EQ(m.events.list, fills);
  }
}

TEST(ScreenRows, RowWriterClipsAndCrossesBanks) {
  struct RowCase {
    const char* what;
    int16_t x, y, width;
    int32_t address, length;  // length 0: nothing written
    std::vector<uint16_t> banks;
  };
  const RowCase cases[] = {
      {"last row", 0, 463, 640, 463 * 640, 640, {9}},
      {"row 464", 0, 464, 640, 0, 0, {}},
      {"from column 639", 639, 10, 10, 10 * 640 + 639, 1, {0}},
      {"from column 640", 640, 10, 10, 0, 0, {}},
      {"left of the screen is dropped whole", -1, 10, 10, 0, 0, {}},
      {"above the screen", 0, -1, 10, 0, 0, {}},
      {"no width", 5, 5, 0, 0, 0, {}},
      {"negative width", 5, 5, -3, 0, 0, {}},
      {"across the first bank boundary", 0, 51, 640, 32640, 640, {0, 1}},
      {"ends on the last byte of a bank", 0, 51, 128, 32640, 128, {0}},
      {"starts on a bank", 128, 51, 20, 32768, 20, {1}},
      {"cut at the edge in the second bank", 600, 51, 100, 33240, 40, {1}},
  };
  Bytes row(700);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i % 251 + 1);
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = started_builtin();
    vram_put_row(c.x, c.y, c.width, row.data());
    Bytes expected(m.vram.bytes.size(), 0);
    std::copy(row.begin(), row.begin() + c.length, expected.begin() + c.address);
    EXPECT_TRUE(m.vram.bytes == expected);
    EXPECT_EQ(m.events.words_to(0xE0004), c.banks);
  }
}

TEST(ScreenRows, ClearBoxStopsAtTheRightEdge) {
  Machine& m = started_builtin();
  clear_box(600, 5, 100, 2, 9);
  clear_box(0, 20, 1000, 1, 4);
  Bytes expected(m.vram.bytes.size(), 0);
  std::fill_n(expected.begin() + 5 * 640 + 600, 40, 9);
  std::fill_n(expected.begin() + 6 * 640 + 600, 40, 9);
  std::fill_n(expected.begin() + 20 * 640, 640, 4);
  EXPECT_TRUE(m.vram.bytes == expected);
}

TEST(ScreenRows, PicturesAreDrawnCentred) {
  struct DrawCase {
    int16_t width, height;
    int left, top;
  };
  const DrawCase cases[] = {
      {200, 100, 220, 174},
      {201, 3, 220, 223},   // halves truncate
      {640, 100, 0, 174},   // from column 0 to 639
      {100, 480, 270, 0},   // taller than 448: from row 0
      {700, 4, 0, 222},     // wider than the screen: from column 0, cut at the edge
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    {
      Machine& m = started_builtin();
      draw_picture(c.width, c.height);
      // Rows beyond 463 do not appear on the built-in screen.
      EXPECT_TRUE(m.vram.bytes == expected_picture(m.vram.bytes.size(), c.width, c.height, c.left, c.top, 464));
    }
    {
      Machine& m = started_board();
      draw_picture(c.width, c.height);
      EXPECT_TRUE(m.board.io.display_on);
      EXPECT_EQ(m.shown(), ScreenShown::board);
      EXPECT_TRUE(m.board.picture ==
                  expected_picture(m.board.picture.size(), c.width, c.height, c.left, c.top, 480));
      // The calls as the library gets them: the remembered 640 x 512 area cleared, the board
      // on, then every row whole, a byte a pixel, also where the board clips it.
      Log calls = {Event::board(BoardCall::fill_box, 0, 0, 639, 511, 0), Event::board(BoardCall::display, 1)};
      for (int r = 0; r < c.height; ++r)
        calls.push_back(Event::board(BoardCall::put_image, c.left, c.top + r, c.left + c.width - 1, c.top + r, 1));
      EXPECT_EQ(m.events.list, calls);
    }
  }
}

TEST(ScreenRows, WithoutAScreenOnlyTheSizeIsRecorded) {
  for (bool board : {false, true}) {
    SCOPED_TRACE(board);
    Machine& m = board ? started_board() : started_builtin();
    run_settings.display_mode = DisplayMode::none;
    const uint64_t board_changes = m.board.counters.changes;
    const Bytes row(640, 5);
    place_picture(100, 50);
    EXPECT_EQ(screen_state.last_width, 100);
    EXPECT_EQ(screen_state.last_height, 50);
    board_output(1);
    put_rows(0, 0, 640, 1, row.data(), 1);
    clear_box(0, 0, 640, 10, 3);
    show_palette();
    EXPECT_TRUE(m.events.list.empty());
    EXPECT_EQ(m.vram.counters.changes, 0u);
    EXPECT_EQ(m.board.counters.changes, board_changes);
    EXPECT_FALSE(m.board.io.display_on);
  }
}
