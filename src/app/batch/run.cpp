// Run control: start-up, the output directory, the batch over the pattern or the tree.
#include "app/batch/run.h"

#include <cctype>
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

[[noreturn]] void usage_end() { end_run(msg_usage); }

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

// The pattern named a disk image alone: nothing was handled of what was meant, and the commands
// that go into it are said.
void say_if_image_named(const ProgramOptions& options, bool convert) {
  ImageCommands commands;
  commands.inside = pattern_into_image(options.file());
  if (commands.inside.empty()) return;
  if (options.format.transparent >= 0) commands.options += "--transparent=" + std::to_string(options.format.transparent) + " ";
  else if (options.format.png) commands.options += "--png ";
  if (options.asked.gallery) commands.options += "--gallery ";
  if (options.has_dos_option()) commands.options += std::string("-") + char(std::tolower(static_cast<unsigned char>(options.dos_option[1]))) + " ";
  commands.output_directory = options.has_output_directory() ? options.output_directory() : "";
  commands.convert = convert;
  diagnose_image_named(options.file(), commands);
  run_outcome.named_image_alone = true;
}

[[noreturn]] void run_pictures(const ProgramOptions& options, Walker walker) {
  // An unknown long option where the DOS-style arguments begin is said; as the option, the
  // usage text answers it.
  diagnose_unknown_long(options);
  console_text(msg_banner);
  console_text("\n");
  const std::string& option = options.refusal.argument;
  switch (options.refusal.kind) {
    case Refusal::Kind::usage:
      if (option.empty()) diagnose_help_pointer();
      else if (option.compare(0, 2, "--") != 0) diagnose_unknown_dos_option(option.c_str());
      usage_end();
    case Refusal::Kind::help_letter:
      diagnose_help_letter(option.c_str());
      usage_end();
    case Refusal::Kind::no_file_name:
      diagnose_no_file_name(option.c_str());
      run_outcome.no_file_named = true;
      end_run(nullptr);
    default: break;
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
    // An option where the file name stands is said by the batch, and only that.
    const bool option_as_file = options.file()[0] == '-';
    if (!option_as_file && run.find.name[0] && !(run.find.attribute & dos_attr_directory))
      diagnose_expanded_pattern(options.files);
    else if (!option_as_file && options.files.size() > 2)
      diagnose_arguments_after_output(options.output_directory(), {options.files.begin() + 2, options.files.end()});
  } else {
    std::strcpy(run.out_path, ".\\");
  }
  // Held from here on: a link swapped in for it, or for a directory made in it, leads nowhere.
  file_services().hold_output_directory(run.out_path);
  run.gallery.directory = run.out_path;

  walker(run, options.file());
  if (!options.asked.recursive && !run_outcome.pattern_matched_nothing) say_if_image_named(options, convert);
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
