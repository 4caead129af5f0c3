// The host's directory tree on Windows behind the file services. DOS names map onto Windows'
// own: real drive letters (X: is drive X's current directory, X:\ its root), `\` and `/` between
// parts, letter case left to the file system. The search lists each directory through
// FindFirstFileW and matches the names with the program's own wildcard rules, so Windows' matching
// of 8.3 short names never adds a file. Only disk files are opened (never NUL, CON or another
// device), always in binary. A file being written has a temporary name and is deleted when its
// handle closes, however the process ends; once whole, it gets a second name (a hard link, or a
// copy where the file system has none) that is moved over its own name.
#include "host/host_files.h"

// Win32's own OpenFile function would hide the file services' OpenFile type.
#define OpenFile WindowsOpenFile
#include <windows.h>
#undef OpenFile

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_names.h"
#include "host/output_tree.h"
#include "host/win/host_text_win.h"

namespace {

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_NO_UNICODE_TRANSLATION:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

void set_errno_from_last_error() { errno = errno_of(GetLastError()); }

// A DOS name as a Windows path: the drive, the root, the parts. False when a part is no UTF-8
// text or names a device.
struct WinPath {
  std::wstring directory;  // the parts but the last, with a separator behind ("" for none)
  std::wstring last;       // the last part ("" for a bare drive or root)
  std::string last_bytes;
  bool ok = false;
  std::wstring whole() const {
    if (!last.empty()) return directory + last;
    return directory.empty() ? std::wstring(L".") : directory;
  }
};

WinPath win_path(const char* path) {
  WinPath result;
  if (!path) return result;
  const DosName name = dos_split_name(path);
  if (name.drive) {
    result.directory += wchar_t(name.drive);
    result.directory += L':';
  }
  if (name.from_root) result.directory += L'\\';
  for (size_t i = 0; i < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    if (windows_device_name(part)) return result;  // Windows would open the device
    std::wstring wide;
    if (!host_wide(part, wide)) return result;
    if (i + 1 < name.parts.size()) {
      result.directory += wide;
      result.directory += L'\\';
    } else {
      result.last = wide;
      result.last_bytes = part;
    }
  }
  result.ok = true;
  return result;
}

bool attributes_of(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

int32_t size_of(DWORD high, DWORD low) {
  const uint64_t size = uint64_t(high) << 32 | low;
  return size > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(size);
}

// The entry's DOS attributes, or false when a search with `wanted` does not return it (devices
// never; the rest as every DOS search filters, dos_search_returns).
bool entry_found(const std::string& name, DWORD attributes, uint8_t wanted, uint8_t& attribute) {
  if (attributes & FILE_ATTRIBUTE_DEVICE) return false;
  attribute = uint8_t(attributes & (dos_attr_read_only | dos_attr_hidden | dos_attr_system |
                                    dos_attr_directory | dos_attr_archive));
  return dos_search_returns(name.c_str(), attribute, wanted);
}

struct HostReadFile : OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// A directory of the output tree, held open for as long as anything still reaches it.
struct HeldHandle {
  HANDLE handle;
  explicit HeldHandle(HANDLE opened) : handle(opened) {}
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;
  ~HeldHandle() { CloseHandle(handle); }
};

struct HostWriteFile : OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring target;     // the file's name once it is whole
  std::wstring directory;  // where it is written, with a separator behind ("" for here)
  std::wstring temporary;  // its name while it is written; it goes when the handle closes
  std::wstring kept;       // the name it is kept under once whole, until it is moved
  // The directory held open, for a file of the output tree: the names above are then names in
  // it, and every call takes them relative to it, never to its path.
  std::shared_ptr<HeldHandle> held;
};

std::set<HostWriteFile*> being_written;

// --- ntdll: files and directories named relative to a directory handle -------------------------

// The few native calls that take a name relative to an open directory (OBJECT_ATTRIBUTES'
// RootDirectory), which the Win32 calls do not offer; looked up once.
using NtStatus = LONG;
constexpr NtStatus status_no_more_files = NtStatus(0x80000006);
constexpr NtStatus status_no_such_file = NtStatus(0xC000000F);
constexpr NtStatus status_name_not_found = NtStatus(0xC0000034);
constexpr NtStatus status_name_collision = NtStatus(0xC0000035);
constexpr NtStatus status_path_not_found = NtStatus(0xC000003A);
constexpr NtStatus status_not_a_directory = NtStatus(0xC0000103);

constexpr ULONG nt_open = 1, nt_create = 2;  // create dispositions
constexpr ULONG nt_directory_file = 0x1, nt_synchronous_io = 0x20, nt_non_directory_file = 0x40,
                nt_delete_on_close = 0x1000, nt_open_reparse_point = 0x200000;
constexpr ULONG nt_case_insensitive = 0x40;                // OBJ_CASE_INSENSITIVE
constexpr ULONG rename_information = 10, link_information = 11, id_both_directory_information = 37;

struct NtUnicode {
  USHORT length, maximum;
  PWSTR buffer;
};
struct NtAttributes {
  ULONG length;
  HANDLE root;
  NtUnicode* name;
  ULONG attributes;
  PVOID security, quality;
};
struct NtIoStatus {
  union {
    NtStatus status;
    PVOID pointer;
  };
  ULONG_PTR information;
};
// FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION, with room for one name.
struct NtNameInformation {
  BOOLEAN replace;
  HANDLE root;
  ULONG length;
  WCHAR name[MAX_PATH];
};
// The start of FILE_ID_BOTH_DIR_INFORMATION, with room for one name.
struct NtDirectoryEntry {
  ULONG next, index;
  LARGE_INTEGER created, accessed, written, changed, end, allocated;
  ULONG attributes, name_length, ea_size;
  CCHAR short_length;
  WCHAR short_name[12];
  LARGE_INTEGER id;
  WCHAR name[MAX_PATH];
};

using NtCreateFileCall = NtStatus(NTAPI*)(PHANDLE, ACCESS_MASK, NtAttributes*, NtIoStatus*, PLARGE_INTEGER,
                                          ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileCall = NtStatus(NTAPI*)(HANDLE, NtIoStatus*, PVOID, ULONG, ULONG);
using NtQueryDirectoryFileCall = NtStatus(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, NtIoStatus*, PVOID, ULONG,
                                                  ULONG, BOOLEAN, NtUnicode*, BOOLEAN);
using RtlNtStatusToDosErrorCall = ULONG(NTAPI*)(NtStatus);

struct Ntdll {
  NtCreateFileCall create = nullptr;
  NtSetInformationFileCall set_information = nullptr;
  NtQueryDirectoryFileCall query_directory = nullptr;
  RtlNtStatusToDosErrorCall dos_error = nullptr;
  bool ok = false;
};

template <typename Call>
void look_up(HMODULE module, const char* name, Call& call) {
  call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Ntdll& ntdll() {
  static const Ntdll calls = [] {
    Ntdll found;
    if (HMODULE module = GetModuleHandleW(L"ntdll.dll")) {
      look_up(module, "NtCreateFile", found.create);
      look_up(module, "NtSetInformationFile", found.set_information);
      look_up(module, "NtQueryDirectoryFile", found.query_directory);
      look_up(module, "RtlNtStatusToDosError", found.dos_error);
    }
    found.ok = found.create && found.set_information && found.query_directory && found.dos_error;
    return found;
  }();
  return calls;
}

// errno for a native status, as for the Win32 error it stands for; the last error is set too.
void set_errno_from_status(NtStatus status) {
  if (status == status_not_a_directory) {
    errno = ENOTDIR;
    return;
  }
  SetLastError(ntdll().dos_error(status));
  set_errno_from_last_error();
}

constexpr ACCESS_MASK directory_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE |
                                         FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// NtCreateFile of `name` in the directory `root` (the directory itself for an empty name).
NtStatus open_at(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG disposition,
                 ULONG options, HANDLE& handle) {
  NtUnicode unicode{USHORT(name.size() * sizeof(WCHAR)), USHORT(name.size() * sizeof(WCHAR)),
                    const_cast<PWSTR>(name.c_str())};
  NtAttributes attributes{sizeof(NtAttributes), root, &unicode, nt_case_insensitive, nullptr, nullptr};
  NtIoStatus io{};
  handle = INVALID_HANDLE_VALUE;
  HANDLE opened = nullptr;
  const NtStatus status = ntdll().create(&opened, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         share_all, disposition, options, nullptr, 0);
  if (status >= 0) handle = opened;
  return status;
}

// Gives `file` a name in the directory `root`: a second name (a hard link) or a new one.
NtStatus name_at(HANDLE file, HANDLE root, const std::wstring& name, bool link, bool replace) {
  NtNameInformation information{};
  if (name.size() >= MAX_PATH) return NtStatus(0xC0000033);  // STATUS_OBJECT_NAME_INVALID
  information.replace = replace;
  information.root = root;
  information.length = ULONG(name.size() * sizeof(WCHAR));
  std::memcpy(information.name, name.c_str(), information.length);
  NtIoStatus io{};
  return ntdll().set_information(file, &io, &information, sizeof information,
                                 link ? link_information : rename_information);
}

// What the directory `root` lists under `name` (its letters in any case): false when nothing.
// Listed, not opened, so that a link is seen as the link it is.
bool entry_at(HANDLE root, const std::wstring& name, NtDirectoryEntry& entry) {
  // The name a directory handle is searched for is fixed by its first search: a handle of its
  // own for each.
  HANDLE listing;
  if (open_at(root, L"", FILE_LIST_DIRECTORY | SYNCHRONIZE, nt_open, nt_directory_file | nt_synchronous_io,
              listing) < 0)
    return false;
  NtUnicode unicode{USHORT(name.size() * sizeof(WCHAR)), USHORT(name.size() * sizeof(WCHAR)),
                    const_cast<PWSTR>(name.c_str())};
  NtIoStatus io{};
  const NtStatus status = ntdll().query_directory(listing, nullptr, nullptr, nullptr, &io, &entry, sizeof entry,
                                                  id_both_directory_information, TRUE, &unicode, TRUE);
  CloseHandle(listing);
  return status >= 0;
}


std::wstring temporary_name(const std::wstring& directory) {
  static unsigned counter = 0;
  return directory + L".kelpview-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter) + L".tmp";
}

// The whole file copied into a new file of that name, where no hard link can be made.
bool copy_whole(HANDLE from, const std::wstring& name) {
  HANDLE to = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  if (to == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER start{};
  bool done = SetFilePointerEx(from, start, nullptr, FILE_BEGIN) != 0;
  static char buffer[1 << 16];
  for (DWORD got = 0; done && ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0;) {
    DWORD put = 0;
    done = WriteFile(to, buffer, got, &put, nullptr) && put == got;
  }
  if (!CloseHandle(to)) done = false;
  if (!done) DeleteFileW(name.c_str());
  return done;
}

// The whole file copied into a new file of that name in the held directory, where no hard link
// can be made. The error is left as the last error.
bool copy_whole_at(HANDLE from, HANDLE root, const std::wstring& name) {
  HANDLE to;
  const NtStatus status = open_at(root, name, GENERIC_WRITE | DELETE | SYNCHRONIZE, nt_create,
                                  nt_non_directory_file | nt_synchronous_io, to);
  if (status < 0) {
    SetLastError(ntdll().dos_error(status));
    return false;
  }
  LARGE_INTEGER start{};
  bool done = SetFilePointerEx(from, start, nullptr, FILE_BEGIN) != 0;
  static char buffer[1 << 16];
  for (DWORD got = 0; done && ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0;) {
    DWORD put = 0;
    done = WriteFile(to, buffer, got, &put, nullptr) && put == got;
  }
  if (!done) {
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(to, FileDispositionInfo, &gone, sizeof gone);
  }
  if (!CloseHandle(to)) done = false;
  return done;
}

bool already_there() { return GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS; }

// The same in the held directory, every name relative to it.
bool keep_held(HostWriteFile& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = temporary_name(L"");
    const NtStatus linked = name_at(file.handle, file.held->handle, candidate, true, false);
    if (linked >= 0) {
      file.kept = candidate;
      return true;
    }
    SetLastError(ntdll().dos_error(linked));
    if (!already_there() && copy_whole_at(file.handle, file.held->handle, candidate)) {
      file.kept = candidate;
      return true;
    }
    if (!already_there()) return false;
  }
  return false;
}

// The file kept under its second name moved over whatever has its name in the held directory.
bool move_held(HostWriteFile& file) {
  HANDLE kept;
  NtStatus status = open_at(file.held->handle, file.kept, DELETE | SYNCHRONIZE, nt_open,
                            nt_non_directory_file | nt_synchronous_io | nt_open_reparse_point, kept);
  if (status >= 0) {
    status = name_at(kept, file.held->handle, file.target, false, true);
    CloseHandle(kept);
  }
  if (status < 0) set_errno_from_status(status);
  return status >= 0;
}

// Removes the file of that name from the held directory.
void delete_held(HANDLE root, const std::wstring& name) {
  HANDLE gone;
  if (open_at(root, name, DELETE | SYNCHRONIZE, nt_open,
              nt_non_directory_file | nt_synchronous_io | nt_delete_on_close | nt_open_reparse_point, gone) >= 0)
    CloseHandle(gone);
}

// The complete file under a second name, which outlives the handle: a hard link, or a copy.
bool keep(HostWriteFile& file) {
  if (file.held) return keep_held(file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring candidate = temporary_name(file.directory);
    if (CreateHardLinkW(candidate.c_str(), file.temporary.c_str(), nullptr) ||
        (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS &&
         copy_whole(file.handle, candidate))) {
      file.kept = candidate;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool is_directory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE handle_of(OpenFile* file) {
  if (auto* reading = dynamic_cast<HostReadFile*>(file)) return reading->handle;
  if (auto* writing = dynamic_cast<HostWriteFile*>(file)) return writing->handle;
  return INVALID_HANDLE_VALUE;
}

// The file's handle closed (which deletes its temporary name) and the name it was kept under.
void forget(HostWriteFile& file) {
  if (file.handle != INVALID_HANDLE_VALUE) CloseHandle(file.handle);
  file.handle = INVALID_HANDLE_VALUE;
  if (!file.kept.empty()) {
    if (file.held) delete_held(file.held->handle, file.kept);
    else DeleteFileW(file.kept.c_str());
  }
  file.kept.clear();
  being_written.erase(&file);
}

// --- the output tree, held open ----------------------------------------------------------------

// A directory of the output tree: the part as the run wrote it and its handle.
struct HeldDirectory {
  std::string written;
  std::shared_ptr<HeldHandle> dir;
};

OutputTree<HeldDirectory> output_tree;

// Whether the first `count` parts of the name are the output directory or a directory below it,
// reached by names the chain can take: none "." or "..", nor a device's, past the output
// directory (the paths refuse those).
bool in_output_tree(const DosName& name, size_t count) {
  const DosName& root = output_tree.name;
  if (!output_tree.held || !ntdll().ok || name.drive != root.drive || name.from_root != root.from_root ||
      count < root.parts.size() || count > name.parts.size())
    return false;
  for (size_t i = 0; i < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    if (i < root.parts.size() && i < count) {
      if (part != root.parts[i]) return false;
    } else if (part == "." || part == ".." || windows_device_name(part)) {
      return false;
    }
  }
  return true;
}

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The directory handle opened (or made) from its parent is the directory its parent lists
// under the name: a directory, and no junction or symbolic link. Looked at through the handle
// and again in the parent's listing, since wine opens a Unix link it is told not to follow.
bool held_as_listed(HANDLE parent, const std::wstring& name, HANDLE opened) {
  BY_HANDLE_FILE_INFORMATION info;
  NtDirectoryEntry entry;
  if (!GetFileInformationByHandle(opened, &info) || !entry_at(parent, name, entry)) {
    errno = EEXIST;
    return false;
  }
  if (is_link(info.dwFileAttributes) || is_link(entry.attributes)) {
    errno = ELOOP;
    return false;
  }
  const uint64_t index = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (entry.id.QuadPart != 0 && uint64_t(entry.id.QuadPart) != index)) {
    errno = EEXIST;
    return false;
  }
  return true;
}

// The directory `part` of `parent` opened from it, made first where it is missing and `make`
// asks for that. A junction or symbolic link is never followed: ELOOP; what is no directory
// has ENOTDIR.
bool open_below(const HeldDirectory& parent, const std::string& part, bool make, HeldDirectory& held) {
  std::wstring name;
  if (!host_wide(part, name)) {
    errno = ENOENT;
    return false;
  }
  const HANDLE at = parent.dir->handle;
  for (int attempt = 0; attempt < 2; ++attempt) {
    NtDirectoryEntry entry;
    HANDLE opened;
    NtStatus status;
    if (entry_at(at, name, entry)) {
      if (is_link(entry.attributes)) errno = ELOOP;
      else if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = ENOTDIR;
      if (is_link(entry.attributes) || !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
      status = open_at(at, name, directory_access, nt_open,
                       nt_directory_file | nt_synchronous_io | nt_open_reparse_point, opened);
    } else if (!make) {
      errno = ENOENT;
      return false;
    } else {
      // Made and opened in one call: no moment falls between the two.
      status = open_at(at, name, directory_access, nt_create,
                       nt_directory_file | nt_synchronous_io | nt_open_reparse_point, opened);
      if (status == status_name_collision) continue;  // made meanwhile: look again
    }
    if (status < 0) {
      set_errno_from_status(status);
      return false;
    }
    auto dir = std::make_shared<HeldHandle>(opened);
    if (!held_as_listed(at, name, opened)) return false;
    held = {part, std::move(dir)};
    return true;
  }
  errno = EEXIST;
  return false;
}

bool reach(const DosName& name, size_t count, bool make, HeldDirectory& reached) {
  return output_tree.reach(name, count, make, reached, open_below);
}

// A new file of the output tree, in the directory reached through the chain.
OpenFile* create_held(const DosName& name) {
  HeldDirectory directory;
  if (!reach(name, name.parts.size() - 1, false, directory)) return nullptr;
  std::wstring last;
  if (!host_wide(name.parts.back(), last)) {
    errno = EACCES;
    return nullptr;
  }
  NtDirectoryEntry entry;
  if (entry_at(directory.dir->handle, last, entry) && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return nullptr;
  }
  auto* file = new HostWriteFile;
  file->held = directory.dir;
  file->target = last;
  // Deleted with its handle from the first moment, as on the paths.
  NtStatus status = status_name_collision;
  for (int attempt = 0; attempt < 100 && status == status_name_collision; ++attempt) {
    const std::wstring candidate = temporary_name(L"");
    status = open_at(directory.dir->handle, candidate, GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE,
                     nt_create, nt_non_directory_file | nt_synchronous_io | nt_delete_on_close, file->handle);
    if (status >= 0) file->temporary = candidate;
  }
  if (status < 0) {
    set_errno_from_status(status);
    delete file;
    return nullptr;
  }
  being_written.insert(file);
  return file;
}

class HostFiles final : public FileServices {
 public:
  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    auto search = std::make_shared<HostSearch>();
    record->search = search;
    search->attributes = attributes;
    const WinPath path = win_path(pattern);
    if (!path.ok || path.last.empty()) return dos_no_more_files;
    const std::string& last = path.last_bytes;
    if (last == "." || last == "..") {
      search->matches.push_back(last);
    } else {
      WIN32_FIND_DATAW data;
      const std::wstring all = path.directory + L"*";
      HANDLE listing = FindFirstFileExW(all.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                        nullptr, 0);
      if (listing == INVALID_HANDLE_VALUE) return dos_no_more_files;
      do {
        std::string name;
        if (!host_narrow(data.cFileName, name) || name == "." || name == "..") continue;
        if (dos_name_matches(last, name)) search->matches.push_back(name);
      } while (FindNextFileW(listing, &data));
      FindClose(listing);
      std::sort(search->matches.begin(), search->matches.end());
    }
    std::string directory;
    if (!host_narrow(path.directory, directory)) return dos_no_more_files;
    search->directory = directory;
    return find_next(record);
  }

  int find_next(DosFindRecord* record) override {
    auto* search = dynamic_cast<HostSearch*>(record->search.get());
    std::wstring directory;
    if (!search || !host_wide(search->directory, directory)) return dos_no_more_files;
    while (search->next < search->matches.size()) {
      const std::string& entry = search->matches[search->next++];
      if (!dos_search_returns(entry.c_str(), 0, 0) || windows_device_name(entry)) continue;
      std::wstring wide;
      if (!host_wide(entry, wide)) continue;
      WIN32_FILE_ATTRIBUTE_DATA data;
      uint8_t attribute = 0;
      if (!attributes_of(directory + wide, data)) continue;
      if (!entry_found(entry, data.dwFileAttributes, search->attributes, attribute)) continue;
      record->attribute = attribute;
      record->size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
      FILETIME local;
      WORD date = 0, time = 0;
      if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
          !FileTimeToDosDateTime(&local, &date, &time)) {
        date = (1 << 5) | 1;  // 1980-01-01
        time = 0;
      }
      record->date = date;
      record->time = time;
      std::memcpy(record->name, entry.c_str(), entry.size() + 1);
      return 0;
    }
    return dos_no_more_files;
  }

  int file_size(const char* path, int32_t* size) override {
    const WinPath host = win_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!host.ok || !attributes_of(host.whole(), data)) return -1;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return -1;
    *size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
    return 0;
  }

  OpenFile* open_read(const char* path) override {
    const WinPath host = win_path(path);
    if (!host.ok) {
      errno = ENOENT;
      return nullptr;
    }
    HANDLE handle = CreateFileW(host.whole().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      set_errno_from_last_error();
      return nullptr;
    }
    // A disk file only: a device or pipe under the name counts as missing, as DOS opens files.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      CloseHandle(handle);
      errno = EACCES;
      return nullptr;
    }
    auto* file = new HostReadFile;
    file->handle = handle;
    return file;
  }

  bool same_file(const char* a, const char* b) override {
    // A file is known by its volume's serial number and its index on that volume.
    const auto known_as = [](const char* path, BY_HANDLE_FILE_INFORMATION& info) {
      const WinPath host = win_path(path);
      if (!host.ok) return false;
      HANDLE handle = CreateFileW(host.whole().c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) return false;
      const bool got = GetFileInformationByHandle(handle, &info) != 0;
      CloseHandle(handle);
      return got;
    };
    BY_HANDLE_FILE_INFORMATION one, other;
    return known_as(a, one) && known_as(b, other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
  }

  bool names_link_or_device(const char* path) override {
    if (!path) return false;
    // \\.\ is the devices' own namespace (\\.\COM1, \\.\pipe\...), whatever follows.
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (separator(path[0]) && separator(path[1]) && path[2] == '.' && separator(path[3])) return true;
    // A device name (CON, NUL, COM1.IMG, NUL:) is the device in any directory.
    for (std::string part : dos_split_name(path).parts) {
      if (!part.empty() && part.back() == ':') part.pop_back();
      if (windows_device_name(part)) return true;
    }
    const WinPath host = win_path(path);
    if (!host.ok || host.last.empty()) return false;
    // A symbolic link, junction or any other reparse point is never taken for a file.
    const DWORD attributes = GetFileAttributesW(host.whole().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
  }

  void hold_output_directory(const char* path) override {
    release_output_directory();
    if (!path) return;
    output_tree.held = true;
    output_tree.name = dos_split_name(path);
    // The output directory's own path is the user's, links and all.
    const WinPath host = win_path(path);
    std::wstring whole = host.whole();
    if (!whole.empty() && whole.back() == L':') whole += L'.';  // a bare drive: its current directory
    const HANDLE handle = host.ok ? CreateFileW(whole.c_str(), directory_access, share_all, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                  : INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) {
      if (host.ok) set_errno_from_last_error();
      output_tree.error = host.ok ? errno : ENOENT;
      return;
    }
    output_tree.chain.push_back({"", std::make_shared<HeldHandle>(handle)});
  }

  void release_output_directory() override { output_tree = {}; }

  std::string file_identity(const char* path) override {
    const WinPath host = win_path(path);
    if (!host.ok) return {};
    HANDLE handle = CreateFileW(host.whole().c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info;
    const bool got = GetFileInformationByHandle(handle, &info) != 0 && GetFileType(handle) == FILE_TYPE_DISK &&
                     !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    if (!got) return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string((uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
  }

  int make_directory(const char* path) override {
    if (path) {
      const DosName name = dos_split_name(path);
      if (!name.parts.empty() && in_output_tree(name, name.parts.size())) {
        HeldDirectory made;
        return reach(name, name.parts.size(), true, made) ? 0 : -1;
      }
    }
    const WinPath host = win_path(path);
    if (!host.ok || host.last.empty()) {
      errno = EACCES;
      return -1;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      const DWORD attributes = GetFileAttributesW(host.whole().c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A junction or symbolic link is never followed.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) errno = ELOOP;
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
        else errno = ENOTDIR;
        return -1;
      }
      if (CreateDirectoryW(host.whole().c_str(), nullptr)) return 0;
      if (GetLastError() != ERROR_ALREADY_EXISTS) {
        errno = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return -1;
      }
    }
    return -1;
  }

  OpenFile* create(const char* path) override {
    if (path) {
      const DosName name = dos_split_name(path);
      if (!name.parts.empty() && in_output_tree(name, name.parts.size() - 1)) return create_held(name);
    }
    const WinPath host = win_path(path);
    if (!host.ok) {
      errno = EACCES;
      return nullptr;
    }
    if (host.last.empty() || host.last_bytes == "." || host.last_bytes == ".." ||
        is_directory(host.whole())) {
      errno = EISDIR;
      return nullptr;
    }
    auto* file = new HostWriteFile;
    file->target = host.whole();
    file->directory = host.directory;
    // Deleted with its handle from the first moment: a run killed at any point of the write
    // leaves nothing. Shared, so that the finished file can be linked under another name.
    for (int attempt = 0; attempt < 100 && file->handle == INVALID_HANDLE_VALUE; ++attempt) {
      const std::wstring candidate = temporary_name(host.directory);
      file->handle = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (file->handle != INVALID_HANDLE_VALUE) {
        file->temporary = candidate;
      } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (file->handle == INVALID_HANDLE_VALUE) {
      set_errno_from_last_error();
      delete file;
      return nullptr;
    }
    being_written.insert(file);
    return file;
  }

  int64_t read(OpenFile* file, void* buffer, size_t length) override {
    DWORD got = 0;
    if (!ReadFile(handle_of(file), buffer, DWORD(std::min<size_t>(length, 1u << 30)), &got, nullptr)) {
      set_errno_from_last_error();
      return -1;
    }
    return got;
  }

  int64_t write(OpenFile* file, const void* data, size_t length) override {
    const HANDLE handle = handle_of(file);
    size_t done = 0;
    while (done < length) {
      DWORD put = 0;
      const DWORD chunk = DWORD(std::min<size_t>(length - done, 1u << 30));
      if (!WriteFile(handle, static_cast<const char*>(data) + done, chunk, &put, nullptr) || put == 0) {
        if (put == 0 && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
        set_errno_from_last_error();
        return -1;
      }
      done += put;
    }
    return int64_t(done);
  }

  int64_t seek(OpenFile* file, int64_t offset, int origin) override {
    const DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : 3;
    if (method == 3) {
      errno = EINVAL;
      return -1;
    }
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(handle_of(file), distance, &position, method)) {
      errno = EINVAL;
      return -1;
    }
    return position.QuadPart;
  }

  int close(OpenFile* file) override {
    int result = 0;
    if (auto* writing = dynamic_cast<HostWriteFile*>(file)) {
      // Whole now: kept under a second name past the close, then moved over whatever has the
      // name. Only a run killed between the two leaves that second name behind.
      if (!keep(*writing)) {
        set_errno_from_last_error();
        result = -1;
      }
      if (!CloseHandle(writing->handle)) result = -1;
      writing->handle = INVALID_HANDLE_VALUE;
      if (result == 0 && writing->held) {
        if (!move_held(*writing)) result = -1;
      } else if (result == 0 && !MoveFileExW(writing->kept.c_str(), writing->target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        set_errno_from_last_error();
        result = -1;
      }
      if (result == 0) writing->kept.clear();
      forget(*writing);
    } else if (auto* reading = dynamic_cast<HostReadFile*>(file)) {
      if (!CloseHandle(reading->handle)) result = -1;
    }
    delete file;
    return result;
  }

  void give_up(OpenFile* file) override {
    if (auto* writing = dynamic_cast<HostWriteFile*>(file)) {
      forget(*writing);
      delete file;
      return;
    }
    close(file);
  }
};

}  // namespace

FileServices& host_files() {
  static HostFiles files;
  return files;
}

std::string dos_host_path(const char* path, bool) {
  const WinPath host = win_path(path);
  std::string bytes;
  if (!host.ok || !host_narrow(host.whole(), bytes)) return {};
  return bytes;
}

void host_files_remove_temporaries() {
  for (HostWriteFile* file : std::set<HostWriteFile*>(being_written)) forget(*file);
}
