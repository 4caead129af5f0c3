// The host window (SDL2) that presents the emulated PC-98 screen and types its keys.
//
// It shows what the machine shows: the board's picture while the board is started and on, the
// first 480 lines of packed-pixel video memory through the 256-colour palette while 256-colour
// mode and graphics are on, black otherwise. The machine is read afresh on every pump, since
// the host builds it after the window is open and tests may build another.
//
// SDL2 and the dozens of libraries behind it (X11, Wayland, sound) are loaded only when a window
// is to be opened: a converter run never maps them, and starts and runs in a few megabytes.
#include "platform/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/machine.h"

namespace {

// The SDL2 functions the window uses, looked up in the library when it is first needed.
#define KELP_SDL_FUNCTIONS(X) \
  X(CreateRenderer) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(GetCurrentVideoDriver) \
  X(GetDisplayUsableBounds) \
  X(GetTicks64) \
  X(HideWindow) \
  X(Init) \
  X(PollEvent) \
  X(Quit) \
  X(RaiseWindow) \
  X(RenderClear) \
  X(RenderCopy) \
  X(RenderPresent) \
  X(RenderSetIntegerScale) \
  X(RenderSetLogicalSize) \
  X(SetHint) \
  X(SetRenderDrawColor) \
  X(SetWindowMinimumSize) \
  X(ShowWindow) \
  X(StartTextInput) \
  X(UpdateTexture)

struct SdlLibrary {
#define KELP_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  KELP_SDL_FUNCTIONS(KELP_SDL_POINTER)
#undef KELP_SDL_POINTER
  void* handle = nullptr;
  bool tried = false;
};

SdlLibrary sdl;

// True once every function is found; a host without the library has no window.
bool sdl_loaded() {
  if (sdl.tried) return sdl.handle != nullptr;
  sdl.tried = true;
  void* handle = dlopen(KELP_SDL2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  bool complete = true;
#define KELP_SDL_LOOKUP(name)                                                        \
  sdl.name = reinterpret_cast<decltype(sdl.name)>(dlsym(handle, "SDL_" #name));      \
  complete = complete && sdl.name;
  KELP_SDL_FUNCTIONS(KELP_SDL_LOOKUP)
#undef KELP_SDL_LOOKUP
  if (!complete) {
    dlclose(handle);
    return false;
  }
  sdl.handle = handle;
  return true;
}

constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr uint64_t redraw_interval_ms = 16;  // about one frame of a 60 Hz screen


// What the last presented picture was made from; a change of any of it means a redraw.
struct Shown {
  const Machine* machine = nullptr;
  ScreenShown source = ScreenShown::black;
  uint64_t vram_changes = 0;
  uint64_t palette_changes = 0;
  uint64_t board_changes = 0;
  bool operator==(const Shown&) const = default;
};

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<uint32_t> pixels;  // the texture's picture, made when the window opens
  bool drawn = false;            // the texture holds a picture made at `shown`
  Shown shown;
  uint64_t last_draw_ms = 0;
  bool present_needed = false;   // exposed or resized: show the texture again
  bool revealed = false;         // shown on the desktop (it opens hidden)
  bool closed = false;           // the user closed it: the run ends as on [ESC]
  bool escape_pushed = false;    // the last pump after closing put an [ESC] in the queue
  bool alt_text = false;         // the last key pressed was Alt with a character key
  bool sdl_started = false;
};

Window win;

// Drivers that draw nowhere a user could see, or take over a whole console unasked.
bool usable_driver(const char* name) {
  if (!name) return false;
  if (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0 ||
      std::strcmp(name, "evdev") == 0)
    return false;
  if (std::strcmp(name, "kmsdrm") == 0) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked && std::strcmp(asked, "kmsdrm") == 0;
  }
  return true;
}

// Without a display server to talk to there is no desktop, and trying one only prints noise.
bool display_named() {
#if defined(__APPLE__) || defined(_WIN32)
  return true;
#else
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER");
#endif
}

Shown state_of(const Machine& m) {
  return Shown{&m, m.shown(), m.vram.counters.changes, m.palette.counters.changes, m.board.counters.changes};
}

constexpr uint32_t argb(uint8_t red, uint8_t green, uint8_t blue) {
  return 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

void paint(const Machine& m, ScreenShown source) {
  uint32_t colours[256];
  const uint8_t* indexes = nullptr;
  if (source == ScreenShown::board) {
    for (int i = 0; i < 256; ++i)
      colours[i] = argb(m.board.palette[i][0], m.board.palette[i][1], m.board.palette[i][2]);
    indexes = m.board.picture.data();
  } else if (source == ScreenShown::vram_256) {
    for (int i = 0; i < 256; ++i)
      colours[i] = argb(m.palette.red[i], m.palette.green[i], m.palette.blue[i]);
    indexes = m.vram.bytes.data();
  }
  constexpr size_t count = size_t(screen_width) * screen_height;
  if (indexes) {
    for (size_t i = 0; i < count; ++i) win.pixels[i] = colours[indexes[i]];
  } else {
    std::fill(win.pixels.begin(), win.pixels.end(), argb(0, 0, 0));
  }
  sdl.UpdateTexture(win.texture, nullptr, win.pixels.data(), screen_width * 4);
}

void present() {
  sdl.SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
  sdl.RenderClear(win.renderer);
  sdl.RenderCopy(win.renderer, win.texture, nullptr, nullptr);
  sdl.RenderPresent(win.renderer);
  win.present_needed = false;
}

// The largest whole scale at which the screen fits the desktop, so it opens at a useful size.
int opening_scale() {
  SDL_Rect usable;
  if (sdl.GetDisplayUsableBounds(0, &usable) != 0) return 1;
  int scale = std::min(usable.w / screen_width, (usable.h - 64) / screen_height);
  return scale < 1 ? 1 : scale;
}

void push_key(int code) { machine().keyboard.queue.push_back(code); }

// The keypad's keys with Num Lock off, as the editing keys printed on them.
int keypad_editing_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_KP_8: return key_up;
    case SDLK_KP_2: return key_down;
    case SDLK_KP_4: return key_left;
    case SDLK_KP_6: return key_right;
    case SDLK_KP_7: return key_home_clr;
    case SDLK_KP_1: return key_help;
    case SDLK_KP_9: return key_roll_down;
    case SDLK_KP_3: return key_roll_up;
    case SDLK_KP_0: return key_ins;
    case SDLK_KP_PERIOD: return key_del;
    case SDLK_KP_5: return '5';
    default: return -1;
  }
}

// Keys that bring no text, with the codes the terminal gives for the same keys. Only the
// Escape key is [ESC].
int key_code(SDL_Keycode sym, uint16_t mod) {
  switch (sym) {
    case SDLK_ESCAPE: return key_escape;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return key_enter;
    case SDLK_BACKSPACE: return key_backspace;
    case SDLK_TAB: return key_tab;
    case SDLK_UP: return key_up;
    case SDLK_DOWN: return key_down;
    case SDLK_LEFT: return key_left;
    case SDLK_RIGHT: return key_right;
    case SDLK_HOME: return key_home_clr;
    case SDLK_END: return key_help;
    case SDLK_HELP: return key_help;
    case SDLK_PAGEUP: return key_roll_down;
    case SDLK_PAGEDOWN: return key_roll_up;
    case SDLK_INSERT: return key_ins;
    case SDLK_DELETE: return key_del;
    case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5: case SDLK_F6:
    case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10: case SDLK_F11: case SDLK_F12:
      return key_function(int(sym - SDLK_F1) + 1);
    case SDLK_F13: case SDLK_F14: case SDLK_F15: return key_function(int(sym - SDLK_F13) + 13);
    case SDLK_F16: case SDLK_F17: case SDLK_F18: case SDLK_F19: case SDLK_F20: case SDLK_F21:
    case SDLK_F22: case SDLK_F23: case SDLK_F24: case SDLK_MENU: case SDLK_APPLICATION:
      return key_other;
    default: break;
  }
  if (!(mod & KMOD_NUM)) return keypad_editing_key(sym);  // with Num Lock on they bring text
  return -1;
}

void key_pressed(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  const uint16_t mod = key.keysym.mod;
  win.alt_text = false;
  const int code = key_code(sym, mod);
  if (code >= 0) {
    push_key(code);
    return;
  }
  // Control with a letter gives its control code; such presses bring no text.
  int character = -1;
  if ((mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z) {
    character = int(sym - SDLK_a) + 1;
  } else if ((mod & KMOD_ALT) && sym >= 0x20 && sym < 0x7F) {
    character = int(sym);
    if ((mod & KMOD_SHIFT) && character >= 'a' && character <= 'z') character -= 'a' - 'A';
  }
  // Printable characters come as text input, which knows the keyboard layout and shift.
  if (character < 0) return;
  // Alt with a key, as a terminal with 8-bit meta sends it; the text the press may bring as
  // well is no key of its own (Alt+S must not save).
  if (mod & KMOD_ALT) {
    push_key(key_alt(character));
    win.alt_text = true;
  } else {
    push_key(character);
  }
}

void text_input(const char* text) {
  if (win.alt_text) return;  // the text of an Alt press, which gave its key already
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    if (*c >= 0x20 && *c < 0x7F) push_key(*c);  // ASCII only; other characters have no code here
}

// Closing counts as [ESC]: it goes ahead of the keys still waiting, so the next poll ends the run.
void close_requested() {
  if (win.closed) return;
  win.closed = true;
  sdl.HideWindow(win.window);
  Keyboard& keyboard = machine().keyboard;
  keyboard.queue.clear();
  keyboard.queue.push_back(key_escape);
  win.escape_pushed = true;
}

void handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: close_requested(); break;
    case SDL_KEYDOWN: if (!win.closed) key_pressed(event.key); break;
    case SDL_TEXTINPUT: if (!win.closed) text_input(event.text.text); break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: close_requested(); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: win.present_needed = true; break;
        default: break;
      }
      break;
    default: break;
  }
}

}  // namespace

bool window_open() {
  if (win.window) return true;
  if (!display_named() || !sdl_loaded()) return false;
  // The host keeps its own signal handlers (they put the terminal back); a desktop's screen
  // saver and compositor stay as they are while a picture waits for a key.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
#if !defined(__APPLE__) && !defined(_WIN32)
  // An X display only: no other driver is tried (and none complains) when it cannot be reached.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY"))
    sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
  if (sdl.Init(SDL_INIT_VIDEO) != 0) return false;
  win.sdl_started = true;
  if (!usable_driver(sdl.GetCurrentVideoDriver())) {
    window_close();
    return false;
  }
  const int scale = opening_scale();
  // The X title property is encoded for the character locale; under one Xlib does not know
  // (C.UTF-8) it gets a type no window manager reads. The title is plain ASCII: make the window
  // in "C" (the renderer may make it anew).
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string character_locale = current ? current : "C";
  std::setlocale(LC_CTYPE, "C");
  win.window = sdl.CreateWindow("kelpview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                screen_width * scale, screen_height * scale,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  if (win.window) {
    win.renderer = sdl.CreateRenderer(win.window, -1, 0);
    if (!win.renderer) win.renderer = sdl.CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (win.renderer)
    win.texture = sdl.CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
  std::setlocale(LC_CTYPE, character_locale.c_str());
  if (!win.texture) {
    window_close();
    return false;
  }
  sdl.SetWindowMinimumSize(win.window, screen_width, screen_height);
  // Whole-factor scaling with the 4:3 picture centred; the rest stays black.
  sdl.RenderSetLogicalSize(win.renderer, screen_width, screen_height);
  sdl.RenderSetIntegerScale(win.renderer, SDL_TRUE);
  sdl.StartTextInput();
  win.pixels.assign(size_t(screen_width) * screen_height, argb(0, 0, 0));
  win.drawn = false;
  win.revealed = false;
  win.closed = false;
  win.escape_pushed = false;
  win.present_needed = false;
  win.shown = Shown{};
  return true;
}

void window_pump() {
  if (!win.window) return;
  SDL_Event event;
  while (sdl.PollEvent(&event)) handle(event);

  Machine& m = machine();
  if (win.closed) {
    // Every other poll reads [ESC] again, so that a wait that first empties the queue still
    // ends, and the emptying itself comes to an end.
    win.escape_pushed = !win.escape_pushed && m.keyboard.queue.empty();
    if (win.escape_pushed) push_key(key_escape);
    return;
  }

  const Shown now = state_of(m);
  // The window appears once the machine shows a screen; a converter run never shows it.
  if (!win.revealed && now.source == ScreenShown::black) return;
  const uint64_t ticks = sdl.GetTicks64();
  if (!win.drawn || !(now == win.shown)) {
    if (win.drawn && ticks - win.last_draw_ms < redraw_interval_ms) return;
    paint(m, now.source);
    win.shown = now;
    win.drawn = true;
    win.last_draw_ms = ticks;
    win.present_needed = true;
  }
  if (!win.revealed) {
    sdl.ShowWindow(win.window);
    sdl.RaiseWindow(win.window);
    win.revealed = true;
  }
  if (win.present_needed) present();
}

void window_close() {
  if (win.texture) sdl.DestroyTexture(win.texture);
  if (win.renderer) sdl.DestroyRenderer(win.renderer);
  if (win.window) sdl.DestroyWindow(win.window);
  win.texture = nullptr;
  win.renderer = nullptr;
  win.window = nullptr;
  if (win.sdl_started) sdl.Quit();
  win.sdl_started = false;
}
