/*
 * Readies the shared state for another run: fresh records restore their declared defaults, and the
 * palette bytes become zero.
 */
#include "session/session.h"

#include <cstring>

#include "session/current_palette.h"
#include "session/diagnostics/run_summary.h"
#include "session/end_run.h"
#include "session/settings.h"

void session_reset() {
  run_settings = RunSettings{};
  std::memset(palette_quads, 0, sizeof palette_quads);
  run_outcome = RunOutcome{};
  diagnostics_reset();
}
