#include <memory>

#include "app/run.h"
#include "diskimage/path/image_files.h"
#include "dos/file_services.h"
#include "host/host_files.h"
#include "host/process.h"

int main(int argc, char** argv) {
  const int first = 1 + long_option_count(argc, argv);
  const int file_argument = argc > first && option_argument(argv[first]) ? first + 1 : first;
  host_start(converter_asked(argc, argv), file_argument < argc ? argv + file_argument : nullptr);
  // Every file the program reads or writes: the host's, with disk images entered like directories.
  const std::unique_ptr<FileServices> files = files_with_images(host_files());
  wire_file_services(*files);
  kelpview_main(argc, argv);
}
