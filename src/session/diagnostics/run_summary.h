// The diagnostics of a run as a whole: what waited is written at its end, with the summary of a
// converting run; and every diagnostics state emptied for a new run.
#pragma once

// The end of a run: the summary of a converting run (`stopped` after an error).
void diagnose_run_end(bool converting, bool stopped);

// What the run writes its frames as ("BMP" or "PNG"), as the summary names them.
void diagnostics_output_kind(const char* kind);
void diagnostics_reset();
