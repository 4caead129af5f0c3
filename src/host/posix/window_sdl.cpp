// The host window (SDL2) that presents the emulated PC-98 screen and types its keys, all but
// its own: full screen and zoom (host/presenter.h).
//
// It shows the picture the presenter makes of what the machine shows (host/presenter.h). The
// machine is read afresh on every pump, since the host builds it after the window is open and
// tests may build another.
//
// SDL2 and the dozens of libraries behind it (X11, Wayland, sound) are loaded only when a window
// may be opened: a converter run never maps them, and starts and runs in a few megabytes. The
// display server is reached at start-up, but the window is made only for the first picture.
//
// Every way the window can end is [ESC]: a close by the user or the window manager, the window
// destroyed by another client, and the display connection lost (Xlib would otherwise end the
// process with status 1).
#include "host/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/dos_names.h"
#include "host/posix/encoding_posix.h"
#include "pc98/key_codes.h"
#include "pc98/machine.h"
#include "host/presenter.h"

// After the machine: Xlib's headers define macros (Status, Bool) that the machine's names use.
#include <SDL_syswm.h>

namespace {

// The SDL2 functions the window uses, looked up in the library when it is first needed.
#define KELP_SDL_FUNCTIONS(X) \
  X(CreateRenderer) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(Delay) \
  X(EventState) \
  X(GetCurrentDisplayMode) \
  X(GetCurrentVideoDriver) \
  X(GetDisplayBounds) \
  X(GetDisplayUsableBounds) \
  X(GetModState) \
  X(GetTicks64) \
  X(GetWindowBordersSize) \
  X(GetWindowDisplayIndex) \
  X(GetWindowPosition) \
  X(GetWindowSize) \
  X(GetWindowWMInfo) \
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
  X(SetWindowFullscreen) \
  X(SetWindowMinimumSize) \
  X(SetWindowPosition) \
  X(SetWindowSize) \
  X(SetWindowTitle) \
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

constexpr int default_refresh_hz = 60;    // where the display reports no rate
constexpr uint64_t centring_wait_ms = 2000; // how long a window manager may take to frame it
const char* const program_title = "kelpview";

struct Presenter {
  bool connected = false;        // the display server answers; the window comes with a picture
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<uint32_t> pixels;  // the texture's picture
  WindowState state;             // its title, the picture painted, whether it is closed
  uint64_t last_present_ms = 0;
  uint64_t refresh_ms = 1000 / default_refresh_hz;
  bool present_needed = false;   // exposed or resized: show the texture again
  bool lost = false;             // destroyed by another client or the connection gone
  bool alt_text = false;         // the last key pressed was Alt with a character key
  bool full_screen = false;      // on the whole display (F11, Alt+Enter), the picture centred
  bool covering = false;         // full screen by covering the display itself (no window manager)
  DesktopArea windowed{0, 0, 0, 0};  // where the window was before it covered the display
  unsigned long x_window = 0;    // its X window, to know its errors and its destruction
  std::string title;             // the title the window has
  SDL_Rect usable{};             // the desktop's usable area and the size the window opened at
  int opened_width = 0;
  int opened_height = 0;
  uint64_t centring_until_ms = 0;  // while not 0, the frame's size is awaited to centre it
  bool trace = false;            // tests: each present is reported on standard error
};

Presenter win;

// Where a lost display connection goes while it is armed (see x_io_error).
jmp_buf* lost_escape = nullptr;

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

constexpr uint32_t argb(uint8_t red, uint8_t green, uint8_t blue) {
  return 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

void paint(const Machine& m, ScreenShown source) {
  const ScreenPicture picture = screen_picture(m, source);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = argb(picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]);
  constexpr size_t count = size_t(screen_width) * screen_height;
  if (picture.indexes) {
    for (size_t i = 0; i < count; ++i) win.pixels[i] = colours[picture.indexes[i]];
  } else {
    std::fill(win.pixels.begin(), win.pixels.end(), argb(0, 0, 0));
  }
  sdl.UpdateTexture(win.texture, nullptr, win.pixels.data(), screen_width * 4);
}

// A CRC-32 of the presented picture, so that tests can tell which frame reached the window.
uint32_t picture_crc() {
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(win.pixels.data());
  for (size_t i = 0; i < win.pixels.size() * 4; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void present() {
  sdl.SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
  sdl.RenderClear(win.renderer);
  sdl.RenderCopy(win.renderer, win.texture, nullptr, nullptr);
  sdl.RenderPresent(win.renderer);
  win.present_needed = false;
  win.last_present_ms = sdl.GetTicks64();
  if (win.trace)
    std::fprintf(stderr, "present %08x %llu %llu %s\n", unsigned(picture_crc()),
                 static_cast<unsigned long long>(win.last_present_ms),
                 static_cast<unsigned long long>(win.refresh_ms), win.title.c_str());
}

// A picture that reached the window stays there for one refresh of the display before the next
// replaces it (a key wait presents once, long after the one before).
void wait_for_refresh() {
  const uint64_t wait = refresh_wait_ms(sdl.GetTicks64() - win.last_present_ms, win.refresh_ms);
  if (wait) sdl.Delay(uint32_t(wait));
}

// File names are printed as their bytes are; a title is UTF-8 text. A Shift-JIS console shows
// the bytes as Shift-JIS and a UTF-8 one as UTF-8, and so does the title; a byte that is neither
// becomes U+FFFD.
std::string title_text(const std::string& bytes) {
  std::string text;
  if (console_uses_shift_jis() && utf8_from_whole_cp932(bytes, text)) return text;
  bool utf8 = true;
  for (const char* p = bytes.c_str(); *p && utf8;) {
    const size_t n = text_char_length(p, TextEncoding::utf8);
    utf8 = n > 1 || static_cast<unsigned char>(*p) < 0x80;
    p += n;
  }
  if (utf8) return bytes;
  text.clear();
  for (unsigned char b : bytes) text += b < 0x80 ? std::string(1, char(b)) : std::string("\xEF\xBF\xBD");
  return text;
}

// Xlib encodes a title for the character locale, and under one it does not know (C.UTF-8) the
// text gets a type no window manager reads; in "C" it is sent as UTF-8 as given. The locale's
// name is kept in a plain buffer: nothing here may need a destructor (see lost_escape).
char character_locale[256];

void title_locale_begin() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::snprintf(character_locale, sizeof character_locale, "%s", current ? current : "C");
  std::setlocale(LC_CTYPE, "C");
}

void title_locale_end() { std::setlocale(LC_CTYPE, character_locale); }

void set_title() {
  win.state.wanted.changed = false;
  if (win.state.wanted.text() == win.title) return;
  win.title = win.state.wanted.text();
  title_locale_begin();
  sdl.SetWindowTitle(win.window, win.title.c_str());
  title_locale_end();
  const uint64_t now = sdl.GetTicks64();
  win.state.wanted.reached(now);
  if (win.trace) std::fprintf(stderr, "title %llu %s\n", static_cast<unsigned long long>(now), win.title.c_str());
}

// The frame the window manager draws around the window; none known: none.
WindowFrame window_frame() {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (sdl.GetWindowBordersSize(win.window, &top, &left, &bottom, &right) != 0) return WindowFrame{};
  return WindowFrame{left, top, right, bottom};
}

// The usable area of the display the window is on.
DesktopArea usable_area() {
  SDL_Rect usable{0, 0, screen_width, screen_height};
  const int display = sdl.GetWindowDisplayIndex(win.window);
  if (sdl.GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0)
    usable = SDL_Rect{0, 0, screen_width, screen_height};
  return DesktopArea{usable.x, usable.y, usable.w, usable.h};
}

void zoom(WindowAction action) {
  if (win.full_screen) return;  // the whole display already: the factor is its largest
  win.centring_until_ms = 0;    // placed from here on by the zoom
  DesktopArea now{0, 0, 0, 0};
  sdl.GetWindowPosition(win.window, &now.x, &now.y);
  sdl.GetWindowSize(win.window, &now.width, &now.height);
  const DesktopArea usable = usable_area();
  const WindowFrame frame = window_frame();
  const int scale = zoomed_scale(action, whole_scale(now.width, now.height), largest_scale(usable, frame));
  const DesktopArea to = zoomed_area(now, scale, usable, frame);
  if (to == now) return;
  sdl.SetWindowSize(win.window, to.width, to.height);
  sdl.SetWindowPosition(win.window, to.x, to.y);
  win.present_needed = true;
}

// A window manager makes a window full screen when asked; without one (no frame) the window
// covers the display itself, and goes back to where it was.
void toggle_full_screen() {
  win.full_screen = !win.full_screen;
  win.centring_until_ms = 0;
  win.present_needed = true;
  if (win.covering) {
    win.covering = false;
    sdl.SetWindowSize(win.window, win.windowed.width, win.windowed.height);
    sdl.SetWindowPosition(win.window, win.windowed.x, win.windowed.y);
    return;
  }
  const WindowFrame frame = window_frame();
  const bool framed = frame.left || frame.top || frame.right || frame.bottom;
  SDL_Rect display{0, 0, 0, 0};
  const int index = sdl.GetWindowDisplayIndex(win.window);
  if (win.full_screen && !framed && sdl.GetDisplayBounds(index < 0 ? 0 : index, &display) == 0) {
    win.covering = true;
    sdl.GetWindowPosition(win.window, &win.windowed.x, &win.windowed.y);
    sdl.GetWindowSize(win.window, &win.windowed.width, &win.windowed.height);
    sdl.SetWindowPosition(win.window, display.x, display.y);
    sdl.SetWindowSize(win.window, display.w, display.h);
    return;
  }
  sdl.SetWindowFullscreen(win.window, win.full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// The window's own keys: full screen and zoom. False for a key that is the program's.
bool window_key(const WindowKey& key) {
  const WindowAction action = window_action(key);
  if (action == WindowAction::none) return false;
  if (action == WindowAction::full_screen) {
    toggle_full_screen();
  } else {
    zoom(action);
  }
  return true;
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
  const bool enter = sym == SDLK_RETURN || sym == SDLK_RETURN2 || sym == SDLK_KP_ENTER;
  if (window_key(WindowKey{0, sym == SDLK_F11, enter, (mod & KMOD_ALT) != 0})) return;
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
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    if (window_key(WindowKey{*c, false, false, false})) continue;
    if (*c >= 0x20 && *c < 0x7F) push_key(*c);  // ASCII only; other characters have no code here
  }
}

void wheel_turned(const SDL_MouseWheelEvent& wheel) {
  const int clicks = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
  const WindowAction action = wheel_action(clicks, (sdl.GetModState() & KMOD_CTRL) != 0);
  if (action != WindowAction::none) zoom(action);
}

void close_requested() {
  if (win.state.close(machine().keyboard) && !win.lost) sdl.HideWindow(win.window);
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's handlers, set in the libX11 that SDL loaded. Without them a lost connection (the
// client killed with XKillClient, the server gone) prints a line and exits with status 1, and a
// request on a window another client destroyed exits the same way.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
using XIOErrorHandlerFn = int (*)(Display*);
using XIOErrorExitHandlerFn = void (*)(Display*, void*);
XErrorHandlerFn earlier_error_handler = nullptr;

int x_error(Display* display, XErrorEvent* error) {
  if (win.lost) return 0;  // requests sent before the end was seen, on what is gone now
  if (error->resourceid == win.x_window && win.x_window != 0 &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    win.lost = true;  // destroyed under us: nothing more is sent to it
    return 0;
  }
  return earlier_error_handler ? earlier_error_handler(display, error) : 0;
}

// The end of the connection is no message of ours. While the window is being made, or SDL
// connects or disconnects, the display has no exit handler of ours yet (or SDL is in the middle
// of work it cannot finish): the handler goes back to where that began, which gives it up.
// Nothing between needs a destructor.
int x_io_error(Display*) {
  win.lost = true;
  if (lost_escape) std::longjmp(*lost_escape, 1);
  return 0;
}

// Returning here (libX11 1.7 and later) leaves the connection dead but the process running:
// every later call on it fails quietly, and the next pump ends the run as a close does.
void x_io_error_exit(Display*, void*) { win.lost = true; }

void watch_x_connection() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo(win.window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  win.x_window = info.info.x11.window;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  auto set_error = reinterpret_cast<XErrorHandlerFn (*)(XErrorHandlerFn)>(dlsym(x11, "XSetErrorHandler"));
  auto set_io_error =
      reinterpret_cast<XIOErrorHandlerFn (*)(XIOErrorHandlerFn)>(dlsym(x11, "XSetIOErrorHandler"));
  auto set_io_exit = reinterpret_cast<void (*)(Display*, XIOErrorExitHandlerFn, void*)>(
      dlsym(x11, "XSetIOErrorExitHandler"));
  if (set_error) earlier_error_handler = set_error(x_error);
  // An older libX11 cannot survive the loss once the window is made: its own exit stays.
  if (set_io_error && set_io_exit) set_io_exit(info.info.x11.display, x_io_error_exit, nullptr);
  dlclose(x11);  // RTLD_NOLOAD took one more reference to the loaded library; SDL keeps its own
  sdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// Before SDL connects: libX11 loaded (SDL loads the same library) and the handler of a lost
// connection set, so that even a loss while connecting ends as no window rather than an exit.
void catch_connection_loss() {
  static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);  // kept for the run
  if (!x11) return;
  auto set_io_error =
      reinterpret_cast<XIOErrorHandlerFn (*)(XIOErrorHandlerFn)>(dlsym(x11, "XSetIOErrorHandler"));
  if (set_io_error) set_io_error(x_io_error);
}

void system_event(const SDL_SysWMmsg* message) {
  if (message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message->msg.x11.event;
  if (event.type == DestroyNotify && event.xdestroywindow.window == win.x_window) win.lost = true;
}
#else
void watch_x_connection() {}
void system_event(const SDL_SysWMmsg*) {}
void catch_connection_loss() {}
#endif

void handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: close_requested(); break;
    case SDL_KEYDOWN: if (!win.state.closed) key_pressed(event.key); break;
    case SDL_TEXTINPUT: if (!win.state.closed) text_input(event.text.text); break;
    case SDL_MOUSEWHEEL: if (!win.state.closed) wheel_turned(event.wheel); break;
    case SDL_SYSWMEVENT: system_event(event.syswm.msg); break;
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

// The largest whole scale at which the screen fits the desktop, so it opens at a useful size.
int opening_scale(const SDL_Rect& usable) { return whole_scale(usable.w, usable.h - 64); }

// Centres the window on the desktop's usable area with its frame, once the window manager
// has said how large the frame is (it does so a moment after the window appears; SDL then
// places the picture at the position asked). Without a window manager there is no frame and
// the window was opened centred.
void centre() {
  int top = 0, left = 0, bottom = 0, right = 0;
  const bool known = sdl.GetWindowBordersSize(win.window, &top, &left, &bottom, &right) == 0 &&
                     (top || left || bottom || right);
  if (!known) {
    if (sdl.GetTicks64() > win.centring_until_ms) win.centring_until_ms = 0;
    return;
  }
  win.centring_until_ms = 0;
  const SDL_Rect& usable = win.usable;
  const int x = usable.x + (usable.w - (win.opened_width + left + right)) / 2 + left;
  const int y = usable.y + (usable.h - (win.opened_height + top + bottom)) / 2 + top;
  sdl.SetWindowPosition(win.window, std::max(x, usable.x + left), std::max(y, usable.y + top));
}

// Makes the window for the first picture. False when it cannot be made (no window then). Runs
// inside the pump, whose escape catches a connection lost meanwhile.
bool make_window() {
  SDL_Rect usable{0, 0, screen_width, screen_height + 64};
  if (sdl.GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
  const int scale = usable.w ? opening_scale(usable) : 1;
  const int width = screen_width * scale, height = screen_height * scale;
  title_locale_begin();  // the title property is encoded for the character locale
  win.window = sdl.CreateWindow(program_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  // The software renderer: a 640 x 480 picture scaled by a whole factor needs no GPU, and it
  // talks to the display through Xlib alone, whose handlers survive a lost connection (a GL
  // driver's own requests can crash on one).
  if (win.window) {
    win.renderer = sdl.CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    if (!win.renderer) win.renderer = sdl.CreateRenderer(win.window, -1, 0);
  }
  if (win.renderer)
    win.texture = sdl.CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
  title_locale_end();
  if (!win.texture) return false;
  watch_x_connection();
  win.title = program_title;
  sdl.SetWindowMinimumSize(win.window, screen_width, screen_height);
  // Whole-factor scaling with the 4:3 picture centred; the rest stays black.
  sdl.RenderSetLogicalSize(win.renderer, screen_width, screen_height);
  sdl.RenderSetIntegerScale(win.renderer, SDL_TRUE);
  SDL_DisplayMode mode;
  const int display = sdl.GetWindowDisplayIndex(win.window);
  if (display >= 0 && sdl.GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
    win.refresh_ms = uint64_t((1000 + mode.refresh_rate - 1) / mode.refresh_rate);
  sdl.StartTextInput();
  win.pixels.assign(size_t(screen_width) * screen_height, argb(0, 0, 0));
  set_title();
  sdl.ShowWindow(win.window);
  sdl.RaiseWindow(win.window);
  if (usable.w) {
    win.usable = usable;
    win.opened_width = width;
    win.opened_height = height;
    win.centring_until_ms = sdl.GetTicks64() + centring_wait_ms;
  }
  return true;
}


// Shows what the machine shows: the window made for the first picture, a new picture painted
// once the one before has had its refresh, the title with the picture it names.
void show(const Machine& m) {
  const Shown now = shown_by(m);
  if (!win.window) {
    if (!win.state.opens_for(now)) return;
    if (!make_window()) {
      if (!win.lost) window_close();  // no window after all: the key wait goes on with the terminal
      return;
    }
  }
  if (win.state.paint_needed(now)) {
    if (win.state.drawn) wait_for_refresh();
    paint(m, now.source);
    win.state.painted(now);
    win.present_needed = true;
  }
  if (win.state.wanted.changed) set_title();  // with the picture it names
  if (win.present_needed) present();
  if (win.centring_until_ms) centre();
}

}  // namespace

bool window_open() {
  if (win.connected) return true;
  if (!display_named() || !sdl_loaded()) return false;
  // The host keeps its own signal handlers (they put the terminal back); a desktop's screen
  // saver and compositor stay as they are while a picture waits for a key.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl.SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The software renderer draws into the window's own framebuffer (shared memory with the X
  // server), not into a GL texture SDL would otherwise make behind it (see make_window).
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
#if !defined(__APPLE__) && !defined(_WIN32)
  // An X display only: no other driver is tried (and none complains) when it cannot be reached.
  if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("WAYLAND_DISPLAY"))
    sdl.SetHint(SDL_HINT_VIDEODRIVER, "x11");
#endif
  win = Presenter{};
  catch_connection_loss();
  jmp_buf escape;
  if (setjmp(escape) != 0) {  // lost while connecting: no window, and SDL is left as it is
    lost_escape = nullptr;
    return false;
  }
  lost_escape = &escape;
  if (sdl.Init(SDL_INIT_VIDEO) != 0) {
    lost_escape = nullptr;
    return false;
  }
  if (!usable_driver(sdl.GetCurrentVideoDriver())) {
    sdl.Quit();
    lost_escape = nullptr;
    return false;
  }
  lost_escape = nullptr;
  win.connected = true;
  // Tests: each present is reported with the picture's CRC-32 (of its 0xAARRGGBB words in
  // memory order), its time, the refresh it keeps and the title.
  const char* trace = std::getenv("KELPVIEW_TRACE_PRESENTS");
  win.trace = trace && *trace;
  return true;
}


void window_pump() {
  if (!win.connected) return;
  Machine& m = machine();
  jmp_buf escape;
  if (setjmp(escape) == 0) {
    lost_escape = &escape;
    SDL_Event event;
    while (win.window && !win.lost && sdl.PollEvent(&event)) handle(event);
    win.state.wanted.follow(m.title, title_text, sdl.GetTicks64());
    if (!win.lost && !win.state.closed) show(m);
  }
  lost_escape = nullptr;
  if (win.lost) close_requested();
  win.state.pump_closed(m.keyboard);
}

void window_close() {
  if (!win.connected) return;
  // A picture that has just reached the window keeps it for its refresh.
  if (win.state.drawn && !win.state.closed && !win.lost) wait_for_refresh();
  // A dead connection takes no more requests; the process ends without them.
  jmp_buf* const outer = lost_escape;
  jmp_buf escape;
  if (!win.lost) {
    if (setjmp(escape) == 0) {
      lost_escape = &escape;
      if (win.texture) sdl.DestroyTexture(win.texture);
      if (win.renderer) sdl.DestroyRenderer(win.renderer);
      if (win.window) sdl.DestroyWindow(win.window);
      sdl.Quit();
    }
    lost_escape = outer;
  }
  win = Presenter{};
}

