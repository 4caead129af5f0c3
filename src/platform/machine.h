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
  bool record_accesses = true;  // keep the logs of port accesses and bank writes (for tests)
};

// Graphics mode register, port 0x6A.
struct GraphicsModeRegister {
  struct IO {
    bool changes_allowed = false;  // 0x07 allows, 0x06 forbids mode changes
    bool mode_256 = false;         // 0x21 on, 0x20 off (only while changes are allowed)
  } io;
  bool has_256 = false;            // the machine has built-in 256-colour graphics
  std::vector<uint8_t> writes;     // every byte written, in order
  void write(uint8_t data);
  void power(bool builtin_256 = false);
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

// BIOS work area, 0000:0400-05FF. Byte 045Ch bit 6 tells that the extended display BIOS is there.
struct BiosWorkArea {
  static constexpr uint32_t base = 0x400, size = 0x200;
  uint8_t bytes[size] = {};
  uint8_t read(uint32_t address) const;   // physical address 0x400-0x5FF
  void write(uint32_t address, uint8_t data);
  void power(bool extended_bios);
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
  std::vector<uint16_t> bank_writes;  // every word that reached the bank register
  bool record = true;                 // keep bank_writes
  uint64_t changes = 0;               // bumped on every byte written through the window
  // The window maps 16 banks of 32 KB; the bank register's upper bits are not decoded.
  uint32_t address(uint16_t offset) const { return uint32_t(io.bank & 0x0F) * 32768 + (offset & 0x7FFF); }
  uint8_t read(uint16_t offset) const { return bytes[address(offset)]; }
  void write(uint16_t offset, uint8_t data);
  void write_bank(uint16_t bank);
  void power();
};

// The four 16-colour planes, 32 KB windows each (32000 bytes shown), at A800, B000, B800 and E000 while 256-colour
// mode is off. Plane 3's first 2560 bytes are E000:0000-09FF.
struct GraphicsPlanes {
  static constexpr uint32_t plane_size = 32768;
  std::vector<uint8_t> planes[4] = {std::vector<uint8_t>(plane_size), std::vector<uint8_t>(plane_size),
                                    std::vector<uint8_t>(plane_size), std::vector<uint8_t>(plane_size)};
  int clears = 0;                  // times the kit cleared them
  void clear();
  void power();
};

// BIOS display state behind INT 18h.
struct BiosDisplay {
  bool extended = false;           // functions 30h/31h present
  bool text_shown = true;
  bool graphics_shown = false;
  uint16_t mode_word = 0;          // extended display mode word (low AL, high BH)
  std::vector<uint16_t> mode_sets; // every word set with function 30h
  void text_on() { text_shown = true; }        // function 0Ch
  void text_off() { text_shown = false; }      // function 0Dh
  void graphics_on() { graphics_shown = true; }    // function 40h
  void graphics_off() { graphics_shown = false; }  // function 41h
  // Function 31h: false when the BIOS lacks it.
  bool read_mode(uint16_t& word) const;
  // Function 30h: sets the mode and, like the real BIOS, hides the text screen. False when absent.
  bool set_mode(uint16_t word);
  void power(bool extended_bios);
};

// Resident extended-text-line driver.
struct LineDriver {
  bool present = false;
  int enters = 0, leaves = 0;
  bool enter();                    // true when the driver answered
  bool leave();
  void power(bool is_present);
};

// Keys waiting for DOS direct console input; the host's sources fill it when it is polled.
struct Keyboard {
  std::deque<int> queue;
  std::function<void(Keyboard&)> pump;   // host: reads the terminal and the window
  int64_t polls = 0;
  int poll();                            // next code 0-255, or -1
  void power();
};

// LIM EMS 4.0 manager: 16384-byte pages, handles with 8-byte names. The calls answer as
// INT 67h does: status 0 on success, else the LIM error code.
struct EmsManager {
  static constexpr uint32_t page_size = 16384;
  static constexpr int max_handles = 255;     // handles 1-255; 0 is the system's
  enum Status : uint8_t {
    ok = 0,
    software_fault = 0x80,      // the driver failed to move the data
    bad_handle = 0x83,
    no_total_pages = 0x87,      // more pages asked than the driver has at all
    no_free_pages = 0x88,
    zero_pages = 0x89,
    no_free_handles = 0x85,
    region_outside = 0x93,      // a move reaches beyond the handle's pages
    name_not_found = 0xA0,
    name_in_use = 0xA1,
  };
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
  uint8_t allocate(uint32_t pages, uint16_t& handle);           // function 43h
  uint8_t release(uint16_t handle);                              // function 45h
  uint8_t set_name(uint16_t handle, const char name[8]);         // function 53h/01h
  uint8_t find_name(const char name[8], uint16_t& handle) const; // function 54h/01h
  // Function 57h/00h, between byte `offset` of a handle's pages and conventional memory.
  uint8_t move_out(uint16_t handle, uint32_t offset, void* destination, uint32_t length) const;
  uint8_t move_in(uint16_t handle, uint32_t offset, const void* source, uint32_t length);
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
  bool shown() const { return started && display_on; }   // its picture is on the monitor
  void power(bool is_present);
};

// What the monitor shows, for the window presenter.
enum class ScreenShown { black, board, vram_256 };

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
  BiosWorkArea work_area;
  std::vector<uint16_t> ports_touched;   // every port read or written, in order

  explicit Machine(const MachineConfig& config = {});

  // The buses behind the hardware primitives (physical real-mode addresses, 20 bits). Outside
  // the PC-9801 family none of the devices above is decoded: writes are lost, reads give 0xFF.
  void port_out(uint16_t port, uint8_t data);
  uint8_t port_in(uint16_t port);
  void memory_write(uint32_t address, uint8_t data);
  void memory_write_word(uint32_t address, uint16_t value);
  uint8_t memory_read(uint32_t address) const;

  ScreenShown shown() const;
};

// The machine the program runs on. build_machine replaces it (tests call it per case).
Machine& machine();
Machine& build_machine(const MachineConfig& config);
