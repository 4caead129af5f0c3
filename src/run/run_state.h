// Program-wide run settings and the path buffers of the file being handled.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

struct RunSettings {
  int16_t display_mode = -1;  // -1 not started, 0 converter, 1 built-in 256 colours, 2 board
  int16_t key_wait = 1;
  int16_t beep_on_wait = 1;
  int16_t save_mode = 0;      // 1: every frame is written as BMP and not shown
};
extern RunSettings run_settings;

// Directory parts and whole paths hold what the host allows; name and extension keep the DOS
// sizes, since they decide the dispatch and the output names.
constexpr size_t path_buffer_size = PATH_MAX;
constexpr size_t name_buffer_size = 9;   // 8 characters
constexpr size_t ext_buffer_size = 5;    // dot and 3 characters, at most 4

extern char cur_drive[3];
extern char cur_dir[path_buffer_size];
extern char cur_name[name_buffer_size];
extern char cur_ext[ext_buffer_size];
extern char pal_path[path_buffer_size];
extern char out_path[path_buffer_size];

// Puts the settings and buffers back to their start values (tests call it between cases).
void run_state_reset();
