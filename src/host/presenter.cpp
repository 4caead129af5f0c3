#include "host/presenter.h"

void WindowTitle::show(const std::string& file, int frame, int count) {
  caption = file;
  if (count != 1) {
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies for " " + string.
    caption.append(" ").append(std::to_string(frame));
    if (count > 1) caption.append("/").append(std::to_string(count));
  }
  changed = true;
  // A save note is news for the one frame shown after the save.
  if (saved_seen) saved.clear();
  saved_seen = !saved.empty();
}

void WindowTitle::note_saved(const std::string& name) {
  saved = name;
  saved_seen = false;
  changed = true;
}

std::string WindowTitle::text() const {
  std::string title = caption;
  if (!saved.empty()) title += (title.empty() ? "saved " : " (saved ") + saved + (title.empty() ? "" : ")");
  if (!title.empty()) title += " - ";
  return title + "kelpview";
}
