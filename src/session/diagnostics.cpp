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
  long bmp_files = 0;
};
Tally tally;

std::string current_file;
// Each BMP path written (folded: one name whatever its case) and the file it was written for.
std::vector<std::string> sources;
std::map<std::string, size_t> written_by;
std::set<std::pair<size_t, size_t>> clashes_said;
// Lines that wait for the end of the console line they are about.
std::vector<std::string> pending;

bool japanese() { return console_japanese(); }

const char* pick(const char* english, const char* japanese_text) { return japanese() ? japanese_text : english; }

// A name or path as the console shows it, quoted.
std::string quoted(const std::string& text) {
  const std::string shown = shown_name(text.c_str());
  return japanese() ? "「" + shown + "」" : "'" + shown + "'";
}

// A name quoted as the host's shell wants it in a command to be typed again.
std::string shell_quoted(const std::string& text) {
  const std::string shown = shown_name(text.c_str());
  return host_name_rules() == NameRules::windows ? "\"" + shown + "\"" : "'" + shown + "'";
}

// Japanese sets no space beside its brackets: the texts are put together with spaces around
// every name, which go here.
std::string set_text(const std::string& text) {
  if (!japanese()) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool before_bracket = text.compare(i + 1, 3, "「") == 0 && i > 0 && (text[i - 1] & 0x80);
    const bool after_bracket = i >= 3 && text.compare(i - 3, 3, "」") == 0 && i + 1 < text.size() &&
                               (text[i + 1] & 0x80);
    if (text[i] == ' ' && (before_bracket || after_bracket)) continue;
    out += text[i];
  }
  return out;
}

void say(const std::string& text) { pending.push_back("kelpview: " + set_text(text)); }

void say_now(const std::string& text) { console_diagnostic("kelpview: " + set_text(text)); }

std::string count_of(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string drive_of(const char* path) { return std::string(path, 2); }

}  // namespace

std::string reason_text(int why) {
  switch (why) {
    case EACCES:
    case EPERM: return pick("permission denied", "アクセスが許可されていません");
    case ENOSPC:
#ifdef EDQUOT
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
    default: return japanese() ? "エラー " + std::to_string(why) : std::string(std::strerror(why));
  }
}

void diagnostics_file_begins(const char* path) {
  current_file = path;
  ++tally.files;
}

void diagnostics_file_is_picture() { ++tally.pictures; }

void diagnostics_file_unsupported(const char* extension) {
  if (dos_folded(extension) == ".PAL") ++tally.palettes;
  else ++tally.others;
}

void diagnose_missing_file(const char* path, int why) {
  const std::string reason = reason_text(why);
  if (current_file.empty() || dos_folded(path) == dos_folded(current_file)) {
    say(japanese() ? quoted(path) + " を開けません: " + reason
                   : "cannot open " + quoted(path) + ": " + reason);
    return;
  }
  say(japanese() ? quoted(current_file) + " に必要な " + quoted(path) + " を開けません: " + reason +
                       " (以降のファイルは変換されません)"
                 : quoted(current_file) + " needs " + quoted(path) + ", which cannot be opened: " + reason +
                       " (the files after it are not converted)");
}

// A BMP path behind a bare drive the host lacks: the reason names the drive.
static std::string create_reason(const char* path, int why) {
  if (why == ENODEV || (why == ENOENT && path[0] && path[1] == ':' && !std::strpbrk(path + 2, "\\/")))
    return japanese() ? "ドライブ " + drive_of(path) + " はありません" : "there is no drive " + drive_of(path);
  return reason_text(why);
}

void diagnose_cannot_create(const char* path, int why) {
  const std::string reason = create_reason(path, why);
  say(japanese() ? quoted(path) + " を作れません: " + reason : "cannot create " + quoted(path) + ": " + reason);
}

void diagnose_cannot_write(const char* path, int why) {
  const std::string reason = reason_text(why);
  say(japanese() ? quoted(path) + " に書き込めません: " + reason + " (書きかけのファイルは残しません)"
                 : "cannot write " + quoted(path) + ": " + reason + " (the unfinished file is not kept)");
}

void diagnose_name_too_long(bool palette, const char* start) {
  const std::string name = quoted(std::string(start) + "...");
  if (palette)
    say(japanese() ? quoted(current_file) + " のパレットの名前 " + name + " が長すぎます"
                   : "the name of the palette of " + quoted(current_file) + ", " + name + ", is too long");
  else
    say(japanese() ? "BMP ファイルの名前 " + name + " が長すぎます"
                   : "the name of the BMP file " + name + " is too long");
}

void diagnose_dgt_skipped(const char* path, int16_t width, int16_t height, bool has_magic, int64_t size) {
  const std::string file = quoted(path);
  const std::string wxh = std::to_string(width) + "x" + std::to_string(height);
  if (!has_magic) {
    say(japanese() ? file + " は DGT 画像ではありません (先頭が PP ではありません). 飛ばします"
                   : file + " is skipped: it is no DGT picture (it does not begin with PP)");
  } else if (width < 0 || height < 0) {
    say(japanese() ? file + " は飛ばします: 幅か高さの最上位ビットが立っています (負の大きさ " + wxh + ")"
                   : file + " is skipped: its width or height field has the top bit set (a negative size, " +
                         wxh + ")");
  } else {
    say(japanese() ? file + " は飛ばします: 大きさ " + wxh + " に対してファイルが短すぎます (" +
                         std::to_string(size) + " バイト)"
                   : file + " is skipped: it announces " + wxh + " pixels but holds only " +
                         std::to_string(size) + " bytes");
  }
}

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
  const long split = last_separator(first.c_str());
  const std::string directory = first.substr(0, size_t(split + 1));
  const size_t dot = first.rfind('.');
  std::string extension = dot != std::string::npos && long(dot) > split ? first.substr(dot) : "";
  // The last argument is the output directory the user meant when three or more were given.
  const int files = argc >= 3 ? argc - 1 : argc;
  const std::string outdir = argc >= 3 ? shell_quoted(argv[argc - 1]) : pick("OUTDIR", "出力先");
  for (int i = 1; i < files && !extension.empty(); ++i) {
    const std::string other = argv[i];
    if (other.size() < extension.size() ||
        dos_folded(other.substr(other.size() - extension.size())) != dos_folded(extension))
      extension = ".*";
  }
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
  size_t parts = dos_split_name(prefix.c_str()).parts.size();
  const TextEncoding encoding = host_text_encoding();
  size_t i = dos_drive_prefix(pattern) ? 2 : 0;
  while (pattern[i] == '\\' || pattern[i] == '/') ++i;
  while (pattern[i] && parts > 0) {
    const size_t n = text_char_length(pattern + i, encoding);
    if (n == 1 && (pattern[i] == '\\' || pattern[i] == '/')) {
      --parts;
      if (parts == 0) break;
      while (pattern[i + 1] == '\\' || pattern[i + 1] == '/') ++i;
    }
    i += n;
  }
  return std::string(pattern, i);
}

void diagnose_no_match(const char* pattern, const SearchMiss& miss) {
  const std::string what = quoted(pattern);
  const std::string missing = quoted(as_written(pattern, miss.missing));
  using Reason = SearchMiss::Reason;
  std::string volumes;
  for (const std::string& v : miss.volumes) volumes += (volumes.empty() ? "" : ", ") + v;
  const std::string kind = miss.disks ? pick("disks", "ディスク") : pick("partitions", "パーティション");
  switch (miss.reason) {
    case Reason::no_match:
      say(japanese() ? what + " に合うファイルはありません" : "no file matches " + what);
      break;
    case Reason::is_directory: {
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
    case Reason::volume_missing: {
      const std::string image_as_written = as_written(pattern, miss.image);
      const std::string image = quoted(image_as_written);
      const std::string example = quoted(image_as_written + "\\" + miss.volumes[0] + "\\*.*");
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

void diagnostics_bmp_written(const char* path) {
  ++tally.bmp_files;
  if (sources.empty() || sources.back() != current_file) sources.push_back(current_file);
  const size_t source = sources.size() - 1;
  const auto [it, fresh] = written_by.emplace(dos_folded(path), source);
  if (fresh || it->second == source) {
    it->second = source;
    return;
  }
  const size_t earlier = it->second;
  it->second = source;
  if (!clashes_said.insert({earlier, source}).second) return;
  say(japanese() ? quoted(path) + " は " + quoted(sources[earlier]) + " と " + quoted(sources[source]) +
                       " の両方から書かれ, 後のものが前のものを置き換えます (BMP の名前はスプライトシートの名前の最初の 7 文字から作られます)"
                 : quoted(path) + " is written for both " + quoted(sources[earlier]) + " and " +
                       quoted(sources[source]) +
                       ": the later replaces the earlier (a sheet's BMP names keep only the first 7 characters of its name)");
}

void diagnose_run_end(bool converting, bool stopped) {
  for (const std::string& line : pending) console_diagnostic(line);
  pending.clear();
  if (!converting || tally.files == 0) return;
  const long no_picture = tally.palettes + tally.others;
  std::string text;
  if (japanese()) {
    text = std::string(stopped ? "中断: " : "") + std::to_string(tally.files) + " 個のファイルを調べました: 画像 " +
           std::to_string(tally.pictures) + " 個, 書いた BMP ファイル " + std::to_string(tally.bmp_files) + " 個";
    if (no_picture)
      text += "; 画像でないもの: パレット " + std::to_string(tally.palettes) + " 個, その他 " +
              std::to_string(tally.others) + " 個";
  } else {
    text = std::string(stopped ? "stopped after " : "") + count_of(tally.files, "file", "files") + " looked at: " +
           count_of(tally.pictures, "picture", "pictures") + ", " +
           count_of(tally.bmp_files, "BMP file", "BMP files") + " written";
    if (no_picture)
      text += "; no picture: " + count_of(tally.palettes, "palette", "palettes") + " and " +
              count_of(tally.others, "other file", "other files");
  }
  say_now(text);
}

void diagnostics_line_ended() {
  for (const std::string& line : pending) console_diagnostic(line);
  pending.clear();
}

void diagnose_unknown_option(const char* argument) {
  say(japanese() ? quoted(argument) + " というオプションはありません (--help で一覧を表示します)"
                 : "unknown option " + quoted(argument) + " (--help lists the options)");
}

void diagnose_unknown_dos_option(const char* argument) {
  say(japanese() ? quoted(argument) + " というオプションはありません (-c, -k, -b のどれか 1 つです)"
                 : quoted(argument) + " is no option (the option is one of -c, -k and -b)");
}

void diagnose_no_file_name(const char* option) {
  say(japanese() ? quoted(option ? option : "") + " の後にファイル名がありません"
                 : std::string("no file name follows ") + quoted(option ? option : ""));
}

void diagnostics_reset() {
  tally = Tally{};
  current_file.clear();
  sources.clear();
  written_by.clear();
  clashes_said.clear();
  pending.clear();
}
