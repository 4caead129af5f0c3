// The walk of a path through the images it enters: the host file that is an image, then in each
// image a volume (by its number, where it holds several), directories by their short or long
// names, and files that are images in turn; ".." goes back out.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "diskimage/path/directory_index.h"
#include "diskimage/path/image_cache.h"
#include "dos/dos_names.h"
#include "dos/file_services.h"

// Where a path goes into an image: the image, and the path part that names its file.
struct Start {
  OpenedImage* opened = nullptr;
  size_t part = 0;
};

// Where a walk stands in one image of the chain: its volume (once chosen, where it has several)
// and the directories gone down from that volume's root.
struct Level {
  OpenedImage* opened = nullptr;
  size_t part = 0;      // the path part naming the image's file
  bool chosen = false;  // a volume is chosen: always where the image has one
  bool named = false;   // chosen by a part naming its number
  size_t volume = 0;
  std::vector<ImageEntry> path;
};

// Where a path's parts lead from the image it enters: a place inside an image, a path on the
// host (where ".." led back out), or nowhere, and why.
struct Walked {
  enum class Kind { image, host, failed } kind = Kind::failed;
  std::vector<Level> levels;  // the chain of images, the innermost last
  // Kind host: the path on the host, whose parts are the path's [0, kept) then [resumed, end).
  DosName host;
  size_t kept = 0, resumed = 0;
  SearchMiss miss;  // kind failed
  size_t failed_part = 0;  // kind failed: the part it failed at
};

// The path's drive and root and its first `count` parts, written one way whatever their case.
std::string key_of(const DosName& name, size_t count);
bool dots(const std::string& part);
// A name whose extension is one a PC-98 disk image is commonly kept under: where such a file
// holds no volume that can be read, the diagnostics say it is an image that cannot be read.
bool image_extension(const std::string& path);
// The path a walk led back out to on the host, written as DOS writes it; "." where it is the
// directory the path started in.
std::string host_path_of(DosName name, bool directory = false);

// A file a path names inside a disk image on the host, for the writer of patched copies: found
// by the walk the reader goes by, in the image's own volume (an image inside it is none of its
// files).
struct FileInImage {
  enum class Problem {
    none,
    no_image,        // no part before the last names a host file
    not_image,       // the host file is no disk image
    volume_missing,  // the image holds several volumes, and the path names none of them
    not_fat,         // the volume is no FAT volume
    missing,         // nothing of that name
    is_directory,    // the last part names a directory
    through_file,    // a part before the last names a file
  } problem = Problem::no_image;
  std::string image;      // the image file's path, as the path writes it
  size_t image_parts = 0;  // the path's parts up to the image file's, that one included
  OpenedImage* opened = nullptr;
  size_t volume = 0;
  std::vector<ImageEntry> directories;  // gone down from the root, in order
  ImageEntry file;
};

class PathWalk {
 public:
  PathWalk(FileServices& host, ImageCache& images, DirectoryIndex& directories)
      : host_(host), images_(images), directories_(directories) {}

  // Where the path goes into a host image opened before, found by the image file's path alone:
  // a regular file on the host, so nothing of the host's lies under it.
  Start entered(const char* path);
  // Where the path goes into a host image: the first part, not the last, that names an image
  // file.
  Start locate(const char* path);
  // The same for a path split, and the part naming a host file (an image or not) in file_part.
  Start locate(const DosName& name, size_t* file_part = nullptr);
  // The file a path names inside a host image (see FileInImage).
  FileInImage file_in_image(const char* path);
  // Walks the parts after the image file's, up to `end`, as directories: "." stays, ".." goes
  // back (out of a volume named, then out of the image, to the directory that holds its file),
  // a number chooses a volume, a directory is gone into by its short or long name, and a file
  // that is an image is entered in turn.
  Walked walk(const DosName& name, Start start, size_t end);
  // The directory a level stands in.
  const Directory* directory_at(const Level& level);

  static Level level_of(OpenedImage* opened, size_t part);
  // The partition-table entry or D88 disk of the level's image named `part`, DOS or not.
  static const ImageVolume* volume_named(const Level& level, const std::string& part);
  // True where the part, in the root of an image's one volume, names that volume by its number:
  // no entry of the root has that name.
  static bool names_its_volume(const Level& level, const Directory& root, const std::string& part);
  // What a miss inside the level's image says of it: the image and, where it has several, its
  // volumes.
  static void describe(const Level& level, const DosName& name, SearchMiss& miss);

 private:
  static Walked failed(Walked& walked, const DosName& name, size_t part, SearchMiss::Reason reason);

  FileServices& host_;
  ImageCache& images_;
  DirectoryIndex& directories_;
};

// The walk with the images and the directories it keeps, for a caller of its own (the writer of
// patched copies) over the services given.
struct ImagePaths {
  explicit ImagePaths(FileServices& host, NameRules rules = host_name_rules())
      : directories(rules), images(host, directories), walk(host, images, directories) {}
  DirectoryIndex directories;
  ImageCache images;
  PathWalk walk;
};
