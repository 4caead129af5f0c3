// The diagnostics of a run as a whole: what waited is written at its end, with the summary of a
// converting run; and every diagnostics state emptied for a new run.
#pragma once

// The end of a run: the summary of a converting run (`stopped` after an error).
void diagnose_run_end(bool converting, bool stopped);

void diagnostics_reset();
