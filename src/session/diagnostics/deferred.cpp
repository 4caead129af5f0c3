#include "session/diagnostics/deferred.h"

#include <string>
#include <vector>

#include "dos/console.h"
#include "session/diagnostics/words.h"

namespace {

// Lines that wait for the end of the console line they are about.
std::vector<std::string> pending;

}  // namespace

void say_after_line(const std::string& text) { pending.push_back("kelpview: " + set_diagnostic_line(text)); }

void say_now(const std::string& text) { console_diagnostic("kelpview: " + set_diagnostic_line(text)); }

void diagnostics_line_ended() {
  for (const std::string& line : pending) console_diagnostic(line);
  pending.clear();
}

void deferred_diagnostics_reset() { pending.clear(); }
