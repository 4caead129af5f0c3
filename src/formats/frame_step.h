// The frame steps: write a frame as BMP or PNG (converter), or show it and wait for a key (viewer).
#pragma once
#include <cstdint>

#include "dos/stream.h"

struct RunContext;

enum class KeyAnswer { go_on, save };

// The widest row the program accepts: a 16-bit width.
constexpr int max_row_width = 32768;

// The key poll and key wait after a frame: save only on [S] or [s] after a wait; ends the run
// on [ESC].
KeyAnswer wait_key();
// Write the frame at the stream's position to run.out_path in the run's format (BMP or PNG) and
// leave the stream after the frame; they only save (the frame step polls the keyboard
// afterwards).
void save_frame8(const RunContext& run, Stream* in, int16_t width, int16_t height);
void save_frame4(const RunContext& run, Stream* in, int16_t width, int16_t height);
// Names the next file written (name_output); a name that does not fit ends the run with the
// create message: it is never cut.
void name_output_or_end(RunContext& run, int16_t index);
// A handler starts each picture with how many frames it has, before it hands over the first (0
// when it cannot tell); the viewer's title counts the frames shown against it.
void start_picture(int16_t count);
void output_frame8(const RunContext& run, Stream* in, int16_t width, int16_t height);
void output_frame4(const RunContext& run, Stream* in, int16_t width, int16_t height);
