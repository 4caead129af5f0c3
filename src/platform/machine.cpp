// The emulated PC-98: its devices' registers and how each answers, and the current machine.
#include "platform/machine.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Graphics mode register (mode flip-flop 2), port 0x6A.
void GraphicsModeRegister::write(uint8_t data) {
  writes.push_back(data);
  switch (data) {
    case 0x07: io.changes_allowed = true; break;
    case 0x06: io.changes_allowed = false; break;
    case 0x21:
    case 0x20:
      // The mode changes only after 0x07 has unlocked it on a machine with the 256-colour
      // hardware. A 0x21 sent while locked is still logged but has no other effect, and it is not
      // remembered for a later unlock.
      if (io.changes_allowed && has_256) io.mode_256 = data == 0x21;
      break;
    default: break;  // colour depth and plane modes: recorded only
  }
}

void GraphicsModeRegister::power(bool builtin_256) {
  io = {};
  has_256 = builtin_256;
  writes.clear();
}

// Port 0x9A0: a selector written, one status bit read back.
void ModeStatusPort::write(uint8_t data) {
  writes.push_back(data);
  io.selected = data;
}

// Any selector other than 0x0A reads back as 0, whatever the configured bit.
uint8_t ModeStatusPort::read() const { return io.selected == 0x0A ? (io.answer_bit & 1) : 0; }

void ModeStatusPort::power(uint8_t answer_bit) {
  io = {};
  io.answer_bit = answer_bit & 1;
  writes.clear();
}

// 256-colour palette: the index stays selected across component accesses.
void PalettePorts::write(uint16_t port, uint8_t data) {
  switch (port) {
    // Selecting an index alters no colour, so it returns before the change counter is bumped.
    case 0xA8: io.index = data; return;
    case 0xAA: green[io.index] = data; break;
    case 0xAC: red[io.index] = data; break;
    case 0xAE: blue[io.index] = data; break;
    default: return;
  }
  changes++;
}

uint8_t PalettePorts::read(uint16_t port) const {
  switch (port) {
    case 0xA8: return io.index;
    case 0xAA: return green[io.index];
    case 0xAC: return red[io.index];
    case 0xAE: return blue[io.index];
    default: return 0xFF;
  }
}

void PalettePorts::power() {
  io = {};
  std::memset(green, 0, sizeof green);
  std::memset(red, 0, sizeof red);
  std::memset(blue, 0, sizeof blue);
  changes = 0;
}

// BIOS work area.
uint8_t BiosWorkArea::read(uint32_t address) const {
  return address >= base && address < base + size ? bytes[address - base] : 0xFF;
}

void BiosWorkArea::write(uint32_t address, uint8_t data) {
  if (address >= base && address < base + size) bytes[address - base] = data;
}

void BiosWorkArea::power(bool extended_bios) {
  std::memset(bytes, 0, sizeof bytes);
  // Set after the clearing, which would wipe it; 0x45C - 0x400 is byte 0x5C of the array.
  if (extended_bios) bytes[0x45C - base] |= 0x40;
}

// Graphics display controller: commands and parameters are only recorded.
void GraphicsDisplayController::write(uint16_t port, uint8_t data) { writes.push_back({port, data}); }
void GraphicsDisplayController::power() { writes.clear(); }

// Packed-pixel video memory.
void VideoMemory::write(uint16_t offset, uint8_t data) {
  // The current bank picks the 32 KB block: bank 3 with offset 0x10 writes byte 3 * 32768 + 16 =
  // 98320.
  bytes[address(offset)] = data;
  changes++;
}

void VideoMemory::write_bank(uint16_t bank) {
  // The word is kept whole so it reads back as written, although address() uses just its low four
  // bits.
  io.bank = bank;
  if (record) bank_writes.push_back(bank);
}

// Leaves the record flag as it was; the Machine constructor sets that separately.
void VideoMemory::power() {
  std::fill(bytes.begin(), bytes.end(), 0);
  io = {};
  bank_writes.clear();
  changes = 0;
}

// 16-colour planes.
void GraphicsPlanes::clear() {
  for (auto& plane : planes) std::fill(plane.begin(), plane.end(), 0);
  // Counts clears made while running; power() blanks the planes itself so that the count starts at
  // 0.
  clears++;
}

void GraphicsPlanes::power() {
  for (auto& plane : planes) std::fill(plane.begin(), plane.end(), 0);
  clears = 0;
}

// BIOS display calls.
bool BiosDisplay::read_mode(uint16_t& word) const {
  // On failure the caller's word is left untouched.
  if (!extended) return false;
  word = mode_word;
  return true;
}

bool BiosDisplay::set_mode(uint16_t word) {
  if (!extended) return false;
  mode_word = word;
  mode_sets.push_back(word);
  text_shown = false;
  return true;
}

void BiosDisplay::power(bool extended_bios) {
  extended = extended_bios;
  text_shown = true;
  graphics_shown = false;
  mode_word = 0;
  mode_sets.clear();
}

// Resident extended-text-line driver.
bool LineDriver::enter() {
  if (!present) return false;
  enters++;
  return true;
}

bool LineDriver::leave() {
  if (!present) return false;
  leaves++;
  return true;
}

void LineDriver::power(bool is_present) {
  present = is_present;
  enters = leaves = 0;
}

// Keyboard queue; the host's sources are pumped on every poll.
int Keyboard::poll() {
  polls++;
  // Runs before the empty test, so a key that arrives during this poll is returned by the same
  // call.
  if (pump) pump(*this);
  if (queue.empty()) return -1;
  int key = queue.front();
  queue.pop_front();
  // Masking keeps a queued code from being mistaken for the -1 of an empty queue: a queued -1
  // comes out as 255.
  return key & 0xFF;
}

// The pump stays installed; only the waiting keys and the poll count are reset.
void Keyboard::power() {
  queue.clear();
  polls = 0;
}

// Accelerator board: off until the program sets its mode.
void AcceleratorBoard::power(bool is_present) {
  present = is_present;
  // shown() needs both started and display_on, so a board that is merely present does not take
  // over the monitor.
  started = false;
  display_on = false;
  mode = -1;
  std::fill(picture.begin(), picture.end(), 0);
  std::memset(palette, 0, sizeof palette);
  changes = 0;
  saved_display_on = false;
  std::memset(saved_palette, 0, sizeof saved_palette);
}

// Brings each device to its power-on state from the stored config. A device's optional features
// are fixed here, so changing config afterwards does not add them.
Machine::Machine(const MachineConfig& c) : config(c) {
  mode_register.power(config.builtin_256);
  port_9a0.power(config.port_9a0_bit);
  palette.power();
  gdc.power();
  vram.power();
  vram.record = config.record_accesses;
  planes.power();
  bios.power(config.extended_bios);
  line_driver.power(config.line_driver);
  keyboard.power();
  ems.power(config.ems, config.ems_pages);
  board.power(config.board);
  work_area.power(config.extended_bios);
}

ScreenShown Machine::shown() const {
  // The board wins over the built-in graphics when both are on. The 16-colour planes have no
  // result of their own: with 256-colour mode off and no board picture, the answer is black.
  if (board.shown()) return ScreenShown::board;
  if (mode_register.io.mode_256 && bios.graphics_shown) return ScreenShown::vram_256;
  return ScreenShown::black;
}

namespace {
std::unique_ptr<Machine>& current() {
  // Built on first use with the default config, so machine() works before build_machine has been
  // called; that default is outside the PC-98 family.
  static std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  return machine;
}
}  // namespace

Machine& machine() { return *current(); }

Machine& build_machine(const MachineConfig& config) {
  // Destroys the previous machine, so references taken from machine() earlier become invalid. The
  // new keyboard has no pump; it must be installed after this call.
  current() = std::make_unique<Machine>(config);
  return *current();
}
