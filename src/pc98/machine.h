// The emulated PC-98 the program runs on: one struct per piece of hardware, its registers in
// `io`, what tests and the presenter count in `counters`, and the buses that decode which
// port or address reaches which device. The program reaches it only through the hardware
// primitives (hardware.h) and the kit and board calls, which note what they do in the
// machine's event log.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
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
  bool record_accesses = true;  // keep the event log (for tests; a long host run would only grow it)
};

// ---- The event log

// The calls of the board library and of the kit's expanded-memory services, as logged.
enum class BoardCall : uint8_t { set_mode, display, set_colour, fill_box, put_image, end };
enum class EmsCall : uint8_t { present, alloc, set_name, find_name, release, read, load };

// One thing the program did to the machine. `what` and `value` by kind:
//   port_out, port_in       port; the byte written or read
//   poke_word               physical address; the word
//   copy_to, copy_from      physical address of the first byte; the length
//   bios                    INT 18h function; the mode word set (30h) or read (31h), else 0
//   clear_graphics          -
//   driver_enter/_leave     -; 1 when the resident driver answered
//   board                   BoardCall; its first argument, the others in `more` (0 past the
//                           last): set_mode mode; display on; set_colour red, green, blue
//                           (-1 for none), index; fill_box x1, y1, x2, y2, colour; put_image
//                           x1, y1, x2, y2, form (the pixels are what the board then shows);
//                           end flag
//   ems                     EmsCall; the answer (present, find_name), the bytes (alloc),
//                           else the handle
//   console                 the first byte; the length
//   key_poll                -; the code polled, or -1
struct Event {
  enum class Kind : uint8_t {
    port_out, port_in, poke_word, copy_to, copy_from, bios, clear_graphics, driver_enter,
    driver_leave, board, ems, console, key_poll,
  };
  Kind kind = Kind::port_out;
  uint32_t what = 0;
  int32_t value = 0;
  std::array<int32_t, 4> more{};   // a board call's arguments after the first
  bool operator==(const Event&) const = default;

  static Event out(uint16_t port, uint8_t byte) { return {Kind::port_out, port, byte}; }
  static Event in(uint16_t port, uint8_t byte) { return {Kind::port_in, port, byte}; }
  static Event poke(uint32_t address, uint16_t word) { return {Kind::poke_word, address, word}; }
  static Event copy_to(uint32_t address, int32_t length) { return {Kind::copy_to, address, length}; }
  static Event copy_from(uint32_t address, int32_t length) { return {Kind::copy_from, address, length}; }
  static Event bios(uint8_t function, uint16_t word = 0) { return {Kind::bios, function, word}; }
  static Event clear_graphics() { return {Kind::clear_graphics, 0, 0}; }
  static Event driver_enter(bool answered) { return {Kind::driver_enter, 0, answered}; }
  static Event driver_leave(bool answered) { return {Kind::driver_leave, 0, answered}; }
  static Event board(BoardCall call, int32_t first, int32_t second = 0, int32_t third = 0,
                     int32_t fourth = 0, int32_t fifth = 0) {
    return {Kind::board, uint32_t(call), first, {second, third, fourth, fifth}};
  }
  static Event ems(EmsCall call, int32_t value) { return {Kind::ems, uint32_t(call), value}; }
  static Event console(std::string_view bytes) {
    return {Kind::console, bytes.empty() ? 0u : uint8_t(bytes[0]), int32_t(bytes.size())};
  }
  static Event key_poll(int code) { return {Kind::key_poll, 0, code}; }
};

std::ostream& operator<<(std::ostream& out, const Event& event);

// Every event in the order it happened, while `on`.
struct EventLog {
  bool on = true;
  std::vector<Event> list;
  void add(const Event& event) {
    if (on) list.push_back(event);
  }
  void clear() { list.clear(); }
  std::vector<Event> of(Event::Kind kind) const;       // the events of one kind
  std::vector<uint16_t> ports() const;                  // every port written or read
  std::vector<uint8_t> port_writes(uint16_t port) const;
  std::vector<uint16_t> words_to(uint32_t address) const;  // words poked at one address
};

// ---- The devices

// Graphics mode register (mode flip-flop 2), port 0x6A.
struct GraphicsModeRegister {
  struct IO {
    bool changes_allowed = false;  // 0x07 allows, 0x06 forbids mode changes
    bool mode_256 = false;         // 0x21 on, 0x20 off (only while changes are allowed)
  } io;
  bool has_256 = false;            // the machine has built-in 256-colour graphics
  void write(uint8_t data);
  void power(bool builtin_256);
};

// Port 0x9A0: after 0x0A is written, bit 0 reads back as configured.
struct ModeStatusPort {
  struct IO {
    uint8_t selected = 0;
    uint8_t answer_bit = 0;
  } io;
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
  struct Counters {
    uint64_t changes = 0;          // component writes, for the presenter
  } counters;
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

// Graphics display controller, ports 0xA0 (parameter, or status when read) and 0xA2 (command).
struct GraphicsDisplayController {
  struct IO {
    uint8_t command = 0;           // the last command written
    uint8_t parameter = 0;         // the last parameter written after it
  } io;
  void write(uint16_t port, uint8_t data);
  uint8_t read(uint16_t port) const;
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
  struct Counters {
    uint64_t changes = 0;          // bytes written through the window, for the presenter
  } counters;
  // The window maps 16 banks of 32 KB; the bank register's upper bits are not decoded.
  uint32_t address(uint16_t offset) const { return uint32_t(io.bank & 0x0F) * 32768 + (offset & 0x7FFF); }
  uint8_t read(uint16_t offset) const { return bytes[address(offset)]; }
  void write(uint16_t offset, uint8_t data);
  void write_bank(uint16_t bank) { io.bank = bank; }
  void power();
};

// The four 16-colour planes, 32 KB windows each (32000 bytes shown), at A800, B000, B800 and
// E000 while 256-colour mode is off. Plane 3's first 2560 bytes are E000:0000-09FF.
struct GraphicsPlanes {
  static constexpr uint32_t plane_size = 32768;
  std::vector<uint8_t> planes[4] = {std::vector<uint8_t>(plane_size), std::vector<uint8_t>(plane_size),
                                    std::vector<uint8_t>(plane_size), std::vector<uint8_t>(plane_size)};
  struct Counters {
    int clears = 0;                // times all four were cleared
  } counters;
  void clear();
  void power();
};

// BIOS display functions behind INT 18h.
struct BiosDisplay {
  bool extended = false;           // functions 30h/31h present
  struct IO {
    bool text_shown = true;
    bool graphics_shown = false;
    uint16_t mode_word = 0;        // extended display mode word (low AL, high BH)
  } io;
  void text_on() { io.text_shown = true; }          // function 0Ch
  void text_off() { io.text_shown = false; }        // function 0Dh
  void graphics_on() { io.graphics_shown = true; }  // function 40h
  void graphics_off() { io.graphics_shown = false; } // function 41h
  // Function 31h: false when the BIOS lacks it.
  bool read_mode(uint16_t& word) const;
  // Function 30h: sets the mode and, like the real BIOS, hides the text screen. False when absent.
  bool set_mode(uint16_t word);
  void power(bool extended_bios);
};

// Resident extended-text-line driver: told before the display mode changes and after it is back.
struct LineDriver {
  bool present = false;
  struct IO {
    bool entered = false;          // between enter and leave
  } io;
  bool enter();                    // true when the driver answered
  bool leave();
  void power(bool is_present);
};

// Keys waiting for DOS direct console input; the host's sources fill it when it is polled.
struct Keyboard {
  std::deque<int> queue;
  std::function<void(Keyboard&)> pump;   // host: reads the terminal and the window
  struct Counters {
    int64_t polls = 0;
  } counters;
  int poll();                            // next code 0-255, or -1
  void power();
};

// Where expanded memory's pages live on the host: blocks taken and given back. The heap gives
// them unless the host set memory of its own (memory that is cheaper to fill: large pages).
struct EmsMemory {
  uint8_t* (*take)(size_t length);                   // null when there is no such memory
  void (*give_back)(uint8_t* bytes, size_t length);
};
extern EmsMemory ems_memory;

// One block of that memory, given back when it goes.
class EmsBlock {
 public:
  EmsBlock() = default;
  explicit EmsBlock(size_t capacity);  // holds nothing (capacity 0) when no memory was had
  EmsBlock(EmsBlock&& other) noexcept;
  EmsBlock& operator=(EmsBlock&& other) noexcept;
  ~EmsBlock();
  uint8_t* bytes() const { return bytes_; }
  size_t capacity() const { return capacity_; }

 private:
  uint8_t* bytes_ = nullptr;
  size_t capacity_ = 0;
  void (*give_back_)(uint8_t* bytes, size_t length) = nullptr;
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
  // A handle's pages, in a block that may have held another handle's. They are not cleared
  // when allocated: the bytes from `filled` on have never been moved in and read as 0, so a
  // load that fills them from the start writes each byte once and nothing before it.
  struct Pages {
    EmsBlock block;
    size_t length = 0;
    size_t filled = 0;
    size_t size() const { return length; }
    uint8_t* data() const { return block.bytes(); }
    const uint8_t* begin() const { return block.bytes(); }
  };
  struct Handle {
    char name[8] = {};
    uint16_t pages = 0;
    Pages memory;
  };
  bool present = false;
  int total_pages = 0;
  std::map<uint16_t, Handle> handles;    // live handles by number (never 0)
  // The block of the handle released last, kept for the next allocation it can hold: a batch
  // that holds one file after another fills memory it has filled before.
  EmsBlock spare;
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
  // The page frame mapped over `length` bytes of a handle's pages from `offset`, to be filled in
  // place (a DOS read straight into the frame); null when they reach beyond the handle.
  uint8_t* frame_in(uint16_t handle, uint32_t offset, uint32_t length);
  // The same bytes mapped to be read in place; null when they reach beyond the handle or beyond
  // what was moved in (a move out then gives the zeros).
  const uint8_t* frame_out(uint16_t handle, uint32_t offset, uint32_t length) const;
  void power(bool is_present, int pages);
};

// I-O DATA GA-1024-series accelerator board: a 640 x 480 picture of palette indexes, a
// 256-entry palette, a display switch, and the state its start found, which its end puts back.
struct AcceleratorBoard {
  static constexpr int width = 640, height = 480;
  bool present = false;
  struct IO {
    bool started = false;          // between set_mode and end
    bool display_on = false;
    int mode = -1;
  } io;
  std::vector<uint8_t> picture = std::vector<uint8_t>(width * height);
  uint8_t palette[256][3] = {};    // red, green, blue
  struct Saved {
    bool display_on = false;
    uint8_t palette[256][3] = {};
  } saved;                         // taken by the first set_mode, put back by end
  struct Counters {
    uint64_t changes = 0;          // anything the monitor may show differently, for the presenter
  } counters;
  bool shown() const { return io.started && io.display_on; }   // its picture is on the monitor
  void set_mode(int mode);
  void display(bool on);
  void set_colour(const uint8_t rgb[3], int index);
  // Rectangles have both corners included and are clipped to the picture.
  void fill_box(int x1, int y1, int x2, int y2, uint8_t colour);
  void put_image(int x1, int y1, int x2, int y2, const uint8_t* pixels);  // one byte a pixel
  // Flag 1 keeps the first 16 palette entries as the program left them.
  void end(int flag);
  void power(bool is_present);
};

// What the monitor shows, for the window presenter.
enum class ScreenShown { black, board, vram_256 };

// What the viewer says it shows, for a window's title: the file and frame the frame step hands
// over, and the BMP file an [S] wrote from it. No device of the machine: the notice board a
// presenter reads. Each notice is numbered, so that a presenter passes on in their order those
// it has not seen.
struct TitleNotices {
  struct Caption {
    std::string file;  // as the console printed it
    int frame = 0, count = 0;
    uint64_t number = 0;
  } caption;
  struct Saved {
    std::string name;  // without the directory
    uint64_t number = 0;
  } saved;
  uint64_t numbered = 0;
  void show(const std::string& file, int frame, int count) { caption = {file, frame, count, ++numbered}; }
  void note_saved(const std::string& name) { saved = {name, ++numbered}; }
};

struct Machine {
  MachineConfig config;
  GraphicsModeRegister mode_register;
  ModeStatusPort port_9a0;
  PalettePorts palette;
  GraphicsDisplayController gdc;
  VideoMemory vram;
  GraphicsPlanes planes;
  BiosWorkArea work_area;
  BiosDisplay bios;
  LineDriver line_driver;
  Keyboard keyboard;
  EmsManager ems;
  AcceleratorBoard board;
  TitleNotices title;

  EventLog events;                 // what the program did to all of the above, in order

  explicit Machine(const MachineConfig& config = {});
  void power();

  // The buses (physical real-mode addresses, 20 bits): which device a port or an address
  // reaches. Outside the PC-9801 family none of the devices is decoded: writes are lost, reads
  // give 0xFF.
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
