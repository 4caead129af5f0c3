// The PC-98 support kit on the emulated machine: detection, BIOS display calls, the resident
// line driver, console input and expanded memory. Every call but the detection is noted in the
// machine's event log: a BIOS function as INT 18h sees it.
#include "pc98/kit.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "pc98/machine.h"

namespace {

constexpr uint32_t work_area_display_flags = 0x45C;  // bit 6: extended display BIOS present
constexpr uint8_t extended_bios_bit = 0x40;
constexpr int32_t load_piece = 16384;                // one EMS page per DOS read

bool pc98() { return machine().config.pc98; }

void note(const Event& event) { machine().events.add(event); }

bool extended_bios() {
  return pc98() && (machine().memory_read(work_area_display_flags) & extended_bios_bit) != 0;
}

// A fault a test asked for fires once.
bool take(bool& fault) {
  bool fired = fault;
  fault = false;
  return fired;
}

// Conventional-memory buffer through which files are loaded into expanded memory.
uint8_t load_buffer[load_piece];

}  // namespace

uint16_t kit_detect_machine() {
  if (!pc98()) return 0;
  uint16_t flags = kit_flag_pc98;
  if (extended_bios()) flags |= kit_flag_extended_bios;
  return flags;
}

void kit_text_on() {
  if (!pc98()) return;
  note(Event::bios(0x0C));
  machine().bios.text_on();
}

void kit_text_off() {
  if (!pc98()) return;
  note(Event::bios(0x0D));
  machine().bios.text_off();
}

void kit_graphics_on() {
  if (!pc98()) return;
  note(Event::bios(0x40));
  machine().bios.graphics_on();
}

void kit_clear_graphics() {
  if (!pc98()) return;
  note(Event::clear_graphics());
  machine().planes.clear();
}

uint16_t kit_display_mode(uint16_t mask, uint16_t value) {
  if (!extended_bios()) return 0;
  BiosDisplay& bios = machine().bios;
  uint16_t old = 0;
  const bool answered = bios.read_mode(old);
  note(Event::bios(0x31, old));
  if (!answered) return 0;
  if (mask == 0) return old;
  uint16_t word = uint16_t((old & ~mask) | (value & mask));
  // Setting the mode hides the text screen; put it back when it was shown.
  bool text_was_shown = bios.io.text_shown;
  note(Event::bios(0x30, word));
  if (!bios.set_mode(word)) return 0;
  if (text_was_shown) {
    note(Event::bios(0x0C));
    bios.text_on();
  }
  return word;
}

int kit_line_driver_enter() {
  if (!pc98()) return 0;
  const bool answered = machine().line_driver.enter();
  note(Event::driver_enter(answered));
  return answered ? 1 : 0;
}

int kit_line_driver_leave() {
  if (!pc98()) return 0;
  const bool answered = machine().line_driver.leave();
  note(Event::driver_leave(answered));
  return answered ? 1 : 0;
}

int kit_poll_key() {
  const int key = machine().keyboard.poll();
  note(Event::key_poll(key));
  return key;
}

int kit_ems_present() {
  const int present = machine().ems.present ? 1 : 0;
  note(Event::ems(EmsCall::present, present));
  return present;
}

uint16_t kit_ems_alloc(int32_t bytes) {
  note(Event::ems(EmsCall::alloc, bytes));
  EmsManager& ems = machine().ems;
  if (!ems.present || bytes <= 0) return 0;
  if (take(ems.fail_alloc)) return 0;
  uint32_t pages = uint32_t((int64_t(bytes) + EmsManager::page_size - 1) / EmsManager::page_size);
  uint16_t handle = 0;
  if (ems.allocate(pages, handle) != EmsManager::ok) return 0;
  return handle;
}

int kit_ems_set_name(uint16_t handle, const char name[8]) {
  note(Event::ems(EmsCall::set_name, handle));
  if (!name) return EmsManager::name_not_found;
  return machine().ems.set_name(handle, name);
}

uint16_t kit_ems_find_name(const char name[8]) {
  uint16_t handle = 0;
  if (name && machine().ems.find_name(name, handle) != EmsManager::ok) handle = 0;
  note(Event::ems(EmsCall::find_name, handle));
  return handle;
}

int kit_ems_release(uint16_t handle) {
  note(Event::ems(EmsCall::release, handle));
  return machine().ems.release(handle);
}

int kit_ems_read(uint16_t handle, int32_t offset, void* destination, int32_t length) {
  note(Event::ems(EmsCall::read, handle));
  EmsManager& ems = machine().ems;
  if (!ems.present) return EmsManager::software_fault;
  if (take(ems.fail_read)) return EmsManager::software_fault;
  if (offset < 0 || length < 0) return EmsManager::region_outside;
  if (length > 0 && !destination) return EmsManager::software_fault;
  return ems.move_out(handle, uint32_t(offset), destination, uint32_t(length));
}

const uint8_t* kit_ems_view(uint16_t handle, int32_t offset, int32_t length) {
  const EmsManager& ems = machine().ems;
  // A fault a test asked for is the read's to fire.
  if (ems.fail_read || offset < 0 || length <= 0) return nullptr;
  const uint8_t* bytes = ems.frame_out(handle, uint32_t(offset), uint32_t(length));
  if (bytes) note(Event::ems(EmsCall::read, handle));
  return bytes;
}

int32_t kit_ems_load(int file, uint16_t handle, int32_t offset, int32_t length) {
  note(Event::ems(EmsCall::load, handle));
  EmsManager& ems = machine().ems;
  if (!ems.present || !ems.handles.count(handle) || offset < 0 || length < 0) return -1;
  if (take(ems.fail_load)) return -1;
  int32_t loaded = 0;
  while (loaded < length) {
    const int32_t piece = std::min(load_piece, length - loaded);
    const uint32_t at = uint32_t(offset) + uint32_t(loaded);
    // A piece that lands inside the handle is read straight into the page frame mapped over
    // it; one that does not goes through the buffer, and its move then fails.
    uint8_t* frame = ems.frame_in(handle, at, uint32_t(piece));
    const int got = dos_read(file, frame ? frame : load_buffer, unsigned(piece));
    // What the read left of the frame holds no file byte: it is 0, as if never moved in.
    if (frame && got < piece) std::memset(frame + std::max(got, 0), 0, size_t(piece - std::max(got, 0)));
    if (got < 0) return -1;
    if (got == 0) break;  // the file ended early: the count tells the caller
    if (!frame && ems.move_in(handle, at, load_buffer, uint32_t(got)) != EmsManager::ok) return -1;
    loaded += got;
  }
  return loaded;
}
