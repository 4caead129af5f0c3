// Placeholder until the emulated devices are built.
#include "platform/machine.h"
void GraphicsModeRegister::write(uint8_t data) { writes.push_back(data); }
void GraphicsModeRegister::power() {}
void ModeStatusPort::write(uint8_t data) { writes.push_back(data); }
uint8_t ModeStatusPort::read() const { return 0; }
void ModeStatusPort::power(uint8_t) {}
void PalettePorts::write(uint16_t, uint8_t) {}
uint8_t PalettePorts::read(uint16_t) const { return 0; }
void PalettePorts::power() {}
void GraphicsDisplayController::write(uint16_t p, uint8_t d) { writes.push_back({p, d}); }
void GraphicsDisplayController::power() {}
void VideoMemory::power() {}
void GraphicsPlanes::power() {}
void BiosDisplay::power(bool) {}
void LineDriver::power(bool) {}
int Keyboard::poll() {
  if (pump) pump(*this);
  if (queue.empty()) return -1;
  int k = queue.front();
  queue.pop_front();
  return k;
}
void Keyboard::power() {}
int EmsManager::free_pages() const { return 0; }
void EmsManager::power(bool, int) {}
void AcceleratorBoard::power(bool) {}
Machine::Machine(const MachineConfig& c) : config(c) {}
static Machine* current = new Machine();
Machine& machine() { return *current; }
Machine& build_machine(const MachineConfig& config) {
  delete current;
  current = new Machine(config);
  return *current;
}
