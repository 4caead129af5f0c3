// The GA-1024-series board library on the emulated board. Like the real library it keeps work
// data at E000:0000-09FF while it sets the board up and ends it.
#include "pc98/board.h"

#include "pc98/machine.h"

namespace {

constexpr uint32_t scratch_address = 0xE0000;  // E000:0000
constexpr uint32_t scratch_size = 2560;

// The library's work data: the palette it holds, then its own bookkeeping.
void use_scratch(Machine& m) {
  const uint8_t* palette = &m.board.palette[0][0];
  for (uint32_t i = 0; i < scratch_size; i++) {
    uint8_t byte = i < sizeof m.board.palette ? palette[i] : uint8_t(0xA5 ^ (i * 7));
    m.memory_write(scratch_address + i, byte);
  }
}

// The machine, with the call and every argument noted in its log.
Machine& call(BoardCall what, int first, int second = 0, int third = 0, int fourth = 0, int fifth = 0) {
  Machine& m = machine();
  m.events.add(Event::board(what, first, second, third, fourth, fifth));
  return m;
}

}  // namespace

int board_set_mode(int mode) {
  Machine& m = call(BoardCall::set_mode, mode);
  if (!m.board.present) return -1;
  m.board.set_mode(mode);
  use_scratch(m);
  return 0;
}

void board_display(int on) {
  Machine& m = call(BoardCall::display, on);
  if (m.board.present) m.board.display(on != 0);
}

void board_set_colour(const uint8_t rgb[3], int index) {
  Machine& m = rgb ? call(BoardCall::set_colour, rgb[0], rgb[1], rgb[2], index)
                   : call(BoardCall::set_colour, -1, -1, -1, index);
  if (m.board.present && rgb) m.board.set_colour(rgb, index);
}

void board_fill_box(int x1, int y1, int x2, int y2, int colour) {
  Machine& m = call(BoardCall::fill_box, x1, y1, x2, y2, colour);
  if (m.board.present) m.board.fill_box(x1, y1, x2, y2, uint8_t(colour));
}

void board_put_image(int x1, int y1, int x2, int y2, int form, const uint8_t* pixels) {
  Machine& m = call(BoardCall::put_image, x1, y1, x2, y2, form);
  if (m.board.present && form == 1 && pixels) m.board.put_image(x1, y1, x2, y2, pixels);
}

void board_end(int flag) {
  Machine& m = call(BoardCall::end, flag);
  if (!m.board.present || !m.board.io.started) return;
  m.board.end(flag);
  use_scratch(m);
}
