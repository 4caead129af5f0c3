// The emulated PC-98 the program runs on: one record per piece of hardware, reached by the
// program only through the hardware primitives (hardware.h) and the kit and board calls.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// What the machine is made of. Tests build the machine a case needs; main builds the host's.
struct MachineConfig {
  bool pc98 = false;            // PC-9801 family (bit 5 of the machine flags)
  bool extended_bios = false;   // PC-9821 extended display BIOS: INT 18h 30h/31h, flags bit 2
  bool builtin_256 = false;     // packed-pixel 256-colour graphics behind port 0x6A
  bool board = false;           // GA-1024-series accelerator board
  uint8_t port_9a0_bit = 0;     // bit 0 that port 0x9A0 answers after 0x0A is written
  bool line_driver = false;     // resident extended-text-line driver
  bool ems = true;              // LIM EMS 4.0 driver installed
  int ems_pages = 2048;         // 16 KB pages the EMS driver manages (32 MB)
};

// Graphics mode register, port 0x6A.
struct GraphicsModeRegister {
  struct IO {
    bool changes_allowed = false;  // 0x07 allows, 0x06 forbids mode changes
    bool mode_256 = false;         // 0x21 on, 0x20 off (only while changes are allowed)
  } io;
  std::vector<uint8_t> writes;     // every byte written, in order
  void write(uint8_t data);
  void power();
};

// Port 0x9A0: after 0x0A is written, bit 0 reads back as configured.
struct ModeStatusPort {
  struct IO {
    uint8_t selected = 0;
    uint8_t answer_bit = 0;
  } io;
  std::vector<uint8_t> writes;
  void write(uint8_t data);
  uint8_t read() const;
  void power(uint8_t answer_bit);
};

// 256-colour palette ports: 0xA8 index, 0xAA green, 0xAC red, 0xAE blue (8 bits each).
struct PalettePorts {
  struct IO {
    uint8_t index = 0;
  } io;
  uint8_t green[256] = {}, red[256] = {}, blue[256] = {};
  uint64_t changes = 0;            // bumped on every component write, for the presenter
  void write(uint16_t port, uint8_t data);
  uint8_t read(uint16_t port) const;
  void power();
};

// Graphics display controller, ports 0xA0 (parameter) and 0xA2 (command).
struct GraphicsDisplayController {
  std::vector<std::pair<uint16_t, uint8_t>> writes;  // (port, byte) in order
  void write(uint16_t port, uint8_t data);
  void power();
};

// 512 KB of packed-pixel video memory, 640 bytes a line, seen through the 32 KB window at
// A800:0000; the bank shown is set by a word written to E000:0004 while 256-colour mode is on.
struct VideoMemory {
  static constexpr uint32_t size = 512 * 1024;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size);
  struct IO {
    uint16_t bank = 0;
  } io;
  std::vector<uint16_t> bank_writes;
  uint64_t changes = 0;
  void power();
};

// The four 16-colour planes, 32000 bytes each, at A800, B000, B800 and E000 while 256-colour
// mode is off. Plane 3's first 2560 bytes are E000:0000-09FF.
struct GraphicsPlanes {
  static constexpr uint32_t plane_size = 32768;
  std::vector<uint8_t> planes[4] = {std::vector<uint8_t>(plane_size), std::vector<uint8_t>(plane_size),
                                    std::vector<uint8_t>(plane_size), std::vector<uint8_t>(plane_size)};
  int clears = 0;                  // times the kit cleared them
  void power();
};

// BIOS display state behind INT 18h.
struct BiosDisplay {
  bool extended = false;           // functions 30h/31h present
  bool text_shown = true;
  bool graphics_shown = false;
  uint16_t mode_word = 0;          // extended display mode word (low AL, high BH)
  std::vector<uint16_t> mode_sets; // every word set with function 30h
  void power(bool extended_bios);
};

// Resident extended-text-line driver.
struct LineDriver {
  bool present = false;
  int enters = 0, leaves = 0;
  void power(bool is_present);
};

// Keys waiting for DOS direct console input; the host's sources fill it when it is polled.
struct Keyboard {
  std::deque<int> queue;
  std::function<void(Keyboard&)> pump;   // host: reads the terminal and the window
  int polls = 0;
  int poll();                            // next code 0-255, or -1
  void power();
};

// LIM EMS 4.0 manager: 16384-byte pages, handles with 8-byte names.
struct EmsManager {
  static constexpr uint32_t page_size = 16384;
  struct Handle {
    char name[8] = {};
    uint16_t pages = 0;
    std::vector<uint8_t> memory;
  };
  bool present = false;
  int total_pages = 0;
  std::map<uint16_t, Handle> handles;    // live handles by number (never 0)
  // Faults a test can inject: the next call of the kind fails.
  bool fail_alloc = false, fail_load = false, fail_read = false;
  int free_pages() const;
  void power(bool is_present, int pages);
};

// I-O DATA GA-1024-series accelerator board.
struct AcceleratorBoard {
  static constexpr int width = 640, height = 480;
  bool present = false;
  bool started = false;            // between board_set_mode and board_end
  bool display_on = false;
  int mode = -1;
  std::vector<uint8_t> picture = std::vector<uint8_t>(width * height);
  uint8_t palette[256][3] = {};    // red, green, blue
  uint64_t changes = 0;
  // State put back by board_end.
  bool saved_display_on = false;
  uint8_t saved_palette[256][3] = {};
  void power(bool is_present);
};

// Machine-level facts the kit reads.
struct Machine {
  MachineConfig config;
  GraphicsModeRegister mode_register;
  ModeStatusPort port_9a0;
  PalettePorts palette;
  GraphicsDisplayController gdc;
  VideoMemory vram;
  GraphicsPlanes planes;
  BiosDisplay bios;
  LineDriver line_driver;
  Keyboard keyboard;
  EmsManager ems;
  AcceleratorBoard board;
  std::vector<uint16_t> ports_touched;   // every port read or written, in order

  explicit Machine(const MachineConfig& config = {});
};

// The machine the program runs on. build_machine replaces it (tests call it per case).
Machine& machine();
Machine& build_machine(const MachineConfig& config);
