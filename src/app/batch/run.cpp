// Run control: start-up, the output directory, the batch over the pattern or the tree.
#include "app/batch/run.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "app/batch/gallery.h"
#include "app/options.h"
#include "app/tree/tree.h"
#include "cache/input_cache.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/file_services.h"
#include "dos/stream.h"
#include "screen/display.h"
#include "screen/output.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/command_line.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/pattern.h"
#include "session/diagnostics/run_summary.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"
#include "session/run_record.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

// The run the clean-ups see: end_run reaches the gallery page through a clean-up, which takes
// no argument. Set while a picture run is under way.
const RunContext* run_under_way = nullptr;

struct RunUnderWay {
  explicit RunUnderWay(const RunContext& run) { run_under_way = &run; }
  ~RunUnderWay() { run_under_way = nullptr; }
};

void usage_end() { end_run(msg_usage); }

// A run that ends on an error still leaves the page of what it wrote.
void gallery_then_display() {
  if (run_under_way) write_gallery(run_under_way->gallery, true);
  file_services_release_output();  // the last file is written
  stop_display();
}

// The output directory is refused: the diagnostic says why, the message ends the run.
[[noreturn]] void refuse_output_directory(const char* argument, OutputRefusal refusal) {
  diagnose_output_directory(argument, refusal);
  if (argument[0] == '-') diagnose_option_misplaced(argument, true);
  end_run(msg_no_output_dir);
}

using Walker = void (*)(RunContext& run, const char* pattern);

[[noreturn]] void run_pictures(const ProgramOptions& options, Walker walker) {
  // An unknown long option where the DOS-style arguments begin is said; as the option, the
  // usage text answers it.
  if (options.has_unknown_long) diagnose_unknown_option(options.unknown_long.c_str());
  console_text(msg_banner);
  console_text("\n");
  if (options.refusal.kind == Refusal::Kind::usage) {
    const std::string& option = options.refusal.argument;
    if (!option.empty() && option.compare(0, 2, "--") != 0) diagnose_unknown_dos_option(option.c_str());
    usage_end();
  }

  const bool convert = options.mode == Mode::convert || options.mode == Mode::recursive_convert;
  if (!options.beep_on_wait) run_settings.beep_on_wait = Switch::off;
  if (convert) run_settings.display_mode = DisplayMode::none;
  if (!options.key_wait) run_settings.key_wait = Switch::off;
  if (run_settings.display_mode != DisplayMode::none) run_settings.display_mode = start_display();
  if (run_settings.display_mode == DisplayMode::none) {
    run_settings.key_wait = Switch::off;
    run_settings.save_mode = SaveMode::every_frame;
  }

  RunContext run;
  run.format = options.format;
  run.gallery.wanted = options.asked.gallery;
  run.gallery.by_directory = options.asked.recursive;
  run.gallery.transparent = options.format.transparent >= 0;
  run_record_keep(options.asked.gallery);
  diagnostics_output_kind(options.format.kind());
  const RunUnderWay under_way(run);

  if (options.has_output_directory()) {
    set_output_directory(run, options.output_directory());
    if (run.find.name[0] && !(run.find.attribute & dos_attr_directory))
      diagnose_expanded_pattern(options.files);
  } else {
    std::strcpy(run.out_path, ".\\");
  }
  // Held from here on: a link swapped in for it, or for a directory made in it, leads nowhere.
  file_services().hold_output_directory(run.out_path);
  run.gallery.directory = run.out_path;

  if (!options.has_file()) diagnose_no_file_name(options.has_dos_option ? options.dos_option.c_str() : nullptr);
  else walker(run, options.file());
  write_gallery(run.gallery, false);
  end_run(nullptr);
}

}  // namespace

void register_run_cleanups() { set_run_cleanups(gallery_then_display, cache_cleanup); }

void show_or_convert(const ProgramOptions& options) { run_pictures(options, run_batch); }

void show_or_convert_tree(const ProgramOptions& options) { run_pictures(options, run_tree); }

void set_output_directory(RunContext& run, const char* argument) {
  char* const out_path = run.out_path;
  const size_t length = std::strlen(argument);
  if (length + 1 + output_name_room >= sizeof run.out_path) refuse_output_directory(argument, OutputRefusal::too_long);
  std::memcpy(out_path, argument, length + 1);

  if (length > 0 && out_path[length - 1] == ':') {
    // A bare drive: its current directory, untested, no backslash. A drive the host lacks
    // ("1:") fails at the first create. A separator is no drive: "/:" would put the files in the
    // host's root.
    if (length != 2 || out_path[0] == '/' || out_path[0] == '\\')
      refuse_output_directory(argument, OutputRefusal::no_drive);
    return;
  }

  // One trailing separator goes (a Shift-JIS trail byte is none).
  size_t end = length;
  if (end > 0 && last_separator(out_path) == long(end - 1)) out_path[--end] = '\0';
  if (end == 0) refuse_output_directory(argument, OutputRefusal::empty);

  // A drive's root ("A:\\") is taken as it is; anything else ending in a colon ("A:B:\\") is no
  // directory DOS could find.
  if (out_path[end - 1] == ':') {
    if (end != 2 || !dos_drive_prefix(out_path)) refuse_output_directory(argument, OutputRefusal::no_drive);
  } else if (dos_find_first(out_path, dos_attr_directory, &run.find) != 0) {
    refuse_output_directory(argument, OutputRefusal::not_found);
  }

  out_path[end] = separator_after(std::string(out_path, end), '\\');
  out_path[end + 1] = '\0';
}

void program_state_reset() {
  session_reset();
  input_cache_reset();
  stream_close_all();
  dos_reset();
  run_under_way = nullptr;
  file_services_release_output();
  file_services_forget_kept();
  display_reset();
  screen_output_reset();
  run_record_reset();
  gallery_reset();
  register_run_cleanups();
}
