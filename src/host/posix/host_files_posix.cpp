// The host's directory tree behind the file services: DOS names on one tree, `\` and `/`
// between parts, a drive prefix naming the current directory (X:) or the root (X:\), a part that
// does not exist as written found in any case of its ASCII letters, and files written whole
// under no name and linked into place.
// Also the memory the host's files are copied into when a picture is held: expanded memory's
// pages.
#include "host/host_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos_names.h"
#include "host/output_tree.h"
#include "host/posix/host_listing.h"

namespace {

bool host_is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name of `part` inside `directory` as the host has it: as written when it exists so,
// else the first entry in byte order that equals it ignoring case, else as written.
// `written_missing` says the caller has just found nothing there as written.
std::string host_part(const std::string& directory, const std::string& part, bool skip_directories,
                      bool written_missing = false, const struct stat* directory_status = nullptr) {
  struct stat st;
  if (!written_missing && lstat(host_join(directory, part).c_str(), &st) == 0) return part;
  for (const std::string& entry : host_matches_ignoring_case(directory, part, directory_status)) {
    if (skip_directories && host_is_directory(host_join(directory, entry))) continue;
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
  for (size_t i = 0; i < count; ++i) directory = host_join(directory, name.parts[i]);
  if (count == 0) return true;
  struct stat st;
  if (directory.size() < PATH_MAX && stat(directory.c_str(), &st) == 0) {
    written_status = st;
    return true;
  }
  directory.assign(name.from_root ? 1 : 0, '/');
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = name.parts[i];
    directory = host_join(directory, part == "." || part == ".." ? part : host_part(directory, part, false));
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
  std::optional<struct stat> directory_status;  // its directory's, where the lookup took it
  bool free_in_any_case = false;  // the directory's listing holds the name in no case at all
};

// The host path of a DOS name as written, every part in the case given ("" for no parts).
std::string as_written(const DosName& name) {
  std::string written(name.from_root ? 1 : 0, '/');
  for (const std::string& part : name.parts) written = host_join(written, part);
  return written;
}

// `missing_as_written` tells that an open of the name as written has just found nothing there.
HostPath resolve(const char* path, bool for_writing, bool missing_as_written = false) {
  HostPath host;
  if (!path) return host;
  const DosName name = dos_split_name(path);
  if (name.parts.empty()) {
    if (name.from_root || path[0]) host.path.assign(1, name.from_root ? '/' : '.');
    return host;
  }
  // A name found in another case has as many bytes as written, so a name too long as written is
  // too long.
  std::string written = as_written(name);
  if (written.size() >= PATH_MAX) return host;
  const std::string& last = name.parts.back();
  const bool dots = last == "." || last == "..";
  // Reading, the common case first: the whole name exists as written, which one lstat shows.
  if ((!for_writing || dots) && !missing_as_written) {
    if (lstat(written.c_str(), &host.entry) == 0) {
      host.path = std::move(written);
      host.looked = host.found = true;
      return host;
    }
  }
  std::string directory;
  std::optional<struct stat> directory_status;
  if (!resolve_directory(name, name.parts.size() - 1, directory, directory_status)) return host;
  host.directory_status = directory_status;
  const struct stat* status = directory_status ? &*directory_status : nullptr;
  const bool directory_as_written = directory_status || name.parts.size() == 1;
  // Writing, a new file's name is mostly free in every case of its letters: the directory's
  // listing, kept current, says so without a status call on the name.
  std::vector<std::string> matches;
  const bool listed = for_writing && !dots && directory_as_written &&
                      host_listed_matches(directory, last, status, matches);
  if (listed && matches.empty()) {
    host.path = std::move(written);
    host.looked = true;  // as good as an lstat that found nothing
    host.free_in_any_case = true;
    return host;
  }
  // Otherwise the name as written is looked at, unless the listing says it is not there.
  if (for_writing && !dots && (!listed || std::find(matches.begin(), matches.end(), last) != matches.end()) &&
      lstat(written.c_str(), &host.entry) == 0) {
    host.path = std::move(written);
    host.looked = host.found = true;
    return host;
  }
  // The directory as written with the last part as written is a name found missing just now.
  const std::string part =
      dots ? last : host_part(directory, last, for_writing, directory_as_written, status);
  host.path = host_join(directory, part);
  host.looked = directory_as_written && part == last;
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

bool hidden_name(const std::string& name) { return name[0] == '.' && name != "." && name != ".."; }

// The entry's DOS attributes, or false when the search does not return it.
bool entry_found(const std::string& path, const std::string& name, uint8_t wanted, struct stat& st,
                 uint8_t& attribute) {
  if (stat(path.c_str(), &st) != 0) return false;
  const bool directory = S_ISDIR(st.st_mode);
  if (!S_ISREG(st.st_mode) && !directory) return false;      // devices, pipes, sockets
  attribute = directory ? dos_attr_directory : dos_attr_archive;
  if (hidden_name(name)) attribute |= dos_attr_hidden;
  if (!(st.st_mode & S_IWUSR)) attribute |= dos_attr_read_only;
  return dos_search_returns(name.c_str(), attribute, wanted);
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


// A host file open for reading.
struct HostReadFile : OpenFile {
  int fd = -1;
};

// A directory of the output tree, held open for as long as anything still reaches it.
struct HeldFd {
  int fd = -1;
  explicit HeldFd(int opened) : fd(opened) {}
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  ~HeldFd() { ::close(fd); }
};

// A file being written: it has no name in its directory until it is complete, and is then
// linked into place over whatever had its name (a link, a pipe or an older file alike), so no
// name ever holds a file cut short and nothing is ever written through a link.
struct HostWriteFile : OpenFile {
  int fd = -1;
  std::string directory;   // host directory the file goes into
  std::string name;        // its final name there
  std::string temporary;   // its name there while written, where the host had no unnamed files
  bool replacing = false;  // something had the name when the file was made
  // The directory held open, for a file of the output tree: every name is taken relative to
  // it, never to its path.
  std::shared_ptr<HeldFd> held;

  int at() const { return held ? held->fd : AT_FDCWD; }
  // A name of the directory as the calls take it: relative to the held directory, else its path.
  std::string here(const std::string& entry) const { return held ? entry : host_join(directory, entry); }
};

// Files being written that carry a temporary name, removed when the process ends.
std::set<HostWriteFile*> named_temporaries;

std::string temporary_name() {
  static unsigned counter = 0;
  return ".kelpview-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

// Opens a host file for reading without ever waiting: a pipe or device swapped in after the
// search opens at once and is then refused, as DOS opens files only.
int open_regular_file(const std::string& host) {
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
  // O_NONBLOCK stays: it changes nothing for a regular file, and taking it off costs two calls.
  return fd;
}

// How an unnamed file gets a name here: through AT_EMPTY_PATH (a privileged process, or a newer
// kernel) or through /proc; learnt on the first file and kept, so that later files make one call.
enum class LinkWay { unknown, empty_path, proc, none };
LinkWay link_way = LinkWay::unknown;

bool link_unnamed(int fd, int at, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (link_way == LinkWay::unknown || link_way == LinkWay::empty_path) {
    if (linkat(fd, "", at, path.c_str(), AT_EMPTY_PATH) == 0) {
      link_way = LinkWay::empty_path;
      return true;
    }
    if (errno == EEXIST) return false;
    if (link_way == LinkWay::empty_path) return false;
  }
  if (linkat(AT_FDCWD, self.c_str(), at, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    link_way = LinkWay::proc;
    return true;
  }
  if (errno != EEXIST) link_way = LinkWay::none;
  return false;
}

// The whole of an unnamed file copied into a named temporary file, where it cannot be linked.
bool copy_to_temporary(HostWriteFile& file) {
  for (int attempt = 0; attempt < 100 && file.temporary.empty(); ++attempt) {
    const std::string candidate = temporary_name();
    const int copy =
        openat(file.at(), file.here(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (copy < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    file.temporary = candidate;
    named_temporaries.insert(&file);
    off_t at = 0;
    const off_t size = lseek(file.fd, 0, SEEK_END);
    char buffer[65536];
    bool done = size >= 0;
    while (done && at < size) {
      const ssize_t got = pread(file.fd, buffer, sizeof buffer, at);
      done = got > 0 && write(copy, buffer, size_t(got)) == got;
      at += got > 0 ? got : 0;
    }
    if (close(copy) != 0) done = false;
    return done;
  }
  return false;
}

// Links the complete file under its name, replacing what was there.
bool publish(HostWriteFile& file) {
  const std::string target = file.here(file.name);
  const int held = file.held ? file.held->fd : -1;
  // Only a listing kept by the directory's time needs its status from just before the link.
  struct stat before;
  const bool listed = host_listing_wants_links(file.directory) &&
                      (file.held ? fstat(held, &before) : stat(host_listable(file.directory).c_str(), &before)) == 0;
  if (file.temporary.empty()) {
    // A new name is linked at once; one that something has takes a rename over it.
    if (!file.replacing && link_way != LinkWay::none) {
      if (link_unnamed(file.fd, file.at(), target)) {
        if (listed) host_listing_linked(file.directory, before, file.name, held);
        return true;
      }
      if (errno != EEXIST && link_way != LinkWay::none) return false;
    }
    for (int attempt = 0; attempt < 100 && file.temporary.empty() && link_way != LinkWay::none; ++attempt) {
      const std::string candidate = temporary_name();
      if (link_unnamed(file.fd, file.at(), file.here(candidate))) {
        file.temporary = candidate;
        named_temporaries.insert(&file);
      } else if (errno != EEXIST && link_way != LinkWay::none) {
        return false;
      }
    }
    if (file.temporary.empty() && !copy_to_temporary(file)) return false;
  }
  if (renameat(file.at(), file.here(file.temporary).c_str(), file.at(), target.c_str()) != 0) return false;
  file.temporary.clear();
  named_temporaries.erase(&file);
  if (listed) host_listing_linked(file.directory, before, file.name, held);
  return true;
}

// A new file in the directory that has no name yet; a named temporary where the host has none.
bool create_unnamed(HostWriteFile& file) {
  const std::string directory = file.held ? "." : host_listable(file.directory);
#ifdef O_TMPFILE
  // Once an unnamed file could not be linked here, the named temporaries serve from the start.
  if (link_way != LinkWay::none) {
    do file.fd = openat(file.at(), directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);  // read back if it must be copied
    while (file.fd < 0 && errno == EINTR);
    if (file.fd >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_name();
    do file.fd = openat(file.at(), file.here(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (file.fd < 0 && errno == EINTR);
    if (file.fd >= 0) {
      file.temporary = candidate;
      named_temporaries.insert(&file);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void drop_temporary(HostWriteFile& file) {
  if (file.temporary.empty()) return;
  unlinkat(file.at(), file.here(file.temporary).c_str(), 0);
  file.temporary.clear();
  named_temporaries.erase(&file);
}

int descriptor(OpenFile* file) {
  if (auto* reading = dynamic_cast<HostReadFile*>(file)) return reading->fd;
  if (auto* writing = dynamic_cast<HostWriteFile*>(file)) return writing->fd;
  return -1;
}

// --- the output tree, held open ----------------------------------------------------------------

// A directory of the output tree: the part as the run wrote it, its host path as the run reached
// it (which only names its listing and is never opened again) and its descriptor.
struct HeldDirectory {
  std::string written;
  std::string path;
  std::shared_ptr<HeldFd> dir;
};

OutputTree<HeldDirectory> output_tree;

// Opens a directory to hold, never through a link at `name` unless `follow`: for reading where
// it may be, so that its listing is read through it, else for the directory calls alone.
int open_directory(int at, const char* name, bool follow) {
  const int flags = O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd;
  do fd = openat(at, name, O_RDONLY | flags);
  while (fd < 0 && errno == EINTR);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) fd = openat(at, name, O_PATH | flags);
#endif
  return fd;
}

// Whether the first `count` parts of the name are the output directory or a directory below it,
// reached by names the chain can take (no "." or ".." past the output directory).
bool in_output_tree(const DosName& name, size_t count) {
  const DosName& root = output_tree.name;
  if (!output_tree.held || name.drive != root.drive || name.from_root != root.from_root ||
      count < root.parts.size() || count > name.parts.size())
    return false;
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = name.parts[i];
    if (i < root.parts.size() ? part != root.parts[i] : part == "." || part == "..") return false;
  }
  return true;
}

bool is_directory_at(int at, const std::string& name) {
  struct stat st;
  return fstatat(at, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Opens the directory `name` of `parent` that `seen` is the status of, as lstat saw it: refused
// when a link or another directory has taken the name since, or when one just `made` is no
// directory of this process (nor of the owner its file system gives everything, as a FAT
// volume does).
bool open_held(const HeldDirectory& parent, const std::string& written, const std::string& name,
               const struct stat& seen, bool made, HeldDirectory& held) {
  if (!S_ISDIR(seen.st_mode)) {
    errno = S_ISLNK(seen.st_mode) ? ELOOP : made ? EEXIST : ENOTDIR;
    return false;
  }
  const int fd = open_directory(parent.dir->fd, name.c_str(), false);
  if (fd < 0) return false;  // ELOOP: a link has taken the name
  auto dir = std::make_shared<HeldFd>(fd);
  struct stat opened, above;
  if (fstat(fd, &opened) != 0) return false;
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
      (made && opened.st_uid != geteuid() &&
       (fstat(parent.dir->fd, &above) != 0 || opened.st_uid != above.st_uid))) {
    errno = EEXIST;
    return false;
  }
  held = {written, host_join(parent.path, name), std::move(dir)};
  return true;
}

// The directory `part` of `parent` opened from it, made first where it is missing and `make`
// asks for that. A directory of the name in another case is the one meant, as on DOS; what has
// the name and is no directory, a link to one included, is never followed: ELOOP for a link,
// ENOTDIR for anything else.
bool open_below(const HeldDirectory& parent, const std::string& part, bool make, HeldDirectory& held) {
  const int at = parent.dir->fd;
  std::string name = part;
  struct stat st;
  bool there = fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there) {
    std::vector<std::string> matches;
    if (host_listed_matches_at(at, parent.path, part, matches) && !matches.empty()) {
      name = matches.front();
      there = fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (there) return open_held(parent, part, name, st, false, held);
    if (!make) {
      errno = ENOENT;
      return false;
    }
    if (mkdirat(at, name.c_str(), 0777) == 0) {
      // What has the name right after is the directory made, unless another hand was quicker.
      if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      return open_held(parent, part, name, st, true, held);
    }
    if (errno != EEXIST) return false;
    there = fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;  // made meanwhile: look again
    if (!there) errno = EEXIST;
  }
  return false;
}

bool reach(const DosName& name, size_t count, bool make, HeldDirectory& reached) {
  return output_tree.reach(name, count, make, reached, open_below);
}

// A new file of the output tree in the directory reached through the chain, named as create
// names one on the host's tree: a name that exists in another case is replaced, a directory of
// the name in any case is kept.
OpenFile* create_held(const DosName& name) {
  HeldDirectory directory;
  if (!reach(name, name.parts.size() - 1, false, directory)) return nullptr;
  const std::string& last = name.parts.back();
  if (last == "." || last == "..") {
    errno = EISDIR;
    return nullptr;
  }
  const int at = directory.dir->fd;
  std::vector<std::string> matches;
  const bool listed = host_listed_matches_at(at, directory.path, last, matches);
  std::string chosen = last;
  struct stat st;
  bool exists = false, is_directory = false;
  if (!listed || !matches.empty()) {
    if ((!listed || std::find(matches.begin(), matches.end(), last) != matches.end()) &&
        fstatat(at, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
    } else {
      // The first entry in byte order that equals it ignoring case and is no directory.
      for (const std::string& entry : matches)
        if (!is_directory_at(at, entry)) {
          chosen = entry;
          break;
        }
      if (chosen != last) exists = fstatat(at, chosen.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (!exists)
        for (const std::string& entry : matches) is_directory = is_directory || is_directory_at(at, entry);
    }
    if (exists) is_directory = S_ISDIR(st.st_mode);
  }
  if (is_directory) {
    errno = EISDIR;
    return nullptr;
  }
  auto* file = new HostWriteFile;
  file->held = directory.dir;
  file->directory = directory.path;
  file->name = chosen;
  file->replacing = exists;
  if (!create_unnamed(*file)) {
    const int why = errno;
    delete file;
    errno = why;
    return nullptr;
  }
  return file;
}

class HostFiles final : public FileServices {
 public:
  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    auto search = std::make_shared<HostSearch>();
    record->search = search;
    search->attributes = attributes;
    if (!pattern) return dos_no_more_files;
    const DosName name = dos_split_name(pattern);
    if (name.parts.empty()) return dos_no_more_files;
    std::string directory;
    std::optional<struct stat> directory_status;
    if (!resolve_directory(name, name.parts.size() - 1, directory, directory_status))
      return dos_no_more_files;
    const std::string& last = name.parts.back();
    if (last == "." || last == "..") {
      search->matches.push_back(last);  // the entries every directory has, listed or not
    } else {
      for (const std::string& entry : host_list_directory(directory))
        if (dos_name_matches(last, entry)) search->matches.push_back(entry);
    }
    search->directory = directory;
    return find_next(record);
  }

  int find_next(DosFindRecord* record) override {
    last_found_ = {};
    auto* search = dynamic_cast<HostSearch*>(record->search.get());
    if (!search) return dos_no_more_files;
    while (search->next < search->matches.size()) {
      const std::string& entry = search->matches[search->next++];
      const std::string path = host_join(search->directory, entry);
      struct stat st;
      uint8_t attribute = 0;
      if (path.size() >= PATH_MAX || !dos_search_returns(entry.c_str(), 0, 0)) continue;
      if (!entry_found(path, entry, search->attributes, st, attribute)) continue;
      record->attribute = attribute;
      record->size = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
      dos_time(st.st_mtime, record->time, record->date);
      std::memcpy(record->name, entry.c_str(), entry.size() + 1);
      record->identity = S_ISDIR(st.st_mode) ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "";
      last_found_ = {S_ISREG(st.st_mode) ? path : std::string(), record->size};
      return 0;
    }
    return dos_no_more_files;
  }

  int file_size(const char* path, int32_t* size) override {
    // The size of the entry the search has just returned is the one it saw, as DOS answers from
    // the directory entry; the program asks for it right after the search found the file.
    if (path && !last_found_.path.empty() && as_written(dos_split_name(path)) == last_found_.path) {
      *size = last_found_.size;
      return 0;
    }
    const HostPath host = resolve(path, false);
    struct stat st;
    if (host.path.empty() || !host_status(host, st) || !S_ISREG(st.st_mode)) return -1;
    *size = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
    return 0;
  }

  OpenFile* open_read(const char* path) override {
    // The name as written is opened straight away (the open's fstat shows what it is); only a
    // name missing as written is looked up part by part, in any case of its letters.
    int fd = -1;
    bool missing_as_written = false;
    if (path) {
      const std::string written = as_written(dos_split_name(path));
      if (!written.empty() && written.size() < PATH_MAX) {
        fd = open_regular_file(written);
        if (fd < 0 && errno != ENOENT && errno != ENOTDIR) return nullptr;
        missing_as_written = fd < 0;
      }
    }
    if (fd < 0) {
      const HostPath host = resolve(path, false, missing_as_written);
      if (host.path.empty()) {
        errno = ENAMETOOLONG;
        return nullptr;
      }
      fd = open_regular_file(host.path);
    }
    if (fd < 0) return nullptr;
    auto* file = new HostReadFile;
    file->fd = fd;
    return file;
  }

  bool same_file(const char* a, const char* b) override {
    const HostPath first = resolve(a, false), second = resolve(b, false);
    struct stat one, other;
    return !first.path.empty() && !second.path.empty() && stat(first.path.c_str(), &one) == 0 &&
           stat(second.path.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
  }

  bool names_link_or_device(const char* path) override {
    // The name create() would take, in the case it would take it.
    const HostPath host = resolve(path, true);
    if (host.path.empty()) return false;
    struct stat st = host.entry;
    const bool there = host.looked ? host.found : lstat(host.path.c_str(), &st) == 0;
    return there && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }

  void hold_output_directory(const char* path) override {
    release_output_directory();
    if (!path) return;
    output_tree.held = true;
    output_tree.name = dos_split_name(path);
    // The output directory's own path is the user's, links and all.
    const HostPath host = resolve(path, false);
    if (host.path.empty()) {
      output_tree.error = ENAMETOOLONG;
      return;
    }
    const int fd = open_directory(AT_FDCWD, host.path.c_str(), true);
    if (fd < 0) {
      output_tree.error = errno;
      return;
    }
    output_tree.chain.push_back({"", host.path, std::make_shared<HeldFd>(fd)});
  }

  void release_output_directory() override { output_tree = {}; }

  std::string file_identity(const char* path) override {
    const HostPath host = resolve(path, false);
    struct stat st;
    if (host.path.empty() || !host_status(host, st) || !S_ISREG(st.st_mode)) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }

  int make_directory(const char* path) override {
    if (path) {
      const DosName name = dos_split_name(path);
      if (in_output_tree(name, name.parts.size()) && as_written(name).size() < PATH_MAX) {
        HeldDirectory made;
        return reach(name, name.parts.size(), true, made) ? 0 : -1;
      }
    }
    // A directory of the name in another case is the one meant, as on DOS.
    const HostPath host = resolve(path, false);
    if (host.path.empty()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // The lookup's own lstat answers the first look, where it made one.
    struct stat st = host.entry;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool there = attempt == 0 && host.looked ? host.found : lstat(host.path.c_str(), &st) == 0;
      if (there) {
        if (S_ISDIR(st.st_mode)) return 0;
        errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return -1;
      }
      if (mkdir(host.path.c_str(), 0777) == 0) return 0;
      if (errno != EEXIST) return -1;  // else made meanwhile: look again
    }
    return -1;
  }

  OpenFile* create(const char* path) override {
    if (path) {
      const DosName name = dos_split_name(path);
      if (!name.parts.empty() && in_output_tree(name, name.parts.size() - 1)) {
        if (as_written(name).size() >= PATH_MAX) {
          errno = ENAMETOOLONG;
          return nullptr;
        }
        return create_held(name);
      }
    }
    const HostPath host = resolve(path, true);
    if (host.path.empty()) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    const size_t slash = host.path.rfind('/');
    auto* file = new HostWriteFile;
    file->directory = slash == std::string::npos ? "" : host.path.substr(0, slash + 1);
    file->name = slash == std::string::npos ? host.path : host.path.substr(slash + 1);
    // A directory keeps its name, in any case of its letters, as on DOS; so does "." or "..".
    struct stat st = host.entry;
    const bool exists = host.looked ? host.found : lstat(host.path.c_str(), &st) == 0;
    file->replacing = exists;
    bool directory = exists && S_ISDIR(st.st_mode);
    if (!exists && !host.free_in_any_case)
      for (const std::string& entry : host_matches_ignoring_case(
               file->directory, file->name, host.directory_status ? &*host.directory_status : nullptr))
        directory = directory || host_is_directory(host_join(file->directory, entry));
    if (file->name == "." || file->name == ".." || directory) {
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
    return file;
  }

  int64_t read(OpenFile* file, void* buffer, size_t length) override {
    const int fd = descriptor(file);
    for (;;) {
      const ssize_t got = ::read(fd, buffer, length);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  int64_t read_at(OpenFile* file, void* buffer, size_t length, uint64_t offset) override {
    const int fd = descriptor(file);
    for (;;) {
      const ssize_t got = ::pread(fd, buffer, length, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  int64_t write(OpenFile* file, const void* data, size_t length) override {
    const int fd = descriptor(file);
    size_t done = 0;
    while (done < length) {
      const ssize_t put = ::write(fd, static_cast<const char*>(data) + done, length - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return -1;
      }
      done += size_t(put);
    }
    return int64_t(done);
  }

  int64_t seek(OpenFile* file, int64_t offset, int origin) override {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
      errno = EINVAL;
      return -1;
    }
    return lseek(descriptor(file), off_t(offset), whence);
  }

  int close(OpenFile* file) override {
    int result = 0;
    if (auto* writing = dynamic_cast<HostWriteFile*>(file)) {
      if (!publish(*writing)) result = -1;
      if (::close(writing->fd) != 0) result = -1;
      drop_temporary(*writing);
    } else if (auto* reading = dynamic_cast<HostReadFile*>(file)) {
      result = ::close(reading->fd);
    }
    delete file;
    return result;
  }

  void forget_kept() override { last_found_ = {}; }

  void give_up(OpenFile* file) override {
    if (auto* writing = dynamic_cast<HostWriteFile*>(file)) {
      ::close(writing->fd);
      drop_temporary(*writing);
      delete file;
      return;
    }
    close(file);
  }

 private:
  // The regular file the search returned last: its host path as found and its size then.
  struct Found {
    std::string path;
    int32_t size = 0;
  };
  Found last_found_;
};

}  // namespace

FileServices& host_files() {
  static HostFiles files;
  return files;
}

std::string dos_host_path(const char* path, bool for_writing) {
  return resolve(path, for_writing).path;
}

void host_files_remove_temporaries() {
  for (HostWriteFile* file : named_temporaries) unlinkat(file->at(), file->here(file->temporary).c_str(), 0);
  named_temporaries.clear();
}
