// What a window presents, whatever draws it (window_sdl.cpp, window_win.cpp): the picture the
// machine shows and the state it was made from, when a window opens and paints, its scale, the
// pace of its pictures, the title that says what is shown, the keys it answers itself (full
// screen, zoom) and where a zoom puts it, and closing it as [ESC]. The window files add their
// library's calls.
#pragma once
#include <cstdint>
#include <string>

#include "pc98/machine.h"

constexpr int screen_width = 640;
constexpr int screen_height = 480;

// What the monitor shows, as a window paints it: the board's picture through the board's
// palette, the first 480 lines of packed-pixel video memory through the 256-colour palette, or
// black (no indexes, every colour black).
struct ScreenPicture {
  uint8_t colours[256][3] = {};       // red, green, blue
  const uint8_t* indexes = nullptr;   // screen_width x screen_height, top row first; null: black
};
ScreenPicture screen_picture(const Machine& m, ScreenShown source);

// What the last presented picture was made from; a change of any of it means a redraw.
struct Shown {
  const Machine* machine = nullptr;
  ScreenShown source = ScreenShown::black;
  uint64_t vram_changes = 0;
  uint64_t palette_changes = 0;
  uint64_t board_changes = 0;
  bool operator==(const Shown&) const = default;
};

inline Shown shown_by(const Machine& m) {
  return Shown{&m, m.shown(), m.vram.counters.changes, m.palette.counters.changes, m.board.counters.changes};
}

// The title: the file and frame the frame step said are shown, and the BMP file an [S] wrote
// while it is news: through the next frame's wait (a save goes straight on), and for at least
// `saved_hold_ms` from that frame's caption however soon more frames follow; the caption follows
// the frames meanwhile. Times are the host's milliseconds.
struct WindowTitle {
  static constexpr uint64_t saved_hold_ms = 1000;
  std::string caption;
  std::string saved;
  bool saved_seen = false;    // the note has been in one caption already
  uint64_t saved_at_ms = 0;   // when that caption reached the window
  bool saved_passed = false;  // a later frame came before its time was up
  bool changed = false;       // caption or note changed since the title was set

  // `file` as the window shows it (in its own encoding); count 1 shows no frame number.
  void show(const std::string& file, int frame, int count, uint64_t now_ms = 0);
  void note_saved(const std::string& name);
  // The title reached the window: a note's time runs from its frame's caption reaching it.
  void reached(uint64_t now_ms);
  // Drops a note that a later frame passed once its time is up.
  void expire(uint64_t now_ms);
  // "SATCHA0.SPR 4/11 (saved SATCHA03.bmp) - kelpview", or the program's name alone.
  std::string text() const;

  // Takes the machine's title notices not seen yet, in their order; `encode` makes a name the
  // window's text.
  void follow(const TitleNotices& notices, std::string (*encode)(const std::string&), uint64_t now_ms = 0);
  uint64_t notices_seen = 0;
};

// The largest whole factor, at least 1, at which the screen fits `width` x `height`.
int whole_scale(int width, int height);

// Where the screen goes in an area of `width` x `height`: at its whole scale, centred; the rest
// is black.
struct ScreenPlace {
  int scale, x, y, width, height;
};
ScreenPlace screen_place(int width, int height);

// The keys the window answers itself, as a window manager's are: never the program's.
enum class WindowAction : uint8_t { none, full_screen, zoom_in, zoom_out, zoom_fit };

// A key press as the window library gives it: the text it brings (0 for none), or F11 or
// Enter, and whether Alt was held. F11 and Alt+Enter toggle full screen; '+' and '-' (on the
// main keys or the keypad) zoom in and out, '0' goes back to the largest factor that fits.
// With Alt a character is the program's (Alt+0 is its key).
struct WindowKey {
  int character = 0;
  bool f11 = false;
  bool enter = false;
  bool alt = false;
};
WindowAction window_action(const WindowKey& key);
// The mouse wheel zooms with Ctrl held: `clicks` away from the user zoom in.
WindowAction wheel_action(int clicks, bool ctrl);

// The window's whole factor after a zoom: from `now` by one, never below 1 nor above
// `largest` (the largest that fits the desktop), or `largest` itself for zoom_fit.
int zoomed_scale(WindowAction action, int now, int largest);

// A rectangle on the desktop, and the frame a window manager draws around a window.
struct DesktopArea {
  int x, y, width, height;
  bool operator==(const DesktopArea&) const = default;
};
struct WindowFrame {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// The largest whole factor at which the window with its frame fits the usable area.
int largest_scale(const DesktopArea& usable, const WindowFrame& frame);
// The window's picture area after a zoom to `scale`: the screen at that factor, its centre
// where the old area's was, moved into the usable area with its frame as far as it fits (its
// top-left corner stays on the desktop).
DesktopArea zoomed_area(const DesktopArea& now, int scale, const DesktopArea& usable, const WindowFrame& frame);

// How long a new picture waits, `since_ms` after the last reached the window, so that each stays
// for one refresh of `refresh_ms` (0: none).
uint64_t refresh_wait_ms(uint64_t since_ms, uint64_t refresh_ms);

// The window's own state, whatever draws it: the title, the picture last painted, and whether
// the user closed it.
struct WindowState {
  WindowTitle wanted;            // what the title should say
  bool drawn = false;            // a picture made at `shown` is painted
  Shown shown;
  bool closed = false;           // closed: the run ends as on [ESC]
  bool escape_pushed = false;    // the last pump after closing put an [ESC] in the queue

  // The window appears with the first picture: a caption to name it and a screen not black.
  bool opens_for(const Shown& now) const;
  // The machine shows something other than what was painted (or nothing was painted yet).
  bool paint_needed(const Shown& now) const;
  void painted(const Shown& now);
  // Closing counts as [ESC]: it goes ahead of the keys still waiting, so the next poll ends the
  // run. True the first time, when the host hides its window.
  bool close(Keyboard& keyboard);
  // After the close, every other pump reads [ESC] again, so that a wait that first empties the
  // queue still ends, and the emptying itself comes to an end.
  void pump_closed(Keyboard& keyboard);
};
