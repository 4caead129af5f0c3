/*
 * Turns the parsed options into one call of pack_picture or pack_sheet and ends the run with its
 * result, after reporting a refused command line.
 */
#include "app/write_back/pack_mode.h"

#include "app/options.h"
#include "formats/pack.h"
#include "formats/pack_messages.h"
#include "session/diagnostics/command_line.h"
#include "session/end_run.h"

void run_pack(const ProgramOptions& options) {
  switch (options.refusal.kind) {
    case Refusal::Kind::none: break;
    case Refusal::Kind::unknown_option:
      diagnose_unknown_option(options.refusal.argument.c_str());
      end_run_with_status(exit_usage);
    default:
      diagnose_pack_usage(options.refusal.pack);
      end_run_with_status(exit_usage);
  }
  PackOptions pack;
  pack.quantize = options.quantize;
  // pack.like borrows the string's characters, so `options` must stay unchanged until the pack
  // call returns.
  if (!options.like.empty()) pack.like = options.like.c_str();
  const std::vector<std::string>& operands = options.pack_operands;
  bool written;
  if (options.mode == Mode::pack) {
    written = pack_picture(operands[0].c_str(), operands[1].c_str(), pack);
  } else {
    // A third operand is optional for a sheet: with two, nullptr is passed in its place.
    written = pack_sheet(operands[0].c_str(), operands[1].c_str(),
                         operands.size() == 3 ? operands[2].c_str() : nullptr, pack);
  }
  end_run_with_status(written ? exit_normal : exit_failed);
}
