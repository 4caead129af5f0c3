// DOS file names on the host's one tree: `\` and `/` separate parts, a drive prefix names the
// current directory (X:) or the root (X:\), and a part that does not exist as written is found
// in any case of its ASCII letters. The directory search lists the host's names in byte order.
#include "platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
// Change notices keep the listings current where the kernel has them (Linux).
#ifndef KELP_INOTIFY
#ifdef __linux__
#define KELP_INOTIFY 1
#else
#define KELP_INOTIFY 0
#endif
#endif
#if KELP_INOTIFY
#include <sys/inotify.h>
#endif

bool sjis_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A byte that can follow a Shift-JIS lead byte inside one character.
static bool sjis_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

size_t sjis_char_length(const char* p) {
  return sjis_lead_byte(static_cast<unsigned char>(p[0])) &&
                 sjis_trail_byte(static_cast<unsigned char>(p[1]))
             ? 2
             : 1;
}

bool dos_drive_prefix(const char* p) {
  const unsigned char letter = static_cast<unsigned char>(p[0]) | 0x20;
  return letter >= 'a' && letter <= 'z' && p[1] == ':';
}

bool dos_listable_name(const char* name) {
  for (const char* p = name; *p; p += sjis_char_length(p)) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (sjis_char_length(p) == 2) continue;  // a trail byte 0x5C is part of its character
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  }
  return true;
}

namespace {

unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// The characters at a and b (of length n) are the same, ASCII letters in either case.
bool same_char(const char* a, const char* b, size_t n) {
  if (n == 2) return a[0] == b[0] && a[1] == b[1];
  return fold(static_cast<unsigned char>(a[0])) == fold(static_cast<unsigned char>(b[0]));
}

// A DOS name taken apart: whether it starts at the root, and its parts in order.
struct DosName {
  bool from_root = false;
  std::vector<std::string> parts;
};

DosName split_name(const char* path) {
  DosName name;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  size_t i = 0;
  if (dos_drive_prefix(path)) i = 2;  // the host has one drive
  if (p[i] == '\\' || p[i] == '/') name.from_root = true;
  std::string part;
  for (; p[i]; ++i) {
    if (sjis_char_length(path + i) == 2) {
      part += char(p[i]);
      part += char(p[++i]);
    } else if (p[i] == '\\' || p[i] == '/') {
      if (!part.empty()) name.parts.push_back(part);
      part.clear();
    } else {
      part += char(p[i]);
    }
  }
  if (!part.empty()) name.parts.push_back(part);
  return name;
}

std::string join(const std::string& directory, const std::string& part) {
  if (directory.empty()) return part;
  if (directory.back() == '/') return directory + part;
  return directory + "/" + part;
}

// The directory to list for a host directory path ("" is the current one).
std::string listable(const std::string& directory) { return directory.empty() ? "." : directory; }

std::vector<std::string> list_directory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(listable(directory).c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name with its ASCII letters folded and Shift-JIS characters kept whole: two names are equal
// ignoring case exactly when their folded forms are the same bytes.
std::string folded(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size();) {
    const size_t n = sjis_char_length(out.c_str() + i);
    if (n == 1) out[i] = char(fold(static_cast<unsigned char>(out[i])));
    i += n;
  }
  return out;
}

// The entries of one directory by folded name, each group in byte order.
using Listing = std::map<std::string, std::vector<std::string>>;

void listing_add(Listing& listing, const std::string& name) {
  std::vector<std::string>& group = listing[folded(name)];
  const auto at = std::lower_bound(group.begin(), group.end(), name);
  if (at == group.end() || *at != name) group.insert(at, name);
}


#if KELP_INOTIFY
// Listings of the directories that names are looked up in, kept current by the kernel's change
// notices: a run writes one BMP file after another into its output directory, and reading that
// whole directory again for every new name made the run quadratic in the number of files.
// Every change is queued before the call that made it returns, so a listing with its queue
// read is the directory as it is now, whoever changed it.
void listing_remove(Listing& listing, const std::string& name) {
  const auto it = listing.find(folded(name));
  if (it == listing.end()) return;
  std::vector<std::string>& group = it->second;
  group.erase(std::remove(group.begin(), group.end(), name), group.end());
  if (group.empty()) listing.erase(it);
}

struct WatchedDirectory {
  dev_t device;
  ino_t inode;
  int watch;
  Listing listing;
};

struct Watcher {
  int fd = -2;  // -2 not opened yet, -1 none to be had
  std::map<std::string, WatchedDirectory> directories;

  void forget_watch(int watch) {
    for (auto it = directories.begin(); it != directories.end();)
      it = it->second.watch == watch ? directories.erase(it) : std::next(it);
  }

  // Applies every change queued so far.
  void catch_up() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      // A read that left room for one more notice of the longest name emptied the queue.
      const bool emptied = size_t(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          directories.clear();  // changes were lost: list afresh
          continue;
        }
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          forget_watch(event->wd);
          continue;
        }
        if (!event->len) continue;
        const std::string name = event->name;
        for (auto& entry : directories) {
          if (entry.second.watch != event->wd) continue;
          if (event->mask & (IN_CREATE | IN_MOVED_TO)) listing_add(entry.second.listing, name);
          if (event->mask & (IN_DELETE | IN_MOVED_FROM)) listing_remove(entry.second.listing, name);
        }
      }
      if (emptied) return;
    }
  }

  // The current listing of a directory, or null when it cannot be watched. `st` is the
  // directory's status, taken just now.
  const Listing* listing(const std::string& path, const struct stat& st) {
    if (fd == -2) fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    catch_up();
    auto it = directories.find(path);
    // The same path may name another directory now (a parent was renamed).
    if (it != directories.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino)
      return &it->second.listing;
    if (it != directories.end()) directories.erase(it);
    if (directories.size() >= 16) directories.clear();
    // Watched before it is read, so that no change falls between the two.
    const int watch = inotify_add_watch(
        fd, path.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
            IN_ONLYDIR);
    if (watch < 0) return nullptr;
    WatchedDirectory& watched = directories[path];
    watched = {st.st_dev, st.st_ino, watch, {}};
    for (const std::string& name : list_directory(path)) listing_add(watched.listing, name);
    return &watched.listing;
  }
};

Watcher watcher;
#endif

// Where change notices cannot be had: listings kept while the directory's modification time
// stays as it was, with every name this run links into place added by hand (its own writes
// change that time too). A directory changed by another hand is read again.
struct KeptDirectory {
  dev_t device;
  ino_t inode;
  struct timespec modified;
  Listing listing;
};

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct KeptListings {
  std::map<std::string, KeptDirectory> directories;

  const Listing* listing(const std::string& path, const struct stat& st) {
    auto it = directories.find(path);
    if (it != directories.end() && it->second.device == st.st_dev &&
        it->second.inode == st.st_ino && same_time(it->second.modified, st.st_mtim))
      return &it->second.listing;
    if (it != directories.end()) directories.erase(it);
    if (directories.size() >= 16) directories.clear();
    // The time is the one taken before the read: a change during the read lists afresh.
    KeptDirectory& kept = directories[path];
    kept = {st.st_dev, st.st_ino, st.st_mtim, {}};
    for (const std::string& name : list_directory(path)) listing_add(kept.listing, name);
    return &kept.listing;
  }

  // This run has just linked `name` into the directory, whose status was `before` just before.
  void linked(const std::string& path, const struct stat& before, const std::string& name) {
    auto it = directories.find(path);
    if (it == directories.end()) return;
    KeptDirectory& kept = it->second;
    struct stat after;
    if (kept.device != before.st_dev || kept.inode != before.st_ino ||
        !same_time(kept.modified, before.st_mtim) || stat(path.c_str(), &after) != 0) {
      directories.erase(it);
      return;
    }
    listing_add(kept.listing, name);
    kept.modified = after.st_mtim;
  }
};

KeptListings kept_listings;

// The listing of a directory, current as far as the host lets the program know.
const Listing* current_listing(const std::string& directory, const struct stat* known) {
  const std::string path = listable(directory);
  struct stat st;
  if (known) st = *known;
  else if (stat(path.c_str(), &st) != 0) return nullptr;
  if (!S_ISDIR(st.st_mode)) return nullptr;
#if KELP_INOTIFY
  if (const Listing* listing = watcher.listing(path, st)) return listing;
#endif
  return kept_listings.listing(path, st);
}

// The entries of `directory` that equal `part` ignoring case, in byte order.
std::vector<std::string> matches_ignoring_case(const std::string& directory, const std::string& part,
                                               const struct stat* directory_status) {
  const Listing* listing = current_listing(directory, directory_status);
  if (!listing) return {};
  const auto it = listing->find(folded(part));
  return it == listing->end() ? std::vector<std::string>{} : it->second;
}

// The name of `part` inside `directory` as the host has it: as written when it exists so,
// else the first entry in byte order that equals it ignoring case, else as written.
// `written_missing` says the caller has just found nothing there as written.
std::string host_part(const std::string& directory, const std::string& part, bool skip_directories,
                      bool written_missing = false, const struct stat* directory_status = nullptr) {
  struct stat st;
  if (!written_missing && lstat(join(directory, part).c_str(), &st) == 0) return part;
  for (const std::string& entry : matches_ignoring_case(directory, part, directory_status)) {
    if (skip_directories && is_directory(join(directory, entry))) continue;
    return entry;
  }
  return part;
}

// Resolves all parts of the name but the last; false when the path would exceed PATH_MAX.
// `written_status` gets the directory's status when it exists as written, and is empty otherwise.
bool resolve_directory(const DosName& name, size_t count, std::string& directory,
                       std::optional<struct stat>& written_status) {
  written_status.reset();
  directory.assign(name.from_root ? 1 : 0, '/');
  // A directory that exists as written is every part as written: one status call, not one per
  // part. Only a path that does not exist so is looked up part by part.
  for (size_t i = 0; i < count; ++i) directory = join(directory, name.parts[i]);
  if (count == 0) return true;
  struct stat st;
  if (directory.size() < PATH_MAX && stat(directory.c_str(), &st) == 0) {
    written_status = st;
    return true;
  }
  directory.assign(name.from_root ? 1 : 0, '/');
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = name.parts[i];
    directory = join(directory, part == "." || part == ".." ? part : host_part(directory, part, false));
    if (directory.size() >= PATH_MAX) return false;
  }
  return true;
}

// A DOS name resolved on the host, with what lstat saw at the path when it looked there.
struct HostPath {
  std::string path;     // empty when the name is too long for the host
  bool looked = false;  // lstat ran on `path`
  bool found = false;   // ... and found an entry; `entry` is its status
  struct stat entry {};
};

HostPath resolve(const char* path, bool for_writing) {
  HostPath host;
  if (!path) return host;
  const DosName name = split_name(path);
  if (name.parts.empty()) {
    if (name.from_root || path[0]) host.path.assign(1, name.from_root ? '/' : '.');
    return host;
  }
  // The common case first: the whole name exists as written, which one lstat shows. A name found
  // in another case has as many bytes as written, so a name too long as written is too long.
  std::string written(name.from_root ? 1 : 0, '/');
  for (const std::string& part : name.parts) written = join(written, part);
  if (written.size() >= PATH_MAX) return host;
  if (lstat(written.c_str(), &host.entry) == 0) {
    host.path = std::move(written);
    host.looked = host.found = true;
    return host;
  }
  std::string directory;
  std::optional<struct stat> directory_status;
  if (!resolve_directory(name, name.parts.size() - 1, directory, directory_status)) return host;
  const std::string& last = name.parts.back();
  // The directory as written with the last part as written is the name lstat has just missed.
  const bool as_written = directory_status || name.parts.size() == 1;
  const std::string part =
      last == "." || last == ".."
          ? last
          : host_part(directory, last, for_writing, as_written,
                      directory_status ? &*directory_status : nullptr);
  host.path = join(directory, part);
  host.looked = as_written && part == last;
  if (host.path.size() >= PATH_MAX) host.path.clear();
  return host;
}

// The status of what a resolved name refers to, links followed; false when there is nothing.
bool host_status(const HostPath& host, struct stat& st) {
  if (host.found && !S_ISLNK(host.entry.st_mode)) {
    st = host.entry;
    return true;
  }
  if (host.looked && !host.found) return false;
  return stat(host.path.c_str(), &st) == 0;
}

// DOS wildcards on one name: `*` any run, `?` one character, ASCII letters in either case.
bool wildcard_match(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    const size_t n = sjis_char_length(name);
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?') {
      ++pattern;
      name += n;
    } else if (*pattern && sjis_char_length(pattern) == n && same_char(pattern, name, n)) {
      pattern += n;
      name += n;
    } else if (star) {
      pattern = star + 1;
      resume += sjis_char_length(resume);
      name = resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool name_matches(const std::string& pattern, const std::string& name) {
  if (wildcard_match(pattern.c_str(), name.c_str())) return true;
  // "NAME.*" also finds NAME with no extension at all.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return wildcard_match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  return false;
}

bool hidden_name(const std::string& name) { return name[0] == '.' && name != "." && name != ".."; }

// The entry's DOS attributes, or false when the search does not return it.
bool entry_found(const std::string& path, const std::string& name, uint8_t wanted, struct stat& st,
                 uint8_t& attribute) {
  if (stat(path.c_str(), &st) != 0) return false;
  const bool directory = S_ISDIR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !directory) return false;      // devices, pipes, sockets
  if (directory && !(wanted & dos_attr_directory)) return false;
  const bool hidden = hidden_name(name);
  if (hidden && !(wanted & dos_attr_hidden)) return false;
  attribute = directory ? dos_attr_directory : dos_attr_archive;
  if (hidden) attribute |= dos_attr_hidden;
  if (!(st.st_mode & S_IWUSR)) attribute |= dos_attr_read_only;
  return true;
}

void dos_time(time_t when, uint16_t& time, uint16_t& date) {
  struct tm local;
  if (!localtime_r(&when, &local) || local.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  date = uint16_t(std::min(local.tm_year - 80, 127) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

}  // namespace

std::string dos_host_path(const char* path, bool for_writing) {
  return resolve(path, for_writing).path;
}

int dos_find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) {
  constexpr int no_more_files = 18;
  record->matches.clear();
  record->next = 0;
  record->directory.clear();
  record->attributes = attributes;
  if (!pattern) return no_more_files;
  const DosName name = split_name(pattern);
  if (name.parts.empty()) return no_more_files;
  std::string directory;
  std::optional<struct stat> directory_status;
  if (!resolve_directory(name, name.parts.size() - 1, directory, directory_status))
    return no_more_files;
  const std::string& last = name.parts.back();
  if (last == "." || last == "..") {
    record->matches.push_back(last);  // the entries every directory has, listed or not
  } else {
    for (const std::string& entry : list_directory(directory))
      if (name_matches(last, entry)) record->matches.push_back(entry);
  }
  record->directory = directory;
  return dos_find_next(record);
}

int dos_find_next(DosFindRecord* record) {
  constexpr int no_more_files = 18;
  while (record->next < record->matches.size()) {
    const std::string& entry = record->matches[record->next++];
    const std::string path = join(record->directory, entry);
    struct stat st;
    uint8_t attribute = 0;
    if (path.size() >= PATH_MAX || entry.size() > NAME_MAX) continue;
    if (!dos_listable_name(entry.c_str())) continue;
    if (!entry_found(path, entry, record->attributes, st, attribute)) continue;
    record->attribute = attribute;
    record->size = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
    dos_time(st.st_mtime, record->time, record->date);
    std::memcpy(record->name, entry.c_str(), entry.size() + 1);
    return 0;
  }
  return no_more_files;
}

int dos_file_size(const char* path, int32_t* size) {
  const HostPath host = resolve(path, false);
  struct stat st;
  if (host.path.empty() || !host_status(host, st) || !S_ISREG(st.st_mode)) return -1;
  *size = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
  return 0;
}

// Opens a host file for reading without ever waiting: a pipe or device swapped in after the
// search opens at once and is then refused, as DOS opens files only.
static int open_regular_file(const std::string& host) {
  int fd;
  do fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    close(fd);
    errno = why;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int dos_open_read(const char* path) {
  const std::string host = dos_host_path(path, false);
  if (host.empty()) return -1;
  return open_regular_file(host);
}

int dos_read(int handle, void* buffer, unsigned length) {
  // DOS reads as much as asked unless the file ends first.
  size_t wanted = std::min<size_t>(length, INT32_MAX);
  size_t done = 0;
  while (done < wanted) {
    ssize_t got = read(handle, static_cast<char*>(buffer) + done, wanted - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done ? int(done) : -1;
    if (got == 0) break;
    done += size_t(got);
  }
  return int(done);
}

int dos_close(int handle) { return close(handle); }

namespace {

// A file being written: it has no name in its directory until it is complete, and is then
// linked into place over whatever had its name (a link, a pipe or an older file alike), so no
// name ever holds a file cut short and nothing is ever written through a link.
struct OutputFile {
  int fd = -1;
  std::string directory;   // host directory the file goes into
  std::string name;        // its final name there
  std::string temporary;   // its name while written, where the host had no unnamed files
  bool failed = false;     // a write failed or the writer gave it up: it never gets its name
};

// The files being written, by their streams: a writer may give one up, and the exit removes
// temporary names.
std::vector<std::pair<FILE*, OutputFile*>> open_outputs;

std::string temporary_name(const std::string& directory) {
  static unsigned counter = 0;
  return join(directory, ".kelpview-" + std::to_string(getpid()) + "-" + std::to_string(++counter) +
                             ".tmp");
}

ssize_t output_write(void* cookie, const char* data, size_t size) {
  OutputFile* file = static_cast<OutputFile*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(file->fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      file->failed = true;
      if (put == 0) errno = ENOSPC;
      return done ? ssize_t(done) : -1;
    }
    done += size_t(put);
  }
  return ssize_t(done);
}

int output_seek(void* cookie, off64_t* position, int origin) {
  const off_t at = lseek(static_cast<OutputFile*>(cookie)->fd, *position, origin);
  if (at < 0) return -1;
  *position = at;
  return 0;
}

// Links the complete file under its name, replacing what was there.
bool publish(OutputFile& file) {
  const std::string target = join(file.directory, file.name);
  struct stat before;
  const bool listed = stat(listable(file.directory).c_str(), &before) == 0;
  if (file.temporary.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    if (linkat(file.fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0 ||
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (listed) kept_listings.linked(listable(file.directory), before, file.name);
      return true;
    }
    if (errno != EEXIST) return false;
    // Something has the name: link under a temporary name, then rename over it.
    for (int attempt = 0; attempt < 100 && file.temporary.empty(); ++attempt) {
      const std::string candidate = temporary_name(file.directory);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          linkat(file.fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0)
        file.temporary = candidate;
      else if (errno != EEXIST) return false;
    }
    if (file.temporary.empty()) return false;
  }
  if (rename(file.temporary.c_str(), target.c_str()) != 0) return false;
  file.temporary.clear();
  if (listed) kept_listings.linked(listable(file.directory), before, file.name);
  return true;
}

int output_close(void* cookie) {
  OutputFile* file = static_cast<OutputFile*>(cookie);
  bool done = !file->failed && publish(*file);
  if (close(file->fd) != 0) done = false;
  if (!file->temporary.empty()) unlink(file->temporary.c_str());
  open_outputs.erase(std::remove_if(open_outputs.begin(), open_outputs.end(),
                                    [file](const auto& open) { return open.second == file; }),
                     open_outputs.end());
  delete file;
  return done ? 0 : EOF;
}

// A new file in `directory` that has no name yet; a named temporary where the host has none.
bool create_unnamed(OutputFile& file) {
  const std::string directory = listable(file.directory);
#ifdef O_TMPFILE
  do file.fd = open(directory.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  while (file.fd < 0 && errno == EINTR);
  if (file.fd >= 0) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name(file.directory);
    do file.fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (file.fd < 0 && errno == EINTR);
    if (file.fd >= 0) {
      file.temporary = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

FILE* open_output(const HostPath& host) {
  const size_t slash = host.path.rfind('/');
  auto* file = new OutputFile;
  file->directory = slash == std::string::npos ? "" : host.path.substr(0, slash + 1);
  file->name = slash == std::string::npos ? host.path : host.path.substr(slash + 1);
  // A directory keeps its name; so does "." or "..".
  struct stat st;
  if (file->name == "." || file->name == ".." ||
      (lstat(host.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    delete file;
    errno = EISDIR;
    return nullptr;
  }
  if (!create_unnamed(*file)) {
    const int why = errno;
    delete file;
    errno = why;
    return nullptr;
  }
  FILE* stream = fopencookie(file, "wb", {nullptr, output_write, output_seek, output_close});
  if (!stream) {
    close(file->fd);
    if (!file->temporary.empty()) unlink(file->temporary.c_str());
    delete file;
    return nullptr;
  }
  open_outputs.emplace_back(stream, file);
  return stream;
}

}  // namespace

void dos_give_up_writing(FILE* stream) {
  for (auto& [open, file] : open_outputs)
    if (open == stream) file->failed = true;
}

void dos_remove_temporaries() {
  for (auto& open : open_outputs)
    if (!open.second->temporary.empty()) unlink(open.second->temporary.c_str());
}

FILE* dos_fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  // The modes the standard open takes: "r", "w" or "a", then "b" and "+" in any order.
  if ((mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') ||
      std::strspn(mode + 1, "b+") != std::strlen(mode + 1)) {
    errno = EINVAL;
    return nullptr;
  }
  const bool writing = std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+');
  const HostPath host = resolve(path, writing);
  if (host.path.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (mode[0] == 'w' && !std::strchr(mode, '+')) return open_output(host);
  if (!writing) {
    const int fd = open_regular_file(host.path);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
  }
  // Appending or updating works on a regular file in place, never through a link.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  flags |= std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
  if (mode[0] != 'r') flags |= O_CREAT;
  if (mode[0] == 'a') flags |= O_APPEND;
  const int fd = open(host.path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* stream = fdopen(fd, mode);
  if (!stream) close(fd);
  return stream;
}
