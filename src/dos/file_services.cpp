#include "dos/file_services.h"

#include "host/host_files.h"
#include "diskimage/image_files.h"

static FileServices* current = nullptr;

// The host's files with disk images entered like directories.
FileServices& file_services() {
  if (current) return *current;
  static const std::unique_ptr<FileServices> host_with_images = files_with_images(host_files());
  return *host_with_images;
}

void set_file_services(FileServices* services) { current = services; }
