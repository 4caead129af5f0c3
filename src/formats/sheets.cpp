// Placeholder until the sheet handlers are built.
#include "formats/sheets.h"
void handle_strip(const char*, int16_t, int16_t, int16_t) {}
void handle_ttr_w(const char*) {}
void handle_ttl_sp(const char*) {}
void handle_bt(const char*) {}
void handle_btch(const char*) {}
void handle_sdach(const char*, const SdachLayout*) {}
void handle_satch(const char*, const SatchLayout*) {}
