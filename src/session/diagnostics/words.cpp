/*
 * Supplies the pieces the messages are built from: the language choice, quoted names, counts with
 * nouns, and reasons for errno values. In Japanese, quoted_name puts marks around a name, and
 * set_diagnostic_line later turns them into brackets and removes the spaces beside them. The
 * language therefore has to be the same at both steps, and text from quoted_name must pass through
 * set_diagnostic_line before it is written.
 */
#include "session/diagnostics/words.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/console.h"
#include "dos/dos_names.h"
#include "dos/host_names.h"

namespace {

// Japanese brackets stand as these marks until set_diagnostic_line, so that a name's own
// brackets and spaces are never taken for the ones around it (no control reaches a shown name).
constexpr char open_mark = '\x01', close_mark = '\x02';

}  // namespace

bool in_japanese() { return console_japanese(); }

const char* in_language(const char* english, const char* japanese_text) {
  return in_japanese() ? japanese_text : english;
}

std::string with_host_separators(const std::string& path, FileServices& files, NameRules rules,
                                 TextEncoding encoding) {
  if (rules == NameRules::windows || path.find('\\') == std::string::npos) return path;
  // A count of 0 means that no part is an image file, and the loop then converts separators to the
  // end of the path.
  const size_t host_parts = files.image_file_parts(path.c_str());
  std::string shown = path;
  size_t parts = 0;  // the parts passed, as dos_split_name counts them (none empty)
  bool in_part = false;
  for (size_t i = dos_drive_prefix(path.c_str()) ? 2 : 0; i < path.size();) {
    const size_t n = text_char_length(path.c_str() + i, encoding);
    if (n == 1 && (path[i] == '\\' || path[i] == '/')) {
      // Counted only when a part has just ended, so leading and doubled separators add nothing.
      if (in_part) ++parts;
      in_part = false;
      // Tested before the replacement, so the separator right after the image file keeps its form:
      // PICS\DISK.IMG\1\A.BMP with two host parts becomes PICS/DISK.IMG\1\A.BMP.
      if (host_parts > 0 && parts >= host_parts) break;  // inside the image from here on
      shown[i] = '/';
    } else {
      in_part = true;
    }
    i += n;
  }
  return shown;
}

std::string with_host_separators(const std::string& path) {
  return with_host_separators(path, file_services(), host_name_rules(), host_text_encoding());
}

std::string quoted_name(const std::string& text) {
  const std::string shown = diagnostic_name(with_host_separators(text).c_str());
  return in_japanese() ? open_mark + shown + close_mark : "'" + shown + "'";
}

// Takes no bracket marks in either language, since the result is part of a command to be typed.
std::string shell_quoted(const std::string& text) {
  return shell_word(diagnostic_name(with_host_separators(text).c_str()));
}

// The texts are put together with spaces around every name; those beside a bracket and
// Japanese text go here.
std::string set_diagnostic_line(const std::string& text) {
  if (!in_japanese()) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == open_mark || text[i] == close_mark) {
      out += text[i] == open_mark ? "「" : "」";
      continue;
    }
    // A space goes only when a bracket is on one side and a byte with its top bit set, part of a
    // non-ASCII character, on the other. The space in "kelpview: " stays before a bracket, because
    // the colon is ASCII. Neighbours are read from text, not out, where the marks are already
    // replaced.
    const bool before_bracket = i + 1 < text.size() && text[i + 1] == open_mark && i > 0 && (text[i - 1] & 0x80);
    const bool after_bracket = i > 0 && text[i - 1] == close_mark && i + 1 < text.size() &&
                               (text[i + 1] & 0x80);
    if (text[i] == ' ' && (before_bracket || after_bracket)) continue;
    out += text[i];
  }
  return out;
}

// Zero takes the plural: "0 files".
std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string reason_text(int why) {
  switch (why) {
    case EACCES:
    case EPERM: return in_language("permission denied", "アクセスが許可されていません");
    case ENOSPC:
#ifdef EDQUOT
    // EDQUOT is not defined on every platform, hence the guard; where it exists, a used-up quota
    // reads as a full disk.
    case EDQUOT:
#endif
      return in_language("the disk is full", "ディスクがいっぱいです");
    case EISDIR: return in_language("a directory has that name", "同じ名前のディレクトリがあります");
    case ENOENT: return in_language("no such file or directory", "そのファイルもディレクトリもありません");
    case ENOTDIR: return in_language("a part of the path is no directory", "パスの途中がディレクトリではありません");
    case ENODEV: return in_language("there is no such drive", "そのドライブはありません");
    case EROFS: return in_language("the file system is read-only", "読み出し専用のファイルシステムです");
    case ENAMETOOLONG: return in_language("the name is too long", "名前が長すぎます");
    case EMFILE:
    case ENFILE: return in_language("too many files are open", "開いているファイルが多すぎます");
    case EFBIG: return in_language("the file would be too large", "ファイルが大きすぎます");
    case EIO: return in_language("an input/output error", "入出力エラーです");
    case EEXIST: return in_language("something of that name is in the way", "同じ名前のものがあります");
    case ELOOP: return in_language("too many symbolic links", "シンボリックリンクが多すぎます");
    // A code without its own wording is shown as a number in Japanese and as the C library's text
    // in English.
    default: return in_japanese() ? "エラー " + std::to_string(why) : std::string(std::strerror(why));
  }
}
