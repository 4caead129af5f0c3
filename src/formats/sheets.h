// The sprite-sheet handlers: bare pixel data split into frames by the sheet's layout.
#pragma once
#include <cstdint>
#include "formats/sheet_layouts.h"

struct Run;

void handle_strip(Run& run, const char* path, int16_t width, int16_t height, int16_t count);
void handle_ttr_w(Run& run, const char* path);
void handle_ttl_sp(Run& run, const char* path);
void handle_bt(Run& run, const char* path);
void handle_btch(Run& run, const char* path);
void handle_sdach(Run& run, const char* path, const SdachLayout* layout);
void handle_satch(Run& run, const char* path, const SatchLayout* layout);
