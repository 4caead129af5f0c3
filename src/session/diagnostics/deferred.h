// Diagnostic lines on standard error, "kelpview: ...". A line about the file on the console
// waits for the end of that console line, so that on a terminal each follows the line it is
// about; the run's summary is said at once.
#pragma once
#include <string>

// The line waits for the end of the console line.
void say_after_line(const std::string& text);
// The line is written now, after what waits.
void say_now(const std::string& text);
// The console line has ended: what waited for it is written.
void diagnostics_line_ended();

void deferred_diagnostics_reset();
