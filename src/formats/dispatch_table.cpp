/*
 * Chooses the handler for a file by looking its extension and base name up in a constant table. A
 * path is split first, then the two parts are held against the rows, extension before name,
 * without regard to ASCII case. The row found carries the handler kind and, for the strip, sdach
 * and satch kinds, the layout that goes with it. Lookups change no state, so they can be made in
 * any order.
 */
#include "formats/dispatch_table.h"

#include <cstring>

#include "session/names.h"

// Rows are tried in order; the first that matches takes the file. Each sheet's row points at its
// layout ("satchh2" at satchh0's).
const DispatchRow dispatch_table[] = {
    {.ext = ".dgt", .name = nullptr, .prefix = 0, .kind = HandlerKind::dgt},
    {.ext = ".spp", .name = nullptr, .prefix = 0, .kind = HandlerKind::spp},
    {.ext = ".spr", .name = "rnk_sp", .prefix = 0, .kind = HandlerKind::strip, .strip = &rnk_sp_strip},
    {.ext = ".spr", .name = "sho_sp", .prefix = 0, .kind = HandlerKind::strip, .strip = &sho_sp_strip},
    {.ext = ".spr", .name = "sscch", .prefix = 5, .kind = HandlerKind::strip, .strip = &sscch_strip},
    {.ext = ".spr", .name = "ttr_w", .prefix = 0, .kind = HandlerKind::ttr_w},
    {.ext = ".spr", .name = "ttl_sp", .prefix = 0, .kind = HandlerKind::ttl_sp},
    {.ext = ".spr", .name = "bte", .prefix = 3, .kind = HandlerKind::bt},
    {.ext = ".spr", .name = "btr", .prefix = 3, .kind = HandlerKind::bt},
    {.ext = ".spr", .name = "btch", .prefix = 4, .kind = HandlerKind::btch},
    {.ext = ".spr", .name = "sdacha0", .prefix = 0, .kind = HandlerKind::sdach, .sdach = &sdacha0_layout},
    {.ext = ".spr", .name = "sdacht0", .prefix = 0, .kind = HandlerKind::sdach, .sdach = &sdacht0_layout},
    {.ext = ".spr", .name = "sdachy0", .prefix = 0, .kind = HandlerKind::sdach, .sdach = &sdachy0_layout},
    {.ext = ".spr", .name = "satcha0", .prefix = 0, .kind = HandlerKind::satch, .satch = &satcha0_layout},
    {.ext = ".spr", .name = "satcha1", .prefix = 0, .kind = HandlerKind::satch, .satch = &satcha1_layout},
    {.ext = ".spr", .name = "satcha2", .prefix = 0, .kind = HandlerKind::satch, .satch = &satcha2_layout},
    {.ext = ".spr", .name = "satchb0", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchb0_layout},
    {.ext = ".spr", .name = "satchb1", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchb1_layout},
    {.ext = ".spr", .name = "satchb2", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchb2_layout},
    {.ext = ".spr", .name = "satchh0", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchh0_layout},
    {.ext = ".spr", .name = "satchh2", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchh0_layout},
    {.ext = ".spr", .name = "satchh1", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchh1_layout},
    {.ext = ".spr", .name = "satcht0", .prefix = 0, .kind = HandlerKind::satch, .satch = &satcht0_layout},
    {.ext = ".spr", .name = "satcht1", .prefix = 0, .kind = HandlerKind::satch, .satch = &satcht1_layout},
    {.ext = ".spr", .name = "satcht2", .prefix = 0, .kind = HandlerKind::satch, .satch = &satcht2_layout},
    {.ext = ".spr", .name = "satchy0", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchy0_layout},
    {.ext = ".spr", .name = "satchy1", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchy1_layout},
    {.ext = ".spr", .name = "satchy2", .prefix = 0, .kind = HandlerKind::satch, .satch = &satchy2_layout},
};
// Taken from the array itself, so it follows when a row is added; the header declares the table
// without a size, and other files cannot work the count out.
const int dispatch_rows = int(sizeof dispatch_table / sizeof dispatch_table[0]);

// Compares ignoring the case of the ASCII letters a to z only; every other byte exactly.
static bool same_text(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
    if (x != y) return false;
    // Both strings end here, as the bytes are equal; going on would read past their terminators.
    if (x == '\0') return true;
  }
  // Reached when all length bytes agree before either string ends, as in a prefix match.
  return true;
}

static bool row_matches(const DispatchRow& row, const char* name, const char* ext) {
  // The + 1 takes in the terminator, so the whole extension must agree: for ".spr" five bytes are
  // compared, and ".sprx" fails at the fifth.
  if (!same_text(ext, row.ext, std::strlen(row.ext) + 1)) return false;
  // Must come before the name comparisons below, which read row.name.
  if (!row.name) return true;
  // With prefix 3, "btr" takes "BTR01" but not "bt", which is too short.
  if (row.prefix > 0)
    return std::strlen(name) >= size_t(row.prefix) && same_text(name, row.name, size_t(row.prefix));
  // "satcha0" compares eight bytes, so "satcha01" fails at its last digit.
  return same_text(name, row.name, std::strlen(row.name) + 1);
}

const DispatchRow* find_dispatch_row(const char* name, const char* ext) {
  for (const DispatchRow& row : dispatch_table)
    if (row_matches(row, name, ext)) return &row;
  return nullptr;
}

// The result points into the static table, not into the local split, so it stays valid after the
// return and is not the caller's to free.
const DispatchRow* find_dispatch_row_for(const char* path) {
  const SplitName split = split_path(path);
  return find_dispatch_row(split.name, split.ext);
}
