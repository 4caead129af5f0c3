// The unit tests' process is wired as the program's entry point wires it: the host's files with
// disk images entered, unless a test puts other file services in place.
#include <memory>

#include "diskimage/path/image_files.h"
#include "dos/file_services.h"
#include "host/host_files.h"

namespace {

const bool wired = [] {
  static const std::unique_ptr<FileServices> files = files_with_images(host_files());
  wire_file_services(*files);
  return true;
}();

}  // namespace
