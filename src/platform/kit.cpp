// Placeholder until the kit is built on the emulated machine.
#include "platform/kit.h"
#include "platform/machine.h"
// Answers the kit calls with fixed values and no effect on the machine, except for the key poll,
// which reads the current machine's keyboard.
uint16_t kit_detect_machine() { return 0; }
void kit_text_on() {}
void kit_text_off() {}
void kit_graphics_on() {}
void kit_clear_graphics() {}
uint16_t kit_display_mode(uint16_t, uint16_t) { return 0; }
int kit_line_driver_enter() { return 0; }
int kit_line_driver_leave() { return 0; }
// Gives 0-255, or -1 when no key waits; each call also runs the keyboard's pump if one is set.
int kit_poll_key() { return machine().keyboard.poll(); }
int kit_ems_present() { return 0; }
uint16_t kit_ems_alloc(int32_t) { return 0; }
int kit_ems_set_name(uint16_t, const char*) { return 0; }
uint16_t kit_ems_find_name(const char*) { return 0; }
int kit_ems_release(uint16_t) { return 0; }
int kit_ems_read(uint16_t, int32_t, void*, int32_t) { return 0; }
int32_t kit_ems_load(int, uint16_t, int32_t, int32_t) { return -1; }
