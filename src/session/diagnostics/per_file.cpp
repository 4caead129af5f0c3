/*
 * Remembers which input is being handled, tallies how it was taken, and words the messages about
 * inputs that cannot be used. diagnostics_file_begins sets the name that later messages rely on,
 * so it comes before them and before the dispatch reports a picture or an unsupported extension.
 * The tally grows until file_diagnostics_reset, and diagnose_run_end reads it for the summary.
 */
#include "session/diagnostics/per_file.h"

#include <string>

#include "dos/dos_names.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"

namespace {

FileTally tally;
std::string current_file;

}  // namespace

void diagnostics_file_begins(const char* path) {
  current_file = path;
  ++tally.files;
}

void diagnostics_file_is_picture() { ++tally.pictures; }

void diagnostics_file_unsupported(const char* extension) {
  // The extension is expected with its dot; folding makes .pal count as a palette too.
  if (dos_folded(extension) == ".PAL") ++tally.palettes;
  else ++tally.others;
}

// The reference shows the next name after another diagnostics_file_begins, so a caller that needs
// this one later has to copy it.
const std::string& diagnostics_current_file() { return current_file; }

const FileTally& diagnostics_file_tally() { return tally; }

void diagnose_missing_file(const char* path, int why) {
  const std::string reason = reason_text(why);
  // With no current file, or when the missing file is the current one, there is no second file to
  // name. The folded comparison treats PIC.DGT and pic.dgt as the same file.
  if (current_file.empty() || dos_folded(path) == dos_folded(current_file)) {
    say_after_line(in_japanese() ? quoted_name(path) + " を開けません: " + reason
                                 : "cannot open " + quoted_name(path) + ": " + reason);
    return;
  }
  say_after_line(in_japanese() ? quoted_name(current_file) + " に必要な " + quoted_name(path) + " を開けません: " + reason +
                                     " (以降のファイルは変換されません)"
                               : quoted_name(current_file) + " needs " + quoted_name(path) + ", which cannot be opened: " + reason +
                                     " (the files after it are not converted)");
}

void diagnose_name_too_long(bool palette, const char* start) {
  // The dots are added before quoting, so they stand inside the quotes.
  const std::string name = quoted_name(std::string(start) + "...");
  if (palette)
    say_after_line(in_japanese() ? quoted_name(current_file) + " のパレットの名前 " + name + " が長すぎます"
                                 : "the name of the palette of " + quoted_name(current_file) + ", " + name + ", is too long");
  else
    say_after_line(in_japanese() ? "BMP ファイルの名前 " + name + " が長すぎます"
                                 : "the name of the BMP file " + name + " is too long");
}

void diagnose_dgt_skipped(const char* path, int16_t width, int16_t height, bool has_magic, int64_t size) {
  const std::string file = quoted_name(path);
  const std::string wxh = std::to_string(width) + "x" + std::to_string(height);
  // The order matters: without the PP mark, width and height are no DGT fields worth reporting. A
  // field of 0x8010 arrives as -32752 and takes the second branch. Whatever is left is reported as
  // too short, so a call with a mark and sizes of zero or more must mean that.
  if (!has_magic) {
    say_after_line(in_japanese() ? file + " は DGT 画像ではありません (先頭が PP ではありません). 飛ばします"
                                 : file + " is skipped: it is no DGT picture (it does not begin with PP)");
  } else if (width < 0 || height < 0) {
    say_after_line(in_japanese() ? file + " は飛ばします: 幅か高さの最上位ビットが立っています (負の大きさ " + wxh + ")"
                                 : file + " is skipped: its width or height field has the top bit set (a negative size, " +
                                       wxh + ")");
  } else {
    say_after_line(in_japanese() ? file + " は飛ばします: 大きさ " + wxh + " に対してファイルが短すぎます (" +
                                       std::to_string(size) + " バイト)"
                                 : file + " is skipped: it announces " + wxh + " pixels but holds only " +
                                       std::to_string(size) + " bytes");
  }
}

void file_diagnostics_reset() {
  tally = FileTally{};
  current_file.clear();
}
