/*
 * Reports output files that could not be made, counts the pictures written whole, and notices when
 * two inputs write the same output name. diagnostics_picture_written takes the input's name from
 * diagnostics_current_file, so diagnostics_file_begins has to run first. It stores the input's
 * index in the record that written_name gives for the path, and a later write finds that index
 * there. The indexes point into sources, so records and sources must be emptied together, as
 * diagnostics_reset does.
 */
#include "session/diagnostics/output_files.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"
#include "session/diagnostics/per_file.h"
#include "session/written_names.h"

namespace {

long pictures_written = 0;
// The files pictures were written for, in run order (each name written keeps the index of the
// last), and the pairs of them whose clash was said.
std::vector<std::string> sources;
std::set<std::pair<long, long>> clashes_said;

// Copies two characters without looking for an end, so path must hold at least two.
std::string drive_of(const char* path) { return std::string(path, 2); }

}  // namespace

// A path behind a bare drive the host lacks: the reason names the drive.
static std::string create_reason(const char* path, int why) {
  // Q:A.BMP has no directory part that could be missing, so ENOENT is blamed on the drive;
  // Q:\OUT\A.BMP gets the ordinary reason. path[0] and path[1] are tested first, so path + 2 is at
  // most the terminator.
  if (why == ENODEV || (why == ENOENT && path[0] && path[1] == ':' && !std::strpbrk(path + 2, "\\/")))
    return in_japanese() ? "ドライブ " + drive_of(path) + " はありません" : "there is no drive " + drive_of(path);
  return reason_text(why);
}

void diagnose_cannot_create(const char* path, int why) {
  const std::string reason = create_reason(path, why);
  say_after_line(in_japanese() ? quoted_name(path) + " を作れません: " + reason : "cannot create " + quoted_name(path) + ": " + reason);
}

void diagnose_cannot_write(const char* path, int why) {
  const std::string reason = reason_text(why);
  say_after_line(in_japanese() ? quoted_name(path) + " に書き込めません: " + reason + " (書きかけのファイルは残しません)"
                               : "cannot write " + quoted_name(path) + ": " + reason + " (the unfinished file is not kept)");
}

void diagnose_no_png(const char* path, int16_t width, int16_t height) {
  const std::string wxh = std::to_string(width) + "x" + std::to_string(height);
  say_after_line(in_japanese() ? quoted_name(path) + " は書きません: 大きさ " + wxh + " の画素のないフレームは PNG にできません"
                               : quoted_name(path) + " is not written: a frame of " + wxh + " has no pixels, which a PNG file cannot hold");
}

void diagnostics_picture_written(const char* path) {
  ++pictures_written;
  const std::string& current_file = diagnostics_current_file();
  if (sources.empty() || sources.back() != current_file) sources.push_back(current_file);
  const long source = long(sources.size() - 1);
  WrittenName& name = written_name(path);
  const long earlier = name.file;
  name.file = source;
  if (earlier < 0 || earlier == source) return;
  // insert tells whether the pair is new: if inputs 0 and 1 share ten names, the first clash is
  // said and the other nine are not. The record already holds the later index, so a third input
  // writing that name is paired as {1, 2}.
  if (!clashes_said.insert({earlier, source}).second) return;
  say_after_line(in_japanese() ? quoted_name(path) + " は " + quoted_name(sources[size_t(earlier)]) + " と " + quoted_name(sources[size_t(source)]) +
                                     " の両方から書かれ, 後のものが前のものを置き換えます (フレームの名前はスプライトシートの名前の最初の 7 文字から作られます)"
                               : quoted_name(path) + " is written for both " + quoted_name(sources[size_t(earlier)]) + " and " +
                                     quoted_name(sources[size_t(source)]) +
                                     ": the later replaces the earlier (a sheet's frame names keep only the first 7 characters of its name)");
}

long diagnostics_pictures_written() { return pictures_written; }

void output_diagnostics_reset() {
  pictures_written = 0;
  sources.clear();
  clashes_said.clear();
}
