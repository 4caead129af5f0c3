// --replace: files inside a disk image given new contents, written as a patched copy of the
// image (--into); the original is only read. A mode of its own: no banner, diagnostics on
// standard error, exit 0 when the copy was written, 1 when refused, 2 for a wrong command line.
#pragma once

[[noreturn]] void run_replace(int argc, char** argv);
// True where the long options before the DOS-style arguments ask for a replace.
bool replace_asked(int argc, char** argv);
