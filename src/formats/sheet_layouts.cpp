// Placeholder until the layout tables are written.
#include "formats/sheet_layouts.h"
const SdachLayout* find_sdach_layout(const char*) { return nullptr; }
const SatchLayout* find_satch_layout(const char*) { return nullptr; }
