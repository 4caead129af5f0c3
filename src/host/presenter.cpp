/*
 * Works out what a window shows and does from plain values, making no window library calls itself.
 * Machine state becomes a picture, notices become title text, sizes become whole scales and
 * positions, and keys or wheel clicks become actions that `zoomed_scale` turns into a factor.
 * `WindowTitle` and `WindowState` keep state between calls. The rest computes from its arguments
 * alone.
 */
#include "host/presenter.h"

#include <algorithm>

#include "pc98/key_codes.h"

// Colours are copied, but `indexes` points into the machine's own memory, so the picture is good
// only while that storage stays in place. For black both branches are skipped and the defaults
// stand.
ScreenPicture screen_picture(const Machine& m, ScreenShown source) {
  ScreenPicture picture;
  if (source == ScreenShown::board) {
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) picture.colours[i][c] = m.board.palette[i][c];
    picture.indexes = m.board.picture.data();
  } else if (source == ScreenShown::vram_256) {
    for (int i = 0; i < 256; ++i) {
      picture.colours[i][0] = m.palette.red[i];
      picture.colours[i][1] = m.palette.green[i];
      picture.colours[i][2] = m.palette.blue[i];
    }
    picture.indexes = m.vram.bytes.data();
  }
  return picture;
}

void WindowTitle::show(const std::string& file, int frame, int count, uint64_t now_ms) {
  caption = file;
  // With frame 4, a count of 11 gives "NAME 4/11", a count of 0 gives "NAME 4", and a count of 1
  // the name alone.
  if (count != 1) {
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies for " " + string.
    caption.append(" ").append(std::to_string(frame));
    if (count > 1) caption.append("/").append(std::to_string(count));
  }
  changed = true;
  // A save note is news for the one frame shown after the save, and for a while from there:
  // a frame that comes sooner leaves it in the title until its time is up.
  if (saved_seen) {
    saved_passed = true;
    expire(now_ms);
  } else if (!saved.empty()) {
    saved_seen = true;
    saved_at_ms = now_ms;
  }
}

void WindowTitle::note_saved(const std::string& name) {
  saved = name;
  // A new save replaces the old note and starts its life afresh: the next `show` starts its time,
  // and only the one after that can let it expire.
  saved_seen = saved_passed = false;
  changed = true;
}

void WindowTitle::reached(uint64_t now_ms) {
  // Once a later frame has passed the note its start stays fixed, or frequent frames would keep it
  // up for ever.
  if (saved_seen && !saved_passed) saved_at_ms = now_ms;
}

void WindowTitle::expire(uint64_t now_ms) {
  // A note timed from 5000 stays at 5999 and goes at 6000. The difference is unsigned, so `now_ms`
  // must not be earlier than `saved_at_ms`.
  if (!saved_passed || now_ms - saved_at_ms < saved_hold_ms) return;
  saved.clear();
  saved_seen = saved_passed = false;
  changed = true;
}

std::string WindowTitle::text() const {
  std::string title = caption;
  // The right side is built before anything is appended, so both tests see the bare caption and
  // the brackets match.
  if (!saved.empty()) title += (title.empty() ? "saved " : " (saved ") + saved + (title.empty() ? "" : ")");
  if (!title.empty()) title += " - ";
  return title + "kelpview";
}

void WindowTitle::follow(const TitleNotices& notices, std::string (*encode)(const std::string&),
                         uint64_t now_ms) {
  const bool new_caption = notices.caption.number > notices_seen;
  const bool new_save = notices.saved.number > notices_seen;
  const bool save_last = new_save && notices.saved.number > notices.caption.number;
  const auto show_caption = [&] {
    show(encode(notices.caption.file), notices.caption.frame, notices.caption.count, now_ms);
  };
  // Order decides which frame carries the note. With caption 5 and save 6 the caption goes first,
  // and the note waits for the next frame; with save 5 and caption 6 this caption already counts
  // as the note's frame.
  if (new_caption && save_last) show_caption();
  if (new_save) note_saved(encode(notices.saved.name));
  if (new_caption && !save_last) show_caption();
  notices_seen = notices.numbered;
  // A note held past its frame goes once its time is up, with no frame to take it away.
  expire(now_ms);
}

int whole_scale(int width, int height) {
  // 1920 x 1080 gives min(3, 2) = 2; an area below 640 x 480 divides to 0 and is raised to 1.
  return std::max(1, std::min(width / screen_width, height / screen_height));
}

ScreenPlace screen_place(int width, int height) {
  const int scale = whole_scale(width, height);
  const int w = screen_width * scale, h = screen_height * scale;
  // In 1920 x 1080 the screen is 1280 x 960 at (320, 60). In a smaller area the offsets turn
  // negative, cutting both sides alike.
  return ScreenPlace{scale, (width - w) / 2, (height - h) / 2, w, h};
}

WindowAction window_action(const WindowKey& key) {
  // Tested before the plain Alt case, which would otherwise swallow Alt+Enter.
  if (key.f11 || (key.enter && key.alt)) return WindowAction::full_screen;
  if (key.alt) return WindowAction::none;
  switch (key.character) {
    case '+': return WindowAction::zoom_in;
    case '-': return WindowAction::zoom_out;
    case '0': return WindowAction::zoom_fit;
    default: return WindowAction::none;
  }
}

WindowAction wheel_action(int clicks, bool ctrl) {
  if (!ctrl || clicks == 0) return WindowAction::none;
  return clicks > 0 ? WindowAction::zoom_in : WindowAction::zoom_out;
}

int zoomed_scale(WindowAction action, int now, int largest) {
  // `std::clamp` needs its upper bound no lower than its lower one.
  largest = std::max(1, largest);
  switch (action) {
    case WindowAction::zoom_in: return std::clamp(now + 1, 1, largest);
    case WindowAction::zoom_out: return std::clamp(now - 1, 1, largest);
    case WindowAction::zoom_fit: return largest;
    default: return std::clamp(now, 1, largest);
  }
}

int largest_scale(const DesktopArea& usable, const WindowFrame& frame) {
  return whole_scale(usable.width - frame.left - frame.right, usable.height - frame.top - frame.bottom);
}

DesktopArea zoomed_area(const DesktopArea& now, int scale, const DesktopArea& usable, const WindowFrame& frame) {
  const int width = screen_width * scale, height = screen_height * scale;
  // Halves taken apart so that a zoom out and back in lands where it began.
  int x = now.x + now.width / 2 - width / 2;
  int y = now.y + now.height / 2 - height / 2;
  // Right and bottom limits come first so that left and top win when the window is too big: 1280
  // wide in a usable 1000 from 0, without a frame, goes to -280 and then back to 0.
  x = std::min(x, usable.x + usable.width - frame.right - width);
  y = std::min(y, usable.y + usable.height - frame.bottom - height);
  x = std::max(x, usable.x + frame.left);
  y = std::max(y, usable.y + frame.top);
  return DesktopArea{x, y, width, height};
}

uint64_t refresh_wait_ms(uint64_t since_ms, uint64_t refresh_ms) {
  // The test keeps the unsigned subtraction from wrapping when the refresh has already passed.
  return since_ms < refresh_ms ? refresh_ms - since_ms : 0;
}

bool WindowState::opens_for(const Shown& now) const {
  return !wanted.caption.empty() && now.source != ScreenShown::black;
}

bool WindowState::paint_needed(const Shown& now) const { return !drawn || !(now == shown); }

void WindowState::painted(const Shown& now) {
  shown = now;
  drawn = true;
}

bool WindowState::close(Keyboard& keyboard) {
  if (closed) return false;
  closed = true;
  // Waiting keys are dropped, so [ESC] is the only one left to read.
  keyboard.queue.clear();
  keyboard.queue.push_back(key_escape);
  escape_pushed = true;
  return true;
}

void WindowState::pump_closed(Keyboard& keyboard) {
  if (!closed) return;
  // After `close` the first pump adds nothing, the second pushes [ESC] if the queue is empty, the
  // third adds nothing again. While keys remain queued the flag stays false, so no second [ESC]
  // piles up.
  escape_pushed = !escape_pushed && keyboard.queue.empty();
  if (escape_pushed) keyboard.queue.push_back(key_escape);
}
