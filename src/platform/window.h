// The host window that presents the emulated screen (SDL2), or none in a converter-only build.
#pragma once

bool window_open();       // true when a window could be opened
void window_pump();       // presents changes and turns window keys into the keyboard queue
void window_close();
