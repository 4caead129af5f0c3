// Placeholder: nothing is drawn with no screen.
#include "screen/output.h"
ScreenState screen_state;
void show_palette() {}
void place_picture(int16_t width, int16_t height) {
  screen_state.last_width = width;
  screen_state.last_height = height;
}
void board_output(int16_t) {}
void put_rows(int16_t, int16_t, int16_t, int16_t, const uint8_t*, int16_t) {}
void palette_to_ports() {}
void palette_to_board() {}
void vram_put_row(int16_t, int16_t, int16_t, const uint8_t*) {}
void vram_put_rows(int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void board_put_rows(int16_t, int16_t, int16_t, int16_t, const uint8_t*) {}
void clear_box(int16_t, int16_t, int16_t, int16_t, uint8_t) {}
void screen_output_reset() { screen_state = ScreenState{}; }
