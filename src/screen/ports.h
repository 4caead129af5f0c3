// The PC-98's I/O ports that the screen code writes and reads.
#pragma once
#include <cstdint>

constexpr uint16_t port_graphics_mode = 0x6A;   // graphics mode register
constexpr uint16_t port_mode_status = 0x9A0;    // tells whether 256 colours stay on at exit
// 256-colour palette: index, green, red, blue.
constexpr uint16_t port_palette_index = 0xA8;
constexpr uint16_t port_palette_green = 0xAA;
constexpr uint16_t port_palette_red = 0xAC;
constexpr uint16_t port_palette_blue = 0xAE;
// Graphics display controller: parameter and command.
constexpr uint16_t port_gdc_parameter = 0xA0;
constexpr uint16_t port_gdc_command = 0xA2;
