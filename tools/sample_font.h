// A 3 x 5 pixel font for the characters the sample pictures carry: hexadecimal digits and 'x'.
#pragma once
#include <cstdint>

// Each glyph is five rows of three bits, the leftmost pixel in bit 2.
struct Glyph {
  char c;
  uint8_t rows[5];
};

inline constexpr Glyph sample_font[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
    {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
    {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}}, {'8', {7, 5, 7, 5, 7}},
    {'9', {7, 5, 7, 1, 7}}, {'a', {2, 5, 7, 5, 5}}, {'b', {6, 5, 6, 5, 6}},
    {'c', {3, 4, 4, 4, 3}}, {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}},
    {'f', {7, 4, 6, 4, 4}}, {'x', {0, 5, 2, 5, 0}},
};

inline const Glyph* find_glyph(char c) {
  for (const Glyph& g : sample_font)
    if (g.c == c) return &g;
  return nullptr;
}
