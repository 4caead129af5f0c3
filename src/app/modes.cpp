/*
 * Picks the entry function for the chosen mode from one table and runs it. kelpview_main parses
 * the command line and hands the options to run_mode, which registers the clean-ups before the
 * entry starts, because the entry ends the run itself. Rows are found by their mode value, so
 * their order does not affect the lookup.
 */
#include "app/modes.h"

#include <cstdlib>

#include "app/help.h"
#include "app/write_back/pack_mode.h"
#include "app/write_back/replace.h"
#include "app/batch/run.h"
#include "app/tree/tree.h"
#include "cache/input_cache.h"

const ModeRow mode_table[] = {
    {Mode::view, "view", show_or_convert, true},
    {Mode::convert, "convert", show_or_convert, false},
    {Mode::recursive_view, "recursive view", show_or_convert_tree, true},
    {Mode::recursive_convert, "recursive convert", show_or_convert_tree, false},
    {Mode::list, "list", run_list, false},
    {Mode::pack, "pack", run_pack, false},
    {Mode::pack_sheet, "pack-sheet", run_pack, false},
    {Mode::replace, "replace", run_replace, false},
    {Mode::help, "help", run_help, false},
    {Mode::version, "version", run_version, false},
};
// Counted here because the header declares the array without a size, so sizeof works only where
// the rows are defined.
const size_t mode_rows = sizeof mode_table / sizeof mode_table[0];

const ModeRow& mode_row(Mode mode) {
  for (const ModeRow& row : mode_table)
    if (row.mode == mode) return row;
  std::abort();  // a mode without its row is the program's own fault
}

void run_mode(const ProgramOptions& options) {
  register_run_cleanups();
  cache_cleanup();
  mode_row(options.mode).entry(options);
  std::abort();  // entry functions end the run
}

void kelpview_main(int argc, char** argv) { run_mode(parse_options(argc, argv)); }
