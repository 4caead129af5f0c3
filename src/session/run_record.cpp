#include "session/run_record.h"

#include <string>
#include <unordered_map>

#include "dos/dos.h"
#include "session/current_palette.h"
#include "session/names.h"
#include "session/written_names.h"

namespace {

RunRecord record;
bool keeping = false;  // --gallery: the run is recorded

// The picture being handled, until its first frame is written.
struct Pending {
  std::string source, kind;
  bool kept = false;  // in record.files already
};
Pending pending;

// Index of each distinct colour table.
std::unordered_map<std::string, int32_t> palette_index;
std::unordered_map<std::string, uint32_t> directory_by_path;

uint32_t directory_index(const std::string& directory) {
  // Frames come directory by directory: the last one is nearly always the one.
  if (!record.directories.empty() && record.directories.back() == directory)
    return uint32_t(record.directories.size() - 1);
  const auto [at, fresh] = directory_by_path.emplace(directory, uint32_t(record.directories.size()));
  if (fresh) record.directories.push_back(directory);
  return at->second;
}

int32_t palette_of(int16_t colours) {
  const size_t count = colours == 16 ? 16 : 256;
  std::string quads(reinterpret_cast<const char*>(palette_quads), count * 4);
  const auto found = palette_index.find(quads);
  if (found != palette_index.end()) return found->second;
  // Once the list is full a new table gets -1, while tables already kept are still found above.
  if (record.palettes.size() >= max_recorded_palettes) return -1;
  const int32_t index = int32_t(record.palettes.size());
  palette_index.emplace(quads, index);
  record.palettes.push_back(std::move(quads));
  return index;
}

}  // namespace

void run_record_keep(bool keep) { keeping = keep; }

void record_picture_begins(const char* path, const char* kind) {
  if (!keeping) return;
  pending.source = path;
  pending.kind = kind;
  pending.kept = false;
}

void record_frame_written(const char* path, int16_t width, int16_t height, int16_t colours) {
  if (!keeping) return;
  if (!pending.kept) {
    RecordedFile file;
    file.source = pending.source;
    file.kind = pending.kind;
    int32_t size = 0;
    if (dos_file_size(file.source.c_str(), &size) == 0) file.bytes = size;
    file.first_frame = uint32_t(record.frames.size());
    record.files.push_back(std::move(file));
    pending.kept = true;
  }
  long split = last_separator(path);
  if (split < 0 && path[0] && path[1] == ':') split = 1;  // behind a bare drive
  RecordedFrame frame;
  frame.directory = directory_index(std::string(path, size_t(split + 1)));
  frame.name = path + split + 1;
  frame.width = width;
  frame.height = height;
  frame.palette = palette_of(colours);
  // A later frame of the name (in any case) replaces the earlier one's file.
  WrittenName& name = written_name(path);
  if (name.frame >= 0) record.frames[size_t(name.frame)].replaced = true;
  name.frame = long(record.frames.size());
  record.frames.push_back(std::move(frame));
  ++record.files.back().frames;
}

const RunRecord& run_record() { return record; }

void run_record_reset() {
  record = RunRecord{};
  keeping = false;
  pending = Pending{};
  palette_index.clear();
  written_names_reset();
  directory_by_path.clear();
}
