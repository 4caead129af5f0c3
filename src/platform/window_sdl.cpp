// Placeholder until the SDL2 presenter is built.
#include "platform/window.h"

bool window_open() { return false; }
void window_pump() {}
void window_close() {}
