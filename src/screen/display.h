// Display start-up and shut-down: the board first, then the PC-9821's built-in 256 colours.
#pragma once
#include <cstdint>

#include "session/settings.h"

struct DisplayState {
  uint8_t plane_save[2560] = {};
  uint16_t saved_mode_word = 0;
  uint16_t keep_256_at_exit = 0;
  uint16_t machine_flags = 0;
};
extern DisplayState display_state;

// Finds and starts a 256-colour screen: the board first, then the built-in one; none when the
// machine has neither.
DisplayMode start_display();
void stop_display();
void enter_256_colours();
void leave_256_colours();
void dim_palette(int16_t percent);
void display_reset();
