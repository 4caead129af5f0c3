#include "host/posix/host_listing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "dos/dos_names.h"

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

std::string host_join(const std::string& directory, const std::string& part) {
  if (directory.empty()) return part;
  if (directory.back() == '/') return directory + part;
  return directory + "/" + part;
}

// One spelling per directory ("out/" is "out"), so that each is listed and kept once.
std::string host_listable(const std::string& directory) {
  if (directory.empty()) return ".";
  if (directory.size() > 1 && directory.back() == '/') return directory.substr(0, directory.size() - 1);
  return directory;
}

std::vector<std::string> host_list_directory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(host_listable(directory).c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool host_list_directory_at(int fd, std::vector<std::string>& names) {
  names.clear();
  // A copy of the descriptor is read, from its start: the held one stays open.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  rewinddir(dir);
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

namespace {

// The entries of one directory by folded name, each group in byte order.
using Listing = std::map<std::string, std::vector<std::string>>;

void listing_add(Listing& listing, const std::string& name) {
  std::vector<std::string>& group = listing[dos_folded(name)];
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
  const auto it = listing.find(dos_folded(name));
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
  // directory's status, taken just now; `held` its descriptor where it is held open.
  const Listing* listing(const std::string& path, const struct stat& st, int held) {
    if (fd == -2) fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    catch_up();
    auto it = directories.find(path);
    // The same path may name another directory now (a parent was renamed).
    if (it != directories.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino)
      return &it->second.listing;
    if (it != directories.end()) directories.erase(it);
    if (directories.size() >= 16) directories.clear();
    // Watched before it is read, so that no change falls between the two. A directory held
    // open is watched through its descriptor's link in /proc, which leads to it wherever it is.
    const std::string watched_path = held >= 0 ? "/proc/self/fd/" + std::to_string(held) : path;
    std::vector<std::string> names;
    const int watch = inotify_add_watch(
        fd, watched_path.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
            IN_ONLYDIR);
    if (watch < 0) return nullptr;
    if (held < 0) names = host_list_directory(path);
    else if (!host_list_directory_at(held, names)) return nullptr;
    WatchedDirectory& watched = directories[path];
    watched = {st.st_dev, st.st_ino, watch, {}};
    for (const std::string& name : names) listing_add(watched.listing, name);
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

  const Listing* listing(const std::string& path, const struct stat& st, int held) {
    auto it = directories.find(path);
    if (it != directories.end() && it->second.device == st.st_dev &&
        it->second.inode == st.st_ino && same_time(it->second.modified, st.st_mtim))
      return &it->second.listing;
    if (it != directories.end()) directories.erase(it);
    std::vector<std::string> names;
    if (held < 0) names = host_list_directory(path);
    else if (!host_list_directory_at(held, names)) return nullptr;
    if (directories.size() >= 16) directories.clear();
    // The time is the one taken before the read: a change during the read lists afresh.
    KeptDirectory& kept = directories[path];
    kept = {st.st_dev, st.st_ino, st.st_mtim, {}};
    for (const std::string& name : names) listing_add(kept.listing, name);
    return &kept.listing;
  }

  // This run has just linked `name` into the directory, whose status was `before` just before.
  void linked(const std::string& path, const struct stat& before, const std::string& name, int held) {
    auto it = directories.find(path);
    if (it == directories.end()) return;
    KeptDirectory& kept = it->second;
    struct stat after;
    const int got = held >= 0 ? fstat(held, &after) : stat(path.c_str(), &after);
    if (kept.device != before.st_dev || kept.inode != before.st_ino ||
        !same_time(kept.modified, before.st_mtim) || got != 0) {
      directories.erase(it);
      return;
    }
    listing_add(kept.listing, name);
    kept.modified = after.st_mtim;
  }
};

KeptListings kept_listings;

// The listing of a directory, current as far as the host lets the program know; `held` is its
// descriptor where it is held open (-1 for none).
const Listing* current_listing(const std::string& directory, const struct stat* known, int held = -1) {
  const std::string path = host_listable(directory);
  struct stat st;
  if (known) st = *known;
  else if ((held >= 0 ? fstat(held, &st) : stat(path.c_str(), &st)) != 0) return nullptr;
  if (!S_ISDIR(st.st_mode)) return nullptr;
#if KELP_INOTIFY
  if (const Listing* listing = watcher.listing(path, st, held)) return listing;
#endif
  return kept_listings.listing(path, st, held);
}

}  // namespace

// The entries of `directory` that equal `part` ignoring case, in byte order.
std::vector<std::string> host_matches_ignoring_case(const std::string& directory,
                                                    const std::string& part,
                                                    const struct stat* directory_status) {
  const Listing* listing = current_listing(directory, directory_status);
  if (!listing) return {};
  const auto it = listing->find(dos_folded(part));
  return it == listing->end() ? std::vector<std::string>{} : it->second;
}


bool host_listed_matches(const std::string& directory, const std::string& part,
                         const struct stat* status, std::vector<std::string>& matches) {
  matches.clear();
  const Listing* listing = current_listing(directory, status);
  if (!listing) return false;
  const auto it = listing->find(dos_folded(part));
  if (it != listing->end()) matches = it->second;
  return true;
}

bool host_listed_matches_at(int fd, const std::string& directory, const std::string& part,
                            std::vector<std::string>& matches) {
  matches.clear();
  const Listing* listing = current_listing(directory, nullptr, fd);
  if (!listing) return false;
  const auto it = listing->find(dos_folded(part));
  if (it != listing->end()) matches = it->second;
  return true;
}

bool host_listing_wants_links(const std::string& directory) {
  return kept_listings.directories.count(host_listable(directory)) != 0;
}

void host_listing_linked(const std::string& directory, const struct stat& before,
                         const std::string& name, int fd) {
  kept_listings.linked(host_listable(directory), before, name, fd);
}
