// The host window that presents the emulated screen (SDL2), or none in a converter-only build.
#pragma once

// True when a window can be opened here (a display server answers). The window itself appears
// with the first picture shown, so a run that shows none opens none.
bool window_open();
void window_pump();       // presents changes and turns window keys into the keyboard queue
void window_close();

// What is shown, for the title: the file as printed on the console, the frame's number (from
// 1) and the picture's frame count (0 when not known). A count of 1 shows no number.
void window_caption(const char* file, int frame, int count);
// A BMP file was written from the frame on the screen (its name, without the directory); the
// title says so through the key wait that follows (the next frame's, as a save goes on at once).
void window_saved(const char* name);
