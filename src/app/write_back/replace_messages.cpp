/*
 * Turns the outcome codes of a replace into sentences for the user, in Japanese or English as
 * in_japanese() answers at the moment of the call. Names pass through quoted_name and numbers
 * through std::to_string, and the finished sentence goes to say_after_line in one piece. The
 * functions keep no state and return nothing, so ending the run after a refusal or a usage error
 * is left to the caller. Wording lives here alone: callers pass an enum value and the few facts
 * its sentence needs.
 */
#include "app/write_back/replace_messages.h"

#include <string>

#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"

// What detail, a and b mean depends on why, and a reason that has no use for them ignores them.
// Nothing checks that the right ones were given: a caller that forgets a count gets a sentence
// with the default 0 in it.
void diagnose_replace_refused(ReplaceRefusal why, const char* path, const char* detail, uint64_t a, uint64_t b) {
  const std::string p = quoted_name(path), d = quoted_name(detail);
  // Added to every refusal, so the sentences below end without a full stop, and a refusal is only
  // true while no copy has been left behind.
  const char* nothing_en = ": nothing was written";
  const char* nothing_ja = ". 何も書いていません";
  // Takes both languages already built and picks one, which keeps each pair side by side in its
  // case. A changed fact has to be changed in both.
  auto both = [&](const std::string& english, const std::string& japanese_text) {
    say_after_line(in_japanese() ? japanese_text + nothing_ja : english + nothing_en);
  };
  // There is no default: a reason added to the enum without a case here would be refused without a
  // word.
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
    case ReplaceRefusal::no_room:
      // The order of the counts matters, as both are uint64_t and a swap compiles: a = 12, b = 5
      // gives "needs 12 more clusters, and the volume has 5 free".
      both("cannot replace " + p + ": it needs " + std::to_string(a) + " more clusters, and the volume has " +
               std::to_string(b) + " free",
           p + " は置き換えられません: クラスタがあと " + std::to_string(a) + " 個必要ですが, ボリュームの空きは " +
               std::to_string(b) + " 個です");
      break;
    case ReplaceRefusal::too_large:
      both("cannot replace " + p + ": " + d + " is larger than a FAT file can be",
           p + " は置き換えられません: " + d + " は FAT のファイルにできる大きさを超えています");
      break;
    case ReplaceRefusal::damaged:
      // One reason covers several causes and the call does not tell them apart, so the sentence
      // names them all.
      both("cannot replace " + p + ": its cluster chain loops, or the volume's FAT is too large (or its directories too many) to work on",
           p + " は置き換えられません: クラスタのチェーンが循環しているか, ボリュームの FAT が大きすぎるかディレクトリが多すぎます");
      break;
    // Here detail is a directory on the volume, not the image or the file of new contents as in
    // other cases.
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

void diagnose_replace_written(const char* path, long files, uint64_t bytes) {
  say_after_line(in_japanese() ? quoted_name(path) + " を書きました (置き換えたファイル " + std::to_string(files) + " 個, 変えたバイト " +
                                     std::to_string(bytes) + ")"
                               : "wrote " + quoted_name(path) + " (" + std::to_string(files) + (files == 1 ? " file" : " files") +
                                     " replaced, " + std::to_string(bytes) + " bytes changed)");
}

void diagnose_replace_usage(ReplaceUsage usage, const char* argument) {
  switch (usage) {
    case ReplaceUsage::pair:
      // The single quotes in the example keep a POSIX shell from taking the backslashes of the
      // path as escapes.
      say_after_line(in_japanese() ? "--replace にはイメージの中のファイルと新しい内容のファイルの 2 つの名前を指定します (例: kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI)"
                                   : "--replace takes two names, the file inside the image and the file of its new contents, as in kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI");
      break;
    case ReplaceUsage::into:
      say_after_line(in_japanese() ? "--into には書き換えたコピーを書くファイルの名前を 1 つ指定します (--into=PATH か --into PATH)"
                                   : "--into takes the name of the patched copy to write (--into=PATH or --into PATH)");
      break;
    case ReplaceUsage::no_pair:
      say_after_line(in_japanese() ? "--replace と --into の両方が必要です (例: kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI)"
                                   : "a replace needs --replace and --into, as in kelpview --replace 'GAME.HDI\\DATA\\TITLE.DGT' TITLE.DGT --into GAME-patched.HDI");
      break;
    // The only usage error that reads argument; the others can leave it at its empty default.
    case ReplaceUsage::operand:
      say_after_line(in_japanese() ? quoted_name(argument) + " は --replace か --into の名前ではありません: 名前はそれぞれのオプションの後に書きます"
                                   : quoted_name(argument) + " belongs to neither --replace nor --into: each name follows its option");
      break;
  }
}
