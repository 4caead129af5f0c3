#include "platform/file_services.h"

#include "platform/host_files.h"
#include "platform/image_files.h"

static FileServices* current = nullptr;

// The host's files with disk images entered like directories.
FileServices& file_services() { return current ? *current : files_with_images(host_files()); }

void set_file_services(FileServices* services) { current = services; }
