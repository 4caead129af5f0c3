#include "formats/dispatch_table.h"

#include <cstring>

// Rows are tried in order; the first that matches takes the file.
const DispatchRow dispatch_table[] = {
    {".dgt", nullptr, 0, HandlerKind::dgt, 0, 0, 0, nullptr},
    {".spp", nullptr, 0, HandlerKind::spp, 0, 0, 0, nullptr},
    {".spr", "rnk_sp", 0, HandlerKind::strip, 104, 40, 10, nullptr},
    {".spr", "sho_sp", 0, HandlerKind::strip, 112, 32, 10, nullptr},
    {".spr", "sscch", 5, HandlerKind::strip, 64, 72, 16, nullptr},
    {".spr", "ttr_w", 0, HandlerKind::ttr_w, 0, 0, 0, nullptr},
    {".spr", "ttl_sp", 0, HandlerKind::ttl_sp, 0, 0, 0, nullptr},
    {".spr", "bte", 3, HandlerKind::bt, 0, 0, 0, nullptr},
    {".spr", "btr", 3, HandlerKind::bt, 0, 0, 0, nullptr},
    {".spr", "btch", 4, HandlerKind::btch, 0, 0, 0, nullptr},
    {".spr", "sdacha0", 0, HandlerKind::sdach, 0, 0, 0, "sdacha0"},
    {".spr", "sdacht0", 0, HandlerKind::sdach, 0, 0, 0, "sdacht0"},
    {".spr", "sdachy0", 0, HandlerKind::sdach, 0, 0, 0, "sdachy0"},
    {".spr", "satcha0", 0, HandlerKind::satch, 0, 0, 0, "satcha0"},
    {".spr", "satcha1", 0, HandlerKind::satch, 0, 0, 0, "satcha1"},
    {".spr", "satcha2", 0, HandlerKind::satch, 0, 0, 0, "satcha2"},
    {".spr", "satchb0", 0, HandlerKind::satch, 0, 0, 0, "satchb0"},
    {".spr", "satchb1", 0, HandlerKind::satch, 0, 0, 0, "satchb1"},
    {".spr", "satchb2", 0, HandlerKind::satch, 0, 0, 0, "satchb2"},
    {".spr", "satchh0", 0, HandlerKind::satch, 0, 0, 0, "satchh0"},
    {".spr", "satchh2", 0, HandlerKind::satch, 0, 0, 0, "satchh0"},
    {".spr", "satchh1", 0, HandlerKind::satch, 0, 0, 0, "satchh1"},
    {".spr", "satcht0", 0, HandlerKind::satch, 0, 0, 0, "satcht0"},
    {".spr", "satcht1", 0, HandlerKind::satch, 0, 0, 0, "satcht1"},
    {".spr", "satcht2", 0, HandlerKind::satch, 0, 0, 0, "satcht2"},
    {".spr", "satchy0", 0, HandlerKind::satch, 0, 0, 0, "satchy0"},
    {".spr", "satchy1", 0, HandlerKind::satch, 0, 0, 0, "satchy1"},
    {".spr", "satchy2", 0, HandlerKind::satch, 0, 0, 0, "satchy2"},
};
const int dispatch_rows = int(sizeof dispatch_table / sizeof dispatch_table[0]);

// Compares ignoring the case of the ASCII letters a to z only; every other byte exactly.
static bool same_text(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

static bool row_matches(const DispatchRow& row, const char* name, const char* ext) {
  if (!same_text(ext, row.ext, std::strlen(row.ext) + 1)) return false;
  if (!row.name) return true;
  if (row.prefix > 0)
    return std::strlen(name) >= size_t(row.prefix) && same_text(name, row.name, size_t(row.prefix));
  return same_text(name, row.name, std::strlen(row.name) + 1);
}

const DispatchRow* find_dispatch_row(const char* name, const char* ext) {
  for (const DispatchRow& row : dispatch_table)
    if (row_matches(row, name, ext)) return &row;
  return nullptr;
}
