// The library of the GA-1024-series accelerator board.
#pragma once
#include <cstdint>

int board_set_mode(int mode);     // -1 when no board is found, else 0
void board_display(int on);
void board_set_colour(const uint8_t rgb[3], int index);
void board_fill_box(int x1, int y1, int x2, int y2, int colour);
void board_put_image(int x1, int y1, int x2, int y2, int form, const uint8_t* pixels);
void board_end(int flag);
