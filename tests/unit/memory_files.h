// File services held in memory, shaped like ninja's VirtualFileSystem: files and directories by
// DOS path, the DOS search over their names, file status, reading, files written whole, directories
// made, what tells one file from another, and a log of what was done to them, so that a test can
// see how often a file was opened or looked for.
//
// Paths are DOS paths on one tree: `\` and `/` separate parts, a drive or a leading separator
// names the top, and a path not held as written names the first held path, in byte order, that
// equals it ignoring the case of ASCII letters (as the host finds `satcha.pal` for SATCHA.PAL).
// A path in `files` is a file; every directory above a held path exists, and so do those in
// `directories`. The search lists a directory's entries, "." and ".." among them, in byte order
// of their names, as the host's search does (not in the order they were added); directories,
// hidden and system entries only where it asks for them; never a volume label nor a name DOS
// could not list. An open file reads the bytes its name held when it was opened; a created one
// takes its name (over one of another case) only when it is closed whole.
#pragma once
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cache/input_cache.h"
#include "dos/dos_names.h"
#include "dos/file_services.h"
#include "dos/stream.h"
#include "run_support.h"

struct MemoryFiles : FileServices {
  // What a test puts in place and reads back.
  std::map<std::string, Bytes> files;
  std::set<std::string> directories;
  std::map<std::string, uint8_t> attributes;  // of a held file or directory, by its held path

  // Every call that names a file, in order, with the path as the caller wrote it: "find P",
  // "size P", "open P", "create P", then "close P" or "give up P" for what was opened or created.
  // A call that found nothing ends in " (none)". Reads are counted in bytes_read instead, and
  // seeks in seeks, by the path the file was opened under.
  std::vector<std::string> log;
  std::map<std::string, uint64_t> bytes_read;
  std::map<std::string, int> seeks;
  int closes = 0, given_up = 0;

  void add(const std::string& path, Bytes bytes, uint8_t attribute = 0) {
    files[path] = std::move(bytes);
    if (attribute) attributes[path] = attribute;
  }
  void add_directory(const std::string& path, uint8_t attribute = 0) {
    directories.insert(path);
    if (attribute) attributes[path] = attribute;
  }

  // The lines of the log equal to `line`.
  size_t count(const std::string& line) const { return size_t(std::count(log.begin(), log.end(), line)); }
  size_t opens(const std::string& path) const { return count("open " + path); }

  // The bytes the name holds as the program would find it, or null.
  const Bytes* file(const std::string& path) const {
    const auto it = held_in(files, path);
    return it == files.end() ? nullptr : &it->second;
  }

  // An entry as the search lists it.
  struct Entry {
    std::string name;
    uint8_t attribute = 0;
    int32_t size = 0;
    uint16_t time = 0, date = 0;
    size_t place = 0;
  };

  // A search: the entries that matched, and where it stands.
  struct Search : SearchState {
    std::vector<Entry> found;
    size_t next = 0;
    uint8_t attributes = 0;
  };

  struct File : OpenFile {
    std::string path;  // as the caller wrote it
    Bytes bytes;
    int64_t position = 0;
    bool created = false;
  };

  int find_first(const char* pattern, uint8_t attributes_wanted, DosFindRecord* record) override {
    log.push_back(std::string("find ") + (pattern ? pattern : ""));
    auto search = std::make_shared<Search>();
    record->search = search;
    search->attributes = attributes_wanted;
    if (!pattern) return dos_no_more_files;
    Parts parts = dos_split_name(pattern).parts;
    if (parts.empty()) return dos_no_more_files;
    const std::string wanted = parts.back();
    parts.pop_back();
    const Parts directory = normal(parts);
    if (!is_directory(directory)) return dos_no_more_files;
    if (wanted == "." || wanted == "..") {
      // The entries every directory has.
      search->found.push_back({wanted, dos_attr_directory, 0, 0, dos_date_1980, 0});
    } else {
      for (const Entry& entry : listing(directory))
        if (dos_name_matches(wanted, entry.name)) search->found.push_back(entry);
    }
    return find_next(record);
  }

  int find_next(DosFindRecord* record) override {
    auto* search = dynamic_cast<Search*>(record->search.get());
    if (!search) return dos_no_more_files;
    while (search->next < search->found.size()) {
      const Entry& entry = search->found[search->next++];
      if (!dos_search_returns(entry.name.c_str(), entry.attribute, search->attributes)) continue;
      record->attribute = entry.attribute;
      record->size = entry.size;
      record->time = entry.time;
      record->date = entry.date;
      std::memcpy(record->name, entry.name.c_str(), entry.name.size() + 1);
      return 0;
    }
    return dos_no_more_files;
  }

  int file_size(const char* path, int32_t* size) override {
    const auto it = held_file(path);
    log.push_back("size " + std::string(path) + (it == files.end() ? " (none)" : ""));
    if (it == files.end()) return -1;
    *size = int32_t(std::min<size_t>(it->second.size(), INT32_MAX));
    return 0;
  }

  OpenFile* open_read(const char* path) override {
    const auto it = held_file(path);
    log.push_back("open " + std::string(path) + (it == files.end() ? " (none)" : ""));
    if (it == files.end()) {
      errno = is_directory(normal(dos_split_name(path).parts)) ? EISDIR : ENOENT;
      return nullptr;
    }
    auto* file = new File;
    file->path = path;
    file->bytes = it->second;
    return file;
  }

  OpenFile* create(const char* path) override {
    const Parts written = dos_split_name(path).parts;
    Parts parts = normal(written);
    int why = 0;
    if (written.empty() || written.back() == "." || written.back() == ".." || is_directory(parts)) {
      why = EISDIR;  // a directory keeps its name
    } else {
      parts.pop_back();
      if (!is_directory(parts)) why = ENOENT;
    }
    log.push_back("create " + std::string(path) + (why ? " (none)" : ""));
    if (why) {
      errno = why;
      return nullptr;
    }
    auto* file = new File;
    file->path = path;
    file->created = true;
    return file;
  }

  int64_t read(OpenFile* open, void* buffer, size_t length) override {
    auto* file = static_cast<File*>(open);
    const int64_t got = read_at(open, buffer, length, uint64_t(file->position));
    if (got > 0) file->position += got;
    return got;
  }

  // Leaves the position alone, as the host's does.
  int64_t read_at(OpenFile* open, void* buffer, size_t length, uint64_t offset) override {
    auto* file = static_cast<File*>(open);
    if (file->created) {
      errno = EBADF;
      return -1;
    }
    if (offset >= file->bytes.size()) return 0;
    const size_t n = std::min<uint64_t>(length, file->bytes.size() - offset);
    std::memcpy(buffer, file->bytes.data() + offset, n);
    bytes_read[file->path] += n;
    return int64_t(n);
  }

  int64_t write(OpenFile* open, const void* data, size_t length) override {
    auto* file = static_cast<File*>(open);
    if (!file->created) {
      errno = EBADF;
      return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (file->bytes.size() < size_t(file->position) + length) file->bytes.resize(size_t(file->position) + length);
    std::memcpy(file->bytes.data() + file->position, bytes, length);
    file->position += int64_t(length);
    return int64_t(length);
  }

  int64_t seek(OpenFile* open, int64_t offset, int origin) override {
    auto* file = static_cast<File*>(open);
    ++seeks[file->path];
    const int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : int64_t(file->bytes.size());
    if (origin < 0 || origin > 2 || base + offset < 0) {
      errno = EINVAL;
      return -1;
    }
    return file->position = base + offset;
  }

  // A directory made where its parent is: "mkdir P" in the log (" (none)" where it failed).
  int make_directory(const char* path) override {
    const Parts parts = parts_of(path);
    Parts parent = parts;
    if (!parent.empty()) parent.pop_back();
    const bool made = !parts.empty() && is_directory(parent) && held_file(path) == files.end();
    log.push_back("mkdir " + std::string(path) + (made ? "" : " (none)"));
    if (!made) {
      errno = parts.empty() ? EEXIST : is_directory(parent) ? ENOTDIR : ENOENT;
      return -1;
    }
    if (!is_directory(parts)) directories.insert(path);
    return 0;
  }

  // What the host tells a file by (its device and inode): a held path's own, or the one a test
  // gives in `identities`, where two paths given one are two names of one file (a hard link).
  std::map<std::string, std::string> identities;

  std::string file_identity(const char* path) override {
    const auto it = held_file(path);
    if (it == files.end()) return {};
    const auto given = identities.find(it->first);
    return given != identities.end() ? given->second : "held:" + it->first;
  }

  // Two paths to one held directory or file, in any case and spelling, or to files of one identity.
  bool same_file(const char* a, const char* b) override {
    const Parts first = parts_of(a), second = parts_of(b);
    if (folded(first) == folded(second)) return is_directory(first) || held_file(a) != files.end();
    const std::string identity = file_identity(a);
    return !identity.empty() && identity == file_identity(b);
  }

  int close(OpenFile* open) override {
    auto* file = static_cast<File*>(open);
    log.push_back("close " + file->path);
    if (file->created) {
      const auto it = held_file(file->path);
      if (it != files.end()) it->second = std::move(file->bytes);
      else files[file->path] = std::move(file->bytes);
    }
    ++closes;
    delete file;
    return 0;
  }

  void give_up(OpenFile* open) override {
    auto* file = static_cast<File*>(open);
    log.push_back("give up " + file->path);
    ++given_up;
    delete file;
  }

 private:
  using Parts = std::vector<std::string>;
  static constexpr uint16_t dos_date_1980 = (1 << 5) | 1;  // 1980-01-01

  // The parts with "." and ".." taken as they lead.
  static Parts normal(const Parts& parts) {
    Parts out;
    for (const std::string& part : parts) {
      if (part == ".") continue;
      if (part == "..") {
        if (!out.empty()) out.pop_back();
        continue;
      }
      out.push_back(part);
    }
    return out;
  }
  static Parts parts_of(const std::string& path) { return normal(dos_split_name(path.c_str()).parts); }
  static Parts folded(const Parts& parts) {
    Parts out;
    for (const std::string& part : parts) out.push_back(dos_folded(part));
    return out;
  }
  // True when `whole` begins with the parts of `start`, ignoring case.
  static bool starts_with(const Parts& whole, const Parts& start) {
    if (whole.size() < start.size()) return false;
    for (size_t i = 0; i < start.size(); ++i)
      if (dos_folded(whole[i]) != dos_folded(start[i])) return false;
    return true;
  }

  // The held file a path names: as written, else the first that equals it ignoring case.
  template <typename Files>
  static auto held_in(Files& held, const std::string& path) -> decltype(held.begin()) {
    const Parts wanted = parts_of(path);
    if (wanted.empty()) return held.end();
    auto ignoring_case = held.end();
    for (auto it = held.begin(); it != held.end(); ++it) {
      const Parts have = parts_of(it->first);
      if (have == wanted) return it;
      if (ignoring_case == held.end() && folded(have) == folded(wanted)) ignoring_case = it;
    }
    return ignoring_case;
  }
  std::map<std::string, Bytes>::iterator held_file(const std::string& path) { return held_in(files, path); }

  bool is_directory(const Parts& path) const {
    if (path.empty()) return true;  // the top
    for (const std::string& held : directories) {
      const Parts have = parts_of(held);
      if (have.size() >= path.size() && starts_with(have, path)) return true;
    }
    for (const auto& [held, bytes] : files) {
      const Parts have = parts_of(held);
      if (have.size() > path.size() && starts_with(have, path)) return true;
    }
    return false;
  }

  uint8_t attribute_of(const std::string& held) const {
    const auto it = attributes.find(held);
    return it == attributes.end() ? 0 : it->second;
  }

  // The entries directly in a directory, in byte order of their names.
  std::vector<Entry> listing(const Parts& directory) const {
    std::map<std::string, Entry> entries;
    for (const char* dots : {".", ".."}) entries[dots] = {dots, dos_attr_directory, 0, 0, dos_date_1980, 0};
    const auto take = [&](const std::string& held, bool is_file, int32_t size) {
      const Parts have = parts_of(held);
      if (have.size() <= directory.size() || !starts_with(have, directory)) return;
      const std::string& name = have[directory.size()];
      const bool directly = have.size() == directory.size() + 1;
      Entry entry;
      entry.name = name;
      entry.date = dos_date_1980;
      if (directly && is_file) {
        entry.attribute = uint8_t(dos_attr_archive | attribute_of(held));
        entry.size = size;
      } else {
        entry.attribute = uint8_t(dos_attr_directory | (directly ? attribute_of(held) : 0));
      }
      entries.emplace(name, entry);  // the first held under the name stands
    };
    // Directories first, so that one made with its attributes is not shadowed by the same
    // directory implied by a file inside it.
    for (const std::string& held : directories) take(held, false, 0);
    for (const auto& [held, bytes] : files) take(held, true, int32_t(std::min<size_t>(bytes.size(), INT32_MAX)));
    std::vector<Entry> out;
    for (auto& [name, entry] : entries) out.push_back(entry);
    return out;
  }
};

// Puts memory files in place of the host's for one scope. Streams still open at its end (a run
// ended with its picture held) are closed while the memory files are in place, since only they
// know their files.
struct UsingMemoryFiles {
  MemoryFiles files;
  UsingMemoryFiles() { set_file_services(&files); }
  ~UsingMemoryFiles() {
    input_cache_reset();
    stream_close_all();
    set_file_services(nullptr);
  }
};
