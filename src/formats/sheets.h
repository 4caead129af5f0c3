// The sprite-sheet handlers: bare pixel data split into frames by the sheet's layout.
#pragma once
#include <cstdint>
#include "formats/sheet_layouts.h"

struct RunContext;

void handle_strip(RunContext& run, const char* path, int16_t width, int16_t height, int16_t count);
void handle_ttr_w(RunContext& run, const char* path);
void handle_ttl_sp(RunContext& run, const char* path);
void handle_bt(RunContext& run, const char* path);
void handle_btch(RunContext& run, const char* path);
void handle_sdach(RunContext& run, const char* path, const SdachLayout* layout);
void handle_satch(RunContext& run, const char* path, const SatchLayout* layout);
