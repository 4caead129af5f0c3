#include "host/process.h"
#include "app/run.h"

int main(int argc, char** argv) {
  const int file_argument = argc >= 2 && option_argument(argv[1]) ? 2 : 1;
  host_start(converter_asked(argc, argv), file_argument < argc ? argv + file_argument : nullptr);
  kelpview_main(argc, argv);
}
