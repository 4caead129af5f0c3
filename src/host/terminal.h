// Key input from the controlling terminal: no echo, a character at a time, only while the
// process is in the terminal's foreground; never from a redirected standard input.
#pragma once

void terminal_start();    // opens the controlling terminal, restores it at exit and on signals
void terminal_pump();     // moves waiting terminal characters into the keyboard queue
void terminal_restore();  // drops keys typed but not read, then puts the terminal back
