#include "platform/process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  host_start(argc, argv);
  kelpview_main(argc, argv);
}
