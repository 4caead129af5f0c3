/*
 * Closes a run with its summary line and clears the diagnostics' state for the next run. The
 * counts come from the per-file tally and the counter of written pictures. diagnostics_output_kind
 * has to be called after diagnostics_reset, which puts the format name back to BMP.
 */
#include "session/diagnostics/run_summary.h"

#include <string>

#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/output_files.h"
#include "session/written_names.h"

namespace {

// What the run writes its frames as.
std::string output_kind = "BMP";
std::string written_kind() { return output_kind; }

}  // namespace

void diagnose_run_end(bool converting, bool stopped) {
  // say_now does not empty the queue, so this must come first to keep the summary last. It also
  // precedes the return, so waiting lines appear when no summary is due.
  diagnostics_line_ended();
  const FileTally& tally = diagnostics_file_tally();
  if (!converting || tally.files == 0) return;
  const long no_picture = tally.palettes + tally.others;
  const long written = diagnostics_pictures_written();
  std::string text;
  if (in_japanese()) {
    text = std::string(stopped ? "中断: " : "") + std::to_string(tally.files) + " 個のファイルを調べました: 画像 " +
           std::to_string(tally.pictures) + " 個, 書いた " + written_kind() + " ファイル " +
           std::to_string(written) + " 個";
    if (no_picture)
      text += "; 画像でないもの: パレット " + std::to_string(tally.palettes) + " 個, その他 " +
              std::to_string(tally.others) + " 個";
  } else {
    // The joined nouns are temporaries that live until the statement ends, and plural copies them
    // before that.
    text = std::string(stopped ? "stopped after " : "") + plural(tally.files, "file", "files") + " looked at: " +
           plural(tally.pictures, "picture", "pictures") + ", " +
           plural(written, (written_kind() + " file").c_str(), (written_kind() + " files").c_str()) +
           " written";
    if (no_picture)
      text += "; no picture: " + plural(tally.palettes, "palette", "palettes") + " and " +
              plural(tally.others, "other file", "other files");
  }
  say_now(text);
}

void diagnostics_output_kind(const char* kind) { output_kind = kind; }

// Lines still waiting are dropped, not written.
void diagnostics_reset() {
  output_kind = "BMP";
  file_diagnostics_reset();
  output_diagnostics_reset();
  written_names_reset();
  deferred_diagnostics_reset();
}
