// The run settings: one record for the whole run, fixed by the entry point and read by the
// frame steps and the screen. Each field keeps its 16-bit value.
#pragma once
#include <cstdint>

enum class DisplayMode : int16_t {
  not_started = -1,  // before the display start-up
  none = 0,          // no 256-colour screen: converter behaviour
  builtin_256 = 1,   // the PC-9821's built-in 256-colour graphics
  board = 2,         // the accelerator board
};

enum class Switch : int16_t { off = 0, on = 1 };

enum class SaveMode : int16_t {
  on_key = 0,       // frames are shown, and saved on [S]
  every_frame = 1,  // every frame is written as BMP and not shown
};

struct RunSettings {
  DisplayMode display_mode = DisplayMode::not_started;
  Switch key_wait = Switch::on;       // wait for a key after each shown frame
  Switch beep_on_wait = Switch::on;   // ring the bell when a key wait begins
  SaveMode save_mode = SaveMode::on_key;
};
extern RunSettings run_settings;

// A screen was started: the display mode is the built-in one or the board.
inline bool screen_started(DisplayMode mode) {
  return mode == DisplayMode::builtin_256 || mode == DisplayMode::board;
}
