/*
 * Turns numbered notices into the window's title: follow replays the unseen ones through show and
 * note_saved, whose stored caption and note text joins.
 */
#include "host/presenter.h"

void WindowTitle::show(const std::string& file, int frame, int count) {
  caption = file;
  // A count of 0 or less still shows the frame, without a total.
  if (count != 1) {
    // Appended piece by piece: GCC 12 warns falsely of overlapping copies for " " + string.
    caption.append(" ").append(std::to_string(frame));
    if (count > 1) caption.append("/").append(std::to_string(count));
  }
  changed = true;
  // A save note is news for the one frame shown after the save.
  if (saved_seen) saved.clear();
  // The first show after note_saved sets this and keeps the note; the second drops it.
  saved_seen = !saved.empty();
}

void WindowTitle::note_saved(const std::string& name) {
  saved = name;
  saved_seen = false;
  changed = true;
}

std::string WindowTitle::text() const {
  std::string title = caption;
  // Both tests see the title before the append, so the brackets match.
  if (!saved.empty()) title += (title.empty() ? "saved " : " (saved ") + saved + (title.empty() ? "" : ")");
  if (!title.empty()) title += " - ";
  return title + "kelpview";
}

void WindowTitle::follow(const TitleNotices& notices, std::string (*encode)(const std::string&)) {
  const bool new_caption = notices.caption.number > notices_seen;
  const bool new_save = notices.saved.number > notices_seen;
  const bool save_last = new_save && notices.saved.number > notices.caption.number;
  const auto show_caption = [&] {
    show(encode(notices.caption.file), notices.caption.frame, notices.caption.count);
  };
  // With caption 4 and save 5, showing second would age the new note one caption early.
  if (new_caption && save_last) show_caption();
  if (new_save) note_saved(encode(notices.saved.name));
  if (new_caption && !save_last) show_caption();
  notices_seen = notices.numbered;
}
