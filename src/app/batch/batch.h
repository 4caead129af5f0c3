// The batch: every file a pattern finds, each handed to the handler the dispatch table names,
// in the run it is handled in.
#pragma once
#include <string>

struct RunContext;

// The files the pattern finds, in the order DOS lists them; a pattern that finds none is said,
// and the run's outcome notes it.
void run_batch(RunContext& run, const char* pattern);
// One file: its name on the console, then its handler, or the word that no handler takes it.
void dispatch_file(RunContext& run, const char* path);
// Says on standard error why a pattern found nothing: how far its path leads, an option in its
// place.
void explain_no_match(const char* pattern);
// Where the pattern names one file, no wildcards, that no handler takes and that is a disk image
// as the image layer reads it: a pattern for the files in it (in its volume, where it holds
// several), "GAME.HDI\*.*". Empty for anything else.
std::string pattern_into_image(const char* pattern);
