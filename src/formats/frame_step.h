// The frame steps: write a frame as BMP (converter), or show it and wait for a key (viewer).
#pragma once
#include <cstdint>
#include <cstdio>

enum class KeyAnswer { go_on, save };

// The widest row the program accepts: a 16-bit width.
constexpr int max_row_width = 32768;

KeyAnswer wait_key();
KeyAnswer save_frame8(FILE* in, int16_t width, int16_t height);
KeyAnswer save_frame4(FILE* in, int16_t width, int16_t height);
void output_frame8(FILE* in, int16_t width, int16_t height);
void output_frame4(FILE* in, int16_t width, int16_t height);
