// The diagnostics of a whole-tree walk (--list, --recursive) and its bounds.
#pragma once

// A whole-tree walk: a directory reached again (a loop in a stranger's image or through a
// link), and the bound on the directories one walk enters.
void diagnose_directory_again(const char* path);
void diagnose_too_many_directories(const char* path, long bound);

// A whole-tree walk through a stranger's images: a disk image reached again (the same file,
// entry or bytes) as `first`, which is not gone through again; a directory whose cluster chain
// runs on into another directory's entries; and the bound on the entries one walk visits, met at
// `path`.
void diagnose_same_image(const char* path, const char* first);
void diagnose_directory_stops_short(const char* path);
void diagnose_too_many_entries(const char* path, long long bound);
