/*
 * Readies the host for the mode asked, then never returns.
 */
#include "platform/process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  host_start(converter_asked(argc, argv));
  kelpview_main(argc, argv);
}
