// Placement, palette and row output: the built-in screen is written through its video window
// and palette ports, the board through its library. Every picture is centred on (320, 224).
#include "screen/output.h"

#include <cstring>

#include "pc98/board.h"
#include "pc98/hardware.h"
#include "screen/ports.h"
#include "session/current_palette.h"
#include "session/settings.h"

ScreenState screen_state;

namespace {

constexpr int screen_width = 640;
constexpr int last_row = 463;            // the built-in screen takes rows 0-463
constexpr int centre_x = 320, centre_y = 224;

// The 32 KB video window and the bank register that picks which 32 KB of video memory it shows.
constexpr uint16_t vram_window_segment = 0xA800;
constexpr uint16_t bank_register_segment = 0xE000;
constexpr uint16_t bank_register_offset = 0x0004;
constexpr uint32_t bank_size = 32768;

constexpr int board_form_bytes = 1;      // one byte per pixel, rows back to back

int16_t left_offset(int16_t width) {
  int offset = centre_x - width / 2;
  return int16_t(offset < 0 ? 0 : offset);
}

int16_t top_offset(int16_t height) {
  int offset = centre_y - height / 2;
  return int16_t(offset < 0 ? 0 : offset);
}

void select_bank(uint32_t bank) { hw_poke_word(bank_register_segment, bank_register_offset, uint16_t(bank)); }

}  // namespace

void show_palette() {
  if (run_settings.display_mode == DisplayMode::builtin_256) palette_to_ports();
  else if (run_settings.display_mode == DisplayMode::board) palette_to_board();
}

void place_picture(int16_t width, int16_t height) {
  const int16_t last_w = screen_state.last_width, last_h = screen_state.last_height;
  if (screen_started(run_settings.display_mode)) {
    const int16_t x = left_offset(last_w), y = top_offset(last_h);
    if (run_settings.display_mode == DisplayMode::board) {
      if (width < last_w || height < last_h) board_fill_box(x, y, x + last_w - 1, y + last_h - 1, 0);
    } else if (width < last_w) {
      clear_box(x, y, last_w, last_h, 0);
    } else if (height < last_h) {
      // A band above and one below the new picture; the lower band's row is not clamped.
      const int16_t band = int16_t((last_h - height + 1) / 2);
      clear_box(x, y, last_w, band, 0);
      clear_box(x, int16_t(centre_y + height / 2), last_w, band, 0);
    }
  }
  screen_state.last_width = width;
  screen_state.last_height = height;
}

void board_output(int16_t on) {
  if (run_settings.display_mode == DisplayMode::board) board_display(on);
}

void put_rows(int16_t x, int16_t y, int16_t width, int16_t count, const uint8_t* pixels,
              int16_t picture_height) {
  const int16_t left = int16_t(x + left_offset(width));
  const int16_t top = int16_t(y + top_offset(picture_height));
  if (run_settings.display_mode == DisplayMode::builtin_256) vram_put_rows(left, top, width, count, pixels);
  else if (run_settings.display_mode == DisplayMode::board) board_put_rows(left, top, width, count, pixels);
}

void palette_to_ports() {
  for (int i = 0; i < 256; ++i) {
    hw_port_out(port_palette_index, uint8_t(i));
    hw_port_out(port_palette_green, palette_quads[i][1]);
    hw_port_out(port_palette_red, palette_quads[i][2]);
    hw_port_out(port_palette_blue, palette_quads[i][0]);
  }
}

void palette_to_board() {
  for (int i = 0; i < 256; ++i) {
    const uint8_t rgb[3] = {palette_quads[i][2], palette_quads[i][1], palette_quads[i][0]};
    board_set_colour(rgb, i);
  }
}

void vram_put_row(int16_t x, int16_t y, int16_t width, const uint8_t* pixels) {
  // A row that starts off the screen is dropped whole; one that runs past the right edge is cut.
  if (x < 0 || y < 0 || x > screen_width - 1 || y > last_row) return;
  int length = width;
  if (x + length > screen_width) length = screen_width - x;
  if (length <= 0) return;
  const uint32_t address = uint32_t(y) * screen_width + uint32_t(x);
  const uint32_t bank = address >> 15;
  const uint32_t offset = address & 0x7FFF;
  select_bank(bank);
  if (offset + uint32_t(length) - 1 < bank_size) {
    hw_copy_to_real(vram_window_segment, uint16_t(offset), pixels, size_t(length));
    return;
  }
  const uint32_t first = bank_size - offset;
  hw_copy_to_real(vram_window_segment, uint16_t(offset), pixels, first);
  select_bank(bank + 1);
  hw_copy_to_real(vram_window_segment, 0, pixels + first, (offset + uint32_t(length)) & 0x7FFF);
}

void vram_put_rows(int16_t x, int16_t y, int16_t width, int16_t count, const uint8_t* pixels) {
  if (width <= 0) return;  // no row of such a width writes anything
  for (int i = 0; i < count; ++i)
    vram_put_row(x, int16_t(y + i), width, pixels + ptrdiff_t(i) * width);
}

void board_put_rows(int16_t x, int16_t y, int16_t width, int16_t count, const uint8_t* pixels) {
  board_put_image(x, y, x + width - 1, y + count - 1, board_form_bytes, pixels);
}

void clear_box(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
  if (run_settings.display_mode == DisplayMode::builtin_256) {
    // One filled row serves every row of the box; the row writer stops at the right edge.
    uint8_t row[screen_width];
    std::memset(row, colour, sizeof row);
    for (int j = 0; j < height; ++j) vram_put_rows(x, int16_t(y + j), width, 1, row);
  } else if (run_settings.display_mode == DisplayMode::board) {
    board_fill_box(x, y, x + width - 1, y + height - 1, colour);
  }
}

void screen_output_reset() { screen_state = ScreenState{}; }
