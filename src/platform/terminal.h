// Key input from the controlling terminal: no echo, a character at a time, only while the
// process is in the terminal's foreground; never from a redirected standard input.
#pragma once
#include <cstddef>
#include <deque>

void terminal_start();    // opens the controlling terminal, restores it at exit and on signals
void terminal_pump();     // moves waiting terminal characters into the keyboard queue
void terminal_restore();

// Keys from bytes read together from the terminal: a cursor key's escape sequence becomes the
// PC-98's cursor code, other sequences are dropped, and an ESC standing alone is [ESC].
void terminal_keys(const unsigned char* bytes, size_t length, std::deque<int>& queue);
