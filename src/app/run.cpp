// Run control: start-up, the output directory, the batch over the pattern and dispatch.
#include "app/run.h"
#include "app/pack.h"
#include "app/replace.h"
#include "app/tree.h"
#include "app/gallery.h"

#include <cstring>
#include <string>

#include "kelpview_version.h"

#include "cache/input_cache.h"
#include "formats/pictures.h"
#include "formats/sheets.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/file_services.h"
#include "dos/stream.h"
#include "formats/dispatch_table.h"
#include "screen/display.h"
#include "screen/output.h"
#include "session/deferred_diagnostics.h"
#include "session/diagnostics.h"
#include "session/file_diagnostics.h"
#include "session/pattern_diagnostics.h"
#include "session/end_run.h"
#include "session/long_options.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run_record.h"
#include "session/session.h"
#include "session/settings.h"

// The directory-search record that the output-directory test and the batch share.
static DosFindRecord find_record;

static void usage_end() { end_run(msg_usage); }

bool option_argument(const char* argument) {
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument[1] != '\0' && argument[2] == '\0';
}

bool converter_asked(int argc, char** argv) {
  const int at = 1 + long_option_count(argc, argv);
  // A listing shows nothing: it opens no window, as a converter run does not; nor does a pack
  // or a replace.
  if (replace_asked(argc, argv)) return true;
  for (int i = 1; i < at; ++i)
    if (std::strcmp(argv[i], "--list") == 0 || std::strcmp(argv[i], "--pack") == 0 ||
        std::strcmp(argv[i], "--pack-sheet") == 0)
      return true;
  return argc > at && option_argument(argv[at]) && (argv[at][1] == 'c' || argv[at][1] == 'C');
}

static bool long_option(const char* argument) { return std::strncmp(argument, "--", 2) == 0; }

int long_option_count(int argc, char** argv) {
  int count = 0;
  LongOptions scratch;
  while (1 + count < argc && long_option(argv[1 + count])) {
    const char* argument = argv[1 + count++];
    if (std::strcmp(argument, "--") == 0) break;
    if (!take_long_option(argument, scratch)) {
      --count;  // an unknown one is the DOS-style option, which the usage text answers
      break;
    }
  }
  return count;
}

[[noreturn]] static void answer_and_end(const char* text) {
  console_text(text);
  console_flush();
  dos_exit(exit_normal);
}

// Takes the long options off the front of the arguments; --help and --version end the run.
static void take_long_options(int& argc, char**& argv) {
  const int count = long_option_count(argc, argv);
  for (int i = 1; i <= count; ++i) take_long_option(argv[i], long_options);
  if (long_options.help) answer_and_end(help_text);
  if (long_options.version) answer_and_end("kelpview " KELPVIEW_VERSION "\n");
  // A replace is a mode of its own: its options and their operands stand in any order.
  if (replace_asked(argc, argv)) run_replace(argc, argv);
  argv[count] = argv[0];
  argv += count;
  argc -= count;
  // A pack is a mode of its own: its operands follow, with its options among them.
  if (long_options.pack || long_options.pack_sheet) run_pack(argc, argv);
  if (argc >= 2 && long_option(argv[1])) diagnose_unknown_option(argv[1]);
}

static void take_option(const char* option) {
  switch (option[1]) {
    case 'b': case 'B': run_settings.beep_on_wait = Switch::off; break;
    case 'c': case 'C': run_settings.display_mode = DisplayMode::none; break;
    case 'k': case 'K': run_settings.key_wait = Switch::off; break;
    default:
      if (std::strncmp(option, "--", 2) != 0) diagnose_unknown_dos_option(option);
      usage_end();
  }
}

// A run that ends on an error still leaves the page of what it wrote.
static void gallery_then_display() {
  write_gallery(true);
  file_services_release_output();  // the last file is written
  stop_display();
}

void register_run_cleanups() { set_run_cleanups(gallery_then_display, cache_cleanup); }

[[noreturn]] void kelpview_main(int argc, char** argv) {
  register_run_cleanups();
  cache_cleanup();
  take_long_options(argc, argv);
  if (long_options.list) {
    // A listing writes nothing and shows nothing: no banner, no option, no display.
    int first = 1;
    if (argc > first && option_argument(argv[first])) ++first;
    list_path(argc > first ? argv[first] : "", long_options.recursive, long_options.json);
  }
  console_text(msg_banner);
  console_text("\n");
  if (argc < 2) usage_end();

  const char* option = nullptr;
  if (option_argument(argv[1])) {
    option = argv[1];
    take_option(argv[1]);
    ++argv;
    --argc;
  }
  if (run_settings.display_mode != DisplayMode::none) run_settings.display_mode = start_display();
  if (run_settings.display_mode == DisplayMode::none) {
    run_settings.key_wait = Switch::off;
    run_settings.save_mode = SaveMode::every_frame;
  }

  if (argc >= 3) {
    set_output_directory(argv[2]);
    if (find_record.name[0] && !(find_record.attribute & dos_attr_directory))
      diagnose_expanded_pattern(argc - 1, argv + 1);
  } else {
    std::strcpy(out_path, ".\\");
  }
  // Held from here on: a link swapped in for it, or for a directory made in it, leads nowhere.
  file_services().hold_output_directory(out_path);
  gallery_output_directory(out_path);

  if (argc < 2) diagnose_no_file_name(option);
  else if (long_options.recursive) run_tree(argv[1]);
  else run_batch(argv[1]);
  write_gallery(false);
  end_run(nullptr);
}

// The output directory is refused: the diagnostic says why, the message ends the run.
[[noreturn]] static void refuse_output_directory(const char* argument, OutputRefusal refusal) {
  diagnose_output_directory(argument, refusal);
  if (argument[0] == '-') diagnose_option_misplaced(argument, true);
  end_run(msg_no_output_dir);
}

void set_output_directory(const char* argument) {
  const size_t length = std::strlen(argument);
  if (length + 1 + output_name_room >= sizeof out_path) refuse_output_directory(argument, OutputRefusal::too_long);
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
  } else if (dos_find_first(out_path, dos_attr_directory, &find_record) != 0) {
    refuse_output_directory(argument, OutputRefusal::not_found);
  }

  out_path[end] = separator_after(std::string(out_path, end), '\\');
  out_path[end + 1] = '\0';
}

void explain_no_match(const char* pattern) {
  SearchMiss miss;
  if (dos_drive_missing(pattern)) {
    miss.reason = SearchMiss::Reason::missing;
    miss.missing = std::string(pattern, 2);
  } else {
    miss = file_services().explain_miss(pattern);
  }
  if (pattern[0] == '-') diagnose_option_misplaced(pattern, false);
  else diagnose_no_match(pattern, miss);
}

void run_batch(const char* pattern) {
  // The search skips the leading blanks that the split skips, or it would find files in a
  // directory " sub" that are then opened in "sub".
  while (*pattern == ' ' || *pattern == '\t') ++pattern;
  split_path(pattern);
  const std::string directory = std::string(cur_drive) + cur_dir;
  if (dos_find_first(pattern, dos_attr_hidden | dos_attr_system, &find_record) != 0) {
    run_outcome.pattern_matched_nothing = true;
    explain_no_match(pattern);
    return;
  }
  do {
    const std::string path = directory + find_record.name;
    dispatch_file(path.c_str());
  } while (dos_find_next(&find_record) == 0);
}

static void call_handler(const DispatchRow& row, const char* path) {
  switch (row.kind) {
    case HandlerKind::dgt: handle_dgt(path); break;
    case HandlerKind::spp: handle_spp(path); break;
    case HandlerKind::strip: handle_strip(path, row.strip->width, row.strip->height, row.strip->count); break;
    case HandlerKind::ttr_w: handle_ttr_w(path); break;
    case HandlerKind::ttl_sp: handle_ttl_sp(path); break;
    case HandlerKind::bt: handle_bt(path); break;
    case HandlerKind::btch: handle_btch(path); break;
    case HandlerKind::sdach: handle_sdach(path, row.sdach); break;
    case HandlerKind::satch: handle_satch(path, row.satch); break;
  }
}

void dispatch_file(const char* path) {
  split_path(path);
  diagnostics_file_begins(path);
  name_palette_beside_file();
  console_name(cur_name);
  console_name(cur_ext);
  name_output(-1);

  if (const DispatchRow* row = find_dispatch_row(cur_name, cur_ext)) {
    diagnostics_file_is_picture();
    record_picture_begins(path, picture_kind(*row));
    call_handler(*row, path);
  } else {
    diagnostics_file_unsupported(cur_ext);
    if (text_columns(cur_name) + text_columns(cur_ext) < 8) console_text("\t");
    console_text(msg_unsupported);
  }
  console_text("\n");
  diagnostics_line_ended();
}

void program_state_reset() {
  session_reset();
  input_cache_reset();
  stream_close_all();
  dos_reset();
  find_record = DosFindRecord{};
  file_services_release_output();
  file_services_forget_kept();
  display_reset();
  screen_output_reset();
  run_record_reset();
  gallery_reset();
  register_run_cleanups();
}
