// The diagnostics of --replace: files inside a disk image given new contents, in a patched copy.
#pragma once
#include <cstdint>

enum class ReplaceRefusal {
  no_image,           // path: no part of it names a file to enter
  not_image,          // path: detail, the file it enters, holds no FAT volume kelpview reads
  two_images,         // path: enters detail, another image than the first pair's
  volume_missing,     // path: names none of detail's volumes (a: their count)
  missing,            // path: names no file inside detail
  is_directory,       // path: a directory
  nested,             // path: a part before its last is a file (an image inside the image)
  not_fat,            // path: on a CD-ROM's ISO 9660 volume
  no_room,            // path: a clusters more wanted, b free
  too_large,          // path: detail (the new contents) beyond what a FAT file holds
  damaged,            // path: its cluster chain loops, or the volume's FAT is too large (or its
                      // directories too many)
  cross_linked,       // path: its cluster chain runs into the clusters of the directory detail
  not_stored,         // the image's container keeps some sector to change as no plain bytes
  overlap,            // the image's volumes overlap where bytes change
  into_original,      // path (--into) names the image itself
  into_inside_image,  // path (--into) lies inside a disk image
  into_special,       // path (--into) names a link, a device, a pipe or a socket (or a name
                      // that stands for one), never a copy to be replaced
};
void diagnose_replace_refused(ReplaceRefusal why, const char* path, const char* detail = "",
                              uint64_t a = 0, uint64_t b = 0);
// The patched copy written whole: the files replaced and the bytes of it that changed.
void diagnose_replace_written(const char* path, long files, uint64_t bytes);
// The replace's command line is not one it takes.
enum class ReplaceUsage { pair, into, no_pair, operand };
void diagnose_replace_usage(ReplaceUsage usage, const char* argument = "");
