// The sprite-sheet handlers: bare pixel data split into frames by the sheet's layout.
#pragma once
#include <cstdint>
#include "formats/sheet_layouts.h"

void handle_strip(const char* path, int16_t width, int16_t height, int16_t count);
void handle_ttr_w(const char* path);
void handle_ttl_sp(const char* path);
void handle_bt(const char* path);
void handle_btch(const char* path);
void handle_sdach(const char* path, const SdachLayout* layout);
void handle_satch(const char* path, const SatchLayout* layout);
