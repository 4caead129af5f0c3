#include <memory>

#include "app/modes.h"
#include "app/options.h"
#include "diskimage/path/image_files.h"
#include "dos/file_services.h"
#include "host/host_files.h"
#include "host/process.h"

int main(int argc, char** argv) {
  // The command line is read here, once; the host is told before the machine is built whether
  // the mode may open a window.
  host_take_arguments(argc, argv);
  const ProgramOptions options = parse_options(argc, argv);
  // A command line refused shows nothing and converts nothing: it opens no window and says no
  // note that it converts instead.
  const bool converter =
      !mode_row(options.mode).may_open_window || options.refusal.kind != Refusal::Kind::none;
  host_start(converter, options.file_at < argc ? argv + options.file_at : nullptr);
  // Every file the program reads or writes: the host's, with disk images entered like directories.
  const std::unique_ptr<FileServices> files = files_with_images(host_files());
  wire_file_services(*files);
  run_mode(options);
}
