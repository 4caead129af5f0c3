/*
 * Takes a file pattern to the pictures it finds. run_batch walks the search and hands each path to
 * dispatch_file, which fills in the run's names for that file, looks up its dispatch row and
 * passes both to call_handler. The RunContext carries the search record, the split source name and
 * the output naming from step to step, so the names are set before a handler starts. A pattern
 * with no match goes to explain_no_match instead, and pattern_into_image can turn the name of a
 * disk image into a pattern for its contents.
 */
#include "app/batch/batch.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/batch/gallery.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/file_services.h"
#include "formats/dispatch_table.h"
#include "formats/frame_step.h"
#include "formats/pictures.h"
#include "formats/sheets.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/command_line.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/pattern.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"
#include "session/run_record.h"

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

std::string pattern_into_image(const char* pattern) {
  while (*pattern == ' ' || *pattern == '\t') ++pattern;
  const long split = last_separator(pattern);
  const char* last = pattern + split + 1;
  // The cheap tests come first: an empty last part, a wildcard or a name with a handler of its own
  // returns before the volumes are asked for.
  if (!*last || std::strpbrk(last, "*?") || find_dispatch_row_for(last)) return {};
  const std::vector<ImageVolumeInfo> volumes = file_services().image_volumes(pattern);
  const ImageVolumeInfo* first_dos = nullptr;
  for (const ImageVolumeInfo& volume : volumes)
    if (volume.dos && !first_dos) first_dos = &volume;
  if (!first_dos) return {};
  // Parts go as the user separated them; "\\" where the name stands alone.
  const std::string separator(1, split >= 0 ? pattern[split] : '\\');
  std::string inside = pattern + separator;
  // The count takes in volumes that are not DOS ones too. With one volume "D\X.HDI" becomes
  // "D\X.HDI\*.*"; with two, the name of the first DOS volume goes before "*.*".
  if (volumes.size() > 1) inside += first_dos->name + separator;
  return inside + "*.*";
}

void run_batch(RunContext& run, const char* pattern) {
  // The search skips the leading blanks that the split skips, or it would find files in a
  // directory " sub" that are then opened in "sub".
  while (*pattern == ' ' || *pattern == '\t') ++pattern;
  const SplitName split = split_path(pattern);
  const std::string directory = std::string(split.drive) + split.dir;
  if (dos_find_first(pattern, dos_attr_hidden | dos_attr_system, &run.find) != 0) {
    run_outcome.pattern_matched_nothing = true;
    explain_no_match(pattern);
    return;
  }
  do {
    // The search record holds a bare name, so the pattern's own drive and directory go back in
    // front of it.
    const std::string path = directory + run.find.name;
    dispatch_file(run, path.c_str());
  } while (dos_find_next(&run.find) == 0);
}

// Strip, sdach and satch rows carry parameters that their handlers need. The switch has no
// default: a kind without a case here would have its files passed over without a word.
static void call_handler(RunContext& run, const DispatchRow& row, const char* path) {
  switch (row.kind) {
    case HandlerKind::dgt: handle_dgt(run, path); break;
    case HandlerKind::spp: handle_spp(run, path); break;
    case HandlerKind::strip: handle_strip(run, path, row.strip->width, row.strip->height, row.strip->count); break;
    case HandlerKind::ttr_w: handle_ttr_w(run, path); break;
    case HandlerKind::ttl_sp: handle_ttl_sp(run, path); break;
    case HandlerKind::bt: handle_bt(run, path); break;
    case HandlerKind::btch: handle_btch(run, path); break;
    case HandlerKind::sdach: handle_sdach(run, path, row.sdach); break;
    case HandlerKind::satch: handle_satch(run, path, row.satch); break;
  }
}

void dispatch_file(RunContext& run, const char* path) {
  run.file = split_path(path);
  diagnostics_file_begins(path);
  name_palette_beside_file(run);
  console_name(run.file.name);
  console_name(run.file.ext);
  name_output_or_end(run, -1);

  if (const DispatchRow* row = find_dispatch_row(run.file.name, run.file.ext)) {
    diagnostics_file_is_picture();
    record_picture_begins(path, picture_kind(*row));
    call_handler(run, *row, path);
  } else {
    diagnostics_file_unsupported(run.file.ext);
    // Name and extension of fewer than 8 columns together get an extra tab, so that the message
    // lines up: 5 columns get one, 8 do not.
    if (text_columns(run.file.name) + text_columns(run.file.ext) < 8) console_text("\t");
    console_text(msg_unsupported);
  }
  console_text("\n");
  diagnostics_line_ended();
}
