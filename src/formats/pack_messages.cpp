/*
 * Turns the refusals and results of reading and packing pictures into sentences for the user, in
 * Japanese or English. A diagnose function asks in_japanese() at the time of the call, builds the
 * whole sentence as one string and hands it to say_after_line. Nothing is returned and no state is
 * kept here, so stopping after a refusal is left to the caller. File names passed in go through
 * quoted_name first. The two languages are separate literals beside each other, so a number, limit
 * or option name changed in one has to be changed in the other too.
 */
#include "formats/pack_messages.h"

#include <string>

#include "session/diagnostics/deferred.h"
#include "session/diagnostics/words.h"

// Joins without spaces, so 320 and 200 give "320x200". Both languages use the result unchanged.
static std::string wxh(long width, long height) { return std::to_string(width) + "x" + std::to_string(height); }

// The fields a, b, c and d of the refusal have no fixed meaning: the problem decides what each one
// holds, and the reader that fills them has to agree with the case here. With a and b swapped the
// sentence would still read well but tell the user something false.
void diagnose_picture_refused(const char* path, const PictureRefusal& why) {
  const std::string file = quoted_name(path);
  // Made before the switch because most cases print them as plain numbers; c and d are converted
  // where they are needed, in the pixel_index case alone.
  const std::string a = std::to_string(why.a), b = std::to_string(why.b);
  // Copied for every problem, although just the two chunk cases print it, so text must be a proper
  // string even when the refusal concerns no chunk.
  const std::string chunk = why.text;
  // There is no default, so a compiler that warns about unhandled enumerators can point out a new
  // problem that has no sentence yet. A value without a case prints nothing.
  switch (why.problem) {
    case PictureProblem::not_a_picture:
      say_after_line(in_japanese() ? file + " は BMP でも PNG でもありません" : file + " is neither a BMP nor a PNG picture");
      break;
    // Here a is the number of bytes needed and b the number present, so b is the smaller of the
    // two in a sensible refusal.
    case PictureProblem::cut_short:
      say_after_line(in_japanese() ? file + " は途中で切れています: " + a + " バイト必要ですが " + b + " バイトしかありません"
                                   : file + " is cut short: it needs " + a + " bytes and holds " + b);
      break;
    case PictureProblem::header_size:
      say_after_line(in_japanese() ? file + " の BMP ヘッダは " + a + " バイトで, Windows の BMP ファイルのもの (40, 52, 56, 108, 124 バイト) ではありません"
                                   : file + " has a BMP header of " + a + " bytes, which no Windows BMP file has (40, 52, 56, 108 or 124)");
      break;
    case PictureProblem::compressed: {
      // The number a is the compression field of the BMP header: 1, 2 and 3 have names, and
      // another value such as 4 is shown as "method 4". The + binds tighter than the ?: chain, so
      // the number follows the unnamed methods alone. Mind that in_language takes the English text
      // first, while the ?: pairs around it put the Japanese first.
      const std::string method = why.a == 1 ? "RLE8" : why.a == 2 ? "RLE4" : why.a == 3 ? in_language("bit fields", "ビットフィールド")
                                                                                         : in_language("method ", "方式 ") + a;
      say_after_line(in_japanese() ? file + " は圧縮されています (" + method + "). 圧縮なしで保存してください"
                                   : file + " is compressed (" + method + "): save it uncompressed");
      break;
    }
    case PictureProblem::truecolour:
      // A nonzero b marks a PNG, and a is then its colour type (2 would be plain RGB). With b
      // zero, a is the number of bits a pixel, for instance 24. The two need different words
      // because the same number means different things.
      if (why.b)
        say_after_line(in_japanese() ? file + " はパレットのない PNG 画像です (カラータイプ " + a + "). 256 色のインデックスカラー (8 ビット) で保存してください"
                                     : file + " is a PNG picture without a palette (colour type " + a +
                                           "): save it as an indexed picture of 256 colours (8 bits)");
      else
        say_after_line(in_japanese() ? file + " はフルカラー画像です (1 ピクセル " + a + " ビット). 256 色のインデックスカラー (8 ビット) で保存してください"
                                     : file + " is a truecolour picture (" + a +
                                           " bits a pixel): save it as an indexed picture of 256 colours (8 bits)");
      break;
    // Unlike truecolour, this is about the depth of a pixel alone. The text allows 4 bits for a
    // 16-colour sheet; a 4-bit picture meant for a 256-colour file gets its own sentence from
    // diagnose_pack_depth.
    case PictureProblem::bit_depth:
      say_after_line(in_japanese() ? file + " は 1 ピクセル " + a + " ビットです: 読めるのは 8 ビット (16 色のシートでは 4 ビットも) のインデックスカラー画像です"
                                   : file + " has " + a + " bits a pixel: kelpview reads indexed pictures of 8 bits (and of 4 for a 16-colour sheet)");
      break;
    case PictureProblem::planes:
      say_after_line(in_japanese() ? file + " の BMP ヘッダのプレーン数は " + a + " です (BMP ファイルでは必ず 1)"
                                   : file + " has " + a + " planes in its BMP header, where every BMP file has 1");
      break;
    // The limit of 32767 is spelled out in both texts and not tested here, so it has to move
    // together with the check that raises this problem.
    case PictureProblem::size:
      say_after_line(in_japanese() ? file + " は " + wxh(long(why.a), long(why.b)) + " ピクセルです: 読めるのは幅も高さも 32767 ピクセルまでの画像です"
                                   : file + " is " + wxh(long(why.a), long(why.b)) + " pixels: kelpview reads pictures of up to 32767 pixels each way");
      break;
    // Here a is the count the header claims and b the bits a pixel: at 8 bits an index reaches
    // 255, so a claim of 300 colours is more than the 256 that can be used.
    case PictureProblem::colour_count:
      say_after_line(in_japanese() ? file + " の色数は " + a + " 色とありますが, 1 ピクセル " + b + " ビットでは使えない数です"
                                   : file + " says its colour table holds " + a + " colours, more than " + b + " bits a pixel can use");
      break;
    // Here a is where the file says its pixels start and b where the headers and colour table end.
    // A BMP with a 40-byte header and 256 colours has b = 14 + 40 + 256 x 4 = 1078, so a start at
    // byte 54 would lie inside the table.
    case PictureProblem::pixel_offset:
      say_after_line(in_japanese() ? file + " のピクセルは " + a + " バイト目からとありますが, そこはヘッダと色表の中です (" + b + " バイト目まで)"
                                   : file + " says its pixels begin at byte " + a + ", inside its headers and colour table (which end at byte " +
                                         b + ")");
      break;
    // Uses all four numbers: a and b are the pixel's x and y, c is its colour index and d the size
    // of the table. Indices count from 0, so with d = 16 the first index refused is 16.
    case PictureProblem::pixel_index:
      say_after_line(in_japanese() ? file + ": (" + a + ", " + b + ") のピクセルの色番号 " + std::to_string(why.c) + " は色表 (" +
                                         std::to_string(why.d) + " 色) にありません"
                                   : file + ": the pixel at (" + a + ", " + b + ") has colour index " + std::to_string(why.c) +
                                         ", beyond its colour table of " + std::to_string(why.d) + " colours");
      break;
    case PictureProblem::png_crc:
      say_after_line(in_japanese() ? file + " は壊れています: " + chunk + " チャンクの CRC が合いません"
                                   : file + " is damaged: the CRC of its " + chunk + " chunk is wrong");
      break;
    // One problem stands for several faults of a chunk (absent, misplaced, wrong length, unknown),
    // which is why the sentence lists them all and names the chunk.
    case PictureProblem::png_chunk:
      say_after_line(in_japanese() ? file + " は読める PNG ファイルではありません: " + chunk + " チャンクがないか, 場所か長さが違うか, 知らないチャンクです"
                                   : file + " is no PNG file kelpview reads: its " + chunk +
                                         " chunk is missing, out of place, of a wrong length or unknown");
      break;
    case PictureProblem::png_interlaced:
      say_after_line(in_japanese() ? file + " はインターレースの PNG 画像です. インターレースなしで保存してください"
                                   : file + " is an interlaced PNG picture: save it without interlacing");
      break;
    case PictureProblem::png_data:
      // The filter type is stored plus one, so that zero can mean that no rows came out at all. An
      // a of 6 is therefore reported as filter type 5, the first one PNG does not define, and b is
      // the row it was found in.
      if (why.a > 0)
        say_after_line(in_japanese() ? file + " は壊れています: 画像データの " + b + " 行目のフィルタの種類 " + std::to_string(why.a - 1) + " はありません"
                                     : file + " is damaged: row " + b + " of its image data has the unknown filter type " +
                                           std::to_string(why.a - 1));
      else
        say_after_line(in_japanese() ? file + " は壊れています: 画像データから行が得られません"
                                     : file + " is damaged: its image data does not give its rows");
      break;
    case PictureProblem::changed:
      say_after_line(in_japanese() ? file + " は読んでいる間に変わりました. 何も書きません"
                                   : file + " changed while it was read: nothing is written");
      break;
    // Says nothing on purpose: this outcome has no sentence, and the case keeps the switch
    // complete.
    case PictureProblem::unwanted: break;
  }
}

void diagnose_pack_target(const char* path) {
  say_after_line(in_japanese() ? quoted_name(path) + " は DGT でも SPP でもないファイル名です: --pack が書くのは NAME.DGT か NAME.SPP です (シートは --pack-sheet で作ります)"
                               : quoted_name(path) + " is no DGT or SPP file name: --pack writes NAME.DGT or NAME.SPP (sheets are made with --pack-sheet)");
}

void diagnose_pack_depth(const char* path, int bits) {
  say_after_line(in_japanese() ? quoted_name(path) + " は " + std::to_string(bits) + " ビットの画像ですが, 書くファイルは 256 色です. 8 ビットで保存してください"
                               : quoted_name(path) + " is a " + std::to_string(bits) +
                                     "-bit picture, and the file it goes into holds 256 colours: save it as an 8-bit picture");
}

// Serves both kinds of target. A null sheet means the picture was to become an SPP, and frame is
// then ignored; otherwise sheet names the sheet whose layout set the wanted size.
void diagnose_pack_size(const char* path, long width, long height, long want_width, long want_height,
                        const char* sheet, int frame) {
  const std::string file = quoted_name(path), got = wxh(width, height), want = wxh(want_width, want_height);
  if (!sheet) {
    say_after_line(in_japanese() ? file + " は " + got + " ピクセルです: SPP 画像は " + want + " です"
                                 : file + " is " + got + " pixels: an SPP picture is " + want);
    return;
  }
  // Appended, not " " + the number: MinGW's GCC 12 warns of an overlapping copy there (-Wrestrict).
  std::string which;
  // The space belongs to the number, so a negative frame leaves no gap behind: 3 gives "frame 3
  // of", -1 gives "frame of".
  if (frame >= 0) which.append(" ").append(std::to_string(frame));
  say_after_line(in_japanese() ? file + " は " + got + " ピクセルです: " + quoted_name(sheet) + " のフレーム" + which + " は " + want + " です"
                               : file + " is " + got + " pixels: frame" + which + " of " + quoted_name(sheet) + " is " + want);
}

// Both bytes and largest come from the caller and nothing is worked out here, so this text follows
// the limit when it changes.
void diagnose_pack_too_large(const char* path, long width, long height, int64_t bytes, int64_t largest) {
  say_after_line(in_japanese() ? quoted_name(path) + " は書きません: " + wxh(width, height) + " ピクセルの DGT ファイルは " + std::to_string(bytes) +
                                     " バイトになり, 書けるのは " + std::to_string(largest) + " バイトまでです"
                               : quoted_name(path) + " is not packed: it announces " + wxh(width, height) + " pixels, a DGT file of " +
                                     std::to_string(bytes) + " bytes, and a pack writes none larger than " + std::to_string(largest));
}

// The range shown ends at colours - 1, as indices start at 0: a sheet of 16 colours is described
// as 0 to 15.
void diagnose_pack_index_beyond(const char* path, long x, long y, int index, int colours) {
  say_after_line(in_japanese() ? quoted_name(path) + ": (" + std::to_string(x) + ", " + std::to_string(y) + ") のピクセルの色番号は " +
                                     std::to_string(index) + " ですが, このシートは " + std::to_string(colours) + " 色です (0 から " +
                                     std::to_string(colours - 1) + ")"
                               : quoted_name(path) + ": the pixel at (" + std::to_string(x) + ", " + std::to_string(y) + ") has colour index " +
                                     std::to_string(index) + ", and the sheet holds " + std::to_string(colours) + " colours (0 to " +
                                     std::to_string(colours - 1) + ")");
}

// The levels in the text come from c x 255 / 31 with the fraction dropped, for c from 0 to 31: 1
// gives 8 (8.2), 30 gives 246 (246.8) and 31 gives 255. So 248, which a plain shift by three bits
// would give for 31, is not among them.
void diagnose_pack_colour(const char* path, int index, int red, int green, int blue) {
  // Put together piece by piece: GCC 12 takes "(" + std::to_string(...) for an overlapping copy.
  std::string colour = "(";
  colour += std::to_string(red);
  colour += ", ";
  colour += std::to_string(green);
  colour += ", ";
  colour += std::to_string(blue);
  colour += ")";
  say_after_line(in_japanese() ? quoted_name(path) + ": 色 " + std::to_string(index) + " " + colour +
                                     " はゲームの 15 ビットのパレットにない色です (赤, 緑, 青はそれぞれ 0, 8, 16, ... 246, 255: c x 255 / 31). --quantize で最も近い色にします"
                               : quoted_name(path) + ": colour " + std::to_string(index) + " " + colour +
                                     " is no colour of the game's 15-bit palette (each of red, green and blue one of 0, 8, 16, ... 246, 255: c x 255 / 31); --quantize takes the nearest");
}

// The count goes through plural in English alone, since the Japanese counter does not change with
// the number.
void diagnose_pack_quantized(const char* path, int moved) {
  say_after_line(in_japanese() ? quoted_name(path) + ": パレットの " + std::to_string(moved) + " 色を最も近い 15 ビットの色にしました"
                               : quoted_name(path) + ": " + plural(moved, "palette colour", "palette colours") +
                                     " moved to the nearest 15-bit colour");
}

void diagnose_pack_original_no_dgt(const char* path) {
  say_after_line(in_japanese() ? quoted_name(path) + " は DGT 画像ではありません (PP と大きさで始まりません): --like には元の DGT ファイルを指定します"
                               : quoted_name(path) + " is no DGT picture (it does not begin with PP and a size): --like takes the original DGT file");
}

// Accepts a null path, which is shown as an empty name; the other functions here hand their paths
// to quoted_name without such a test.
void diagnose_pack_path_too_long(const char* path) {
  say_after_line(in_japanese() ? "名前 " + quoted_name(path ? path : "") + " が長すぎます" : "the name " + quoted_name(path ? path : "") + " is too long");
}

void diagnose_pack_no_sheet(const char* sheet) {
  say_after_line(in_japanese() ? quoted_name(sheet) + " は kelpview の知るシートの名前ではありません: シートの配置は名前 (SATCHA0.SPR, RNK_SP.SPR など) で決まります"
                               : quoted_name(sheet) + " names no sheet kelpview knows: a sheet's name (SATCHA0.SPR, RNK_SP.SPR, ...) chooses its layout");
}

// Here out is the name to be written and sheet the one whose layout the frames were read for. The
// two names may differ as long as both lead to the same layout.
void diagnose_pack_other_layout(const char* out, const char* sheet) {
  say_after_line(in_japanese() ? quoted_name(out) + " は " + quoted_name(sheet) + " と別の配置で読まれます: シートの配置は名前で決まるので, 書くファイルにも同じ配置の名前を付けてください"
                               : quoted_name(out) + " would be read with another layout than " + quoted_name(sheet) +
                                     ": a sheet's name chooses its layout, so give the file written a name of the same layout");
}

void diagnose_pack_frames_directory(const char* directory) {
  say_after_line(in_japanese() ? "フレームのディレクトリ " + quoted_name(directory) + " が見つかりません"
                               : "the frames' directory " + quoted_name(directory) + " was not found");
}

// The number why is turned into words by reason_text, so the caller has to pass the code of the
// failed open itself and not one left by a later call. The frame is named once, with the PNG of
// the same name mentioned as the alternative.
void diagnose_pack_frame_missing(const char* sheet, const char* frame, int why) {
  const std::string reason = reason_text(why);
  say_after_line(in_japanese() ? quoted_name(sheet) + " にはフレーム " + quoted_name(frame) + " (または同じ名前の PNG ファイル) が必要ですが, 開けません: " + reason
                               : quoted_name(sheet) + " needs its frame " + quoted_name(frame) + " (or the PNG file of that name), which cannot be opened: " +
                                     reason);
}

void diagnose_pack_frame_twice(const char* bmp, const char* png) {
  say_after_line(in_japanese() ? quoted_name(bmp) + " と " + quoted_name(png) + " の両方があり, どちらがフレームかわかりません. 一方を取り除いてください"
                               : "both " + quoted_name(bmp) + " and " + quoted_name(png) + " are there, so which is the frame is not clear: remove one");
}

// The frame named first is the one at odds, first_frame the one it was compared with, and index a
// colour in which they differ. The palette file is named because it is the reason the frames must
// agree.
void diagnose_pack_palette_differs(const char* frame, const char* first_frame, int index, const char* palette) {
  say_after_line(in_japanese() ? quoted_name(frame) + " は " + quoted_name(first_frame) + " と色が違います (色 " + std::to_string(index) + "): " +
                                     quoted_name(palette) + " で色付けされるフレームはひとつのパレットを共有します"
                               : quoted_name(frame) + " has other colours than " + quoted_name(first_frame) + " (colour " + std::to_string(index) +
                                     " differs): the frames coloured by " + quoted_name(palette) + " share one palette");
}

void diagnose_pack_written(const char* path, int64_t bytes) {
  say_after_line(in_japanese() ? quoted_name(path) + " を書きました (" + std::to_string(bytes) + " バイト)"
                               : "wrote " + quoted_name(path) + " (" + std::to_string(bytes) + " bytes)");
}

// The counterpart of diagnose_pack_written for a palette file whose bytes already match: it counts
// as success, though nothing was written.
void diagnose_pack_palette_kept(const char* path) {
  say_after_line(in_japanese() ? quoted_name(path) + " はすでにこの色なので, そのままにします"
                               : quoted_name(path) + " holds these colours already and is left as it is");
}

// Explains a mistake on the command line, with one sentence for each kind. As in
// diagnose_picture_refused there is no default, so a new kind stays silent until it gets a case.
void diagnose_pack_usage(PackUsage usage) {
  switch (usage) {
    case PackUsage::pack_operands:
      say_after_line(in_japanese() ? "--pack には画像 (BMP か PNG) と書く DGT か SPP ファイルの 2 つの名前を指定します (例: kelpview --pack TITLE.bmp TITLE.DGT)"
                                   : "--pack takes two names, the picture (BMP or PNG) and the DGT or SPP file to write, as in kelpview --pack TITLE.bmp TITLE.DGT");
      break;
    case PackUsage::sheet_operands:
      say_after_line(in_japanese() ? "--pack-sheet にはシートの名前, フレームのディレクトリ, 必要なら書くファイルを指定します (例: kelpview --pack-sheet SATCHA0.SPR frames out/SATCHA0.SPR)"
                                   : "--pack-sheet takes the sheet's name, the frames' directory and, if wanted, the file to write, as in kelpview --pack-sheet SATCHA0.SPR frames out/SATCHA0.SPR");
      break;
    case PackUsage::like_value:
      say_after_line(in_japanese() ? "--like には元のファイルの名前を指定します (--like=ORIGINAL か --like ORIGINAL)"
                                   : "--like takes the original file's name (--like=ORIGINAL or --like ORIGINAL)");
      break;
    case PackUsage::two_modes:
      say_after_line(in_japanese() ? "--pack, --pack-sheet, --list はそれぞれ別の動作です. ひとつだけ指定してください"
                                   : "--pack, --pack-sheet and --list are modes of their own: give one of them");
      break;
  }
}
