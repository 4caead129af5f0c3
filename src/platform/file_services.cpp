#include "platform/file_services.h"

#include "platform/host_files.h"

static FileServices* current = nullptr;

FileServices& file_services() { return current ? *current : host_files(); }

void set_file_services(FileServices* services) { current = services; }
