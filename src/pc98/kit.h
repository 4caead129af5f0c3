// The PC-98 support kit: machine detection, BIOS display calls, console input, expanded memory.
#pragma once
#include <cstdint>

constexpr uint16_t kit_flag_pc98 = 0x20;          // PC-9801 family
constexpr uint16_t kit_flag_extended_bios = 0x04; // PC-9821 extended display BIOS

uint16_t kit_detect_machine();
void kit_text_on();
void kit_text_off();
void kit_graphics_on();
void kit_clear_graphics();
uint16_t kit_display_mode(uint16_t mask, uint16_t value);
int kit_line_driver_enter();
int kit_line_driver_leave();

// Next waiting console character 0-255 without echo, or -1 at once.
int kit_poll_key();

int kit_ems_present();
uint16_t kit_ems_alloc(int32_t bytes);
int kit_ems_set_name(uint16_t handle, const char name[8]);
uint16_t kit_ems_find_name(const char name[8]);
int kit_ems_release(uint16_t handle);
int kit_ems_read(uint16_t handle, int32_t offset, void* destination, int32_t length);
// The bytes a read of length bytes from offset would copy, left in place: the page frame mapped
// over them. Noted as a read; null (nothing noted) when the read could not be served so, which
// the caller then makes with kit_ems_read. Valid until the next expanded-memory call.
const uint8_t* kit_ems_view(uint16_t handle, int32_t offset, int32_t length);
// Reads length bytes from the open DOS file handle into the EMS handle from offset, 16 KB at a
// time; returns the count loaded, or -1 when memory, a read or a copy fails.
int32_t kit_ems_load(int file, uint16_t handle, int32_t offset, int32_t length);
