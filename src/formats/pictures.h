// Single pictures: DGT (6-byte header with the size) and SPP (fixed 192 x 128).
#pragma once

void handle_dgt(const char* path);
void handle_spp(const char* path);
