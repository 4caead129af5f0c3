// The DOS codes of the keys that give no character, for the console and the window on Windows.
#pragma once
#include "pc98/key_codes.h"

// The code of a virtual key that gives no character, or -1 (a character key, Shift, Ctrl...).
inline int host_special_key(unsigned key) {
  switch (key) {
    case 0x1B: return key_escape;     // VK_ESCAPE
    case 0x0D: return key_enter;      // VK_RETURN
    case 0x08: return key_backspace;  // VK_BACK
    case 0x09: return key_tab;        // VK_TAB
    case 0x26: return key_up;         // VK_UP
    case 0x28: return key_down;       // VK_DOWN
    case 0x25: return key_left;       // VK_LEFT
    case 0x27: return key_right;      // VK_RIGHT
    case 0x24: return key_home_clr;   // VK_HOME
    case 0x22: return key_roll_up;    // VK_NEXT: Page Down
    case 0x21: return key_roll_down;  // VK_PRIOR: Page Up
    case 0x2D: return key_ins;        // VK_INSERT
    case 0x2E: return key_del;        // VK_DELETE
    case 0x23: return key_help;       // VK_END
    default: break;
  }
  if (key >= 0x70 && key <= 0x87) return key_function(int(key) - 0x70 + 1);  // VK_F1-VK_F24
  return -1;
}
