/*
 * Turns refused or unused command-line arguments into one-line messages. The argument is quoted
 * with quoted_name, the sentence is built in Japanese or English as in_japanese() tells at that
 * moment, and the result goes to say_after_line, which queues it until diagnostics_line_ended. No
 * state is kept here, but a queued line is lost if deferred_diagnostics_reset runs before the
 * console line ends.
 */
#include "session/diagnostics/command_line.h"

#include <string>

#include "dos/dos_names.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"
#include "session/names.h"

void diagnose_output_directory(const char* argument, OutputRefusal refusal) {
  const std::string name = quoted_name(argument);
  // There is no default: a value added to OutputRefusal would be passed over in silence until it
  // gets a case here.
  switch (refusal) {
    case OutputRefusal::not_found:
      say_after_line(in_japanese() ? "出力先ディレクトリ " + name + " が見つかりません"
                                   : "the output directory " + name + " was not found");
      break;
    case OutputRefusal::too_long:
      say_after_line(in_japanese() ? "出力先ディレクトリの名前 " + name + " が長すぎます"
                                   : "the output directory's name " + name + " is too long");
      break;
    case OutputRefusal::no_drive:
      say_after_line(in_japanese() ? name + " はドライブではありません (ドライブは英字 1 文字とコロン, A: のように書きます)"
                                   : name + " is no drive (a drive is a letter and a colon, such as A:)");
      break;
    case OutputRefusal::empty:
      say_after_line(in_japanese() ? "出力先ディレクトリ " + name + " は名前がありません"
                                   : "the output directory " + name + " names no directory");
      break;
  }
}

void diagnose_expanded_pattern(const std::vector<std::string>& words) {
  // The first file name, then what the shell made of the rest of the pattern and the output
  // directory.
  const int argc = int(words.size());
  const std::string first = words[0];
  const long split = last_separator(first.c_str());
  // A split of -1 gives length 0 and so an empty directory. Otherwise the separator itself is
  // kept, so that "*" can be appended directly.
  const std::string directory = first.substr(0, size_t(split + 1));
  const size_t dot = first.rfind('.');
  // A dot counts only after the last separator. In DIR.X/FILE it belongs to the directory, so the
  // extension stays empty and becomes ".*" below.
  std::string extension = dot != std::string::npos && long(dot) > split ? first.substr(dot) : "";
  // The last argument is the output directory the user meant when three or more were given.
  const int files = argc >= 3 ? argc - 1 : argc;
  // With two words there is no separate output directory to repeat, so a placeholder in the
  // message's language takes its place in the example.
  const std::string outdir = argc >= 3 ? shell_quoted(words[size_t(argc - 1)]) : in_language("OUTDIR", "出力先");
  // One file with a different ending widens the extension to ".*". The size test has to come
  // first: for a name shorter than the extension the unsigned subtraction would wrap to a huge
  // offset and substr would throw.
  for (int i = 1; i < files && !extension.empty(); ++i) {
    const std::string& other = words[size_t(i)];
    if (other.size() < extension.size() ||
        dos_folded(other.substr(other.size() - extension.size())) != dos_folded(extension))
      extension = ".*";
  }
  if (extension.empty()) extension = ".*";
  const std::string pattern = shell_quoted(directory + "*" + extension);
  say_after_line(in_japanese() ? "出力先ディレクトリ " + quoted_name(words[1]) +
                                     " はファイルです. シェルがパターンを展開したようです. パターンを引用符で囲んでください: kelpview -c " +
                                     pattern + " " + outdir
                               : "the output directory " + quoted_name(words[1]) +
                                     " is a file: the shell probably expanded the pattern; quote it, as in kelpview -c " + pattern +
                                     " " + outdir);
}

void diagnose_option_misplaced(const char* argument, bool as_output_directory) {
  const std::string name = quoted_name(argument);
  if (as_output_directory)
    say_after_line(in_japanese() ? name + " は出力先ディレクトリとして扱われました: option は最初に 1 つだけ書けます"
                                 : name + " was taken as the output directory: the one option goes first (kelpview -c FILES OUTDIR)");
  else
    say_after_line(in_japanese() ? name + " はファイル名として扱われました: option は 1 つしか指定できません"
                                 : name + " was taken as the file name: only one option can be given");
}

void diagnose_unknown_option(const char* argument) {
  say_after_line(in_japanese() ? quoted_name(argument) + " というオプションはありません (--help で一覧を表示します)"
                               : "unknown option " + quoted_name(argument) + " (--help lists the options)");
}

void diagnose_unknown_dos_option(const char* argument) {
  say_after_line(in_japanese() ? quoted_name(argument) + " というオプションはありません (-c, -k, -b のどれか 1 つです)"
                               : quoted_name(argument) + " is no option (the option is one of -c, -k and -b)");
}

// A null option is shown as an empty name, because building a std::string from a null pointer is
// undefined.
void diagnose_no_file_name(const char* option) {
  say_after_line(in_japanese() ? quoted_name(option ? option : "") + " の後にファイル名がありません"
                               : std::string("no file name follows ") + quoted_name(option ? option : ""));
}

void diagnose_transparent_index(const char* argument) {
  say_after_line(in_japanese() ? quoted_name(argument) + ": --transparent=N の N は 0 から 255 までのパレット番号です"
                               : quoted_name(argument) + ": N of --transparent=N is a palette index from 0 to 255");
}

void diagnose_help_letter(const char* argument) {
  say_after_line(in_japanese() ? quoted_name(argument) + " というオプションはありません: 説明は kelpview --help で表示します"
                               : quoted_name(argument) + " is no option: kelpview --help shows the help");
}

void diagnose_help_pointer() {
  say_after_line(in_language("kelpview --help shows every option and the disk images kelpview enters",
                             "kelpview --help ですべてのオプションとディスクイメージの扱いを表示します"));
}

// Expects at least one word in rest, as the sentence is about them. For X and Y the English line
// begins "'X', 'Y' are not used"; for X alone the verb is "is".
void diagnose_arguments_after_output(const char* output_directory, const std::vector<std::string>& rest) {
  std::string names;
  // Even an empty word adds its quotes, so names is non-empty after the first round and the comma
  // before the second word is not lost.
  for (const std::string& word : rest) names += (names.empty() ? "" : ", ") + quoted_name(word);
  const std::string directory = quoted_name(output_directory);
  if (in_japanese())
    say_after_line("出力先ディレクトリ " + directory + " の後の " + names +
                   " は使いません (ファイル名かパターン 1 つと出力先ディレクトリ 1 つを指定します)");
  else
    say_after_line(names + (rest.size() == 1 ? " is" : " are") + " not used after the output directory " + directory +
                   ": kelpview takes one file name or pattern and one output directory");
}
