// The hardware primitives: the only way the screen code reaches the machine. Each access goes
// to the machine's buses and is noted in its event log, a block copy as one event.
#include "pc98/hardware.h"

#include "pc98/machine.h"

namespace {
constexpr uint32_t physical(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }
}  // namespace

void hw_port_out(uint16_t port, uint8_t data) {
  Machine& m = machine();
  m.events.add(Event::out(port, data));
  m.port_out(port, data);
}

uint8_t hw_port_in(uint16_t port) {
  Machine& m = machine();
  const uint8_t data = m.port_in(port);
  m.events.add(Event::in(port, data));
  return data;
}

void hw_poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
  Machine& m = machine();
  const uint32_t address = physical(segment, offset) & 0xFFFFF;
  m.events.add(Event::poke(address, value));
  m.memory_write_word(address, value);
}

// A block copy runs its offset within the segment, as the string instructions do.
void hw_copy_to_real(uint16_t segment, uint16_t offset, const void* source, size_t length) {
  Machine& m = machine();
  m.events.add(Event::copy_to(physical(segment, offset) & 0xFFFFF, int32_t(length)));
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < length; i++) m.memory_write(physical(segment, uint16_t(offset + i)), bytes[i]);
}

void hw_copy_from_real(void* destination, uint16_t segment, uint16_t offset, size_t length) {
  Machine& m = machine();
  m.events.add(Event::copy_from(physical(segment, offset) & 0xFFFFF, int32_t(length)));
  uint8_t* bytes = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < length; i++) bytes[i] = m.memory_read(physical(segment, uint16_t(offset + i)));
}
