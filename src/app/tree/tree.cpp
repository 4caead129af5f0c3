#include "app/tree/tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/batch/batch.h"
#include "app/options.h"
#include "app/tree/tree_messages.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/file_services.h"
#include "dos/host_names.h"
#include "formats/dispatch_table.h"
#include "formats/picture_summary.h"
#include "session/diagnostics/words.h"
#include "session/diagnostics/command_line.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/output_files.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"

namespace {

constexpr uint8_t every_entry = dos_attr_directory | dos_attr_hidden | dos_attr_system;

// Images inside images are entered to this depth; a walk goes no deeper than DOS paths can.
constexpr int deepest = 64;
// A game's tree has some hundreds of directories; a walk enters no more than this many.
constexpr long most_directories = 65536;
// Inside disk images a walk visits at most twice the directory entries the images' bytes hold
// room for (a sound volume's directories hold no more than that), and never fewer than a game's
// tree holds: what a stranger's image lists again and again stops there.
constexpr long long entries_per_slot = 2;
constexpr long long fewest_entries = 65536;


bool ends_in_separator(const std::string& path) {
  return !path.empty() && last_separator(path.c_str()) == long(path.size() - 1);
}

// What a walk counts, for the totals.
struct Totals {
  long directories = 0, images = 0, volumes = 0, pictures = 0, sheets = 0, frames = 0,
       palettes = 0, others = 0;
};

struct Walk {
  bool recursive = false;
  bool listing = false;
  bool json = false;
  char separator = '/';
  std::string pattern = "*.*";  // the files handled in each directory
  long handled = 0;             // files listed or dispatched
  // Directories entered, by their identity where the search knows it: each is entered once,
  // so a directory that holds itself (a stranger's image can) cannot keep the walk going; and
  // a bound on all of them for what no identity tells.
  std::set<std::string> entered;
  long directories_entered = 0;
  bool bound_said = false;
  // Disk images and volumes met, by what tells them (ImageVolumeInfo), with the path each was
  // first met at: each is gone through once.
  std::map<std::string, std::string> met;
  // Entries visited inside images, against the bound their bytes set; past it the walk stops.
  int inside_images = 0;
  long long image_entries = 0, entries_allowed = fewest_entries;
  bool stopped = false;
  RunContext* run = nullptr;           // converting: the run the files are dispatched in
  std::string out_dir;          // converting: the output directory, with its separator
  char out_separator = '\\';
  // The output directory made last: for the files at `made_for`, as `made_path`.
  bool made = false;
  std::vector<std::string> made_for;
  std::string made_path;
  Totals totals;
};

std::string join(const std::string& directory, const std::string& name, char separator) {
  if (directory.empty()) return name;
  if (ends_in_separator(directory) || (directory.size() == 2 && directory[1] == ':')) return directory + name;
  return directory + separator_after(directory, separator) + name;
}

// --- listing lines -----------------------------------------------------------------------------

// A JSON string of a name: UTF-8 whatever the host's encoding, a byte that is no character and
// a control '?' as the console shows them, and the other characters a name never shows as they
// are (bidirectional controls, line and paragraph separators) escaped, so that the string holds
// the name and no reader reorders it or splits its line there.
std::string json_text(const std::string& text) {
  const std::string utf8 = utf8_of_host_text(text.c_str());
  std::string out = "\"";
  for (const char* p = utf8.c_str(); *p;) {
    const size_t n = text_char_length(p, TextEncoding::utf8);
    if (text_control_char(p, TextEncoding::utf8)) {
      out += '?';
    } else if (text_unshown_char(p, TextEncoding::utf8)) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", utf8_code_point(p, n));
      out += escaped;
    } else {
      if (*p == '"' || *p == '\\') out += '\\';
      out.append(p, n);
    }
    p += n;
  }
  return out + "\"";
}

struct JsonLine {
  std::string text = "{";
  JsonLine& field(const char* name, const std::string& value) {
    text += (text.size() > 1 ? ", \"" : "\"") + std::string(name) + "\": " + json_text(value);
    return *this;
  }
  JsonLine& number(const char* name, long long value) {
    text += (text.size() > 1 ? ", \"" : "\"") + std::string(name) + "\": " + std::to_string(value);
    return *this;
  }
  JsonLine& null(const char* name) {
    text += (text.size() > 1 ? ", \"" : "\"") + std::string(name) + "\": null";
    return *this;
  }
  JsonLine& flag(const char* name, bool value) {
    text += (text.size() > 1 ? ", \"" : "\"") + std::string(name) + "\": " + (value ? "true" : "false");
    return *this;
  }
  void print() {
    text += "}\n";
    console_utf8(text.data(), text.size());
  }
};

void text_line(int depth, const std::string& name, const std::string& description) {
  const std::string indent(size_t(depth) * 2, ' ');
  console_bytes(indent.data(), indent.size());
  console_name(name.c_str());
  const size_t width = indent.size() + text_columns(shown_name(name.c_str()).c_str());
  const std::string gap(width < 28 ? 28 - width : 2, ' ');
  console_bytes(gap.data(), gap.size());
  console_bytes(description.data(), description.size());
  console_bytes("\n", 1);
}

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string last_part(const std::string& path) {
  const long at = last_separator(path.c_str());
  return path.substr(size_t(at + 1));
}

// A name inside an image that has a long (VFAT) name besides its short one shows both.
std::string also_named(const std::string& long_name) {
  return long_name.empty() ? "" : " (long name \"" + shown_name(long_name.c_str()) + "\")";
}

void list_directory_line(Walk& walk, int depth, const std::string& path, const std::string& long_name) {
  ++walk.totals.directories;
  if (walk.json) {
    JsonLine line;
    line.field("path", path).field("type", "directory");
    if (!long_name.empty()) line.field("long_name", long_name);
    line.print();
  } else {
    text_line(depth, last_part(path) + walk.separator, "directory" + also_named(long_name));
  }
}

// A volume's file system as a listing names it: a CD's volume has no FAT.
std::string file_system(const ImageVolumeInfo& volume) {
  return volume.fat_bits ? "FAT" + std::to_string(volume.fat_bits) : "ISO 9660";
}

// Where a volume starts in the host's file, as tools that take an offset into a file need it
// (mtools' IMAGE@@OFFSET, mount's offset=): none where its sectors do not lie there in one run.
std::string file_offset_text(const ImageVolumeInfo& volume) {
  return volume.in_one_run ? "offset " + std::to_string(volume.file_offset) : "offset none";
}

void file_offset_field(JsonLine& line, const ImageVolumeInfo& volume) {
  if (volume.in_one_run) line.number("offset", static_cast<long long>(volume.file_offset));
  else line.null("offset");
}

// An image or volume met before is listed as the same as the one first met.
std::string same_as(const std::string& first) {
  return first.empty() ? "" : ", same as " + shown_name(first.c_str());
}

void list_image_line(Walk& walk, int depth, const std::string& path, int32_t size,
                     const std::vector<ImageVolumeInfo>& volumes, const std::string& first) {
  ++walk.totals.images;
  const bool disks = !volumes.empty() && volumes[0].disk;
  const std::string container = volumes.empty() ? "" : volumes[0].container;
  if (walk.json) {
    JsonLine line;
    line.field("path", path).field("type", "image");
    if (!container.empty()) line.field("container", container);
    line.number("size", size).number("volumes", long(volumes.size()));
    if (volumes.size() == 1) file_offset_field(line, volumes[0]);
    if (!first.empty()) line.field("same_as", first);
    line.print();
    return;
  }
  std::string description = container.empty() ? "disk image, " : container + " disk image, ";
  if (volumes.size() == 1)
    description += "one volume (" + file_system(volumes[0]) + "), " + file_offset_text(volumes[0]);
  else description += plural(long(volumes.size()), disks ? "disk" : "partition", disks ? "disks" : "partitions");
  text_line(depth, last_part(path), description + same_as(first));
}

void list_volume_line(Walk& walk, int depth, const std::string& path, const ImageVolumeInfo& volume,
                      const std::string& first) {
  ++walk.totals.volumes;
  const char* type = volume.disk ? "disk" : "partition";
  if (walk.json) {
    JsonLine line;
    line.field("path", path).field("type", type).field("name", volume.name);
    if (!volume.label.empty()) line.field("label", volume.label);
    file_offset_field(line, volume);
    line.number("size", static_cast<long long>(volume.size)).flag("dos", volume.dos);
    if (volume.dos) line.number("fat", volume.fat_bits);
    if (!volume.disk) line.number("system", volume.system);
    if (!first.empty()) line.field("same_as", first);
    line.print();
    return;
  }
  std::string description = std::string(type) + " " + volume.name;
  if (!volume.label.empty()) description += " \"" + shown_name(volume.label.c_str()) + "\"";
  description += ": ";
  if (!volume.disk && volume.system) description += "system " + hex_byte(volume.system) + ", ";
  description += file_offset_text(volume);
  if (volume.size) description += ", " + std::to_string(volume.size) + " bytes";
  description += volume.dos ? ", " + file_system(volume) : ", not DOS";
  text_line(depth, volume.name, description + same_as(first));
}

bool file_there(const std::string& path) {
  int32_t size = 0;
  return dos_file_size(path.c_str(), &size) == 0;
}

// A file's path with its name as its directory holds it (DOS names match in any case), so
// that a script can open it as given; the path as it is where there is no such file.
std::string as_found(const std::string& path) {
  DosFindRecord record;
  if (dos_find_first(path.c_str(), dos_attr_hidden | dos_attr_system, &record) != 0) return path;
  return path.substr(0, size_t(last_separator(path.c_str()) + 1)) + record.name;
}

void list_file_line(Walk& walk, int depth, const std::string& path, int32_t size, const std::string& long_name) {
  const PictureSummary summary = summarize_file(path.c_str());
  const std::string name = last_part(path);
  using Type = PictureSummary::Type;
  bool palettes_found = true;
  for (const std::string& palette : summary.palettes) palettes_found = palettes_found && file_there(palette);
  const char* type = summary.type == Type::picture ? "picture"
                     : summary.type == Type::sheet ? "sheet"
                     : summary.type == Type::palette ? "palette"
                                                      : "file";
  switch (summary.type) {
    case Type::picture: summary.no_picture ? ++walk.totals.others : ++walk.totals.pictures; break;
    case Type::sheet:
      ++walk.totals.sheets;
      walk.totals.frames += summary.frames;
      break;
    case Type::palette: ++walk.totals.palettes; break;
    case Type::file: ++walk.totals.others; break;
  }
  if (walk.json) {
    JsonLine line;
    line.field("path", path).field("type", summary.no_picture ? "file" : type);
    if (!summary.kind.empty()) line.field("kind", summary.kind);
    if (summary.frames && !summary.no_picture)
      line.number("width", summary.width).number("height", summary.height).number("frames", summary.frames);
    if (!summary.palettes.empty())
      line.field("palette", as_found(summary.palettes[0])).flag("palette_found", palettes_found);
    if (!long_name.empty()) line.field("long_name", long_name);
    line.number("size", size).print();
    return;
  }
  std::string description;
  const auto size_text = [](int width, int height) { return std::to_string(width) + "x" + std::to_string(height); };
  const std::string wxh = size_text(summary.width, summary.height);
  switch (summary.type) {
    case Type::picture:
      if (summary.no_picture) description = "DGT file, no picture, " + std::to_string(size) + " bytes";
      else description = (summary.kind == "dgt" ? "DGT picture " : "SPP picture ") + wxh;
      break;
    case Type::sheet: {
      description = "sheet " + summary.kind + ", " + plural(summary.frames, "frame", "frames");
      if (summary.frames_alike)
        description += " of " + wxh;
      else
        description += ", " + size_text(summary.smallest_width, summary.smallest_height) + " to " +
                       size_text(summary.largest_width, summary.largest_height);
      description += ", palette " + shown_name(last_part(summary.palettes[0]).c_str());
      if (summary.palettes.size() > 1)
        description += " to " + shown_name(last_part(summary.palettes.back()).c_str());
      description += palettes_found ? " (there)" : " (missing)";
      break;
    }
    case Type::palette: description = "palette, " + std::to_string(size) + " bytes"; break;
    case Type::file: description = "file, " + std::to_string(size) + " bytes, no picture"; break;
  }
  text_line(depth, name, description + also_named(long_name));
}

void list_totals(const Walk& walk) {
  const Totals& t = walk.totals;
  if (walk.json) {
    JsonLine()
        .field("type", "totals")
        .number("directories", t.directories)
        .number("images", t.images)
        .number("volumes", t.volumes)
        .number("pictures", t.pictures)
        .number("sheets", t.sheets)
        .number("frames", t.frames)
        .number("palettes", t.palettes)
        .number("files", t.others)
        .print();
    return;
  }
  const std::string line = plural(t.directories, "directory", "directories") + ", " +
                           plural(t.images, "disk image", "disk images") + ", " +
                           plural(t.volumes, "partition or disk", "partitions and disks") + ", " +
                           plural(t.pictures, "picture", "pictures") + ", " + plural(t.sheets, "sheet", "sheets") +
                           " (" + plural(t.frames, "frame", "frames") + "), " +
                           plural(t.palettes, "palette", "palettes") + ", " +
                           plural(t.others, "other file", "other files") + "\n";
  console_bytes(line.data(), line.size());
}

// --- converting ------------------------------------------------------------------------------

// The run's out_path made the output directory of the files at `relative` (parts joined by the
// output directory's separator), each directory made as needed and never through a link.
void enter_output_directory(Walk& walk, const std::vector<std::string>& relative) {
  // The files of one directory share it: it is made once, for the first that writes.
  if (walk.made && walk.made_for == relative) {
    std::memcpy(walk.run->out_path, walk.made_path.c_str(), walk.made_path.size() + 1);
    return;
  }
  std::string directory = walk.out_dir;
  for (const std::string& part : relative) {
    directory += part;
    if (directory.size() + 1 + output_name_room >= path_buffer_size) {
      diagnose_name_too_long(false, directory.c_str());
      end_run(msg_cannot_create);
    }
    if (dos_make_directory(directory.c_str()) != 0) {
      diagnose_cannot_create(directory.c_str(), errno);
      end_run(msg_cannot_create);
    }
    directory += separator_after(directory, walk.out_separator);
  }
  std::memcpy(walk.run->out_path, directory.c_str(), directory.size() + 1);
  walk.made = true;
  walk.made_for = relative;
  walk.made_path = directory;
}

// --- the walk --------------------------------------------------------------------------------

void visit_directory(Walk& walk, const std::string& directory, std::vector<std::string>& relative, int depth);

// A file a picture handler takes is never entered as an image: only the others are opened to
// see whether they hold a volume.
bool may_be_image(const char* name) {
  if (find_dispatch_row_for(name)) return false;
  return dos_folded(split_path(name).ext) != ".PAL";
}

// Whether the walk goes into a directory it has found: not when it was entered before, nor
// past the bound.
bool may_enter(Walk& walk, const std::string& path, const std::string& identity) {
  if (!identity.empty() && !walk.entered.insert(identity).second) {
    diagnose_directory_again(path.c_str());
    return false;
  }
  if (++walk.directories_entered > most_directories) {
    if (!walk.bound_said) diagnose_too_many_directories(path.c_str(), most_directories);
    walk.bound_said = true;
    return false;
  }
  return true;
}

// Whether the walk goes on to an entry it found at `path`: inside an image, only while the
// entries visited there stay within what the images' bytes can hold. Past that it stops.
bool may_visit(Walk& walk, const std::string& path) {
  if (walk.stopped) return false;
  if (walk.inside_images == 0 || ++walk.image_entries <= walk.entries_allowed) return true;
  diagnose_too_many_entries(path.c_str(), walk.entries_allowed);
  walk.stopped = true;
  return false;
}

// The path an image or volume was first met at, where the walk met it before (by any of the
// keys that tell it); else empty, and it is noted as met at `path`.
std::string met_before(Walk& walk, const std::string& path, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    const auto it = walk.met.find(key);
    if (it != walk.met.end()) return it->second;
  }
  for (const std::string& key : keys)
    if (!key.empty()) walk.met.emplace(key, path);
  return {};
}

std::string image_met_before(Walk& walk, const std::string& path, const std::vector<ImageVolumeInfo>& volumes) {
  return met_before(walk, path, {volumes[0].image_file, volumes[0].image_bytes});
}

// The entries an image's bytes (those of the host's file) hold room for raise the bound.
void allow_entries_of(Walk& walk, const ImageVolumeInfo& volume) {
  const uint64_t room = uint64_t(INT64_MAX - walk.entries_allowed) / entries_per_slot;
  walk.entries_allowed += static_cast<long long>(std::min(volume.entry_slots, room)) * entries_per_slot;
}

void visit_image(Walk& walk, const std::string& image, const std::vector<ImageVolumeInfo>& volumes,
                 std::vector<std::string>& relative, int depth) {
  allow_entries_of(walk, volumes[0]);
  ++walk.inside_images;
  if (volumes.size() == 1) {
    // The image's root is a directory the walk enters like any other.
    if (may_enter(walk, image, volumes[0].identity)) visit_directory(walk, image, relative, depth);
    --walk.inside_images;
    return;
  }
  for (const ImageVolumeInfo& volume : volumes) {
    const std::string path = join(image, volume.name, walk.separator);
    if (!may_visit(walk, path)) break;
    const std::string first = volume.dos ? met_before(walk, path, {"volume " + volume.identity}) : "";
    if (walk.listing) list_volume_line(walk, depth, path, volume, first);
    // One level of a listing is the volumes themselves; a volume that is no DOS one is listed,
    // never entered, and one that stands in the table twice is entered once.
    if (!volume.dos || !walk.recursive || !first.empty()) continue;
    if (!may_enter(walk, path, volume.identity)) continue;
    relative.push_back(volume.name);
    visit_directory(walk, path, relative, depth + 1);
    relative.pop_back();
  }
  --walk.inside_images;
}

// Whether a directory found is the one the run writes into (under any spelling or link): its
// BMP files are no input, and entering it would put a copy of the tree inside itself.
bool is_output_directory(const Walk& walk, const std::string& path) {
  return !walk.listing && !walk.out_dir.empty() &&
         file_services().same_file(path.c_str(), walk.out_dir.c_str());
}

void visit_directory(Walk& walk, const std::string& directory, std::vector<std::string>& relative, int depth) {
  if (depth > deepest) return;
  const std::string search = join(directory, "*.*", walk.separator);
  DosFindRecord record;
  const int found = dos_find_first(search.c_str(), every_entry, &record);
  if (record.stops_short) diagnose_directory_stops_short(directory.c_str());
  if (found != 0) return;
  do {
    const std::string name = record.name;
    if (name == "." || name == "..") continue;
    const std::string path = join(directory, name, walk.separator);
    if (!may_visit(walk, path)) return;
    if (record.attribute & dos_attr_directory) {
      if (walk.listing) list_directory_line(walk, depth, path, record.long_name);
      if (!walk.recursive || is_output_directory(walk, path) || !may_enter(walk, path, record.identity))
        continue;
      relative.push_back(name);
      visit_directory(walk, path, relative, depth + 1);
      relative.pop_back();
      continue;
    }
    if (walk.recursive || walk.listing) {
      const std::vector<ImageVolumeInfo> volumes =
          may_be_image(name.c_str()) ? file_services().image_volumes(path.c_str()) : std::vector<ImageVolumeInfo>{};
      if (!volumes.empty()) {
        // An image reached again (another entry or path to the same file or bytes) is the one
        // first met: it is gone through once.
        const std::string first = image_met_before(walk, path, volumes);
        if (walk.listing) list_image_line(walk, depth, path, record.size, volumes, first);
        if (!walk.recursive) continue;
        if (!first.empty()) {
          if (!walk.listing) diagnose_same_image(path.c_str(), first.c_str());
          continue;
        }
        relative.push_back(name);
        visit_image(walk, path, volumes, relative, depth + 1);
        relative.pop_back();
        continue;
      }
    }
    if (!dos_name_matches(walk.pattern, name)) continue;
    ++walk.handled;
    if (walk.listing) {
      list_file_line(walk, depth, path, record.size, record.long_name);
    } else {
      // Only a file a picture handler takes writes anything: a directory of palettes and
      // texts gets no output directory.
      if (find_dispatch_row_for(name.c_str())) enter_output_directory(walk, relative);
      dispatch_file(*walk.run, path.c_str());
    }
  } while (!walk.stopped && dos_find_next(&record) == 0);
}

char separator_of(const char* path) {
  bool slash = false, backslash = false;
  for (const char* p = path; *p;) {
    const size_t n = text_char_length(p, host_text_encoding());
    if (n == 1) {
      slash = slash || *p == '/';
      backslash = backslash || *p == '\\';
    }
    p += n;
  }
  if (backslash && !slash) return '\\';
  if (slash) return '/';
  return host_name_rules() == NameRules::windows ? '\\' : '/';
}

// Where the walk starts: a directory, an image, a partition or disk inside one, or a pattern's
// directory. False when the path is none of these.
struct Start {
  std::string directory;
  std::vector<ImageVolumeInfo> volumes;  // the path names an image
  bool directory_found = false;
};

bool find_start(const char* argument, Walk& walk, Start& start) {
  std::string path = argument;
  while (path.size() > 1 && ends_in_separator(path) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  if (path.empty() || path == "." || (path.size() == 2 && path[1] == ':') || ends_in_separator(path)) {
    start.directory = path;
    return true;
  }
  start.volumes = file_services().image_volumes(path.c_str());
  if (!start.volumes.empty()) {
    start.directory = path;
    return true;
  }
  DosFindRecord record;
  const std::string last = last_part(path);
  const bool wildcards = last.find_first_of("*?") != std::string::npos;
  if (!wildcards && (last == ".." ||
                     (dos_find_first(path.c_str(), every_entry, &record) == 0 && (record.attribute & dos_attr_directory)))) {
    start.directory = path;
    return true;
  }
  const long split = last_separator(path.c_str());
  const std::string parent = split < 0 ? "" : path.substr(0, size_t(split + 1));
  std::string parent_bare = parent;
  while (parent_bare.size() > 1 && ends_in_separator(parent_bare)) parent_bare.pop_back();
  if (!wildcards && !parent_bare.empty()) {
    // A partition or disk of the image the parent names.
    for (const ImageVolumeInfo& volume : file_services().image_volumes(parent_bare.c_str())) {
      if (volume.dos && dos_folded(volume.name) == dos_folded(last)) {
        start.directory = path;
        return true;
      }
    }
  }
  // A pattern (or one file): its directory, the last part applied there.
  DosFindRecord any;
  if (dos_find_first(path.c_str(), dos_attr_hidden | dos_attr_system, &any) != 0 && !walk.recursive) return false;
  start.directory = parent;
  walk.pattern = last;
  return true;
}

// The volumes of the outermost image a path goes into (the path itself where it names an
// image), none where it stays on the host.
std::vector<ImageVolumeInfo> outermost_image(const std::string& path) {
  for (size_t i = 0; i <= path.size();) {
    const size_t n = i < path.size() ? text_char_length(path.c_str() + i, host_text_encoding()) : 1;
    if (i == path.size() || (n == 1 && (path[i] == '/' || path[i] == '\\'))) {
      const std::string prefix = path.substr(0, i);
      if (!prefix.empty() && !(prefix.size() == 2 && prefix[1] == ':')) {
        std::vector<ImageVolumeInfo> volumes = file_services().image_volumes(prefix.c_str());
        if (!volumes.empty()) return volumes;
      }
    }
    i += n ? n : 1;
  }
  return {};
}

void start_walk(Walk& walk, const char* argument) {
  walk.separator = separator_of(argument);
  Start start;
  if (!find_start(argument, walk, start)) {
    run_outcome.pattern_matched_nothing = true;
    explain_no_match(argument);
    return;
  }
  std::vector<std::string> relative;
  // Inside images, entries are bounded by the bytes of the outermost image the path goes into:
  // an image that is a host file gives its own as it is entered.
  if (start.volumes.empty() || start.volumes[0].entry_slots == 0) {
    const std::vector<ImageVolumeInfo> outer = outermost_image(start.directory);
    if (!outer.empty()) {
      allow_entries_of(walk, outer[0]);
      if (start.volumes.empty()) ++walk.inside_images;
    }
  }
  if (!start.volumes.empty()) {
    image_met_before(walk, start.directory, start.volumes);
    visit_image(walk, start.directory, start.volumes, relative, 0);
    return;
  }
  visit_directory(walk, start.directory, relative, 0);
}

}  // namespace

void run_list(const ProgramOptions& options) {
  // A listing writes nothing and shows nothing: no banner, no option, no display. An unknown
  // long option where its arguments begin is said, and taken for the option.
  diagnose_unknown_long(options);
  Walk walk;
  walk.listing = true;
  walk.recursive = options.asked.recursive;
  walk.json = options.asked.json;
  start_walk(walk, options.file());
  if (!run_outcome.pattern_matched_nothing) list_totals(walk);
  end_run_with_status(run_outcome.pattern_matched_nothing ? exit_failed : exit_normal);
}

void run_tree(RunContext& run, const char* path) {
  Walk walk;
  walk.recursive = true;
  walk.run = &run;
  // The output directory as start-up made it: what stands before the first BMP name.
  walk.out_dir = run.out_path;
  const long split = last_separator(run.out_path);
  walk.out_separator = split >= 0 ? run.out_path[split] : '\\';
  start_walk(walk, path);
  if (walk.handled == 0 && !run_outcome.pattern_matched_nothing) {
    run_outcome.pattern_matched_nothing = true;
    explain_no_match(path);
  }
}
