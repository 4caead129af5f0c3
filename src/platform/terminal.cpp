// Placeholder terminal: no keys.
#include "platform/terminal.h"
void terminal_start() {}
void terminal_pump() {}
void terminal_restore() {}
