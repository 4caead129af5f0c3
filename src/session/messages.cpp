/*
 * Defines the texts the header declares; that extern declaration gives these const pointers
 * external linkage, so the include must stay. Most error texts open with a newline and end without
 * one, while msg_unsupported opens with a tab and so continues the line already begun.
 */
#include "session/messages.h"

const char* const msg_banner =
    "<<< ぱるめろスコープＸ(PX) .DGT .SPP .SPR ﾛｰﾀﾞｰ Ver.0.10 by ﾎﾟﾑﾛ >>>\n";

const char* const msg_usage =
    "Usage : kelpview [option] filename [outdir]\n"
    "\n"
    "☆パラメータ\n"
    "\n"
    "  filename : .dgt .spp .spr のファイル名  (wildcard 使用可)\n"
    "  outdir   : .bmp の出力先ディレクトリ名 (省略時カレント)\n"
    "  option   : -k キー入力待ちをしない\n"
    "             -b キー入力待ち時 BEEP を鳴らさない\n"
    "             -c コンバータとして動作     (※ option は複数指定不可)\n"
    "\n"
    "☆キー操作\n"
    "\n"
    "  [ESC]    : 強制終了\n"
    "  [S]      : 表示中の画像を BMP で保存   (キー入力待ち時のみ)\n";

const char* const msg_no_output_dir = "\n出力先ﾃﾞｨﾚｸﾄﾘ が見つかりません.";
const char* const msg_unsupported = "\t未対応のフォーマットです.";
const char* const msg_missing_file = "\n必要なﾌｧｲﾙが参照できません.";
const char* const msg_cannot_create = "\nﾌｧｲﾙが作れません.";
const char* const msg_cannot_write = "\nﾌｧｲﾙが書けません.";
const char* const msg_interrupted = "\n中断します.";
