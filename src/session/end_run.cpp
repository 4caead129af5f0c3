/*
 * Ends the process by one of two roads, both saying the waiting diagnostics before dos_exit; only
 * end_run also runs the registered clean-ups and derives the status.
 */
#include "session/end_run.h"

#include "dos/console.h"
#include "dos/dos.h"
#include "session/diagnostics/run_summary.h"
#include "session/messages.h"
#include "session/settings.h"

RunOutcome run_outcome;

static RunCleanup cleanups[2] = {nullptr, nullptr};

void set_run_cleanups(RunCleanup first, RunCleanup second) {
  cleanups[0] = first;
  cleanups[1] = second;
}

static int exit_status(const char* message) {
  // Messages are compared by address, not text, so a copy of the usage text would end with 1
  // instead of 2.
  if (message == msg_usage) return exit_usage;
  if (message == msg_interrupted) return exit_normal;
  if (message) return exit_failed;
  // With no message, the noted outcome decides.
  if (run_outcome.no_file_named) return exit_usage;
  return run_outcome.pattern_matched_nothing || run_outcome.named_image_alone ? exit_failed : exit_normal;
}

[[noreturn]] void end_run_with_status(int status) {
  diagnose_run_end(false, false);
  console_flush();
  dos_exit(status);
}

[[noreturn]] void end_run(const char* message) {
  if (message) console_text(message);
  console_text("\n");
  diagnose_run_end(run_settings.save_mode == SaveMode::every_frame, message && message != msg_usage);
  for (RunCleanup cleanup : cleanups)
    if (cleanup) cleanup();
  dos_exit(exit_status(message));
}
