// Display start-up and shut-down: the accelerator board if one answers, else the PC-9821's
// built-in 256-colour graphics; at exit the machine gets its normal display back.
#include "screen/display.h"

#include "pc98/board.h"
#include "pc98/hardware.h"
#include "pc98/kit.h"
#include "screen/ports.h"
#include "session/settings.h"

DisplayState display_state;

namespace {

// E000:0000-09FF: the start of the fourth 16-colour plane, which the board uses as scratch.
constexpr uint16_t plane_save_segment = 0xE000;

constexpr int16_t board_mode_640x480 = 2;
constexpr uint16_t mode_word_256 = 0x310C;
constexpr uint16_t mode_word_low = 0x000C;

void write_mode_register(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) hw_port_out(port_graphics_mode, bytes[i]);
}

DisplayMode start_builtin() {
  kit_line_driver_enter();
  hw_port_out(port_mode_status, 0x0A);
  display_state.keep_256_at_exit = uint16_t(hw_port_in(port_mode_status) & 1);
  uint16_t found = kit_display_mode(0, 0);
  display_state.saved_mode_word = uint16_t((found & 0xFF00) | mode_word_low);
  kit_text_off();
  kit_display_mode(0xFFFF, mode_word_256);
  enter_256_colours();
  kit_graphics_on();
  return DisplayMode::builtin_256;
}

void stop_builtin() {
  kit_display_mode(0xFFFF, display_state.saved_mode_word);
  if (display_state.keep_256_at_exit == 0) {
    leave_256_colours();
    kit_clear_graphics();
    // PITCH: 40 words (80 bytes) a line, the 16-colour layout.
    hw_port_out(port_gdc_command, 0x47);
    hw_port_out(port_gdc_parameter, 0x28);
  } else {
    dim_palette(50);
  }
  kit_line_driver_leave();
  kit_text_on();
}

void stop_board() {
  board_end(1);
  hw_copy_to_real(plane_save_segment, 0, display_state.plane_save, sizeof display_state.plane_save);
}

}  // namespace

DisplayMode start_display() {
  display_state.machine_flags = kit_detect_machine();
  if ((display_state.machine_flags & kit_flag_pc98) == 0) return DisplayMode::none;
  hw_copy_from_real(display_state.plane_save, plane_save_segment, 0, sizeof display_state.plane_save);
  if (board_set_mode(board_mode_640x480) != -1) return DisplayMode::board;
  if ((display_state.machine_flags & kit_flag_extended_bios) == 0) return DisplayMode::none;
  return start_builtin();
}

void stop_display() {
  switch (run_settings.display_mode) {
    case DisplayMode::builtin_256:
      stop_builtin();
      break;
    case DisplayMode::board:
      stop_board();
      break;
    default:
      break;
  }
}

void enter_256_colours() {
  // Allow mode changes, 256 colours on, forbid mode changes again.
  static const uint8_t sequence[] = {0x01, 0x07, 0x21, 0x69, 0x06};
  write_mode_register(sequence, int(sizeof sequence));
}

void leave_256_colours() {
  // Allow mode changes, 256 colours off, forbid mode changes again.
  static const uint8_t sequence[] = {0x07, 0x68, 0x20, 0x06, 0x01};
  write_mode_register(sequence, int(sizeof sequence));
}

void dim_palette(int16_t percent) {
  for (int index = 0; index < 256; ++index) {
    hw_port_out(port_palette_index, uint8_t(index));
    int green = hw_port_in(port_palette_green);
    int red = hw_port_in(port_palette_red);
    int blue = hw_port_in(port_palette_blue);
    hw_port_out(port_palette_green, uint8_t(green * percent / 100));
    hw_port_out(port_palette_red, uint8_t(red * percent / 100));
    hw_port_out(port_palette_blue, uint8_t(blue * percent / 100));
  }
}

void display_reset() { display_state = DisplayState{}; }
