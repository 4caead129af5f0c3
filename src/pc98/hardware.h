// The four hardware primitives: the only way the screen code reaches the machine.
#pragma once
#include <cstddef>
#include <cstdint>

void hw_port_out(uint16_t port, uint8_t data);
uint8_t hw_port_in(uint16_t port);
void hw_poke_word(uint16_t segment, uint16_t offset, uint16_t value);
void hw_copy_to_real(uint16_t segment, uint16_t offset, const void* source, size_t length);
void hw_copy_from_real(void* destination, uint16_t segment, uint16_t offset, size_t length);
