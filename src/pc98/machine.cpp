// The emulated PC-98: how each device answers, the buses that decode which port or address
// reaches which device, the event log, and the current machine.
#include "pc98/machine.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <memory>
#include <ostream>

// ---- The event log

std::ostream& operator<<(std::ostream& out, const Event& e) {
  // Indexed by the number of the BoardCall, so the names must stay in the order of that enum;
  // ems_calls follows EmsCall in the same way.
  static const char* const board_calls[] = {"set_mode", "display", "set_colour", "fill_box", "put_image", "end"};
  static const char* const ems_calls[] = {"present", "alloc", "set_name", "find_name", "release", "read", "load"};
  // Hex and upper case stay set on a stream, so the caller's flags are kept here and put back at
  // the end.
  const std::ios::fmtflags flags = out.flags();
  out << std::hex << std::uppercase;
  switch (e.kind) {
    case Event::Kind::port_out: out << "out " << e.what << "h " << e.value << 'h'; break;
    case Event::Kind::port_in: out << "in " << e.what << "h -> " << e.value << 'h'; break;
    case Event::Kind::poke_word: out << "poke " << e.what << "h " << e.value << 'h'; break;
    // The address is printed in hex and the length in decimal, hence the switch in the middle of
    // the line.
    case Event::Kind::copy_to: out << "copy to " << e.what << std::dec << "h, " << e.value << " bytes"; break;
    case Event::Kind::copy_from: out << "copy from " << e.what << std::dec << "h, " << e.value << " bytes"; break;
    case Event::Kind::bios: out << "INT 18h " << e.what << "h " << e.value << 'h'; break;
    case Event::Kind::clear_graphics: out << "clear graphics"; break;
    case Event::Kind::driver_enter: out << "line driver enter " << e.value; break;
    case Event::Kind::driver_leave: out << "line driver leave " << e.value; break;
    case Event::Kind::board: {
      // Arguments per call, in BoardCall order. The first is in value, so a fill_box with 5 prints
      // value and then four entries of more; an unknown call prints all five.
      static const int arguments[] = {1, 1, 4, 5, 5, 1};
      out << "board " << (e.what < 6 ? board_calls[e.what] : "?") << std::dec << ' ' << e.value;
      for (int i = 1; i < (e.what < 6 ? arguments[e.what] : 5); ++i) out << ", " << e.more[size_t(i - 1)];
      break;
    }
    case Event::Kind::ems: out << "EMS " << (e.what < 7 ? ems_calls[e.what] : "?") << ' ' << std::dec << e.value; break;
    case Event::Kind::console: out << "console " << e.what << "h" << std::dec << ", " << e.value << " bytes"; break;
    case Event::Kind::key_poll: out << "key poll " << std::dec << e.value; break;
  }
  out.flags(flags);
  return out;
}

std::vector<Event> EventLog::of(Event::Kind kind) const {
  std::vector<Event> found;
  for (const Event& e : list)
    if (e.kind == kind) found.push_back(e);
  return found;
}

// One entry per access in the order made, so a port used twice is listed twice.
std::vector<uint16_t> EventLog::ports() const {
  std::vector<uint16_t> found;
  for (const Event& e : list)
    if (e.kind == Event::Kind::port_out || e.kind == Event::Kind::port_in) found.push_back(uint16_t(e.what));
  return found;
}

std::vector<uint8_t> EventLog::port_writes(uint16_t port) const {
  std::vector<uint8_t> found;
  for (const Event& e : list)
    if (e.kind == Event::Kind::port_out && e.what == port) found.push_back(uint8_t(e.value));
  return found;
}

// Matches only word pokes at exactly this address; a block copy that passes over it is not found.
std::vector<uint16_t> EventLog::words_to(uint32_t address) const {
  std::vector<uint16_t> found;
  for (const Event& e : list)
    if (e.kind == Event::Kind::poke_word && e.what == address) found.push_back(uint16_t(e.value));
  return found;
}

// ---- The devices

// Graphics mode register (mode flip-flop 2), port 0x6A.
void GraphicsModeRegister::write(uint8_t data) {
  switch (data) {
    case 0x07: io.changes_allowed = true; break;
    case 0x06: io.changes_allowed = false; break;
    case 0x21:
    case 0x20:
      // A mode change while changes are forbidden, or on a machine without the 256-colour mode, is
      // dropped silently. The sequence 07h, 21h, 06h turns the mode on and locks it.
      if (io.changes_allowed && has_256) io.mode_256 = data == 0x21;
      break;
    default: break;  // colour depth and plane modes: nothing this machine shows
  }
}

void GraphicsModeRegister::power(bool builtin_256) {
  io = {};
  has_256 = builtin_256;
}

// Port 0x9A0: a selector written, one status bit read back.
void ModeStatusPort::write(uint8_t data) { io.selected = data; }

// The selection lasts until the next write, so repeated reads give the same answer.
uint8_t ModeStatusPort::read() const { return io.selected == 0x0A ? (io.answer_bit & 1) : 0; }

void ModeStatusPort::power(uint8_t answer_bit) {
  io = {};
  // Set after the reset of io, which holds this bit too and would clear it.
  io.answer_bit = answer_bit & 1;
}

// 256-colour palette: the index stays selected across component accesses.
void PalettePorts::write(uint16_t port, uint8_t data) {
  switch (port) {
    // Selecting an entry changes no colour, so it returns before the change is counted.
    case 0xA8: io.index = data; return;
    case 0xAA: green[io.index] = data; break;
    case 0xAC: red[io.index] = data; break;
    case 0xAE: blue[io.index] = data; break;
    default: return;
  }
  counters.changes++;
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
  counters = {};
}

// BIOS work area.
uint8_t BiosWorkArea::read(uint32_t address) const {
  // The bounds are checked here as well as on the bus, so a direct call with another address reads
  // 0xFF and does not run off the array.
  return address >= base && address < base + size ? bytes[address - base] : 0xFF;
}

void BiosWorkArea::write(uint32_t address, uint8_t data) {
  if (address >= base && address < base + size) bytes[address - base] = data;
}

void BiosWorkArea::power(bool extended_bios) {
  std::memset(bytes, 0, sizeof bytes);
  // Byte 0x5C of the area, bit 6: the flag that the kit's extended_bios test reads through the
  // bus. It has to follow the clearing above.
  if (extended_bios) bytes[0x45C - base] |= 0x40;
}

// Graphics display controller: it keeps the last command and parameter, and is never busy.
void GraphicsDisplayController::write(uint16_t port, uint8_t data) {
  if (port == 0xA2) {
    io.command = data;
    // A new command drops the old parameter, so the pair never mixes two commands.
    io.parameter = 0;
  } else if (port == 0xA0) {
    io.parameter = data;
  }
}

uint8_t GraphicsDisplayController::read(uint16_t port) const {
  return port == 0xA0 ? 0x04 : 0xFF;  // status: FIFO empty
}

void GraphicsDisplayController::power() { io = {}; }

// Packed-pixel video memory.
void VideoMemory::write(uint16_t offset, uint8_t data) {
  // Bank 3 with offset 0x10 lands on byte 3 * 32768 + 16 = 98320. The masks in address keep the
  // index below 512 KB whatever the bank register holds.
  bytes[address(offset)] = data;
  counters.changes++;
}

void VideoMemory::power() {
  // Cleared in place: address relies on the vector keeping its full size.
  std::fill(bytes.begin(), bytes.end(), 0);
  io = {};
  counters = {};
}

// 16-colour planes.
void GraphicsPlanes::clear() {
  for (auto& plane : planes) std::fill(plane.begin(), plane.end(), 0);
  counters.clears++;
}

// Blanks the planes as clear does, but sets the count back to 0 instead of raising it.
void GraphicsPlanes::power() {
  for (auto& plane : planes) std::fill(plane.begin(), plane.end(), 0);
  counters = {};
}

// BIOS display functions.
bool BiosDisplay::read_mode(uint16_t& word) const {
  // The caller's word is left untouched when the functions are absent.
  if (!extended) return false;
  word = io.mode_word;
  return true;
}

bool BiosDisplay::set_mode(uint16_t word) {
  if (!extended) return false;
  io.mode_word = word;
  // kit_display_mode notes whether the text was shown before it calls this, and turns it on again
  // afterwards.
  io.text_shown = false;
  return true;
}

void BiosDisplay::power(bool extended_bios) {
  extended = extended_bios;
  // Back to the defaults: text shown, graphics hidden, mode word 0.
  io = {};
}

// Resident extended-text-line driver.
bool LineDriver::enter() {
  if (!present) return false;
  io.entered = true;
  return true;
}

// Does not ask for an earlier enter; the answer depends only on the driver being present.
bool LineDriver::leave() {
  if (!present) return false;
  io.entered = false;
  return true;
}

void LineDriver::power(bool is_present) {
  present = is_present;
  io = {};
}

// Keyboard queue; the host's sources are pumped on every poll.
int Keyboard::poll() {
  counters.polls++;
  // Runs before the queue is tested, so a key it adds can be returned by this same poll.
  if (pump) pump(*this);
  if (queue.empty()) return -1;
  int key = queue.front();
  queue.pop_front();
  // Cut to one byte, so a queued key can never be mistaken for the -1 that means no key.
  return key & 0xFF;
}

// The pump is left in place, so the host's key sources stay connected.
void Keyboard::power() {
  queue.clear();
  counters = {};
}

// Accelerator board: off until the program sets its mode.
namespace {

// The rectangle with corners (x1, y1)-(x2, y2), both included, clipped to the board's picture.
// False when nothing of it is left, or the corners are the wrong way round.
struct Clip {
  // Wider than int, so that the row, stride and pixel offsets worked out from these do not
  // overflow for extreme corners.
  long long left, top, right, bottom;
};

bool clip(int x1, int y1, int x2, int y2, Clip& c) {
  if (x2 < x1 || y2 < y1) return false;
  c.left = std::max<long long>(x1, 0);
  c.top = std::max<long long>(y1, 0);
  c.right = std::min<long long>(x2, AcceleratorBoard::width - 1);
  c.bottom = std::min<long long>(y2, AcceleratorBoard::height - 1);
  // Columns -10 to 700 become 0 to 639. Columns 650 to 700 give left 650 and right 639, so nothing
  // is left to draw.
  return c.left <= c.right && c.top <= c.bottom;
}

}  // namespace

void AcceleratorBoard::set_mode(int new_mode) {
  // Only the first call saves. A second one before end would otherwise replace the state found at
  // the start with the program's own.
  if (!io.started) {
    saved.display_on = io.display_on;
    std::memcpy(saved.palette, palette, sizeof palette);
  }
  io.started = true;
  io.mode = new_mode;
  // The picture is blanked but the display switch stays as it was, so the board is on the monitor
  // only if display_on is set.
  std::fill(picture.begin(), picture.end(), 0);
  counters.changes++;
}

void AcceleratorBoard::display(bool on) {
  io.display_on = on;
  counters.changes++;
}

void AcceleratorBoard::set_colour(const uint8_t rgb[3], int index) {
  // Indexes outside the palette are ignored and not counted as a change.
  if (index < 0 || index > 255) return;
  std::memcpy(palette[index], rgb, 3);
  counters.changes++;
}

void AcceleratorBoard::fill_box(int x1, int y1, int x2, int y2, uint8_t colour) {
  Clip c;
  if (!clip(x1, y1, x2, y2, c)) return;
  for (long long y = c.top; y <= c.bottom; y++) {
    uint8_t* row = picture.data() + y * width;
    // The right edge belongs to the box, while std::fill stops before its end pointer, hence the +
    // 1.
    std::fill(row + c.left, row + c.right + 1, colour);
  }
  counters.changes++;
}

void AcceleratorBoard::put_image(int x1, int y1, int x2, int y2, const uint8_t* pixels) {
  Clip c;
  if (!clip(x1, y1, x2, y2, c)) return;
  // The pixels are laid out for the whole rectangle, so the stride comes from the corners before
  // clipping. With x1 = -10 and x2 = 9 it is 20, and each row is copied from its 10th byte on,
  // counting from 0.
  const long long stride = (long long)x2 - x1 + 1;
  for (long long y = c.top; y <= c.bottom; y++) {
    const uint8_t* source = pixels + (y - y1) * stride + (c.left - x1);
    std::memcpy(picture.data() + y * width + c.left, source, size_t(c.right - c.left + 1));
  }
  counters.changes++;
}

void AcceleratorBoard::end(int flag) {
  // Without a start there is no saved state to put back, so the palette and display switch stay as
  // they are.
  if (!io.started) return;
  // With flag 1 the restore begins at entry 16, which leaves 0-15 as the program set them.
  const int first = flag == 1 ? 16 : 0;
  for (int i = first; i < 256; i++) std::memcpy(palette[i], saved.palette[i], 3);
  io.display_on = saved.display_on;
  // The picture is not cleared here, but it leaves the monitor because shown needs started. The
  // next set_mode saves the state afresh.
  io.started = false;
  io.mode = -1;
  counters.changes++;
}

void AcceleratorBoard::power(bool is_present) {
  present = is_present;
  io = {};
  std::fill(picture.begin(), picture.end(), 0);
  std::memset(palette, 0, sizeof palette);
  saved = {};
  counters = {};
}

// ---- The machine and its buses

namespace {

// Windows of the graphics memory, physical addresses.
constexpr uint32_t window_a800 = 0xA8000, window_b000 = 0xB0000, window_b800 = 0xB8000,
                   window_e000 = 0xE0000, window_size = 0x8000;
// Two bytes, low half first. They count as the bank register only while 256-colour mode is on;
// otherwise they belong to plane 3.
constexpr uint32_t bank_register = 0xE0004;

bool in_window(uint32_t address, uint32_t window) { return address >= window && address < window + window_size; }

bool in_work_area(uint32_t address) {
  return address >= BiosWorkArea::base && address < BiosWorkArea::base + BiosWorkArea::size;
}

// Which 16-colour plane a physical address falls in, or -1.
int plane_of(uint32_t address) {
  if (in_window(address, window_a800)) return 0;
  if (in_window(address, window_b000)) return 1;
  if (in_window(address, window_b800)) return 2;
  if (in_window(address, window_e000)) return 3;
  return -1;
}

}  // namespace

// The configuration is stored first because power reads every device's equipment from it.
Machine::Machine(const MachineConfig& c) : config(c) { power(); }

// Puts each device back to its starting state from the unchanged config and empties the log. The
// title notices are not touched, so their numbering runs on.
void Machine::power() {
  mode_register.power(config.builtin_256);
  port_9a0.power(config.port_9a0_bit);
  palette.power();
  gdc.power();
  vram.power();
  planes.power();
  work_area.power(config.extended_bios);
  bios.power(config.extended_bios);
  line_driver.power(config.line_driver);
  keyboard.power();
  ems.power(config.ems, config.ems_pages);
  board.power(config.board);
  events.on = config.record_accesses;
  events.clear();
}

void Machine::port_out(uint16_t port, uint8_t data) {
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

// Only these ports answer. The mode register at 0x6A can be written but reads as 0xFF, like an
// unknown port.
uint8_t Machine::port_in(uint16_t port) {
  if (!config.pc98) return 0xFF;
  switch (port) {
    case 0x9A0: return port_9a0.read();
    case 0xA8:
    case 0xAA:
    case 0xAC:
    case 0xAE: return palette.read(port);
    case 0xA0: return gdc.read(port);
    default: return 0xFF;
  }
}

void Machine::memory_write(uint32_t address, uint8_t data) {
  // Addresses wrap at 1 MB: 0x100010 reaches 0x00010.
  address &= 0xFFFFF;
  if (!config.pc98) return;
  // Decoded before the graphics mode is looked at, so the work area is reached in either mode.
  if (in_work_area(address)) {
    work_area.write(address, data);
    return;
  }
  if (mode_register.io.mode_256) {
    // Packed pixels through A800; E000 holds the bank register instead of plane 3.
    if (in_window(address, window_a800)) {
      vram.write(uint16_t(address - window_a800), data);
    } else if (address == bank_register) {
      // Each byte write replaces one half and keeps the other: with bank 0x0102, writing 0x05 here
      // gives 0x0105.
      vram.write_bank(uint16_t((vram.io.bank & 0xFF00) | data));
    } else if (address == bank_register + 1) {
      vram.write_bank(uint16_t((vram.io.bank & 0x00FF) | data << 8));
    }
    // Ends here in 256-colour mode, so writes to the other plane windows are lost and the planes
    // keep their contents.
    return;
  }
  int plane = plane_of(address);
  // Every window starts on a multiple of 0x8000, so the low 15 bits are the offset within the
  // plane: 0xB0010 is byte 0x10 of plane 1.
  if (plane >= 0) planes.planes[plane][address & (window_size - 1)] = data;
}

void Machine::memory_write_word(uint32_t address, uint16_t value) {
  address &= 0xFFFFF;
  // A word to the bank register takes effect in one step, with no moment when only half of it is
  // new.
  if (config.pc98 && mode_register.io.mode_256 && address == bank_register) {
    vram.write_bank(value);
    return;
  }
  // Low byte first, as the processor stores words. The second address may pass 0xFFFFF;
  // memory_write wraps it.
  memory_write(address, uint8_t(value));
  memory_write(address + 1, uint8_t(value >> 8));
}

// Decodes in the same order as memory_write, so what is written through a window reads back while
// the mode and bank stay the same. A change to one must be made in the other.
uint8_t Machine::memory_read(uint32_t address) const {
  address &= 0xFFFFF;
  if (!config.pc98) return 0xFF;
  if (in_work_area(address)) return work_area.read(address);
  if (mode_register.io.mode_256) {
    if (in_window(address, window_a800)) return vram.read(uint16_t(address - window_a800));
    if (address == bank_register) return uint8_t(vram.io.bank);
    if (address == bank_register + 1) return uint8_t(vram.io.bank >> 8);
    return 0xFF;
  }
  int plane = plane_of(address);
  if (plane >= 0) return planes.planes[plane][address & (window_size - 1)];
  return 0xFF;
}

ScreenShown Machine::shown() const {
  // The board comes first: while it is started and switched on, it hides whatever the built-in
  // graphics show.
  if (board.shown()) return ScreenShown::board;
  if (mode_register.io.mode_256 && bios.io.graphics_shown) return ScreenShown::vram_256;
  // The 16-colour planes and the text screen are not reported: without the board or 256-colour
  // graphics the answer is black.
  return ScreenShown::black;
}

namespace {
std::unique_ptr<Machine>& current() {
  // Made on first use, so it exists however early machine is called. Until build_machine runs it
  // has the default configuration, which is not a PC-98.
  static std::unique_ptr<Machine> machine = std::make_unique<Machine>();
  return machine;
}
}  // namespace

Machine& machine() { return *current(); }

Machine& build_machine(const MachineConfig& config) {
  // The new machine is complete before the old one is destroyed. References obtained earlier from
  // machine, and pointers into its devices, are no longer valid after this.
  current() = std::make_unique<Machine>(config);
  return *current();
}
