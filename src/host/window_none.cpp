// A converter-only build: no window can be opened, so the host is no PC-98.
#include "host/window.h"

bool window_open() { return false; }
void window_pump() {}
void window_close() {}
