/*
 * Words the notices of a tree walk, each built as one string in Japanese or English as
 * in_japanese() answers at the time of the call, then handed to say_after_line. The functions
 * return nothing and keep no state of their own, so skipping a directory or ending the walk is
 * left to the caller.
 */
#include "app/tree/tree_messages.h"

#include <string>

#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"

void diagnose_directory_again(const char* path) {
  say_after_line(in_japanese() ? quoted_name(path) + " は一度入ったディレクトリです (ループ): もう入りません"
                               : quoted_name(path) + " is a directory entered before (a loop): not entered again");
}

void diagnose_too_many_directories(const char* path, long bound) {
  // The limit is the caller's and is only printed here: a bound of 1000 reads "at most 1000
  // directories".
  say_after_line(in_japanese() ? quoted_name(path) + " には入りません: 1 回の実行で入るディレクトリは " + std::to_string(bound) + " 個までです"
                               : quoted_name(path) + " is not entered: one run enters at most " + std::to_string(bound) + " directories");
}

// ---- A whole-tree walk through a stranger's images

void diagnose_same_image(const char* path, const char* first) {
  // The order of the arguments matters: `path` is the image met now, `first` the one already gone
  // through.
  say_after_line(in_japanese() ? quoted_name(path) + " は " + quoted_name(first) + " と同じディスクイメージです: 中のファイルは一度だけ扱います"
                               : quoted_name(path) + " is the same disk image as " + quoted_name(first) + ", whose files are handled once");
}

void diagnose_directory_stops_short(const char* path) {
  say_after_line(in_japanese() ? quoted_name(path) + " のクラスタは別のディレクトリのクラスタに続いています: そこから先は一覧にしません"
                               : quoted_name(path) + " runs on into clusters of another directory: its entries stop there");
}

void diagnose_too_many_entries(const char* path, long long bound) {
  // Here `path` is where the whole walk stops, while the directory bound above turns away just the
  // directory it names.
  say_after_line(in_japanese() ? quoted_name(path) + " で止めます: 1 回の実行でディスクイメージの中をたどる項目は " + std::to_string(bound) +
                                     " 個までです (イメージの大きさで入る数を超えています)"
                               : "the walk stops at " + quoted_name(path) + ": one run visits at most " + std::to_string(bound) +
                                     " entries inside these disk images, more than their bytes can hold");
}
