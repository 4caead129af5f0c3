// Which handler takes a file, by its extension and, for sheets, its base name.
#pragma once
#include <cstdint>

#include "formats/sheet_layouts.h"

enum class HandlerKind { dgt, spp, strip, ttr_w, ttl_sp, bt, btch, sdach, satch };

struct DispatchRow {
  const char* ext;        // with the dot, lower case
  const char* name;       // lower case; null for any name
  int prefix;             // 0 compares the whole name, n the first n characters
  HandlerKind kind;
  const StripLayout* strip = nullptr;  // the strip's frames, for HandlerKind::strip
  const SdachLayout* sdach = nullptr;  // for HandlerKind::sdach
  const SatchLayout* satch = nullptr;  // for HandlerKind::satch
};

extern const DispatchRow dispatch_table[];
extern const int dispatch_rows;

// The first row that takes this name and extension, or null.
const DispatchRow* find_dispatch_row(const char* name, const char* ext);
// The same for the file a DOS path names.
const DispatchRow* find_dispatch_row_for(const char* path);
