// The GA-1024-series board library on the emulated board: mode set and end with the state that
// the end puts back, display switch, palette, and box and image drawing clipped to 640 x 480.
#include "platform/board.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace {

constexpr uint32_t scratch_address = 0xE0000;  // E000:0000
constexpr uint32_t scratch_size = 2560;

// The library keeps its work data at E000:0000-09FF while it sets up or ends the board: the
// palette it holds, then its own bookkeeping.
void use_scratch(Machine& m) {
  const uint8_t* palette = &m.board.palette[0][0];
  for (uint32_t i = 0; i < scratch_size; i++) {
    uint8_t byte = i < sizeof m.board.palette ? palette[i] : uint8_t(0xA5 ^ (i * 7));
    m.memory_write(scratch_address + i, byte);
  }
}

// Clips the rectangle with corners (x1, y1)-(x2, y2), both included, to the board's area.
// False when nothing of it is left, or the corners are the wrong way round.
struct Clip {
  long long left, top, right, bottom;
};

bool clip(int x1, int y1, int x2, int y2, Clip& c) {
  if (x2 < x1 || y2 < y1) return false;
  c.left = std::max<long long>(x1, 0);
  c.top = std::max<long long>(y1, 0);
  c.right = std::min<long long>(x2, AcceleratorBoard::width - 1);
  c.bottom = std::min<long long>(y2, AcceleratorBoard::height - 1);
  return c.left <= c.right && c.top <= c.bottom;
}

}  // namespace

int board_set_mode(int mode) {
  Machine& m = machine();
  AcceleratorBoard& board = m.board;
  if (!board.present) return -1;
  if (!board.started) {
    board.saved_display_on = board.display_on;
    std::memcpy(board.saved_palette, board.palette, sizeof board.palette);
  }
  use_scratch(m);
  board.started = true;
  board.mode = mode;
  std::fill(board.picture.begin(), board.picture.end(), 0);
  board.changes++;
  return 0;
}

void board_display(int on) {
  AcceleratorBoard& board = machine().board;
  if (!board.present) return;
  board.display_on = on != 0;
  board.changes++;
}

void board_set_colour(const uint8_t rgb[3], int index) {
  AcceleratorBoard& board = machine().board;
  if (!board.present || !rgb || index < 0 || index > 255) return;
  std::memcpy(board.palette[index], rgb, 3);
  board.changes++;
}

void board_fill_box(int x1, int y1, int x2, int y2, int colour) {
  AcceleratorBoard& board = machine().board;
  Clip c;
  if (!board.present || !clip(x1, y1, x2, y2, c)) return;
  for (long long y = c.top; y <= c.bottom; y++) {
    uint8_t* row = board.picture.data() + y * AcceleratorBoard::width;
    std::fill(row + c.left, row + c.right + 1, uint8_t(colour));
  }
  board.changes++;
}

void board_put_image(int x1, int y1, int x2, int y2, int form, const uint8_t* pixels) {
  AcceleratorBoard& board = machine().board;
  Clip c;
  if (!board.present || form != 1 || !pixels || !clip(x1, y1, x2, y2, c)) return;
  long long stride = (long long)x2 - x1 + 1;
  for (long long y = c.top; y <= c.bottom; y++) {
    const uint8_t* source = pixels + (y - y1) * stride + (c.left - x1);
    std::memcpy(board.picture.data() + y * AcceleratorBoard::width + c.left, source, size_t(c.right - c.left + 1));
  }
  board.changes++;
}

void board_end(int flag) {
  Machine& m = machine();
  AcceleratorBoard& board = m.board;
  if (!board.present || !board.started) return;
  // With flag 1 the first 16 entries keep the colours the program gave them.
  int first = flag == 1 ? 16 : 0;
  for (int i = first; i < 256; i++) std::memcpy(board.palette[i], board.saved_palette[i], 3);
  board.display_on = board.saved_display_on;
  board.started = false;
  board.mode = -1;
  use_scratch(m);
  board.changes++;
}
