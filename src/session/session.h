// What every layer of one run shares, below the handlers: the run settings, the current
// palette, the messages and the end of the run.
#pragma once

// Puts the settings, the palette and the run's outcome back to their start.
void session_reset();
