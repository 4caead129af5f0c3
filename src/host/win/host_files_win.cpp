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
#include <set>

#include "dos/dos_names.h"
#include "dos/host_names.h"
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

struct HostWriteFile : OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring target;     // the file's name once it is whole
  std::wstring directory;  // where it is written, with a separator behind ("" for here)
  std::wstring temporary;  // its name while it is written; it goes when the handle closes
  std::wstring kept;       // the name it is kept under once whole, until it is moved
};

std::set<HostWriteFile*> being_written;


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

// The complete file under a second name, which outlives the handle: a hard link, or a copy.
bool keep(HostWriteFile& file) {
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
  if (!file.kept.empty()) DeleteFileW(file.kept.c_str());
  file.kept.clear();
  being_written.erase(&file);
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
      if (result == 0 && !MoveFileExW(writing->kept.c_str(), writing->target.c_str(),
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
