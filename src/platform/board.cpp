// Placeholder until the board is emulated.
#include "platform/board.h"
int board_set_mode(int) { return -1; }
void board_display(int) {}
void board_set_colour(const uint8_t*, int) {}
void board_fill_box(int, int, int, int, int) {}
void board_put_image(int, int, int, int, int, const uint8_t*) {}
void board_end(int) {}
