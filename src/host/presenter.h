// What a window presents, whatever draws it (window_sdl.cpp, window_win.cpp): the state of the
// machine a picture was made from, and the title that says what is shown.
#pragma once
#include <cstdint>
#include <string>

#include "pc98/machine.h"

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
// while it is news (through the next frame's wait, since a save goes straight on).
struct WindowTitle {
  std::string caption;
  std::string saved;
  bool saved_seen = false;  // the note has been in one caption already
  bool changed = false;     // caption or note changed since the title was set

  // `file` as the window shows it (in its own encoding); count 1 shows no frame number.
  void show(const std::string& file, int frame, int count);
  void note_saved(const std::string& name);
  // "SATCHA0.SPR 4/11 (saved SATCHA03.bmp) - kelpview", or the program's name alone.
  std::string text() const;

  // Takes the machine's title notices not seen yet, in their order; `encode` makes a name the
  // window's text.
  void follow(const TitleNotices& notices, std::string (*encode)(const std::string&));
  uint64_t notices_seen = 0;
};
