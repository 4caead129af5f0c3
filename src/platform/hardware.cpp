// The hardware primitives and the I/O and memory buses of the emulated PC-98 behind them.
#include "platform/hardware.h"

#include "platform/machine.h"

namespace {

// Routes port and memory accesses to the device records of the current machine. The hw_ functions
// turn segment:offset into a physical address and call the Machine buses, which cut it to 20 bits
// and choose a device by address and graphics mode. The mode flag set through port 0x6A decides
// whether the same windows reach packed pixels or 16-colour planes. Without config.pc98, writes
// are dropped and reads give 0xFF.
constexpr uint32_t physical(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }

// Windows of the graphics memory, physical addresses.
constexpr uint32_t window_a800 = 0xA8000, window_b000 = 0xB0000, window_b800 = 0xB8000,
                   window_e000 = 0xE0000, window_size = 0x8000;
// Lies inside plane 3's window, so it acts as a register only in 256-colour mode; otherwise a
// write here lands in byte 4 of plane 3.
constexpr uint32_t bank_register = 0xE0004;

// Which 16-colour plane a physical address falls in, or -1.
int plane_of(uint32_t address) {
  if (address >= window_a800 && address < window_a800 + window_size) return 0;
  if (address >= window_b000 && address < window_b000 + window_size) return 1;
  if (address >= window_b800 && address < window_b800 + window_size) return 2;
  if (address >= window_e000 && address < window_e000 + window_size) return 3;
  return -1;
}

}  // namespace

void Machine::port_out(uint16_t port, uint8_t data) {
  // Logged ahead of the family test, so ports that no device answers appear in the log too.
  if (config.record_accesses) ports_touched.push_back(port);
  if (!config.pc98) return;
  switch (port) {
    case 0x6A: mode_register.write(data); break;
    case 0x9A0: port_9a0.write(data); break;
    case 0xA8:
    case 0xAA:
    case 0xAC:
    case 0xAE: palette.write(port, data); break;
    case 0xA0:
    case 0xA2: gdc.write(port, data); break;
    default: break;
  }
}

uint8_t Machine::port_in(uint16_t port) {
  if (config.record_accesses) ports_touched.push_back(port);
  if (!config.pc98) return 0xFF;
  switch (port) {
    case 0x9A0: return port_9a0.read();
    case 0xA8:
    case 0xAA:
    case 0xAC:
    case 0xAE: return palette.read(port);
    case 0xA0: return 0x04;  // controller status: FIFO empty, never busy
    default: return 0xFF;
  }
}

void Machine::memory_write(uint32_t address, uint8_t data) {
  // Addresses wrap at 1 MB: FFFF:0010 gives 0x100000, which becomes 0.
  address &= 0xFFFFF;
  if (!config.pc98) return;
  // Tested before the graphics mode, so the work area answers in both modes.
  if (address >= BiosWorkArea::base && address < BiosWorkArea::base + BiosWorkArea::size) {
    work_area.write(address, data);
    return;
  }
  if (mode_register.io.mode_256) {
    // Packed pixels through A800; E000 holds the bank register instead of plane 3.
    if (address >= window_a800 && address < window_a800 + window_size) {
      vram.write(uint16_t(address - window_a800), data);
    } else if (address == bank_register) {
      // A byte write replaces one half of the bank word and keeps the other: bank 0x0102 with low
      // byte 0x05 becomes 0x0105.
      vram.write_bank(uint16_t((vram.io.bank & 0xFF00) | data));
    } else if (address == bank_register + 1) {
      vram.write_bank(uint16_t((vram.io.bank & 0x00FF) | data << 8));
    }
    return;
  }
  int plane = plane_of(address);
  // Every window starts on a 32 KB multiple, so the low 15 bits are the offset in the plane:
  // 0xB8123 gives 0x0123 in plane 2.
  if (plane >= 0) planes.planes[plane][address & (window_size - 1)] = data;
}

void Machine::memory_write_word(uint32_t address, uint16_t value) {
  address &= 0xFFFFF;
  // Taken whole so that one word makes one bank switch; split into bytes it would pass through a
  // mixed bank and log two writes.
  if (config.pc98 && mode_register.io.mode_256 && address == bank_register) {
    vram.write_bank(value);
    return;
  }
  memory_write(address, uint8_t(value));
  memory_write(address + 1, uint8_t(value >> 8));
}

uint8_t Machine::memory_read(uint32_t address) const {
  address &= 0xFFFFF;
  if (!config.pc98) return 0xFF;
  if (address >= BiosWorkArea::base && address < BiosWorkArea::base + BiosWorkArea::size)
    return work_area.read(address);
  if (mode_register.io.mode_256) {
    if (address >= window_a800 && address < window_a800 + window_size)
      return vram.read(uint16_t(address - window_a800));
    if (address == bank_register) return uint8_t(vram.io.bank);
    if (address == bank_register + 1) return uint8_t(vram.io.bank >> 8);
    return 0xFF;
  }
  int plane = plane_of(address);
  if (plane >= 0) return planes.planes[plane][address & (window_size - 1)];
  return 0xFF;
}

void hw_port_out(uint16_t port, uint8_t data) { machine().port_out(port, data); }

uint8_t hw_port_in(uint16_t port) { return machine().port_in(port); }

void hw_poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
  machine().memory_write_word(physical(segment, offset), value);
}

// A block copy runs its offset within the segment, as the string instructions do.
void hw_copy_to_real(uint16_t segment, uint16_t offset, const void* source, size_t length) {
  Machine& m = machine();
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  // The cast wraps the offset at 64 KB: after offset 0xFFFF the next byte goes to offset 0 of the
  // same segment.
  for (size_t i = 0; i < length; i++) m.memory_write(physical(segment, uint16_t(offset + i)), bytes[i]);
}

void hw_copy_from_real(void* destination, uint16_t segment, uint16_t offset, size_t length) {
  const Machine& m = machine();
  uint8_t* bytes = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < length; i++) bytes[i] = m.memory_read(physical(segment, uint16_t(offset + i)));
}
