/*
 * Explains why a search pattern found nothing, or how to reach the pictures of a disk image that
 * was named by itself. diagnose_no_match words the reason held in a SearchMiss, and as_written
 * maps the DOS paths in it back to the user's own spelling. diagnose_image_named puts command
 * lines together from the pieces its caller supplies, quoted so that they can be typed again. Both
 * hand their line to say_after_line.
 */
#include "session/diagnostics/pattern.h"

#include <string>

#include "dos/dos_names.h"
#include "dos/file_services.h"
#include "dos/host_names.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"

// The first parts of the pattern, as the user wrote them, that name the same as `prefix` (a
// DOS path the search built from them).
static std::string as_written(const char* pattern, const std::string& prefix) {
  // Only the number of parts is taken from prefix; the text returned is cut from pattern. With
  // C:\A//B\*.* and two parts, the walk passes A and the doubled separator, leaving one part, then
  // stops before the separator after B and returns C:\A//B.
  size_t parts = dos_split_name(prefix.c_str()).parts.size();
  const TextEncoding encoding = host_text_encoding();
  // The drive and the leading separators are not counted as parts but stay in the result, so a
  // prefix without parts gives back just them.
  size_t i = dos_drive_prefix(pattern) ? 2 : 0;
  while (pattern[i] == '\\' || pattern[i] == '/') ++i;
  while (pattern[i] && parts > 0) {
    // Steps over a whole character, so a trail byte with the value of a backslash does not end a
    // part.
    const size_t n = text_char_length(pattern + i, encoding);
    if (n == 1 && (pattern[i] == '\\' || pattern[i] == '/')) {
      --parts;
      if (parts == 0) break;
      while (pattern[i + 1] == '\\' || pattern[i + 1] == '/') ++i;
    }
    i += n;
  }
  // If the pattern ends before the parts are used up, i stands at its end and the whole pattern is
  // returned.
  return std::string(pattern, i);
}

void diagnose_no_match(const char* pattern, const SearchMiss& miss) {
  const std::string what = quoted_name(pattern);
  const std::string missing = quoted_name(as_written(pattern, miss.missing));
  using Reason = SearchMiss::Reason;
  std::string volumes;
  for (const std::string& v : miss.volumes) volumes += (volumes.empty() ? "" : ", ") + v;
  const std::string kind = miss.disks ? in_language("disks", "ディスク") : in_language("partitions", "パーティション");
  switch (miss.reason) {
    case Reason::no_match:
      say_after_line(in_japanese() ? what + " に合うファイルはありません" : "no file matches " + what);
      break;
    case Reason::is_directory: {
      // with_host_separators leaves a path alone under Windows rules, so the host's own separator
      // is picked here.
      const char separator = host_name_rules() == NameRules::windows ? '\\' : '/';
      const std::string example = shell_quoted(std::string(pattern) + separator + "*.*");
      say_after_line(in_japanese() ? what + " はディレクトリです: ファイル名かパターンを指定してください (例: " + example + ")"
                                   : what + " is a directory: give a file name or a pattern, such as " + example);
      break;
    }
    case Reason::missing:
      say_after_line(in_japanese() ? what + " に合うファイルはありません: " + missing + " がありません"
                                   : "no file matches " + what + ": " + missing + " does not exist");
      break;
    case Reason::not_a_directory:
      say_after_line(in_japanese() ? what + " に合うファイルはありません: " + missing + " はディレクトリでもディスクイメージでもありません"
                                   : "no file matches " + what + ": " + missing + " is a file, neither a directory nor a disk image");
      break;
    case Reason::image_unreadable:
      say_after_line(in_japanese() ? what + " に合うファイルはありません: " + missing + " に読める DOS ボリュームがありません"
                                   : "no file matches " + what + ": the disk image " + missing + " holds no DOS volume kelpview can read");
      break;
    case Reason::volume_missing: {
      const std::string image_as_written = as_written(pattern, miss.image);
      const std::string image = quoted_name(image_as_written);
      // Reads volumes[0], so this reason must come with at least one volume. Backslashes are used
      // because separators inside an image are shown as written: for volumes 1 and 2 of DISK.IMG
      // the example is DISK.IMG\1\*.*.
      const std::string example = quoted_name(image_as_written + "\\" + miss.volumes[0] + "\\*.*");
      // An empty missing path means no volume was named, so one is suggested. Otherwise the named
      // volume does not exist, and the message lists those that do.
      if (miss.missing.empty())
        say_after_line(in_japanese() ? what + " に合うファイルはありません: " + image + " には" + kind + " " + volumes +
                                           " があります. 番号を書いてください (例: " + example + ")"
                                     : "no file matches " + what + ": " + image + " holds " + kind + " " + volumes +
                                           "; name one, as in " + example);
      else
        say_after_line(in_japanese() ? what + " に合うファイルはありません: " + missing + " はありません. " + image + " の" + kind +
                                           "は " + volumes + " です"
                                     : "no file matches " + what + ": there is no " + missing + "; " + image + " holds " + kind +
                                           " " + volumes);
      break;
    }
  }
}

void diagnose_image_named(const char* path, const ImageCommands& commands) {
  // Appended, not " " + the word: MinGW's GCC 12 warns of an overlapping copy there (-Wrestrict).
  std::string out;
  // The leading space belongs to out, so a run without an output directory leaves no blank at the
  // end of the commands.
  if (!commands.output_directory.empty()) out.append(" ").append(shell_quoted(commands.output_directory));
  // options brings its own trailing space, so none is added after it: "--png -c " and an empty
  // string both join correctly with the quoted pattern.
  const std::string inside = "kelpview " + commands.options + shell_quoted(commands.inside) + out;
  const std::string whole = "kelpview --recursive " + commands.options + shell_quoted(path) + out;
  const std::string list = "kelpview --list " + shell_quoted(path);
  const std::string image = quoted_name(path);
  if (in_japanese())
    say_after_line(image + " はディスクイメージです: 中の画像は " + inside + ", 全部は " + whole +
                   (commands.convert ? " で変換します. " : " で表示します. ") + "中身の一覧は " + list + " で表示します");
  else
    say_after_line(image + " is a disk image: " + (commands.convert ? "convert" : "show") + " its pictures with " +
                   inside + ", all of it with " + whole + ", or list it with " + list);
}
