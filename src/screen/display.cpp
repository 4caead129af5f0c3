// Placeholder: no screen is found, so every run is a converter run.
#include "screen/display.h"
DisplayState display_state;
int16_t start_display() { return 0; }
void stop_display() {}
void enter_256_colours() {}
void leave_256_colours() {}
void dim_palette(int16_t) {}
void display_reset() { display_state = DisplayState{}; }
