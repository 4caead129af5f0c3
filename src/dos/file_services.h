// The one seam every byte of the program's files crosses: the directory search, file status,
// opening for reading, reading, seeking, closing, creating, writing and giving up a file. Behind
// it: each host's directory tree (host/posix, host/win) and, around it, the services that enter
// disk images (diskimage/path/image_files.h); a test may put a double of its own in their place. The
// program reaches it through the DOS services (dos.h) and streams (stream.h). A failure says why
// in errno, which the image layer passes on from the host's.
#pragma once
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint8_t dos_attr_read_only = 0x01;
constexpr uint8_t dos_attr_hidden = 0x02;
constexpr uint8_t dos_attr_system = 0x04;
constexpr uint8_t dos_attr_volume = 0x08;
constexpr uint8_t dos_attr_directory = 0x10;
constexpr uint8_t dos_attr_archive = 0x20;

// DOS's answer to a search that finds no (more) entries: "no more files", kept as the DOS
// program's own error code.
constexpr int dos_no_more_files = 18;

// The one filter of every directory search, the host's and a disk image's alike: an entry is
// returned when DOS could list its name (no longer than NAME_MAX) and it is a directory, hidden
// or system entry only where the search asked for that attribute; a volume label never is.
bool dos_search_returns(const char* name, uint8_t attribute, uint8_t wanted);

// What a search keeps between find-first and find-next: each implementation's own, which only
// the implementation that began the search reads.
struct SearchState {
  virtual ~SearchState() = default;
};

// The find record DOS keeps between find-first and find-next: the found entry's fields, as DOS
// fills them, and the search's own state.
struct DosFindRecord {
  uint8_t reserved[21] = {};
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;
  int32_t size = 0;
  char name[NAME_MAX + 1] = {};  // inside a disk image, the entry's short name
  // Inside a disk image, the entry's VFAT long name in the host's text, where it has one that is
  // one path component of the host (a path may name the entry by it); empty on the host's tree.
  std::string long_name;
  // For a directory: what tells it from every other directory a search can reach (the same
  // directory reached by two paths has the same one), empty where the implementation cannot
  // tell. A walk over a whole tree enters each directory once, so a stranger's image whose
  // directories point back at themselves cannot keep it going.
  std::string identity;
  // Set by find_first, found or not, where the directory searched lies in a disk image and its
  // cluster chain runs on into clusters another directory was read from: its entries stop there
  // (the ones after are the other directory's).
  bool stops_short = false;
  std::shared_ptr<SearchState> search;
};

// Why a search found nothing, for the diagnostics: how far the pattern's path leads.
struct SearchMiss {
  enum class Reason {
    no_match,          // the directory exists; no entry matches the last part
    is_directory,      // the pattern, without wildcards, names a directory
    missing,           // `missing` (the path up to the part that is not there) does not exist
    not_a_directory,   // `missing` is a file, neither a directory nor a disk image
    image_unreadable,  // `missing` looks like a disk image but holds no volume that can be read
    volume_missing,    // `image` holds several volumes, and the path names none of them
  };
  Reason reason = Reason::no_match;
  std::string missing;
  std::string image;                // the image file the path enters, when it enters one
  std::vector<std::string> volumes;  // the volumes it offers (partitions, or a D88 file's disks)
  bool disks = false;               // the volumes are a D88 file's disks, not partitions
};

// One volume of a disk image as a listing shows it: a hard disk's partition (numbered by its
// entry in the partition table) or a D88 file's disk (by its place in the file), named by its
// number, in that order.
struct ImageVolumeInfo {
  std::string name;          // the number that names its directory
  bool disk = false;         // a D88 file's disk (else a partition, or the image's one volume)
  uint64_t offset = 0;       // where it starts on its disk, in bytes
  // Where its bytes start in the host's file the walk entered (the outermost image), where they
  // lie there in one run as they stand: what tools that take an offset into the file need.
  bool in_one_run = false;
  uint64_t file_offset = 0;
  uint64_t size = 0;         // its bytes: the partition entry's, else the volume's (0 where not known)
  unsigned fat_bits = 0;     // 12, 16 or 32 for a DOS volume
  bool dos = true;           // false: an entry or disk that holds no DOS volume (listed, not entered)
  uint8_t system = 0;        // the partition table's system byte (PC-98: the sid; MBR: the type)
  std::string label;         // a D88 disk's name in the host's text, each control character as '?'
  std::string container;     // what the image file is: "HDI", "D88", "NFD r1", "CUE/BIN", ...
  // What tells the image holding the volume from every other image a walk can reach, two ways:
  // the file it is (the host's file, or the first cluster of a file in an image's volume) and,
  // for an image inside another, the bytes it is read from (where they lie in the host's file).
  // An image reached again by another path, entry or volume has the same one of either. Empty
  // where it cannot be told.
  std::string image_file, image_bytes;
  // What tells this volume from every other volume (the same one named twice by a partition
  // table has the same one); the directory identity of its root. Empty where it cannot be told.
  std::string identity;
  // Directory entries of 32 bytes the host's bytes of the image hold room for: 0 for an image
  // inside another, whose bytes are the outer image's. A walk's bound on entries follows it.
  uint64_t entry_slots = 0;
};

// The drive, root and first `count` parts of a DOS path, written as DOS writes them.
struct DosName;
std::string dos_path_prefix(const DosName& name, size_t count);

// One open file of an implementation.
struct OpenFile {
  virtual ~OpenFile() = default;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // 0 when an entry was found (the record holds it), nonzero when there is none. Names the
  // DOS search could never list are not returned.
  virtual int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) = 0;
  virtual int find_next(DosFindRecord* record) = 0;

  // File status by name, hidden and system files included: 0 and the size, or -1.
  virtual int file_size(const char* path, int32_t* size) = 0;

  // A regular file opened for reading, never waiting on a pipe or device; null (and errno)
  // when there is none.
  virtual OpenFile* open_read(const char* path) = 0;

  // A new file to be written under the name: it has no name until it is closed whole, and then
  // takes the name over whatever had it. Null (and errno) when it cannot be made.
  virtual OpenFile* create(const char* path) = 0;

  // Bytes read, 0 at the end, -1 on an error.
  virtual int64_t read(OpenFile* file, void* buffer, size_t length) = 0;
  // Bytes written (all of them), or -1 when they could not all be written.
  virtual int64_t write(OpenFile* file, const void* data, size_t length) = 0;
  // The new position, counted from the start (origin 0), the position (1) or the end (2); -1
  // when it cannot be taken.
  virtual int64_t seek(OpenFile* file, int64_t offset, int origin) = 0;
  int64_t tell(OpenFile* file) { return seek(file, 0, 1); }
  // Bytes read at an offset, the position left alone where the host can (a disk image is read
  // so); -1 on an error.
  virtual int64_t read_at(OpenFile* file, void* buffer, size_t length, uint64_t offset) {
    if (seek(file, int64_t(offset), 0) != int64_t(offset)) return -1;
    return read(file, buffer, length);
  }

  // Makes the directory unless a directory of that name (in any case) is there: 0, or -1 and
  // errno. What has the name and is no directory, a link to one included, is never followed:
  // ELOOP for a link, ENOTDIR for anything else.
  virtual int make_directory(const char*) {
    errno = EROFS;
    return -1;
  }

  // Holds the output directory open to the end of the run, found by its name as the user wrote
  // it, links and all. From then on every directory made below it, and every file created in
  // those or in it, is reached from there one part at a time, never through a link: a link
  // swapped in for a directory of the output tree while the run writes leads nowhere. Where it
  // cannot be opened, what is created in it fails with the reason.
  virtual void hold_output_directory(const char*) {}
  // Lets go of the output directory and every directory held below it.
  virtual void release_output_directory() {}

  // True when both names lead to one existing file of the host, whatever their spelling and
  // whatever links lie on the way: a copy must never be written over its own original.
  virtual bool same_file(const char*, const char*) { return false; }

  // True when a file created under the name would take the place of something that is neither
  // a regular file nor a directory: a link (on Windows any reparse point), a device, a pipe or
  // a socket, or a name that stands for a device wherever it is (Windows' NUL, CON, \\.\...).
  // Only the directories on the way are followed; nothing is opened.
  virtual bool names_link_or_device(const char*) { return false; }

  // What tells the regular file the path names from every other file of the host (the same file
  // under another name or through a link has the same one); empty where there is none or the
  // implementation cannot tell.
  virtual std::string file_identity(const char*) { return {}; }

  // Closes the file; a created file takes its name here. 0, or -1 when that failed.
  virtual int close(OpenFile* file) = 0;
  // Closes a created file that will not be finished: the name stays as it was.
  virtual void give_up(OpenFile* file) = 0;

  // The volumes of the disk image the path names (a regular file read as one, or a file inside an
  // image entered), empty when it names no image. Only an implementation that enters images has
  // any.
  virtual std::vector<ImageVolumeInfo> image_volumes(const char*) { return {}; }

  // The path's parts up to the one naming the host's file of the disk image the path goes into,
  // that one counted; 0 where it goes into none (the whole path lies on the host). Only an
  // implementation that enters images has any.
  virtual size_t image_file_parts(const char*) { return 0; }

  // Why find_first finds nothing for the pattern (a DOS path). This one walks the path's parts
  // with directory searches; an implementation that enters images says more.
  virtual SearchMiss explain_miss(const char* pattern);

  // Drops what the implementation keeps between calls (disk images entered, directories read),
  // so that the next run reads the files as they are then. No file may be open.
  virtual void forget_kept() {}
};

// The implementation the program uses: the one start-up wired (the host's files with disk images
// entered, files_with_images(host_files())) unless a test put another in place.
FileServices& file_services();
void set_file_services(FileServices* services);  // null puts the wired one back
void wire_file_services(FileServices& services);
// forget_kept of the services in place and of the wired ones.
void file_services_forget_kept();
// release_output_directory of the same.
void file_services_release_output();
