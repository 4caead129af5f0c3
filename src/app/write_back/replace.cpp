#include "app/write_back/replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/write_back/replace_messages.h"
#include "diskimage/patch/image_patch.h"
#include "diskimage/path/path_walk.h"
#include "diskimage/volumes/disk_image.h"
#include "dos/dos.h"
#include "dos/dos_names.h"
#include "dos/file_services.h"
#include "dos/stream.h"
#include "session/diagnostics/command_line.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/output_files.h"
#include "session/end_run.h"

namespace {

[[noreturn]] void usage(ReplaceUsage usage, const char* argument = "") {
  diagnose_replace_usage(usage, argument);
  end_run_with_status(exit_usage);
}

[[noreturn]] void refuse(ReplaceRefusal why, const std::string& path, const std::string& detail = "",
                         uint64_t a = 0, uint64_t b = 0) {
  diagnose_replace_refused(why, path.c_str(), detail.c_str(), a, b);
  end_run_with_status(exit_failed);
}

// The image a --replace names: the host file it enters, and the file inside as the reader's
// walk finds it.
struct Target {
  std::string image;  // the image file's path, as DOS writes it
  std::string folded;
  std::shared_ptr<const ByteSource> source;
  const DiskImage* disk = nullptr;
  size_t volume = 0;
  std::vector<ImageEntry> directories;
  ImageEntry file;
  PatchProblem found = PatchProblem::none;  // none: the walk found the file
};

std::string folded_path(const DosName& name, size_t count) {
  DosName kept = name;
  kept.parts.clear();
  for (size_t i = 0; i < count; ++i) {
    if (name.parts[i] == ".") continue;
    if (name.parts[i] == ".." && !kept.parts.empty() && kept.parts.back() != "..") {
      kept.parts.pop_back();
      continue;
    }
    kept.parts.push_back(name.parts[i]);
  }
  return dos_folded(dos_path_prefix(kept, kept.parts.size()));
}

// The first part of the path that names a host file is the image entered; the rest is walked
// inside it as the reader walks it.
Target resolve(ImagePaths& paths, const char* path) {
  const FileInImage found = paths.walk.file_in_image(path);
  using Problem = FileInImage::Problem;
  if (found.problem == Problem::no_image) refuse(ReplaceRefusal::no_image, path);
  if (found.problem == Problem::not_image) refuse(ReplaceRefusal::not_image, path, found.image);
  Target target;
  target.image = found.image;
  target.folded = folded_path(dos_split_name(path), found.image_parts);
  target.source = found.opened->source;
  target.disk = found.opened->image.get();
  if (found.problem == Problem::volume_missing)
    refuse(ReplaceRefusal::volume_missing, path, target.image, target.disk->volume_count());
  if (found.problem == Problem::not_fat) refuse(ReplaceRefusal::not_fat, path);
  // What the walk found inside the volume is said where the file is patched.
  target.found = found.problem == Problem::none           ? PatchProblem::none
                 : found.problem == Problem::is_directory ? PatchProblem::is_directory
                 : found.problem == Problem::through_file ? PatchProblem::through_file
                                                          : PatchProblem::missing;
  target.volume = found.volume;
  target.directories = found.directories;
  target.file = found.file;
  return target;
}

// The file's whole contents, or the run ends saying why; at most `most` bytes are read.
std::vector<uint8_t> contents_of(const char* path, uint64_t most, const char* replaced) {
  Stream* stream = stream_open(path, "rb");
  if (!stream) {
    diagnose_missing_file(path, errno);
    end_run_with_status(exit_failed);
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = stream_read(chunk, 1, sizeof chunk, stream)) > 0) {
    if (bytes.size() + got > most) {
      stream_close(stream);
      refuse(ReplaceRefusal::too_large, replaced, path);
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  stream_close(stream);
  return bytes;
}

// Now as DOS's time and date words.
void dos_now(uint16_t& time, uint16_t& date) {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local || local->tm_year < 80) {
    time = 0, date = 1 << 5 | 1;  // 1980-01-01
    return;
  }
  time = uint16_t(local->tm_hour << 11 | local->tm_min << 5 | local->tm_sec / 2);
  date = uint16_t(std::min(local->tm_year - 80, 127) << 9 | (local->tm_mon + 1) << 5 | local->tm_mday);
}

}  // namespace

void run_replace(const ProgramOptions& options) {
  switch (options.refusal.kind) {
    case Refusal::Kind::none: break;
    case Refusal::Kind::unknown_option:
      diagnose_unknown_option(options.refusal.argument.c_str());
      end_run_with_status(exit_usage);
    default: usage(options.refusal.replace, options.refusal.argument.c_str());
  }
  const std::vector<std::pair<std::string, std::string>>& pairs = options.replacements;
  const std::string& into = options.into;

  // The copy goes to the host, never over the image read. A file that is no image fails at the
  // create, as a path through any file does.
  ImagePaths paths(file_services());
  const DosName into_name = dos_split_name(into.c_str());
  if (paths.walk.locate(into_name).opened) refuse(ReplaceRefusal::into_inside_image, into);

  Target target = resolve(paths, pairs.front().first.c_str());
  if (folded_path(into_name, into_name.parts.size()) == target.folded ||
      file_services().same_file(into.c_str(), target.image.c_str()))
    refuse(ReplaceRefusal::into_original, into);
  // The copy is a new file or takes a regular file's place: a link, a device or a pipe there
  // (/dev/stdout, /dev/fd/1, NUL) is no copy the user means, and run as root, replacing it
  // would take it from the system.
  if (file_services().names_link_or_device(into.c_str())) refuse(ReplaceRefusal::into_special, into);
  ImagePatch patch(*target.disk);
  uint16_t time = 0, date = 0;
  dos_now(time, date);
  for (const auto& [inside_name, contents_name] : pairs) {
    const char* inside = inside_name.c_str();
    const char* contents_path = contents_name.c_str();
    Target other = resolve(paths, inside);
    if (other.folded != target.folded) refuse(ReplaceRefusal::two_images, inside, other.image);
    const uint64_t room = std::min<uint64_t>(target.disk->volume(other.volume).size, 0xFFFFFFFFu);
    const std::vector<uint8_t> contents = contents_of(contents_path, room, inside);
    PatchResult result;
    result.problem = other.found;
    if (other.found == PatchProblem::none)
      result = patch.replace(other.volume, other.directories, other.file, contents, time, date);
    switch (result.problem) {
      case PatchProblem::none: break;
      case PatchProblem::not_fat: refuse(ReplaceRefusal::not_fat, inside);
      case PatchProblem::missing: refuse(ReplaceRefusal::missing, inside, target.image);
      case PatchProblem::is_directory: refuse(ReplaceRefusal::is_directory, inside);
      case PatchProblem::through_file: refuse(ReplaceRefusal::nested, inside);
      case PatchProblem::no_room: refuse(ReplaceRefusal::no_room, inside, "", result.need, result.free);
      case PatchProblem::too_large: refuse(ReplaceRefusal::too_large, inside, contents_path);
      case PatchProblem::damaged: refuse(ReplaceRefusal::damaged, inside);
      case PatchProblem::cross_linked: {
        // The directory named as a path through the image, as the file is.
        std::string directory = other.image;
        if (target.disk->volume_count() > 1) directory += "\\" + target.disk->volume(other.volume).name;
        refuse(ReplaceRefusal::cross_linked, inside, directory + "\\" + result.directory);
      }
      case PatchProblem::not_stored: refuse(ReplaceRefusal::not_stored, target.image);
      case PatchProblem::overlap: refuse(ReplaceRefusal::overlap, target.image);
    }
  }
  std::vector<ImageChange> changes;
  const PatchResult placed = patch.changes(changes);
  if (placed.problem == PatchProblem::not_stored) refuse(ReplaceRefusal::not_stored, target.image);
  if (placed.problem != PatchProblem::none) refuse(ReplaceRefusal::overlap, target.image);
  const uint64_t size = target.source->size();
  if (!changes.empty() && changes.back().offset + changes.back().bytes.size() > size)
    refuse(ReplaceRefusal::not_stored, target.image);

  // The copy: the image file's bytes in order, the changed ones put in on the way, read from
  // the file the changes were found in (the one open since the image was entered).
  Stream* out = stream_open(into.c_str(), "wb");
  if (!out) {
    diagnose_cannot_create(into.c_str(), errno);
    end_run_with_status(exit_failed);
  }
  std::vector<uint8_t> chunk(1 << 16);
  uint64_t at = 0, changed = 0;
  size_t next = 0;
  while (at < size) {
    const size_t want = size_t(std::min<uint64_t>(chunk.size(), size - at));
    errno = 0;
    if (target.source->read_at(at, chunk.data(), want) != want) {
      // The image file became shorter while it was read: no copy of it is whole.
      diagnose_missing_file(target.image.c_str(), errno ? errno : EIO);
      stream_give_up(out);
      stream_close(out);
      end_run_with_status(exit_failed);
    }
    while (next < changes.size() && changes[next].offset + changes[next].bytes.size() <= at) ++next;
    for (size_t c = next; c < changes.size() && changes[c].offset < at + want; ++c) {
      const ImageChange& change = changes[c];
      const uint64_t from = std::max(at, change.offset);
      const uint64_t to = std::min<uint64_t>(at + want, change.offset + change.bytes.size());
      std::memcpy(chunk.data() + (from - at), change.bytes.data() + (from - change.offset), size_t(to - from));
    }
    if (stream_write(chunk.data(), 1, want, out) != want) break;
    at += want;
  }
  for (const ImageChange& change : changes) changed += change.bytes.size();
  if (at < size || stream_close(out) != 0) {
    if (at < size) {
      stream_give_up(out);
      stream_close(out);
    }
    diagnose_cannot_write(into.c_str(), errno ? errno : EIO);
    end_run_with_status(exit_failed);
  }
  diagnose_replace_written(into.c_str(), long(pairs.size()), changed);
  end_run_with_status(exit_normal);
}
