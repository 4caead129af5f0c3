/*
 * Follows a DOS path from the host into disk images and into images stored inside those. A caller
 * first gets a Start, either from entered, which asks only the images already opened, or from
 * locate, which tries the path's prefixes on the host; walk then takes that Start and keeps a
 * stack of Levels, the innermost image last. The walk ends at a place in an image, at a path back
 * on the host, or in a failure described by a SearchMiss. file_in_image runs the same sequence and
 * turns its outcome into a Problem or a found entry.
 */
#include "diskimage/path/path_walk.h"

namespace {

// Takes the half-open range [from, to), so an equal pair gives an empty string; `to` must not pass
// the end of `parts`.
std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

// The separator keeps rooted and relative paths apart: with drive A and the part GAMES, a rooted
// path gives A\GAMES and a relative one A:GAMES. Both entered and locate build their keys here, so
// an image opened through one is found by the other.
std::string key_of(const DosName& name, size_t count) {
  std::string key;
  if (name.drive) key += name.drive;
  key += name.from_root ? "\\" : ":";
  return key + dos_folded(joined(name.parts, 0, count));
}

bool dots(const std::string& part) { return part == "." || part == ".."; }

bool image_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A dot followed by a separator belongs to a directory: DISK.HDI\README has no extension of its
  // own.
  if (dot == std::string::npos || path.find_first_of("\\/", dot) != std::string::npos) return false;
  static const char* const extensions[] = {"HDI", "FDI", "NHD", "D88", "D98", "88D", "HDM", "XDF",
                                           "DUP", "2HD", "TFD", "FDD", "HDD", "IMG", "NFD", "DCP", "DCU",
                                           "THD", "SLH", "VHD", "HDN", "HDS", "ISO", "CUE", "CCD", "MDS",
                                           "MDF", "NRG", "BIN"};
  const std::string extension = dos_folded(path.substr(dot + 1));
  for (const char* one : extensions)
    if (extension == one) return true;
  return false;
}

// `name` is a copy, so the added "." does not reach the caller's path.
std::string host_path_of(DosName name, bool directory) {
  if (name.parts.empty() || directory) name.parts.push_back(".");
  return dos_path_prefix(name, name.parts.size());
}

Start PathWalk::entered(const char* path) {
  if (!path || images_.empty()) return {};
  const DosName name = dos_split_name(path);
  // The count stops short of the last part, so a path ending at the image file itself is not
  // entered. With parts X, D.HDI, F, a match at count 2 returns part 1.
  for (size_t count = 1; count < name.parts.size(); ++count)
    if (OpenedImage* opened = images_.host_image_keyed(key_of(name, count))) return {opened, count - 1};
  return {};
}

Start PathWalk::locate(const char* path) {
  if (!path) return {};
  return locate(dos_split_name(path));
}

// The first prefix the host reports as a file settles the search, image or not. `file_part` is
// left untouched when there is none, so a caller must preset it to tell the cases apart.
Start PathWalk::locate(const DosName& name, size_t* file_part) {
  for (size_t i = 0; i + 1 < name.parts.size(); ++i) {
    const std::string candidate = dos_path_prefix(name, i + 1);
    int32_t size = 0;
    if (host_.file_size(candidate.c_str(), &size) != 0) continue;  // a directory, or nothing
    if (file_part) *file_part = i;
    OpenedImage* opened = images_.image_at(candidate, key_of(name, i + 1));
    if (!opened) return {};  // an ordinary file: nothing lies inside it
    return {opened, i};
  }
  return {};
}

// With a single volume the level is ready at once at volume 0; otherwise a path part has to choose
// before a directory may be looked up.
Level PathWalk::level_of(OpenedImage* opened, size_t part) {
  Level level;
  level.opened = opened;
  level.part = part;
  level.chosen = opened->image->volume_count() == 1;
  return level;
}

// Searches the partitions, which also list volumes that are not DOS, so a match here is no index
// for volume().
const ImageVolume* PathWalk::volume_named(const Level& level, const std::string& part) {
  for (const ImageVolume& volume : level.opened->image->partitions())
    if (volume.name == part) return &volume;
  return nullptr;
}

// Mirrors the order walk uses: an entry called "1" in the root, file or directory, wins over
// volume number 1.
bool PathWalk::names_its_volume(const Level& level, const Directory& root, const std::string& part) {
  if (!level.path.empty() || level.named || level.opened->image->volume_count() != 1) return false;
  const ImageVolume* volume = volume_named(level, part);
  return volume && volume->dos && !entry_named(root, part, true) && !entry_named(root, part, false);
}

void PathWalk::describe(const Level& level, const DosName& name, SearchMiss& miss) {
  const DiskImage& image = *level.opened->image;
  miss.image = dos_path_prefix(name, level.part + 1);
  if (image.volume_count() < 2) return;
  for (size_t v = 0; v < image.volume_count(); ++v) miss.volumes.push_back(image.volume(v).name);
  miss.disks = image.volume(0).container == ImageContainer::d88;
}

// Needs at least one level left, as the innermost one supplies the image named in the miss.
Walked PathWalk::failed(Walked& walked, const DosName& name, size_t part, SearchMiss::Reason reason) {
  walked.kind = Walked::Kind::failed;
  describe(walked.levels.back(), name, walked.miss);
  walked.miss.reason = reason;
  walked.miss.missing = dos_path_prefix(name, part + 1);
  walked.failed_part = part;
  return walked;
}

// `start.opened` must not be null, and `end` must not exceed the number of parts.
Walked PathWalk::walk(const DosName& name, Start start, size_t end) {
  Walked walked;
  walked.levels.push_back(level_of(start.opened, start.part));
  for (size_t i = start.part + 1; i < end; ++i) {
    const std::string& part = name.parts[i];
    Level& level = walked.levels.back();
    if (part == ".") continue;
    if (part == "..") {
      // ".." undoes one step at a time: a directory first, then a volume number, then the image
      // itself.
      if (!level.path.empty()) {
        level.path.pop_back();
      } else if (level.named) {
        level.named = false;
        level.chosen = level.opened->image->volume_count() == 1;
      } else {
        // Saved before the pop, which destroys the level that `level` refers to. If an outer image
        // remains, its own path still stands at the directory holding the inner image's file.
        const size_t image_part = level.part;
        walked.levels.pop_back();
        if (walked.levels.empty()) {
          walked.kind = Walked::Kind::host;
          walked.host.drive = name.drive;
          walked.host.from_root = name.from_root;
          walked.host.parts.assign(name.parts.begin(), name.parts.begin() + std::ptrdiff_t(image_part));
          // The rest of the whole path is taken, even beyond `end`. For G, D.HDI, "..", X the
          // image is part 1 and ".." part 2, so the host parts become G, X with kept 1 and resumed
          // 3.
          walked.host.parts.insert(walked.host.parts.end(), name.parts.begin() + std::ptrdiff_t(i + 1),
                                   name.parts.end());
          walked.kept = image_part;
          walked.resumed = i + 1;
          return walked;
        }
      }
      continue;
    }
    const DiskImage& image = *level.opened->image;
    if (!level.chosen) {
      // An image of several volumes: the part names one by its number.
      size_t v = 0;
      while (v < image.volume_count() && image.volume(v).name != part) ++v;
      // Names and indexes can differ: if only partitions 1 and 3 hold DOS volumes, the part "3"
      // selects index 1, while "2" fails below as unreadable and "9" as missing.
      if (v < image.volume_count()) {
        level.chosen = level.named = true;
        level.volume = v;
        continue;
      }
      return failed(walked, name, i, volume_named(level, part) ? SearchMiss::Reason::image_unreadable
                                                               : SearchMiss::Reason::volume_missing);
    }
    const Directory* directory = directory_at(level);
    if (!directory) return failed(walked, name, i, SearchMiss::Reason::missing);
    if (const ImageEntry* next = entry_named(*directory, part, true)) {
      level.path.push_back(*next);
      continue;
    }
    if (const ImageEntry* file = entry_named(*directory, part, false)) {
      const ImageEntry entry = *file;  // entering another image may drop the directory
      if (OpenedImage* inner = images_.image_in_file(*level.opened, level.volume, entry)) {
        // The push may move the levels and leave `level` dangling, so the loop goes straight on to
        // the next part.
        walked.levels.push_back(level_of(inner, i));
        continue;
      }
      return failed(walked, name, i,
                    image_extension(part) && level.opened->depth < max_depth
                        ? SearchMiss::Reason::image_unreadable
                        : SearchMiss::Reason::not_a_directory);
    }
    // The one volume of an image is also named by its number, where its root holds no entry
    // of that name (the entries are looked for above).
    if (level.path.empty() && !level.named) {
      if (const ImageVolume* volume = volume_named(level, part)) {
        if (!volume->dos) return failed(walked, name, i, SearchMiss::Reason::image_unreadable);
        // The volume index stays 0, the only one there is; the flag makes a later ".." take back
        // the number instead of leaving the image.
        level.named = true;
        continue;
      }
    }
    return failed(walked, name, i, SearchMiss::Reason::missing);
  }
  walked.kind = Walked::Kind::image;
  return walked;
}

// The level must have its volume chosen. The last entry gone into is enough to find the directory,
// and an empty path is given as a bare entry marked as a directory, standing for the root.
const Directory* PathWalk::directory_at(const Level& level) {
  ImageEntry root;
  root.attribute = dos_attr_directory;
  return directories_.directory_of(level.opened, *level.opened->image, level.volume,
                                   level.path.empty() ? root : level.path.back());
}


FileInImage PathWalk::file_in_image(const char* path) {
  FileInImage found;
  const DosName name = dos_split_name(path);
  // SIZE_MAX means no part named a host file; the result then keeps its initial no_image.
  size_t file_part = SIZE_MAX;
  Start start = entered(path);
  if (start.opened) file_part = start.part;
  else start = locate(name, &file_part);
  if (file_part == SIZE_MAX) return found;
  found.image = dos_path_prefix(name, file_part + 1);
  found.image_parts = file_part + 1;
  if (!start.opened) {
    found.problem = FileInImage::Problem::not_image;
    return found;
  }
  found.opened = start.opened;
  const DiskImage& image = *start.opened->image;
  // Cannot wrap: both lookups leave out the last part, so a hit means there are at least two.
  const size_t last = name.parts.size() - 1;
  const Walked walked = walk(name, start, last);
  const auto problem = [&](FileInImage::Problem why) {
    found.problem = why;
    return found;
  };
  if (walked.kind == Walked::Kind::host) {  // ".." led back out of the image
    if (image.volume_count() > 1) return problem(FileInImage::Problem::volume_missing);
    return problem(image.fat_volume(0) ? FileInImage::Problem::missing : FileInImage::Problem::not_fat);
  }
  // The front level is the image on the host. An inner image entered and left again by ".." has
  // already been popped, so it does not count against the path.
  const Level& outer = walked.levels.front();
  if (!outer.chosen) return problem(FileInImage::Problem::volume_missing);
  found.volume = outer.volume;
  if (!image.fat_volume(outer.volume)) return problem(FileInImage::Problem::not_fat);
  // An image inside the image is entered by the walk; its files are no files of this one.
  if (walked.levels.size() > 1) return problem(FileInImage::Problem::through_file);
  const Directory* directory = directory_at(outer);
  if (walked.kind == Walked::Kind::failed) {
    // image_unreadable has two causes, a file that could not be entered and the number of a volume
    // that is not DOS; looking the part up as a file tells them apart.
    const bool a_file = walked.miss.reason == SearchMiss::Reason::not_a_directory ||
                        (walked.miss.reason == SearchMiss::Reason::image_unreadable && directory &&
                         entry_named(*directory, name.parts[walked.failed_part], false));
    return problem(a_file ? FileInImage::Problem::through_file : FileInImage::Problem::missing);
  }
  if (!directory) return problem(FileInImage::Problem::missing);
  const std::string& wanted = name.parts[last];
  if (const ImageEntry* file = entry_named(*directory, wanted, false)) {
    found.directories = outer.path;
    found.file = *file;
    return problem(FileInImage::Problem::none);
  }
  return problem(entry_named(*directory, wanted, true) ? FileInImage::Problem::is_directory
                                                       : FileInImage::Problem::missing);
}
