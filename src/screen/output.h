// Placement, palette and row output on the screen that display start-up chose.
#pragma once
#include <cstdint>

// Size of the picture placed last; the 640 x 512 start value maps to corner (0, 0), as 224 - 512 /
// 2 = -32 is clamped.
struct ScreenState {
  int16_t last_width = 640;
  int16_t last_height = 512;
};
extern ScreenState screen_state;

void show_palette();
void place_picture(int16_t width, int16_t height);
void board_output(int16_t on);
// Centring uses picture_height, not count, so strips stay together: height 400 puts row y at 24 +
// y.
void put_rows(int16_t x, int16_t y, int16_t width, int16_t count, const uint8_t* pixels,
              int16_t picture_height);
void palette_to_ports();
void palette_to_board();
void vram_put_row(int16_t x, int16_t y, int16_t width, const uint8_t* pixels);
void vram_put_rows(int16_t x, int16_t y, int16_t width, int16_t count, const uint8_t* pixels);
void board_put_rows(int16_t x, int16_t y, int16_t width, int16_t count, const uint8_t* pixels);
void clear_box(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
void screen_output_reset();
