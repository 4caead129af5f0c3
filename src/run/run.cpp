// Run control: start-up, the output directory, the batch over the pattern, dispatch, output
// names and the one way every run ends.
#include "run/run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cache/input_cache.h"
#include "formats/palette.h"
#include "formats/pictures.h"
#include "formats/sheets.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "run/dispatch_table.h"
#include "run/paths.h"
#include "run/run_state.h"
#include "screen/display.h"
#include "screen/output.h"

// Room behind the output directory for the longest name written there ("NAME0123.bmp").
constexpr size_t output_name_room = 12;

// The directory-search record that the output-directory test and the batch share.
static DosFindRecord find_record;

// What decides the exit status besides the message: the usage text was asked for (a lone
// `--help`), and the pattern matched no file at all.
static bool help_asked = false;
static bool pattern_matched_nothing = false;

static void usage_end() { end_run(msg_usage); }

bool option_argument(const char* argument) {
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument[1] != '\0' && argument[2] == '\0';
}

bool converter_asked(int argc, char** argv) {
  return argc >= 2 && option_argument(argv[1]) && (argv[1][1] == 'c' || argv[1][1] == 'C');
}

static void take_option(const char* option) {
  switch (option[1]) {
    case 'b': case 'B': run_settings.beep_on_wait = 0; break;
    case 'c': case 'C': run_settings.display_mode = 0; break;
    case 'k': case 'K': run_settings.key_wait = 0; break;
    default: usage_end();
  }
}

[[noreturn]] void kelpview_main(int argc, char** argv) {
  cache_cleanup();
  console_text(msg_banner);
  console_text("\n");
  if (argc < 2) usage_end();
  help_asked = argc == 2 && std::strcmp(argv[1], "--help") == 0;

  if (option_argument(argv[1])) {
    take_option(argv[1]);
    ++argv;
    --argc;
  }
  if (run_settings.display_mode != 0) run_settings.display_mode = start_display();
  if (run_settings.display_mode == 0) {
    run_settings.key_wait = 0;
    run_settings.save_mode = 1;
  }

  if (argc >= 3) set_output_directory(argv[2]);
  else std::strcpy(out_path, ".\\");

  if (argc >= 2) run_batch(argv[1]);
  end_run(nullptr);
}

void set_output_directory(const char* argument) {
  const size_t length = std::strlen(argument);
  if (length + 1 + output_name_room >= sizeof out_path) end_run(msg_no_output_dir);
  std::memcpy(out_path, argument, length + 1);

  if (length > 0 && out_path[length - 1] == ':') {
    // Only a letter names a drive: "/:" would put the files in the host's root, "1:" name
    // them "1:PIC.bmp".
    if (length != 2 || !dos_drive_prefix(out_path)) end_run(msg_no_output_dir);
    return;  // a bare drive: its current directory, untested, no backslash
  }

  // One trailing separator goes (a Shift-JIS trail byte is none).
  size_t end = length;
  if (end > 0 && last_separator(out_path) == long(end - 1)) out_path[--end] = '\0';
  if (end == 0) end_run(msg_no_output_dir);

  if (out_path[end - 1] != ':' &&
      dos_find_first(out_path, dos_attr_directory, &find_record) != 0)
    end_run(msg_no_output_dir);

  out_path[end] = '\\';
  out_path[end + 1] = '\0';
  // A name whose last byte opens a Shift-JIS character (a host name in UTF-8, such as "画像")
  // would take the backslash for its trail byte; a slash separates there as well.
  if (last_separator(out_path) != long(end)) out_path[end] = '/';
}

void run_batch(const char* pattern) {
  // The search skips the leading blanks that the split skips, or it would find files in a
  // directory " sub" that are then opened in "sub".
  while (*pattern == ' ' || *pattern == '\t') ++pattern;
  split_path(pattern);
  const std::string directory = std::string(cur_drive) + cur_dir;
  if (dos_find_first(pattern, dos_attr_hidden | dos_attr_system, &find_record) != 0) {
    pattern_matched_nothing = true;
    return;
  }
  do {
    const std::string path = directory + find_record.name;
    dispatch_file(path.c_str());
  } while (dos_find_next(&find_record) == 0);
}

static void make_palette_path() {
  std::string path;
  if (cur_drive[0] != '\0') path += cur_drive;
  path += cur_dir;
  if (cur_dir[0] != '\0' && last_separator(cur_dir) != long(std::strlen(cur_dir) - 1)) path += '\\';
  path += cur_name;
  path += ".pal";
  std::snprintf(pal_path, sizeof pal_path, "%s", path.c_str());
}

static void call_handler(const DispatchRow& row, const char* path) {
  switch (row.kind) {
    case HandlerKind::dgt: handle_dgt(path); break;
    case HandlerKind::spp: handle_spp(path); break;
    case HandlerKind::strip: handle_strip(path, row.width, row.height, row.count); break;
    case HandlerKind::ttr_w: handle_ttr_w(path); break;
    case HandlerKind::ttl_sp: handle_ttl_sp(path); break;
    case HandlerKind::bt: handle_bt(path); break;
    case HandlerKind::btch: handle_btch(path); break;
    case HandlerKind::sdach: handle_sdach(path, find_sdach_layout(row.layout)); break;
    case HandlerKind::satch: handle_satch(path, find_satch_layout(row.layout)); break;
  }
}

void dispatch_file(const char* path) {
  split_path(path);
  make_palette_path();
  console_bytes(cur_name, std::strlen(cur_name));
  console_bytes(cur_ext, std::strlen(cur_ext));
  name_output(-1);

  if (const DispatchRow* row = find_dispatch_row(cur_name, cur_ext)) {
    call_handler(*row, path);
  } else {
    if (std::strlen(cur_name) + std::strlen(cur_ext) < 8) console_text("\t");
    console_text(msg_unsupported);
  }
  console_text("\n");
}

void name_output(int16_t index) {
  // Behind the output directory's backslash (a Shift-JIS trail byte in a name is none), or
  // behind a bare drive.
  const long separator = last_separator(out_path);
  char* name = separator >= 0 ? out_path + separator + 1 : out_path + 2;
  const size_t room = sizeof out_path - size_t(name - out_path);
  if (index < 0) std::snprintf(name, room, "%s.bmp", cur_name);
  else std::snprintf(name, room, "%.7s%x.bmp", cur_name, unsigned(index));
}

static int exit_status(const char* message) {
  if (message == msg_usage) return help_asked ? exit_normal : exit_usage;
  if (message == msg_interrupted) return exit_normal;
  if (message) return exit_failed;
  return pattern_matched_nothing ? exit_failed : exit_normal;
}

[[noreturn]] void end_run(const char* message) {
  if (message) console_text(message);
  console_text("\n");
  stop_display();
  cache_cleanup();
  host_exit(exit_status(message));
}

void program_state_reset() {
  help_asked = false;
  pattern_matched_nothing = false;
  run_state_reset();
  input_cache_reset();
  palette_reset();
  display_reset();
  screen_output_reset();
}
