#include "diskimage/path/directory_index.h"

#include "dos/console.h"
#include "dos/file_services.h"
#include "dos/dos_names.h"

const ImageEntry* entry_named(const Directory& directory, const std::string& part, bool want_directory) {
  const std::string folded = dos_folded(part);
  for (const auto* index : {&directory.by_name, &directory.by_long_name}) {
    const auto it = index->find(folded);
    if (it == index->end()) continue;
    for (size_t place : it->second) {
      const ImageEntry& e = directory.entries[place];
      if (bool(e.attribute & dos_attr_directory) == want_directory) return &e;
    }
  }
  return nullptr;
}

// A long name in the host's text, where it is one path component of the host there: under a
// Shift-JIS locale a character CP932 lacks becomes '?', which no long name holds, so such a
// name is not offered.
std::string DirectoryIndex::host_long_name(const std::string& utf8) const {
  std::string name = utf8;
  if (host_text_encoding() == TextEncoding::shift_jis) {
    name = console_encode(utf8.c_str(), "CP932");
    if (name.find('?') != std::string::npos) return {};
  }
  return host_component_ok(name, rules_) ? name : std::string();
}

// Names are the volume's Shift-JIS bytes (long names UTF-16): converted once to the host's text,
// and kept only where DOS could list them and the host holds them as one path component, so no
// name of a stranger's image becomes a path, a link or a terminal control.
const Directory* DirectoryIndex::directory_of(const void* image_key, const DiskImage& image, size_t volume,
                                              const ImageEntry& of) {
  const ImageEntry entry = of;  // `of` may lie in a directory about to go
  const auto key = std::make_pair(volume, entry.cluster);
  auto& of_image = kept_[image_key];
  if (auto it = of_image.find(key); it != of_image.end()) return &it->second;
  std::vector<ImageEntry> raw;
  bool stops_short = false;
  if (!image.list_entry(volume, entry, raw, &stops_short)) return nullptr;
  size_t weight = 0;
  for (const ImageEntry& e : raw) weight += entry_weight(e);
  // A stranger's image may hold many large directories: what is kept is bounded by entries
  // (and long names' bytes), over every image entered, and read again past that.
  if (of_image.size() >= directories_kept || kept_weight_ + weight > weight_kept) {
    for (auto& [image_kept, directories] : kept_) directories.clear();
    kept_weight_ = 0;
  }
  Directory& directory = of_image[key];
  directory.id = ++directories_read_;
  directory.stops_short = stops_short;
  for (ImageEntry& e : raw) {
    if (!(e.attribute & dos_attr_directory) || (e.name != "." && e.name != "..")) {
      if (!dos_listable_name(e.name.c_str(), TextEncoding::shift_jis)) continue;
      e.name = host_text_from_shift_jis(e.name.data(), e.name.size());
      if (!host_component_ok(e.name, rules_)) continue;
      if (!e.long_name.empty()) e.long_name = host_long_name(e.long_name);
    } else {
      e.long_name.clear();
    }
    directory.by_name[dos_folded(e.name)].push_back(directory.entries.size());
    if (!e.long_name.empty()) directory.by_long_name[dos_folded(e.long_name)].push_back(directory.entries.size());
    directory.weight += entry_weight(e);
    directory.entries.push_back(std::move(e));
  }
  kept_weight_ += directory.weight;
  return &directory;
}

void DirectoryIndex::forget(const void* image_key) {
  const auto it = kept_.find(image_key);
  if (it == kept_.end()) return;
  for (const auto& [key, directory] : it->second) kept_weight_ -= directory.weight;
  kept_.erase(it);
}

void DirectoryIndex::clear() {
  kept_.clear();
  kept_weight_ = 0;
}

VolumeFile file_on_volume(DirectoryIndex& index, const DiskImage& image, size_t volume,
                          const std::vector<std::string>& parts) {
  VolumeFile found;
  ImageEntry root;
  root.attribute = dos_attr_directory;
  const auto directory_here = [&] {
    return index.directory_of(&image, image, volume, found.directories.empty() ? root : found.directories.back());
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      if (found.directories.empty()) return found;  // out of the volume: no file of it
      found.directories.pop_back();
      continue;
    }
    const Directory* directory = directory_here();
    if (!directory) return found;
    if (const ImageEntry* next = entry_named(*directory, part, true)) {
      found.directories.push_back(*next);
      continue;
    }
    if (entry_named(*directory, part, false)) found.problem = VolumeFile::Problem::through_file;
    return found;
  }
  const Directory* directory = parts.empty() ? nullptr : directory_here();
  if (!directory) return found;
  if (const ImageEntry* file = entry_named(*directory, parts.back(), false)) {
    found.file = *file;
    found.problem = VolumeFile::Problem::none;
  } else if (entry_named(*directory, parts.back(), true)) {
    found.problem = VolumeFile::Problem::is_directory;
  }
  return found;
}
