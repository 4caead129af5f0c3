// Placeholder until the primitives reach the emulated machine.
#include "platform/hardware.h"
void hw_port_out(uint16_t, uint8_t) {}
uint8_t hw_port_in(uint16_t) { return 0; }
void hw_poke_word(uint16_t, uint16_t, uint16_t) {}
void hw_copy_to_real(uint16_t, uint16_t, const void*, size_t) {}
void hw_copy_from_real(void*, uint16_t, uint16_t, size_t) {}
