// The host window that presents the emulated screen (SDL2 or Win32 GDI), or none in a
// converter-only build.
#pragma once

// True when a window can be opened here (a display server answers). The window itself appears
// with the first picture shown, so a run that shows none opens none.
bool window_open();
// Presents changes and turns window keys into the keyboard queue, but for the window's own
// (full screen, zoom), which it answers itself. The title follows the machine's title notices
// (machine.h), taken at each pump: the file as printed on the console, the frame's number (from
// 1) and the picture's frame count (0 when not known; 1 shows no number), and a BMP file an [S]
// wrote, said through the key wait that follows (the next frame's, as a save goes on at once)
// and for at least a second, while the frames go on.
void window_pump();
void window_close();
