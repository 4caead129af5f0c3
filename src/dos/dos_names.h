// The DOS name rules, host-free: Shift-JIS characters, drive prefixes, separators, case
// folding, wildcards and the names a directory search can list.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// How the bytes of a text make characters: Shift-JIS (the names inside a disk image, and the
// host's text under a Shift-JIS locale) or UTF-8 (the host's text everywhere else, and always on
// Windows). A separator byte inside a character is none, so a text is split by its own rules.
enum class TextEncoding { shift_jis, utf8 };

// The host's text encoding: set once at start-up; Shift-JIS, as on DOS, until then.
TextEncoding host_text_encoding();
void set_host_text_encoding(TextEncoding encoding);

// Bytes of the character at p in the encoding: a whole Shift-JIS pair or UTF-8 sequence, else one.
size_t text_char_length(const char* p, TextEncoding encoding);

// True when byte b opens a Shift-JIS double-byte character.
bool sjis_lead_byte(unsigned char b);

// Bytes of the character at p: two for a Shift-JIS lead byte followed by a byte that can end
// such a character (never `/`, `\` only as its second byte), else one.
size_t sjis_char_length(const char* p);

// True when p starts with a drive: a letter and a colon.
bool dos_drive_prefix(const char* p);

// True when the character at p is a control: C0, DEL, or under UTF-8 a C1 control (U+0080 to
// U+009F), which terminals honour as one.
bool text_control_char(const char* p, TextEncoding encoding);

// True when the character at p is one a name never shows as it is, since the terminal or a
// reader acts on it: a control, and under UTF-8 also a bidirectional control (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), which reorders the text around it, or a line or
// paragraph separator (U+2028, U+2029), which some readers take for a line's end. Shown text
// has '?' for each (shown_name); a JSON string has '?' for a control and escapes the others.
bool text_unshown_char(const char* p, TextEncoding encoding);

// The code point of the UTF-8 sequence of n bytes at p (a whole one, text_char_length's).
unsigned utf8_code_point(const char* p, size_t n);

// True for a name the DOS directory search can list: no `\` (a Shift-JIS trail byte is none),
// no `/`, no `:` and no control byte. The host may hold others, and a disk image a stranger made
// any bytes at all; the search does not return them.
// Under UTF-8 the C1 controls (U+0080 to U+009F) are control characters too.
bool dos_listable_name(const char* name, TextEncoding encoding = host_text_encoding());

// A DOS path taken apart: its drive letter (0 for none), whether it starts at the root, and its
// parts in order (`\` and `/` separate them, never inside a character; empty parts are dropped).
struct DosName {
  char drive = 0;
  bool from_root = false;
  std::vector<std::string> parts;
};
DosName dos_split_name(const char* path, TextEncoding encoding = host_text_encoding());

// The name with its ASCII letters folded to upper case and Shift-JIS characters kept whole:
// two names are equal ignoring case exactly when their folded forms are the same bytes.
std::string dos_folded(const std::string& name, TextEncoding encoding = host_text_encoding());

// DOS wildcards on one name, as DOS's directory search matches them. Pattern and name are each
// split at their last dot into a name field and an extension field (empty without a dot; a
// dot that opens the name counts too, so ".profile" has the extension "profile", as the program
// splits names everywhere else). In each field `?`
// takes one character, or none where the name's field has ended; `*` takes the rest of the
// field, and what follows it there is ignored; other characters must be the same, ASCII letters
// in either case; a character is a whole Shift-JIS pair or UTF-8 sequence. No field is cut to
// 8 or 3 characters, so the rules hold unchanged for long names. Thus `A?.DGT` finds A.DGT,
// `A*B.DGT` is `A*.DGT`, `*` finds only names without an extension, `*.*` every name, `*.DG?`
// also X.DG, `NAME.*` also NAME; a pattern without wildcards finds its own name in any case
// (and, as in DOS, "NAME." is NAME).
bool dos_name_matches(const std::string& pattern, const std::string& name,
                      TextEncoding encoding = host_text_encoding());
