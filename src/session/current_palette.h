// The current palette in BMP colour-table order (blue, green, red, 0), 8 bits a colour. The
// palette loader writes it; the BMP writer and the screen's palette output read it. It stays
// from one picture to the next until the next palette is loaded.
#pragma once
#include <cstdint>

extern uint8_t palette_quads[256][4];
