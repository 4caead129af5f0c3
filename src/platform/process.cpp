// Placeholder process control.
#include "platform/process.h"
#include <cstdio>
#include <cstdlib>
#include "platform/console.h"
#include "platform/machine.h"
static ExitHandler exit_handler = nullptr;
void host_start() { build_machine(MachineConfig{}); }
void host_exit(int status) {
  if (exit_handler) exit_handler(status);
  console_flush();
  std::exit(status);
}
void set_exit_handler(ExitHandler h) { exit_handler = h; }
