/*
 * Defines the shared palette, all zero until a palette is loaded.
 */
#include "session/current_palette.h"

uint8_t palette_quads[256][4];
