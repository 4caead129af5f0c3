// The file services with disk images entered like directories: a part of a path that names a
// regular file recognised by its content as a PC-98 disk image is entered, and the rest of the
// path is looked up in its DOS volume (a numbered directory per volume where it holds several).
// Everything else, and every file written, goes to the services underneath (the host's).
// An image is read as it was when it was first entered: the program does not look again
// at an image file that changes during the run.
#pragma once
#include <memory>
#include <string>

#include "diskimage/path/sheet_names.h"
#include "dos/file_services.h"
#include "dos/host_names.h"

// Names inside an image are kept where they are one path component under `rules` once converted
// to the host's text (the host's own rules unless a test names others).
std::unique_ptr<FileServices> files_with_images(FileServices& underneath,
                                                NameRules rules = host_name_rules());
