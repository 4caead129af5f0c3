// Codes that DOS console input gives for keys that are not plain text, on the PC-98.
#pragma once

constexpr int key_backspace = 8;
constexpr int key_tab = 9;
constexpr int key_enter = 13;
constexpr int key_escape = 27;
constexpr int key_delete = 127;
constexpr int key_up = 0x0B;
constexpr int key_down = 0x0A;
constexpr int key_left = 0x08;
constexpr int key_right = 0x0C;
