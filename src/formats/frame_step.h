// The frame steps: write a frame as BMP (converter), or show it and wait for a key (viewer).
#pragma once
#include <cstdint>

#include "dos/stream.h"

enum class KeyAnswer { go_on, save };

// The widest row the program accepts: a 16-bit width.
constexpr int max_row_width = 32768;

// The key poll and key wait after a frame: save only on [S] or [s] after a wait; ends the run
// on [ESC].
KeyAnswer wait_key();
// Write the frame at the stream's position as a BMP file to out_path and leave the stream
// after the frame; they only save (the frame step polls the keyboard afterwards).
void save_frame8(Stream* in, int16_t width, int16_t height);
void save_frame4(Stream* in, int16_t width, int16_t height);
// A handler says how many frames its picture has before it hands over the first (0 when it
// cannot tell); the viewer's title counts the frames shown against it.
void frames_ahead(int16_t count);
void output_frame8(Stream* in, int16_t width, int16_t height);
void output_frame4(Stream* in, int16_t width, int16_t height);
