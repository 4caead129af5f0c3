/*
 * Runs a pack from its command line to the end of the process. run_pack gathers options and
 * operands, checks their number, and hands them to pack_picture or pack_sheet. Every way out goes
 * through end_pack, so run_pack does not return.
 */
#include "app/pack.h"

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/dos.h"
#include "formats/pack.h"
#include "formats/pack_messages.h"
#include "session/diagnostics.h"
#include "session/run_diagnostics.h"
#include "session/end_run.h"
#include "session/long_options.h"

namespace {

[[noreturn]] void end_pack(int status) {
  diagnose_run_end(false, false);
  console_flush();
  dos_exit(status);
}

[[noreturn]] void usage(PackUsage usage) {
  diagnose_pack_usage(usage);
  end_pack(exit_usage);
}

}  // namespace

void run_pack(int argc, char** argv) {
  // These flags were set when the caller took the leading long options and moved argv past them.
  if (long_options.pack + long_options.pack_sheet + long_options.list > 1) usage(PackUsage::two_modes);
  PackOptions options;
  options.quantize = long_options.quantize;
  std::string like = long_options.like;
  // The operands, in order; the pack's own options may stand among them, until "--".
  std::vector<const char*> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.compare(0, 2, "--") != 0) {
      // The pointer from argv is kept, not one into argument, which is destroyed at the end of
      // each pass.
      operands.push_back(argv[i]);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--quantize") {
      options.quantize = true;
    } else if (argument == "--like") {
      // usage does not return, so the next line reads argv only where a value stands.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') usage(PackUsage::like_value);
      like = argv[++i];
    } else if (argument.compare(0, 7, "--like=") == 0 && argument.size() > 7) {
      like = argument.substr(7);
    } else if (argument == "--like=") {
      usage(PackUsage::like_value);
    } else {
      diagnose_unknown_option(argv[i]);
      end_pack(exit_usage);
    }
  }
  // Taken after the loop, when like no longer changes; like must outlive the pack calls, which get
  // this pointer.
  if (!like.empty()) options.like = like.c_str();

  bool written;
  if (long_options.pack) {
    if (operands.size() != 2) usage(PackUsage::pack_operands);
    written = pack_picture(operands[0], operands[1], options);
  } else {
    if (operands.size() != 2 && operands.size() != 3) usage(PackUsage::sheet_operands);
    written = pack_sheet(operands[0], operands[1], operands.size() == 3 ? operands[2] : nullptr, options);
  }
  end_pack(written ? exit_normal : exit_failed);
}
