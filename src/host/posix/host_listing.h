// Directory listings of the host, for lookups without regard to case: kept current by the
// kernel's change notices where it has them (inotify), else by the directory's modification
// time and the names this run links in itself.
#pragma once
#include <string>
#include <sys/stat.h>
#include <vector>

// A host path joined with one more part ("" is the current directory).
std::string host_join(const std::string& directory, const std::string& part);
// The path to list for a host directory ("" is ".").
std::string host_listable(const std::string& directory);

// Every entry of the directory, in byte order of the names.
std::vector<std::string> host_list_directory(const std::string& directory);

// The same for a directory held open (`fd`, opened for reading), read through its descriptor;
// false when it cannot be read.
bool host_list_directory_at(int fd, std::vector<std::string>& names);

// The entries of `directory` that equal `part` ignoring case, in byte order. `status` is the
// directory's status when the caller has just taken it.
std::vector<std::string> host_matches_ignoring_case(const std::string& directory,
                                                    const std::string& part,
                                                    const struct stat* status);

// The same, false when the directory has no listing to be had (unreadable, or no directory),
// so that an empty answer means no such entry.
bool host_listed_matches(const std::string& directory, const std::string& part,
                         const struct stat* status, std::vector<std::string>& matches);

// The same for a directory held open: listed (and watched) through its descriptor, never by
// its path, which may lead elsewhere by now; `directory` is its path, which only names the
// listing kept.
bool host_listed_matches_at(int fd, const std::string& directory, const std::string& part,
                            std::vector<std::string>& matches);

// True when the directory's listing is kept by its modification time (no change notices), so
// that a name linked into it must be told with the status taken just before
// (host_listing_linked); a listing kept current by the kernel needs neither.
bool host_listing_wants_links(const std::string& directory);

// This run has just linked `name` into `directory`, whose status was `before` just before;
// `fd` is the directory held open, where it is (its status is then taken through it).
void host_listing_linked(const std::string& directory, const struct stat& before,
                         const std::string& name, int fd = -1);
