/*
 * Builds the console messages in English or Japanese and keeps the counts that the closing line of
 * a conversion reports. A diagnose function quotes the names, chooses the text by language and
 * gives it to say, which only queues it; diagnostics_line_ended and diagnose_run_end print the
 * queue and empty it. diagnostics_file_begins has to come before the other calls about a file,
 * because later messages and the record of written BMP paths take the file's name from the state
 * it sets. That state lives in file-level variables and lasts until diagnostics_reset, so a second
 * run in one process needs the reset first.
 */
#include "session/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/console.h"
#include "dos/dos_names.h"
#include "dos/file_services.h"
#include "dos/host_names.h"
#include "session/names.h"

namespace {

// What one run has handled so far, for the summary.
struct Tally {
  long files = 0;     // files the batch handed on
  long pictures = 0;  // of them, taken by a handler
  long palettes = 0;  // of them, palettes (no picture, but expected beside the sheets)
  long others = 0;    // of them, no picture nor palette
  // Goes up once for each call of diagnostics_bmp_written, so a path that is written twice counts
  // twice; the figure can be higher than the number of files left in the output directory.
  long bmp_files = 0;
};
Tally tally;

// Empty until the first file begins. diagnose_missing_file relies on that to tell a failure before
// any file from one that happens while a file is handled.
std::string current_file;
// Each BMP path written (folded: one name whatever its case) and the file it was written for.
std::vector<std::string> sources;
// The value is an index into sources, not a name, and it is moved on at each later write, so it
// stands for the latest writer of that path.
std::map<std::string, size_t> written_by;
// Pairs of indices into sources, the earlier writer first. They hold a clash between two files to
// one line even when dozens of frame names collide.
std::set<std::pair<size_t, size_t>> clashes_said;
// Lines that wait for the end of the console line they are about.
std::vector<std::string> pending;

// quoted and set_text both ask this while one message is made. The answer must not change in
// between: with Japanese for the first and English for the second, the bracket marks would stay in
// the text as control characters.
bool japanese() { return console_japanese(); }

// For fixed texts, where both languages can be handed over as they are. Messages with names in
// them use the conditional directly, so that only the text of the current language is put
// together.
const char* pick(const char* english, const char* japanese_text) { return japanese() ? japanese_text : english; }

// Japanese brackets stand as these marks until set_text, so that a name's own brackets and
// spaces are never taken for the ones around it (no control reaches a shown name).
constexpr char open_mark = '\x01', close_mark = '\x02';

// A name or path as the console shows it, quoted.
std::string quoted(const std::string& text) {
  // The name is made fit for display before the quotes or marks go round it; the other way round,
  // the marks would pass through diagnostic_name as if they were part of the name.
  const std::string shown = diagnostic_name(text.c_str());
  // In English A.DGT becomes 'A.DGT'. In Japanese it gets the two marks, which set_text later
  // turns into corner brackets.
  return japanese() ? open_mark + shown + close_mark : "'" + shown + "'";
}

// A name quoted as the host's shell wants it in a command to be typed again.
std::string shell_quoted(const std::string& text) { return shell_word(diagnostic_name(text.c_str())); }

// Japanese sets no space beside its brackets: the texts are put together with spaces around
// every name, which go here.
std::string set_text(const std::string& text) {
  // quoted puts no marks into English text, so there is nothing to replace and the spaces have to
  // stay.
  if (!japanese()) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == open_mark || text[i] == close_mark) {
      out += text[i] == open_mark ? "「" : "」";
      continue;
    }
    // A space goes only when a name's mark is on one side and a byte with the top bit set, part of
    // a non-ASCII character, on the other. In " と " between two names both spaces go; in ". "
    // before a name the space stays, because the full stop is ASCII. The index tests come first so
    // that neither neighbour is read outside the text.
    const bool before_bracket = i + 1 < text.size() && text[i + 1] == open_mark && i > 0 && (text[i - 1] & 0x80);
    const bool after_bracket = i > 0 && text[i - 1] == close_mark && i + 1 < text.size() &&
                               (text[i + 1] & 0x80);
    // Only spaces are dropped. The marks themselves were dealt with above, so what reaches the
    // next line is copied byte by byte, and multi-byte characters come through whole.
    if (text[i] == ' ' && (before_bracket || after_bracket)) continue;
    out += text[i];
  }
  return out;
}

// Queues the line and prints nothing. The language is settled here and not when the queue is
// printed, and the lines come out in the order in which they were said.
void say(const std::string& text) { pending.push_back("kelpview: " + set_text(text)); }

// Goes past the queue. The summary uses it once the queue has been printed, which keeps the
// summary the last line.
void say_now(const std::string& text) { console_diagnostic("kelpview: " + set_text(text)); }

// One takes the singular and any other number, 0 included, the plural: "1 file", "0 files", "2
// files". The Japanese texts need no such choice and put the number in directly.
std::string count_of(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Copies two characters without looking at them, so the path must have at least two; "Q:A.BMP"
// gives "Q:".
std::string drive_of(const char* path) { return std::string(path, 2); }

// What the run writes its frames as.
std::string output_kind = "BMP";
std::string written_kind() { return output_kind; }

}  // namespace

// Turns an errno value into words that fit behind a colon, so the texts have no capital and no
// full stop. Values that mean the same to a user share one text. The result is a string of its
// own, which the caller can keep after errno has changed.
std::string reason_text(int why) {
  switch (why) {
    case EACCES:
    case EPERM: return pick("permission denied", "アクセスが許可されていません");
    case ENOSPC:
#ifdef EDQUOT
    // Not every host defines this value, hence the guard. A used-up quota is reported as a full
    // disk.
    case EDQUOT:
#endif
      return pick("the disk is full", "ディスクがいっぱいです");
    case EISDIR: return pick("a directory has that name", "同じ名前のディレクトリがあります");
    case ENOENT: return pick("no such file or directory", "そのファイルもディレクトリもありません");
    case ENOTDIR: return pick("a part of the path is no directory", "パスの途中がディレクトリではありません");
    case ENODEV: return pick("there is no such drive", "そのドライブはありません");
    case EROFS: return pick("the file system is read-only", "読み出し専用のファイルシステムです");
    case ENAMETOOLONG: return pick("the name is too long", "名前が長すぎます");
    case EMFILE:
    case ENFILE: return pick("too many files are open", "開いているファイルが多すぎます");
    case EFBIG: return pick("the file would be too large", "ファイルが大きすぎます");
    case EIO: return pick("an input/output error", "入出力エラーです");
    case EEXIST: return pick("something of that name is in the way", "同じ名前のものがあります");
    case ELOOP: return pick("too many symbolic links", "シンボリックリンクが多すぎます");
    // Values without a text of their own: Japanese shows the bare number, English the C library's
    // words. The library may use its buffer again at the next call, so the words are copied into a
    // string at once.
    default: return japanese() ? "エラー " + std::to_string(why) : std::string(std::strerror(why));
  }
}

// Call it before the file is handed to a handler. The path is copied, so the caller may use its
// buffer for the next file. The file is counted here, before it is known whether it is a picture.
void diagnostics_file_begins(const char* path) {
  current_file = path;
  ++tally.files;
}

// Meant for a file already counted by diagnostics_file_begins. The summary's figures add up only
// if a file gets one call, either of this or of diagnostics_file_unsupported.
void diagnostics_file_is_picture() { ++tally.pictures; }

void diagnostics_file_unsupported(const char* extension) {
  // The extension comes with its dot and is folded before the comparison, so ".pal" counts as a
  // palette too. Palettes are kept apart so that the summary does not make them look like files
  // that could not be read.
  if (dos_folded(extension) == ".PAL") ++tally.palettes;
  else ++tally.others;
}

void diagnose_missing_file(const char* path, int why) {
  const std::string reason = reason_text(why);
  // With no file begun, or when the path is the current file in whatever case, the file itself
  // could not be opened. Otherwise the current file needed another one: while TITLE.DGT is
  // handled, a missing TITLE.PAL reaches the second message, which names both.
  if (current_file.empty() || dos_folded(path) == dos_folded(current_file)) {
    say(japanese() ? quoted(path) + " を開けません: " + reason
                   : "cannot open " + quoted(path) + ": " + reason);
    return;
  }
  // This text tells the user that the files after it are not converted, so it suits only a caller
  // that ends the run on a missing companion file.
  say(japanese() ? quoted(current_file) + " に必要な " + quoted(path) + " を開けません: " + reason +
                       " (以降のファイルは変換されません)"
                 : quoted(current_file) + " needs " + quoted(path) + ", which cannot be opened: " + reason +
                       " (the files after it are not converted)");
}

// A BMP path behind a bare drive the host lacks: the reason names the drive.
static std::string create_reason(const char* path, int why) {
  // "Q:A.BMP" with ENOENT is put down to the drive, since nothing else in front of the name could
  // be missing. "Q:\OUT\A.BMP" keeps the usual reason, because there a directory may be what is
  // missing. The tests of the first two characters come before path + 2, so a shorter path is not
  // read past its end.
  if (why == ENODEV || (why == ENOENT && path[0] && path[1] == ':' && !std::strpbrk(path + 2, "\\/")))
    return japanese() ? "ドライブ " + drive_of(path) + " はありません" : "there is no drive " + drive_of(path);
  return reason_text(why);
}

// Takes its reason from create_reason and not straight from reason_text, so that a bare drive that
// does not exist is named as such and not as a missing file or directory.
void diagnose_cannot_create(const char* path, int why) {
  const std::string reason = create_reason(path, why);
  say(japanese() ? quoted(path) + " を作れません: " + reason : "cannot create " + quoted(path) + ": " + reason);
}

// The text promises that the unfinished file is not kept. Keeping that promise is the caller's
// part: nothing is deleted here.
void diagnose_cannot_write(const char* path, int why) {
  const std::string reason = reason_text(why);
  say(japanese() ? quoted(path) + " に書き込めません: " + reason + " (書きかけのファイルは残しません)"
                 : "cannot write " + quoted(path) + ": " + reason + " (the unfinished file is not kept)");
}

void diagnose_name_too_long(bool palette, const char* start) {
  // start is only the beginning of the name. The dots are added before the quoting, so they stand
  // inside the quotes and show that the name goes on.
  const std::string name = quoted(std::string(start) + "...");
  if (palette)
    say(japanese() ? quoted(current_file) + " のパレットの名前 " + name + " が長すぎます"
                   : "the name of the palette of " + quoted(current_file) + ", " + name + ", is too long");
  else
    say(japanese() ? "BMP ファイルの名前 " + name + " が長すぎます"
                   : "the name of the BMP file " + name + " is too long");
}

// The size is shown as the frame gives it, for example 0x48. The message concerns one frame, and
// nothing here touches the tally, so the frame is simply not counted among the files written.
void diagnose_no_png(const char* path, int16_t width, int16_t height) {
  const std::string wxh = std::to_string(width) + "x" + std::to_string(height);
  say(japanese() ? quoted(path) + " は書きません: 大きさ " + wxh + " の画素のないフレームは PNG にできません"
                 : quoted(path) + " is not written: a frame of " + wxh + " has no pixels, which a PNG file cannot hold");
}

void diagnose_dgt_skipped(const char* path, int16_t width, int16_t height, bool has_magic, int64_t size) {
  const std::string file = quoted(path);
  const std::string wxh = std::to_string(width) + "x" + std::to_string(height);
  // The order of the tests matters. Without the PP at the start, the width and height were read
  // from bytes that are no size at all, so they are not mentioned. A negative size comes next,
  // because comparing it with the file's length would mean nothing.
  if (!has_magic) {
    say(japanese() ? file + " は DGT 画像ではありません (先頭が PP ではありません). 飛ばします"
                   : file + " is skipped: it is no DGT picture (it does not begin with PP)");
  } else if (width < 0 || height < 0) {
    // The fields are 16 bits wide and read as signed: a stored FFF0 is shown as -16. The message
    // mentions the top bit so that a user who looks at the bytes can recognise the value.
    say(japanese() ? file + " は飛ばします: 幅か高さの最上位ビットが立っています (負の大きさ " + wxh + ")"
                   : file + " is skipped: its width or height field has the top bit set (a negative size, " +
                         wxh + ")");
  } else {
    // What is left once the other two causes are ruled out. The function does not compare the
    // sizes itself, so it must be called only for a file that has already been turned down.
    say(japanese() ? file + " は飛ばします: 大きさ " + wxh + " に対してファイルが短すぎます (" +
                         std::to_string(size) + " バイト)"
                   : file + " is skipped: it announces " + wxh + " pixels but holds only " +
                         std::to_string(size) + " bytes");
  }
}

// Only reports the refusal; ending the run or going on is up to the caller. A value without a case
// here would add no line.
void diagnose_output_directory(const char* argument, OutputRefusal refusal) {
  const std::string name = quoted(argument);
  switch (refusal) {
    case OutputRefusal::not_found:
      say(japanese() ? "出力先ディレクトリ " + name + " が見つかりません"
                     : "the output directory " + name + " was not found");
      break;
    case OutputRefusal::too_long:
      say(japanese() ? "出力先ディレクトリの名前 " + name + " が長すぎます"
                     : "the output directory's name " + name + " is too long");
      break;
    case OutputRefusal::no_drive:
      say(japanese() ? name + " はドライブではありません (ドライブは英字 1 文字とコロン, A: のように書きます)"
                     : name + " is no drive (a drive is a letter and a colon, such as A:)");
      break;
    case OutputRefusal::empty:
      say(japanese() ? "出力先ディレクトリ " + name + " は名前がありません"
                     : "the output directory " + name + " names no directory");
      break;
  }
}

void diagnose_expanded_pattern(int argc, char** argv) {
  // argv: the arguments after the option; the first file name, then what the shell made of the
  // rest of the pattern and the output directory.
  const std::string first = argv[0];
  // split + 1 is the length of the directory part with its separator. When split is -1 the length
  // is 0, and the pattern gets no directory.
  const long split = last_separator(first.c_str());
  const std::string directory = first.substr(0, size_t(split + 1));
  const size_t dot = first.rfind('.');
  // A dot counts only behind the last separator, so the dot in "disk.1/README" does not make an
  // extension.
  std::string extension = dot != std::string::npos && long(dot) > split ? first.substr(dot) : "";
  // The last argument is the output directory the user meant when three or more were given.
  const int files = argc >= 3 ? argc - 1 : argc;
  // With just two arguments both may be files the shell supplied, so no word can be taken for the
  // directory the user meant, and a placeholder stands in the example command.
  const std::string outdir = argc >= 3 ? shell_quoted(argv[argc - 1]) : pick("OUTDIR", "出力先");
  // Looks for an extension that fits every expanded file. A.DGT and b.dgt keep .DGT, as case is
  // ignored; A.DGT with B.SPR falls back to ".*". The output directory is left out through files,
  // otherwise its name would spoil the match.
  for (int i = 1; i < files && !extension.empty(); ++i) {
    const std::string other = argv[i];
    // The length is tested first: for a name shorter than the extension the subtraction would wrap
    // round to a huge position and substr would throw.
    if (other.size() < extension.size() ||
        dos_folded(other.substr(other.size() - extension.size())) != dos_folded(extension))
      extension = ".*";
  }
  // The first file had no extension, and the loop above did not run at all.
  if (extension.empty()) extension = ".*";
  const std::string pattern = shell_quoted(directory + "*" + extension);
  say(japanese() ? "出力先ディレクトリ " + quoted(argv[1]) +
                       " はファイルです. シェルがパターンを展開したようです. パターンを引用符で囲んでください: kelpview -c " +
                       pattern + " " + outdir
                 : "the output directory " + quoted(argv[1]) +
                       " is a file: the shell probably expanded the pattern; quote it, as in kelpview -c " + pattern +
                       " " + outdir);
}

void diagnose_option_misplaced(const char* argument, bool as_output_directory) {
  const std::string name = quoted(argument);
  // The flag tells in which place the stray option was found. In "-c -k" the second one stands
  // where the file name belongs; behind a file name it stands where the output directory belongs.
  if (as_output_directory)
    say(japanese() ? name + " は出力先ディレクトリとして扱われました: option は最初に 1 つだけ書けます"
                   : name + " was taken as the output directory: the one option goes first (kelpview -c FILES OUTDIR)");
  else
    say(japanese() ? name + " はファイル名として扱われました: option は 1 つしか指定できません"
                   : name + " was taken as the file name: only one option can be given");
}

// The first parts of the pattern, as the user wrote them, that name the same as `prefix` (a
// DOS path the search built from them).
static std::string as_written(const char* pattern, const std::string& prefix) {
  // Only the number of parts is taken from the prefix. The characters come from the pattern, so
  // the user sees the spelling and the separators that were typed.
  size_t parts = dos_split_name(prefix.c_str()).parts.size();
  // Needed to walk by whole characters: in a double-byte encoding such as Shift-JIS the second
  // byte of a character can equal a backslash, and a walk by bytes would take it for a separator.
  const TextEncoding encoding = host_text_encoding();
  // The drive and the separators in front of the first part are passed over without being counted;
  // otherwise a leading separator would be taken for the end of a part.
  size_t i = dos_drive_prefix(pattern) ? 2 : 0;
  while (pattern[i] == '\\' || pattern[i] == '/') ++i;
  // Example: the pattern imgs\GAME.HDI\1\*.* and a prefix of two parts. The first separator leaves
  // one part to go, the second leaves none, and the result is imgs\GAME.HDI. If the pattern ends
  // before the count is used up, the whole pattern is returned.
  while (pattern[i] && parts > 0) {
    const size_t n = text_char_length(pattern + i, encoding);
    if (n == 1 && (pattern[i] == '\\' || pattern[i] == '/')) {
      --parts;
      // Leaves i on the separator, so the result ends with the name and not with a separator
      // behind it.
      if (parts == 0) break;
      while (pattern[i + 1] == '\\' || pattern[i + 1] == '/') ++i;
    }
    i += n;
  }
  return std::string(pattern, i);
}

void diagnose_no_match(const char* pattern, const SearchMiss& miss) {
  const std::string what = quoted(pattern);
  // An empty miss.missing has no parts to count off, so at most the drive and the leading
  // separators remain. The cases that show this text expect a real prefix.
  const std::string missing = quoted(as_written(pattern, miss.missing));
  using Reason = SearchMiss::Reason;
  std::string volumes;
  // Joins the volumes as "1, 2, 3". The separator goes in front of each one but the first, which
  // is recognised by the text still being empty.
  for (const std::string& v : miss.volumes) volumes += (volumes.empty() ? "" : ", ") + v;
  const std::string kind = miss.disks ? pick("disks", "ディスク") : pick("partitions", "パーティション");
  switch (miss.reason) {
    case Reason::no_match:
      say(japanese() ? what + " に合うファイルはありません" : "no file matches " + what);
      break;
    case Reason::is_directory: {
      // The example is meant to be typed on this host, so it uses the host's own separator and
      // goes through shell_quoted, which keeps the shell from expanding *.* in it.
      const char separator = host_name_rules() == NameRules::windows ? '\\' : '/';
      const std::string example = shell_quoted(std::string(pattern) + separator + "*.*");
      say(japanese() ? what + " はディレクトリです: ファイル名かパターンを指定してください (例: " + example + ")"
                     : what + " is a directory: give a file name or a pattern, such as " + example);
      break;
    }
    case Reason::missing:
      say(japanese() ? what + " に合うファイルはありません: " + missing + " がありません"
                     : "no file matches " + what + ": " + missing + " does not exist");
      break;
    case Reason::not_a_directory:
      say(japanese() ? what + " に合うファイルはありません: " + missing + " はディレクトリでもディスクイメージでもありません"
                     : "no file matches " + what + ": " + missing + " is a file, neither a directory nor a disk image");
      break;
    case Reason::image_unreadable:
      say(japanese() ? what + " に合うファイルはありません: " + missing + " に読める DOS ボリュームがありません"
                     : "no file matches " + what + ": the disk image " + missing + " holds no DOS volume kelpview can read");
      break;
    // The path leads into an image that holds several volumes, and the volume part is absent or
    // wrong. miss.volumes must hold at least one entry, because the example is built from the
    // first: GAME.HDI with volumes 1 and 2 gives GAME.HDI\1\*.* as the path to type.
    case Reason::volume_missing: {
      const std::string image_as_written = as_written(pattern, miss.image);
      const std::string image = quoted(image_as_written);
      const std::string example = quoted(image_as_written + "\\" + miss.volumes[0] + "\\*.*");
      // An empty missing part means that the pattern named no volume, so the message asks for one.
      // Otherwise it named one that is not there, and the message lists those that are.
      if (miss.missing.empty())
        say(japanese() ? what + " に合うファイルはありません: " + image + " には" + kind + " " + volumes +
                             " があります. 番号を書いてください (例: " + example + ")"
                       : "no file matches " + what + ": " + image + " holds " + kind + " " + volumes +
                             "; name one, as in " + example);
      else
        say(japanese() ? what + " に合うファイルはありません: " + missing + " はありません. " + image + " の" + kind +
                             "は " + volumes + " です"
                       : "no file matches " + what + ": there is no " + missing + "; " + image + " holds " + kind +
                             " " + volumes);
      break;
    }
  }
}

// Call it once for each file written, while the file it was made from is still the current one.
// Besides counting, it finds out whether an earlier source wrote the same path.
void diagnostics_bmp_written(const char* path) {
  ++tally.bmp_files;
  // The frames of one sheet come one after another, so comparing with the last entry is enough to
  // give them one index. The test for empty has to come first, as back() needs an element.
  if (sources.empty() || sources.back() != current_file) sources.push_back(current_file);
  const size_t source = sources.size() - 1;
  // emplace leaves an existing entry as it is and returns it, so the earlier writer can still be
  // read below. The path is folded, because names that differ only in case count as one file.
  const auto [it, fresh] = written_by.emplace(dos_folded(path), source);
  // A path seen for the first time, or one the same source writes again, is no clash between two
  // files.
  if (fresh || it->second == source) {
    it->second = source;
    return;
  }
  // Has to be read before the next line overwrites it. After that a third source is compared with
  // the second, whose file is the one now being replaced.
  const size_t earlier = it->second;
  it->second = source;
  // Example: source 0 wrote X.BMP and Y.BMP, and source 1 writes both again. X.BMP enters the pair
  // (0, 1) and is reported; Y.BMP finds the pair there and stays silent. If source 2 then writes
  // X.BMP, the new pair (1, 2) gets a line of its own.
  if (!clashes_said.insert({earlier, source}).second) return;
  say(japanese() ? quoted(path) + " は " + quoted(sources[earlier]) + " と " + quoted(sources[source]) +
                       " の両方から書かれ, 後のものが前のものを置き換えます (フレームの名前はスプライトシートの名前の最初の 7 文字から作られます)"
                 : quoted(path) + " is written for both " + quoted(sources[earlier]) + " and " +
                       quoted(sources[source]) +
                       ": the later replaces the earlier (a sheet's frame names keep only the first 7 characters of its name)");
}

// Waiting lines are printed first and in any mode, so a message said just before the end is not
// lost. The summary follows only for a conversion that got as far as a file; a run that failed
// earlier ends with its error alone.
void diagnose_run_end(bool converting, bool stopped) {
  for (const std::string& line : pending) console_diagnostic(line);
  pending.clear();
  if (!converting || tally.files == 0) return;
  const long no_picture = tally.palettes + tally.others;
  std::string text;
  if (japanese()) {
    text = std::string(stopped ? "中断: " : "") + std::to_string(tally.files) + " 個のファイルを調べました: 画像 " +
           std::to_string(tally.pictures) + " 個, 書いた " + written_kind() + " ファイル " +
           std::to_string(tally.bmp_files) + " 個";
    if (no_picture)
      text += "; 画像でないもの: パレット " + std::to_string(tally.palettes) + " 個, その他 " +
              std::to_string(tally.others) + " 個";
  } else {
    // Three files, two of them pictures that gave five frames, and one palette read: "3 files
    // looked at: 2 pictures, 5 BMP files written; no picture: 1 palette and 0 other files". The
    // part behind the semicolon is left out when both of its counts are 0.
    text = std::string(stopped ? "stopped after " : "") + count_of(tally.files, "file", "files") + " looked at: " +
           count_of(tally.pictures, "picture", "pictures") + ", " +
           count_of(tally.bmp_files, (written_kind() + " file").c_str(), (written_kind() + " files").c_str()) +
           " written";
    if (no_picture)
      text += "; no picture: " + count_of(tally.palettes, "palette", "palettes") + " and " +
              count_of(tally.others, "other file", "other files");
  }
  // The queue was emptied above, and nothing after this point in the function would print a line
  // put into it.
  say_now(text);
}

// To be called once the console line in progress is complete. Clearing the queue is what keeps
// diagnose_run_end from printing the same lines again.
void diagnostics_line_ended() {
  for (const std::string& line : pending) console_diagnostic(line);
  pending.clear();
}

void diagnose_unknown_option(const char* argument) {
  say(japanese() ? quoted(argument) + " というオプションはありません (--help で一覧を表示します)"
                 : "unknown option " + quoted(argument) + " (--help lists the options)");
}

void diagnose_directory_again(const char* path) {
  say(japanese() ? quoted(path) + " は一度入ったディレクトリです (ループ): もう入りません"
                 : quoted(path) + " is a directory entered before (a loop): not entered again");
}

void diagnose_too_many_directories(const char* path, long bound) {
  say(japanese() ? quoted(path) + " には入りません: 1 回の実行で入るディレクトリは " + std::to_string(bound) + " 個までです"
                 : quoted(path) + " is not entered: one run enters at most " + std::to_string(bound) + " directories");
}

// ---- A whole-tree walk through a stranger's images

void diagnose_same_image(const char* path, const char* first) {
  // The first name is the path under which the image was met earlier. Both are shown because they
  // can differ completely, as with a copy or a link, and the user could otherwise not see why one
  // is passed over.
  say(japanese() ? quoted(path) + " は " + quoted(first) + " と同じディスクイメージです: 中のファイルは一度だけ扱います"
                 : quoted(path) + " is the same disk image as " + quoted(first) + ", whose files are handled once");
}

void diagnose_directory_stops_short(const char* path) {
  say(japanese() ? quoted(path) + " のクラスタは別のディレクトリのクラスタに続いています: そこから先は一覧にしません"
                 : quoted(path) + " runs on into clusters of another directory: its entries stop there");
}

void diagnose_too_many_entries(const char* path, long long bound) {
  // The bound comes from the caller and is only shown here. The path tells how far the walk got,
  // so the user knows which entries were still handled.
  say(japanese() ? quoted(path) + " で止めます: 1 回の実行でディスクイメージの中をたどる項目は " + std::to_string(bound) +
                       " 個までです (イメージの大きさで入る数を超えています)"
                 : "the walk stops at " + quoted(path) + ": one run visits at most " + std::to_string(bound) +
                       " entries inside these disk images, more than their bytes can hold");
}

void diagnose_unknown_dos_option(const char* argument) {
  say(japanese() ? quoted(argument) + " というオプションはありません (-c, -k, -b のどれか 1 つです)"
                 : quoted(argument) + " is no option (the option is one of -c, -k and -b)");
}

void diagnose_no_file_name(const char* option) {
  // The option may be null, when there is none to name. It is replaced by an empty text before
  // quoting, since a string cannot be made from a null pointer.
  say(japanese() ? quoted(option ? option : "") + " の後にファイル名がありません"
                 : std::string("no file name follows ") + quoted(option ? option : ""));
}

// The kind goes into the summary as it is, followed by "file" or "files". It is copied, and it
// holds until the next call or until diagnostics_reset puts BMP back.
void diagnostics_output_kind(const char* kind) { output_kind = kind; }

// sources, written_by and clashes_said have to be emptied together: the last two hold indices into
// the first, and what was left of them would point at the wrong files in the next run. Lines still
// waiting are dropped unprinted.
void diagnostics_reset() {
  output_kind = "BMP";
  tally = Tally{};
  current_file.clear();
  sources.clear();
  written_by.clear();
  clashes_said.clear();
  pending.clear();
}

// ---- --pack and --pack-sheet

static std::string wxh(long width, long height) { return std::to_string(width) + "x" + std::to_string(height); }

void diagnose_picture_refused(const char* path, const PictureRefusal& why) {
  const std::string file = quoted(path);
  // What a and b mean depends on the problem: bytes needed and bytes held for a file cut short,
  // width and height for a size, x and y for a pixel index. Whoever fills in the refusal has to
  // follow the case that reads it.
  const std::string a = std::to_string(why.a), b = std::to_string(why.b);
  // Copied for any problem but shown only in the two messages about a PNG chunk.
  const std::string chunk = why.text;
  switch (why.problem) {
    case PictureProblem::not_a_picture:
      say(japanese() ? file + " は BMP でも PNG でもありません" : file + " is neither a BMP nor a PNG picture");
      break;
    case PictureProblem::cut_short:
      say(japanese() ? file + " は途中で切れています: " + a + " バイト必要ですが " + b + " バイトしかありません"
                     : file + " is cut short: it needs " + a + " bytes and holds " + b);
      break;
    case PictureProblem::header_size:
      say(japanese() ? file + " の BMP ヘッダは " + a + " バイトで, Windows の BMP ファイルのもの (40, 52, 56, 108, 124 バイト) ではありません"
                     : file + " has a BMP header of " + a + " bytes, which no Windows BMP file has (40, 52, 56, 108 or 124)");
      break;
    case PictureProblem::compressed: {
      // The three known methods are named, and another one is shown by its number, so a value of 5
      // gives "method 5". The last branch is a string, which makes the whole chain one.
      const std::string method = why.a == 1 ? "RLE8" : why.a == 2 ? "RLE4" : why.a == 3 ? pick("bit fields", "ビットフィールド")
                                                                                         : pick("method ", "方式 ") + a;
      say(japanese() ? file + " は圧縮されています (" + method + "). 圧縮なしで保存してください"
                     : file + " is compressed (" + method + "): save it uncompressed");
      break;
    }
    case PictureProblem::truecolour:
      // Here b is a flag. When it is set the file is a PNG and a is its colour type; when it is 0,
      // a is the number of bits a pixel. The advice is the same, but the figure has to be named
      // correctly.
      if (why.b)
        say(japanese() ? file + " はパレットのない PNG 画像です (カラータイプ " + a + "). 256 色のインデックスカラー (8 ビット) で保存してください"
                       : file + " is a PNG picture without a palette (colour type " + a +
                             "): save it as an indexed picture of 256 colours (8 bits)");
      else
        say(japanese() ? file + " はフルカラー画像です (1 ピクセル " + a + " ビット). 256 色のインデックスカラー (8 ビット) で保存してください"
                       : file + " is a truecolour picture (" + a +
                             " bits a pixel): save it as an indexed picture of 256 colours (8 bits)");
      break;
    case PictureProblem::bit_depth:
      say(japanese() ? file + " は 1 ピクセル " + a + " ビットです: 読めるのは 8 ビット (16 色のシートでは 4 ビットも) のインデックスカラー画像です"
                     : file + " has " + a + " bits a pixel: kelpview reads indexed pictures of 8 bits (and of 4 for a 16-colour sheet)");
      break;
    case PictureProblem::planes:
      say(japanese() ? file + " の BMP ヘッダのプレーン数は " + a + " です (BMP ファイルでは必ず 1)"
                     : file + " has " + a + " planes in its BMP header, where every BMP file has 1");
      break;
    case PictureProblem::size:
      say(japanese() ? file + " は " + wxh(long(why.a), long(why.b)) + " ピクセルです: 読めるのは幅も高さも 32767 ピクセルまでの画像です"
                     : file + " is " + wxh(long(why.a), long(why.b)) + " pixels: kelpview reads pictures of up to 32767 pixels each way");
      break;
    case PictureProblem::colour_count:
      say(japanese() ? file + " の色数は " + a + " 色とありますが, 1 ピクセル " + b + " ビットでは使えない数です"
                     : file + " says its colour table holds " + a + " colours, more than " + b + " bits a pixel can use");
      break;
    case PictureProblem::pixel_offset:
      say(japanese() ? file + " のピクセルは " + a + " バイト目からとありますが, そこはヘッダと色表の中です (" + b + " バイト目まで)"
                     : file + " says its pixels begin at byte " + a + ", inside its headers and colour table (which end at byte " +
                           b + ")");
      break;
    // The one problem that uses all four numbers: the position in a and b, the colour index in c
    // and the size of the colour table in d. An index equal to d is already beyond the table,
    // since indices start at 0.
    case PictureProblem::pixel_index:
      say(japanese() ? file + ": (" + a + ", " + b + ") のピクセルの色番号 " + std::to_string(why.c) + " は色表 (" +
                           std::to_string(why.d) + " 色) にありません"
                     : file + ": the pixel at (" + a + ", " + b + ") has colour index " + std::to_string(why.c) +
                           ", beyond its colour table of " + std::to_string(why.d) + " colours");
      break;
    case PictureProblem::png_crc:
      say(japanese() ? file + " は壊れています: " + chunk + " チャンクの CRC が合いません"
                     : file + " is damaged: the CRC of its " + chunk + " chunk is wrong");
      break;
    case PictureProblem::png_chunk:
      say(japanese() ? file + " は読める PNG ファイルではありません: " + chunk + " チャンクがないか, 場所か長さが違うか, 知らないチャンクです"
                     : file + " is no PNG file kelpview reads: its " + chunk +
                           " chunk is missing, out of place, of a wrong length or unknown");
      break;
    case PictureProblem::png_interlaced:
      say(japanese() ? file + " はインターレースの PNG 画像です. インターレースなしで保存してください"
                     : file + " is an interlaced PNG picture: save it without interlacing");
      break;
    case PictureProblem::png_data:
      // a holds the filter type plus one, which leaves 0 free to mean that no row came out at all.
      // A value of 6 is therefore filter type 5, one past the types 0 to 4 that PNG knows, and b
      // is the row it was found in.
      if (why.a > 0)
        say(japanese() ? file + " は壊れています: 画像データの " + b + " 行目のフィルタの種類 " + std::to_string(why.a - 1) + " はありません"
                       : file + " is damaged: row " + b + " of its image data has the unknown filter type " +
                             std::to_string(why.a - 1));
      else
        say(japanese() ? file + " は壊れています: 画像データから行が得られません"
                       : file + " is damaged: its image data does not give its rows");
      break;
    case PictureProblem::changed:
      say(japanese() ? file + " は読んでいる間に変わりました. 何も書きません"
                     : file + " changed while it was read: nothing is written");
      break;
    // Adds no line. A caller that uses this value has to say for itself what happened, if anything
    // is to be said.
    case PictureProblem::unwanted: break;
  }
}

void diagnose_pack_target(const char* path) {
  say(japanese() ? quoted(path) + " は DGT でも SPP でもないファイル名です: --pack が書くのは NAME.DGT か NAME.SPP です (シートは --pack-sheet で作ります)"
                 : quoted(path) + " is no DGT or SPP file name: --pack writes NAME.DGT or NAME.SPP (sheets are made with --pack-sheet)");
}

void diagnose_pack_depth(const char* path, int bits) {
  say(japanese() ? quoted(path) + " は " + std::to_string(bits) + " ビットの画像ですが, 書くファイルは 256 色です. 8 ビットで保存してください"
                 : quoted(path) + " is a " + std::to_string(bits) +
                       "-bit picture, and the file it goes into holds 256 colours: save it as an 8-bit picture");
}

void diagnose_pack_size(const char* path, long width, long height, long want_width, long want_height,
                        const char* sheet, int frame) {
  const std::string file = quoted(path), got = wxh(width, height), want = wxh(want_width, want_height);
  // Without a sheet the picture is meant for an SPP file, which has one fixed size, so neither a
  // sheet nor a frame number is mentioned.
  if (!sheet) {
    say(japanese() ? file + " は " + got + " ピクセルです: SPP 画像は " + want + " です"
                   : file + " is " + got + " pixels: an SPP picture is " + want);
    return;
  }
  // The number brings its own space in front, so both forms read well: "frame 3 of" for frame 3
  // and "frame of" for a negative number, which means that no single frame is meant. Frame 0 is a
  // real frame and is shown.
  const std::string which = frame < 0 ? "" : " " + std::to_string(frame);
  say(japanese() ? file + " は " + got + " ピクセルです: " + quoted(sheet) + " のフレーム" + which + " は " + want + " です"
                 : file + " is " + got + " pixels: frame" + which + " of " + quoted(sheet) + " is " + want);
}

void diagnose_pack_too_large(const char* path, long width, long height, int64_t bytes, int64_t largest) {
  say(japanese() ? quoted(path) + " は書きません: " + wxh(width, height) + " ピクセルの DGT ファイルは " + std::to_string(bytes) +
                       " バイトになり, 書けるのは " + std::to_string(largest) + " バイトまでです"
                 : quoted(path) + " is not packed: it announces " + wxh(width, height) + " pixels, a DGT file of " +
                       std::to_string(bytes) + " bytes, and a pack writes none larger than " + std::to_string(largest));
}

// Indices start at 0, so the last one allowed is colours - 1: a sheet of 16 colours takes 0 to 15,
// and 16 is the first value refused.
void diagnose_pack_index_beyond(const char* path, long x, long y, int index, int colours) {
  say(japanese() ? quoted(path) + ": (" + std::to_string(x) + ", " + std::to_string(y) + ") のピクセルの色番号は " +
                       std::to_string(index) + " ですが, このシートは " + std::to_string(colours) + " 色です (0 から " +
                       std::to_string(colours - 1) + ")"
                 : quoted(path) + ": the pixel at (" + std::to_string(x) + ", " + std::to_string(y) + ") has colour index " +
                       std::to_string(index) + ", and the sheet holds " + std::to_string(colours) + " colours (0 to " +
                       std::to_string(colours - 1) + ")");
}

void diagnose_pack_colour(const char* path, int index, int red, int green, int blue) {
  // Put together piece by piece: GCC 12 takes "(" + std::to_string(...) for an overlapping copy.
  std::string colour = "(";
  colour += std::to_string(red);
  colour += ", ";
  colour += std::to_string(green);
  colour += ", ";
  colour += std::to_string(blue);
  colour += ")";
  // Each channel is a 5-bit value c widened to 8 bits and cut to a whole number: 1 gives 8 (255 /
  // 31 is 8.2), 30 gives 246 and 31 gives 255. A channel of 247 lies between the last two and so
  // belongs to no colour of the palette.
  say(japanese() ? quoted(path) + ": 色 " + std::to_string(index) + " " + colour +
                       " はゲームの 15 ビットのパレットにない色です (赤, 緑, 青はそれぞれ 0, 8, 16, ... 246, 255: c x 255 / 31). --quantize で最も近い色にします"
                 : quoted(path) + ": colour " + std::to_string(index) + " " + colour +
                       " is no colour of the game's 15-bit palette (each of red, green and blue one of 0, 8, 16, ... 246, 255: c x 255 / 31); --quantize takes the nearest");
}

// A notice and not a refusal: the colours have been changed as asked, and the count shows how far
// the result is from the picture given.
void diagnose_pack_quantized(const char* path, int moved) {
  say(japanese() ? quoted(path) + ": パレットの " + std::to_string(moved) + " 色を最も近い 15 ビットの色にしました"
                 : quoted(path) + ": " + count_of(moved, "palette colour", "palette colours") +
                       " moved to the nearest 15-bit colour");
}

void diagnose_pack_original_no_dgt(const char* path) {
  say(japanese() ? quoted(path) + " は DGT 画像ではありません (PP と大きさで始まりません): --like には元の DGT ファイルを指定します"
                 : quoted(path) + " is no DGT picture (it does not begin with PP and a size): --like takes the original DGT file");
}

void diagnose_pack_path_too_long(const char* path) {
  // A null path is shown as an empty name, because quoted needs a string to work on.
  say(japanese() ? "名前 " + quoted(path ? path : "") + " が長すぎます" : "the name " + quoted(path ? path : "") + " is too long");
}

void diagnose_pack_no_sheet(const char* sheet) {
  say(japanese() ? quoted(sheet) + " は kelpview の知るシートの名前ではありません: シートの配置は名前 (SATCHA0.SPR, RNK_SP.SPR など) で決まります"
                 : quoted(sheet) + " names no sheet kelpview knows: a sheet's name (SATCHA0.SPR, RNK_SP.SPR, ...) chooses its layout");
}

void diagnose_pack_other_layout(const char* out, const char* sheet) {
  say(japanese() ? quoted(out) + " は " + quoted(sheet) + " と別の配置で読まれます: シートの配置は名前で決まるので, 書くファイルにも同じ配置の名前を付けてください"
                 : quoted(out) + " would be read with another layout than " + quoted(sheet) +
                       ": a sheet's name chooses its layout, so give the file written a name of the same layout");
}

void diagnose_pack_frames_directory(const char* directory) {
  say(japanese() ? "フレームのディレクトリ " + quoted(directory) + " が見つかりません"
                 : "the frames' directory " + quoted(directory) + " was not found");
}

void diagnose_pack_frame_missing(const char* sheet, const char* frame, int why) {
  // The reason belongs to one failed attempt to open a file, though the message mentions two
  // possible names. The caller decides which of the two errors is worth showing.
  const std::string reason = reason_text(why);
  say(japanese() ? quoted(sheet) + " にはフレーム " + quoted(frame) + " (または同じ名前の PNG ファイル) が必要ですが, 開けません: " + reason
                 : quoted(sheet) + " needs its frame " + quoted(frame) + " (or the PNG file of that name), which cannot be opened: " +
                       reason);
}

void diagnose_pack_frame_twice(const char* bmp, const char* png) {
  say(japanese() ? quoted(bmp) + " と " + quoted(png) + " の両方があり, どちらがフレームかわかりません. 一方を取り除いてください"
                 : "both " + quoted(bmp) + " and " + quoted(png) + " are there, so which is the frame is not clear: remove one");
}

void diagnose_pack_palette_differs(const char* frame, const char* first_frame, int index, const char* palette) {
  // index is one colour in which the two frames differ, enough for the user to find the place. The
  // first frame sets the palette that the others are measured against.
  say(japanese() ? quoted(frame) + " は " + quoted(first_frame) + " と色が違います (色 " + std::to_string(index) + "): " +
                       quoted(palette) + " で色付けされるフレームはひとつのパレットを共有します"
                 : quoted(frame) + " has other colours than " + quoted(first_frame) + " (colour " + std::to_string(index) +
                       " differs): the frames coloured by " + quoted(palette) + " share one palette");
}

void diagnose_pack_written(const char* path, int64_t bytes) {
  say(japanese() ? quoted(path) + " を書きました (" + std::to_string(bytes) + " バイト)"
                 : "wrote " + quoted(path) + " (" + std::to_string(bytes) + " bytes)");
}

// Tells that a palette was deliberately not written, so that a user who looks for the file among
// the written ones is not left wondering.
void diagnose_pack_palette_kept(const char* path) {
  say(japanese() ? quoted(path) + " はすでにこの色なので, そのままにします"
                 : quoted(path) + " holds these colours already and is left as it is");
}

void diagnose_pack_usage(PackUsage usage) {
  switch (usage) {
    case PackUsage::pack_operands:
      say(japanese() ? "--pack には画像 (BMP か PNG) と書く DGT か SPP ファイルの 2 つの名前を指定します (例: kelpview --pack TITLE.bmp TITLE.DGT)"
                     : "--pack takes two names, the picture (BMP or PNG) and the DGT or SPP file to write, as in kelpview --pack TITLE.bmp TITLE.DGT");
      break;
    case PackUsage::sheet_operands:
      say(japanese() ? "--pack-sheet にはシートの名前, フレームのディレクトリ, 必要なら書くファイルを指定します (例: kelpview --pack-sheet SATCHA0.SPR frames out/SATCHA0.SPR)"
                     : "--pack-sheet takes the sheet's name, the frames' directory and, if wanted, the file to write, as in kelpview --pack-sheet SATCHA0.SPR frames out/SATCHA0.SPR");
      break;
    case PackUsage::like_value:
      say(japanese() ? "--like には元のファイルの名前を指定します (--like=ORIGINAL か --like ORIGINAL)"
                     : "--like takes the original file's name (--like=ORIGINAL or --like ORIGINAL)");
      break;
    case PackUsage::two_modes:
      say(japanese() ? "--pack, --pack-sheet, --list はそれぞれ別の動作です. ひとつだけ指定してください"
                     : "--pack, --pack-sheet and --list are modes of their own: give one of them");
      break;
  }
}

// detail, a and b change their meaning with the reason: detail can be the image, the file of new
// contents or a directory, and the numbers count volumes or clusters. Each text ends by saying
// that nothing was written, so the function fits only refusals made before the first byte goes
// out.
void diagnose_replace_refused(ReplaceRefusal why, const char* path, const char* detail, uint64_t a, uint64_t b) {
  // Both names are quoted before the switch, so detail must be a string, if only an empty one,
  // even for the reasons that do not show it.
  const std::string p = quoted(path), d = quoted(detail);
  const char* nothing_en = ": nothing was written";
  const char* nothing_ja = ". 何も書いていません";
  // Both languages are put together at each call and one is thrown away. The names in them are
  // already quoted for the current language, so the text that is printed has the right quotes.
  auto both = [&](const std::string& english, const std::string& japanese_text) {
    say(japanese() ? japanese_text + nothing_ja : english + nothing_en);
  };
  switch (why) {
    case ReplaceRefusal::no_image:
      both("cannot replace " + p + ": no part of the path names a disk image file",
           p + " は置き換えられません: パスのどの部分もディスクイメージのファイルではありません");
      break;
    case ReplaceRefusal::not_image:
      both("cannot replace " + p + ": " + d + " is no disk image with a FAT volume kelpview reads",
           p + " は置き換えられません: " + d + " は kelpview の読める FAT ボリュームのあるディスクイメージではありません");
      break;
    case ReplaceRefusal::two_images:
      both("cannot replace " + p + ": it is in " + d + ", and every --replace of a run must name files of one image",
           p + " は置き換えられません: " + d + " の中にあります. 1 回の実行の --replace はすべて同じイメージのファイルを指定します");
      break;
    // a is the number of volumes the image holds. The example path in the message picks number 1,
    // which shows where the number belongs: directly behind the image's name.
    case ReplaceRefusal::volume_missing:
      both("cannot replace " + p + ": " + d + " holds " + std::to_string(a) +
               " volumes, and the path names none of them by its number (" + d + "\\1\\...)",
           p + " は置き換えられません: " + d + " にはボリュームが " + std::to_string(a) +
               " 個あり, パスがどれも番号で指定していません (" + d + "\\1\\...)");
      break;
    case ReplaceRefusal::missing:
      both("cannot replace " + p + ": there is no such file in " + d, p + " は置き換えられません: " + d + " にそのファイルはありません");
      break;
    case ReplaceRefusal::is_directory:
      both("cannot replace " + p + ": it is a directory", p + " は置き換えられません: ディレクトリです");
      break;
    case ReplaceRefusal::nested:
      both("cannot replace " + p + ": files inside an image inside another are only read, never replaced",
           p + " は置き換えられません: イメージの中のイメージのファイルは読むだけで, 置き換えません");
      break;
    case ReplaceRefusal::not_fat:
      both("cannot replace " + p + ": a CD-ROM image's volume is only read",
           p + " は置き換えられません: CD-ROM イメージのボリュームは読むだけです");
      break;
    // a counts the clusters needed on top of those the file already has, and b those that are
    // free. The file's own clusters are used again, so a replacement no longer than them needs
    // none.
    case ReplaceRefusal::no_room:
      both("cannot replace " + p + ": it needs " + std::to_string(a) + " more clusters, and the volume has " +
               std::to_string(b) + " free",
           p + " は置き換えられません: クラスタがあと " + std::to_string(a) + " 個必要ですが, ボリュームの空きは " +
               std::to_string(b) + " 個です");
      break;
    // Here detail is the file with the new contents and not the image; the size that breaks the
    // limit is its size.
    case ReplaceRefusal::too_large:
      both("cannot replace " + p + ": " + d + " is larger than a FAT file can be",
           p + " は置き換えられません: " + d + " は FAT のファイルにできる大きさを超えています");
      break;
    case ReplaceRefusal::damaged:
      both("cannot replace " + p + ": its cluster chain loops, or the volume's FAT is too large (or its directories too many) to work on",
           p + " は置き換えられません: クラスタのチェーンが循環しているか, ボリュームの FAT が大きすぎるかディレクトリが多すぎます");
      break;
    // Here detail is the directory whose clusters the file's chain runs into. Both are named,
    // since the user would otherwise look for the damage only at the file.
    case ReplaceRefusal::cross_linked:
      both("cannot replace " + p + ": its cluster chain runs into the clusters of the directory " + d +
               " (the FAT is damaged), and its new contents would be written over that directory",
           p + " は置き換えられません: クラスタのチェーンがディレクトリ " + d +
               " のクラスタに入り込んでいて (FAT が壊れています), 新しい内容がそのディレクトリに上書きされます");
      break;
    case ReplaceRefusal::not_stored:
      both("cannot write a patched copy of " + p + ": its container keeps a sector to change as no plain bytes",
           p + " の書き換えたコピーは作れません: 変えるセクタをコンテナがそのままのバイトで持っていません");
      break;
    case ReplaceRefusal::overlap:
      both("cannot write a patched copy of " + p + ": two of its volumes lie on the same bytes",
           p + " の書き換えたコピーは作れません: 2 つのボリュームが同じバイトに重なっています");
      break;
    case ReplaceRefusal::into_original:
      both("--into " + p + " names the image itself: the original is never written, so name a new file",
           "--into " + p + " はイメージそのものです: 元のファイルには書かないので, 新しいファイルを指定してください");
      break;
    case ReplaceRefusal::into_inside_image:
      both("--into " + p + " lies inside a disk image: the patched copy is written to the host",
           "--into " + p + " はディスクイメージの中です: 書き換えたコピーはホストに書きます");
      break;
    case ReplaceRefusal::into_special:
      both("--into " + p + " names a link, a device, a pipe or a socket: the patched copy is a new file or "
               "replaces a regular one, so name another",
           "--into " + p + " はリンク, デバイス, パイプかソケットです: 書き換えたコピーは新しいファイルか"
               "普通のファイルに置き換えて書くので, 別の名前を指定してください");
      break;
  }
}

// files counts the replaced files, while bytes counts changed bytes, so a replacement with the
// same contents can be reported as one file and 0 bytes.
void diagnose_replace_written(const char* path, long files, uint64_t bytes) {
  say(japanese() ? quoted(path) + " を書きました (置き換えたファイル " + std::to_string(files) + " 個, 変えたバイト " +
                       std::to_string(bytes) + ")"
                 : "wrote " + quoted(path) + " (" + std::to_string(files) + (files == 1 ? " file" : " files") +
                       " replaced, " + std::to_string(bytes) + " bytes changed)");
}

// argument is read only for a stray operand, where it must be a string; the other cases show fixed
// texts and do not touch it.
void diagnose_replace_usage(ReplaceUsage usage, const char* argument) {
  switch (usage) {
    case ReplaceUsage::pair:
      // The path inside the image stands in single quotes because a Unix shell would otherwise
      // take its backslashes as escapes and drop them.
      say(japanese() ? "--replace にはイメージの中のファイルと新しい内容のファイルの 2 つの名前を指定します (例: kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI)"
                     : "--replace takes two names, the file inside the image and the file of its new contents, as in kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI");
      break;
    case ReplaceUsage::into:
      say(japanese() ? "--into には書き換えたコピーを書くファイルの名前を 1 つ指定します (--into=PATH か --into PATH)"
                     : "--into takes the name of the patched copy to write (--into=PATH or --into PATH)");
      break;
    case ReplaceUsage::no_pair:
      say(japanese() ? "--replace と --into の両方が必要です (例: kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI)"
                     : "a replace needs --replace and --into, as in kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI");
      break;
    case ReplaceUsage::operand:
      say(japanese() ? quoted(argument) + " は --replace か --into の名前ではありません: 名前はそれぞれのオプションの後に書きます"
                     : quoted(argument) + " belongs to neither --replace nor --into: each name follows its option");
      break;
  }
}
