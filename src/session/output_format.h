// What every frame is written as: BMP, or PNG (with one palette index transparent, or none).
// Chosen once from the command line and handed down with the run.
#pragma once

struct OutputFormat {
  bool png = false;
  int transparent = -1;  // 0..255 for a PNG file's transparent index; -1 none

  const char* extension() const { return png ? ".png" : ".bmp"; }
  // How the summary and the diagnostics name the files written.
  const char* kind() const { return png ? "PNG" : "BMP"; }
};
