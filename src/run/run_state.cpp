/*
 * Holds the settings and path strings that one run shares.
 */
#include "run/run_state.h"

#include <cstring>

RunSettings run_settings;

char cur_drive[3];
char cur_dir[path_buffer_size];
char cur_name[name_buffer_size];
char cur_ext[ext_buffer_size];
char pal_path[path_buffer_size];
char out_path[path_buffer_size];

void run_state_reset() {
  run_settings = RunSettings{};
  // A leading terminator empties each string; later bytes stay stale.
  cur_drive[0] = cur_dir[0] = cur_name[0] = cur_ext[0] = '\0';
  pal_path[0] = out_path[0] = '\0';
}
