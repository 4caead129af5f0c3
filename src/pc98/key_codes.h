// Codes that DOS console input gives for keys that are not plain text, on the PC-98.
//
// The cursor keys and HOME/CLR give one control code each. The keys that give nothing there or
// a two-byte ESC sequence (the function keys f1-f10 give ESC S, ESC T and so on, INS gives
// ESC P, DEL ESC D; ROLL UP, ROLL DOWN and HELP give nothing) give the keyboard's key number
// with bit 7 set instead: one code per key, never ESC, 'S' or 's', so each of them goes on at a
// key wait.
#pragma once

constexpr int key_backspace = 8;
constexpr int key_tab = 9;
constexpr int key_enter = 13;
constexpr int key_escape = 27;
constexpr int key_up = 0x0B;
constexpr int key_down = 0x0A;
constexpr int key_left = 0x08;
constexpr int key_right = 0x0C;
constexpr int key_home_clr = 0x1A;           // Home on a PC keyboard

constexpr int key_number_code(int number) { return 0x80 | number; }

constexpr int key_roll_up = key_number_code(0x36);    // Page Down: ROLL UP brings the next page
constexpr int key_roll_down = key_number_code(0x37);  // Page Up
constexpr int key_ins = key_number_code(0x38);
constexpr int key_del = key_number_code(0x39);
constexpr int key_help = key_number_code(0x3F);       // End
constexpr int key_other = 0x80;  // a key the PC-98 keyboard has no counterpart of

// The host's function key Fn: F1-F10 are the PC-98's f1-f10, F11-F15 its vf1-vf5.
constexpr int key_function(int n) {
  if (n >= 1 && n <= 10) return key_number_code(0x62 + n - 1);
  if (n >= 11 && n <= 15) return key_number_code(0x52 + n - 11);
  return key_other;
}

// Alt (GRPH) with a key: the key's code with bit 7 set, as a terminal with 8-bit meta sends it.
constexpr int key_alt(int code) { return 0x80 | code; }
