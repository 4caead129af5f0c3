// A patched copy of a disk image: files of its FAT volumes given new contents, worked out as
// the byte ranges of the image file that change. The image stays read-only; the caller copies
// the image file and puts these ranges in place of the bytes they cover.
//
// A file of as many clusters as before is written over its own; one of more takes free ones
// (the first free, in cluster order), one of fewer gives its last back. Every FAT copy kept
// current (FAT32 with mirroring off: the active one), FAT32's free count and the directory
// entry's size, first cluster, time and date follow. Only the sectors that change are held.
// No cluster of any directory of the volume (all of them walked from the root before anything
// is allocated) is ever a file's, whatever a damaged FAT says of it.
// Nothing in the image is trusted: a chain that loops or a target the container does not store
// as plain bytes (a sector a container keeps as one repeated byte, a missing one) refuses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/volumes/disk_image.h"

// A run of the image file's bytes and what they become.
struct ImageChange {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

enum class PatchProblem {
  none,
  not_fat,       // the volume is no FAT volume (an ISO 9660 one)
  missing,       // the path names nothing on the volume
  is_directory,  // the path names a directory
  through_file,  // a part before the last names a file (an image inside the image)
  no_room,       // the volume's free clusters are too few; `need` and `free` say how many
  too_large,     // more than a FAT file can hold (4 GB - 1)
  damaged,       // the file's chain loops, its FAT cannot be held, or its directories are too many
  cross_linked,  // the file's chain runs into a directory's clusters; `directory` says which
  not_stored,    // a byte to change is not stored as itself in the image file
  overlap,       // two changes fall on the same bytes of the image file (overlapping volumes)
};

struct PatchResult {
  PatchProblem problem = PatchProblem::none;
  uint64_t need = 0, free = 0;  // clusters, for no_room
  std::string directory;        // for cross_linked: its path on the volume, parts joined by '\'
                                // in the host's text ("" for the root)
};

class ImagePatch {
 public:
  explicit ImagePatch(const DiskImage& image);
  ~ImagePatch();

  // Gives a file of volume v these contents and the time and date words, the file as the
  // reader's walk found it (path_walk.h): `directories` are the directories gone down from the
  // root, in order, and `file` the entry the last one lists, where its record stands. Nothing
  // changes when it refuses.
  PatchResult replace(size_t volume, const std::vector<ImageEntry>& directories, const ImageEntry& file,
                      const std::vector<uint8_t>& contents, uint16_t time, uint16_t date);
  // The same for the file `parts` name on volume v (short names in either case, or long names),
  // found by the reader's rules (file_on_volume).
  PatchResult replace(size_t volume, const std::vector<std::string>& parts,
                      const std::vector<uint8_t>& contents, uint16_t time, uint16_t date);

  // The image file's bytes to change, by offset, none overlapping.
  PatchResult changes(std::vector<ImageChange>& out) const;

  // One volume's FAT as changed and the sectors changed.
  struct VolumeState;

 private:
  const DiskImage& image_;
  std::map<size_t, std::unique_ptr<VolumeState>> volumes_;
};
