// What the hosts' start-ups (process_posix.cpp, process_win.cpp) share from process.cpp.
#pragma once
#include <string>

// The line that says a run which was to show its pictures converts them, because no window can
// be opened, and where the files go (the output directory as given): in Japanese or in English
// as the diagnostics are, in the encoding `encode` gives.
std::string converting_line(const char* out_dir, bool japanese, std::string (*encode)(const char* text));

// Builds the host's machine, with or without its window, and starts the key input.
void start_machine(bool window);
