// ISO 9660 volumes: the primary volume descriptor and its directory tree, read as MSCDEX gives
// them to DOS (names as their bytes stand, Shift-JIS where a Japanese disc put it, the ";1"
// version cut), with the Joliet tree's names beside them as long names where a disc has one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "diskimage/volumes/volume.h"
#include "dos/bytes.h"
#include "dos/console.h"
#include "dos/dos_names.h"

namespace {

constexpr unsigned block = 2048;
// A directory lists at most 65,536 entries, as DOS's do, and is read for at most 4 MB.
constexpr size_t max_directory_entries = 65536;
constexpr uint64_t max_directory_bytes = 4 << 20;
// Volume descriptors are looked for in the 64 sectors after the system area.
constexpr unsigned max_descriptors = 64;
// A file's extents are kept to this many (128 MB of raw sectors, far more than any picture).
constexpr size_t max_extents = 65536;

struct Record {
  uint32_t extent = 0, size = 0;
  uint8_t flags = 0, ear = 0;
  std::string name;  // raw bytes; "\0" and "\1" for this directory and its parent
  uint16_t time = 0, date = 0;
};

// The DOS time and date words of a record's 7-byte date.
void dos_stamp(const uint8_t* d, uint16_t& time, uint16_t& date) {
  const unsigned year = 1900u + d[0];
  time = date = 0;
  if (year < 1980 || year > 2107 || d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31) return;
  date = uint16_t((year - 1980) << 9 | d[1] << 5 | d[2]);
  if (d[3] < 24 && d[4] < 60 && d[5] < 60) time = uint16_t(d[3] << 11 | d[4] << 5 | d[5] / 2);
}

// UTF-16 big-endian (Joliet's names) as UTF-8; empty where a surrogate stands alone.
std::string utf8_of_ucs2(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) units += char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]));
  return utf8_of_utf16(units);
}

// A file's name without its version (";1") and without the dot a name with no extension ends in.
std::string without_version(std::string name) {
  const size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos) name.resize(semicolon);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// A Joliet name as ISO 9660 level 1 would write it: upper case, each character that is no
// d-character made '_'; how a primary directory's name is matched to its Joliet one.
std::string level1_form(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if (c >= 0x80 && c < 0xC0) continue;  // a character's later bytes: one '_' for it
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    out += (std::isalnum(c) && c < 0x80) || c == '_' ? char(c) : '_';
  }
  return out;
}

// Whether a level-1 file name can be a Joliet one's: each part, name and extension, is the
// start of the Joliet part's level-1 form (the part cut short where it was longer).
bool level1_file_form(const std::string& level1, const std::string& utf8) {
  const size_t dot = level1.rfind('.'), joliet_dot = utf8.rfind('.');
  const std::string name = level1.substr(0, dot), extension = dot == std::string::npos ? "" : level1.substr(dot + 1);
  const std::string joliet_name = level1_form(utf8.substr(0, joliet_dot));
  const std::string joliet_extension = joliet_dot == std::string::npos ? "" : level1_form(utf8.substr(joliet_dot + 1));
  return !name.empty() && joliet_name.compare(0, name.size(), name) == 0 &&
         joliet_extension.compare(0, extension.size(), extension) == 0;
}

// The Joliet files of one directory, each given to the primary file it stands for. A file is
// told by its start and size together: an empty file may start where the next file does
// (genisoimage) or where every empty file does (xorriso). Where several share both, a primary
// file whose name is the form of one Joliet name alone is given that one, and the rest the
// others in the order the two trees list them.
class JolietFiles {
 public:
  void add(uint32_t start, uint32_t size, std::string name) { joliet_[{start, size}].push_back(std::move(name)); }
  // A primary file of the directory, in the order they stand.
  void want(uint32_t start, uint32_t size, std::string name) {
    primary_[{start, size}].push_back(wanted_.size());
    wanted_.push_back(std::move(name));
  }
  // The Joliet name given to each primary file, in the order they were wanted; empty for none.
  std::vector<std::string> assign() const {
    std::vector<std::string> names(wanted_.size());
    for (const auto& [place, files] : primary_) {
      const auto it = joliet_.find(place);
      if (it == joliet_.end()) continue;
      const std::vector<std::string>& joliet = it->second;
      std::vector<bool> taken(joliet.size());
      std::vector<size_t> unpaired;
      // Names are compared only where the pairs stay few: a stranger's directory of
      // thousands of empty files is paired by order alone.
      const bool by_name = uint64_t(files.size()) * joliet.size() <= max_compared;
      // A primary name that is the form of one Joliet name alone is that one's.
      for (const size_t w : files) {
        size_t only = SIZE_MAX, count = 0;
        for (size_t j = 0; by_name && j < joliet.size() && count < 2; ++j)
          if (level1_file_form(wanted_[w], joliet[j])) only = j, ++count;
        if (count == 1 && !taken[only]) {
          taken[only] = true;
          names[w] = joliet[only];
        } else {
          unpaired.push_back(w);
        }
      }
      size_t j = 0;
      for (const size_t w : unpaired) {
        while (j < joliet.size() && taken[j]) ++j;
        if (j == joliet.size()) break;
        taken[j] = true;
        names[w] = joliet[j];
      }
    }
    return names;
  }

 private:
  static constexpr uint64_t max_compared = 65536;
  using Place = std::pair<uint32_t, uint32_t>;  // start and size
  std::map<Place, std::vector<std::string>> joliet_;
  std::map<Place, std::vector<size_t>> primary_;  // places in wanted_
  std::vector<std::string> wanted_;
};

class IsoVolume final : public Volume {
 public:
  explicit IsoVolume(CdTrack track) : track_(std::move(track)) {}

  bool open() {
    // The descriptors from sector 16: the primary one, a Joliet supplementary one, the end.
    bool primary = false;
    for (unsigned i = 0; i < max_descriptors; ++i) {
      uint8_t d[block];
      if (read_block(track_.lba + 16 + i, d, 0) != block || std::memcmp(d + 1, "CD001", 5) != 0) break;
      if (d[0] == 255) break;
      if (d[0] == 1 && !primary) {
        if (le16(d + 128) != block) return false;
        root_ = record_at(d + 156);
        blocks_ = le32(d + 80);
        primary = true;
      } else if (d[0] == 2 && !joliet_.extent && d[88] == '%' && d[89] == '/' &&
                 (d[90] == '@' || d[90] == 'C' || d[90] == 'E') && le16(d + 128) == block) {
        joliet_ = record_at(d + 156);
      }
    }
    if (!primary || !(root_.flags & 0x02) || !root_.extent) return false;
    // A disc's addresses count from its first sector, or a track's own from the track's: the
    // root's "." entry, which names the root's own extent, says which.
    for (const uint32_t origin : {track_.lba, 0u}) {
      origin_ = origin;
      uint8_t d[block];
      if (read_block(root_.extent, d, 0) >= 34 && d[0] >= 34 && d[32] == 1 && d[33] == 0 &&
          le32(d + 2) == root_.extent)
        break;
      origin_ = UINT32_MAX;
    }
    if (origin_ == UINT32_MAX) return false;
    if (joliet_.extent) known_joliet_[root_.extent] = joliet_;
    info.container = track_.container;
    info.name.assign(1, '1');  // assign, not = "1": GCC 12's -Wrestrict misfires on that
    info.fat_bits = 0;
    info.sector_size = block;
    info.cluster_size = block;
    info.has_bpb = false;
    info.size = uint64_t(blocks_) * block;
    info.track = track_.track;
    return true;
  }

  void walk_directory(uint32_t cluster,
                      const std::function<bool(const ImageEntry&)>& visit) const override {
    const Record directory = cluster == 0 ? root_ : directory_record(cluster);
    // The Joliet names of this directory's entries: files by their start and size, directories
    // by their level-1 form where that names one alone.
    JolietFiles file_names;
    std::vector<std::pair<std::string, Record>> directories;  // by their level-1 form
    if (auto j = known_joliet_.find(directory.extent); j != known_joliet_.end()) {
      records(j->second, [&](const Record& r) {
        if (r.name.size() == 1 && (r.name[0] == 0 || r.name[0] == 1)) return true;
        std::string name = without_version(utf8_of_ucs2(r.name));
        // A name Shift-JIS cannot hold is none: DOS could never be given it.
        const std::string in_shift_jis = console_encode(name.c_str(), "CP932");
        if (name.empty() || name.find('\0') != std::string::npos ||
            in_shift_jis.find('?') != std::string::npos)
          return true;
        if (r.flags & 0x02) {
          if (directories.size() < max_matched) directories.push_back({level1_form(name), {r.extent, r.size, r.flags, r.ear, name}});
        }
        else file_names.add(r.extent + r.ear, r.size, name);
        return true;
      });
    }
    // The entries first, then each file's Joliet name among them all, then the visits.
    std::vector<ImageEntry> entries;
    std::vector<bool> is_file;
    std::string previous;  // a record of a file in several extents: only its first is listed
    bool continues = false;
    records(directory, [&](const Record& r) {
      const bool dots = r.name.size() == 1 && (r.name[0] == 0 || r.name[0] == 1);
      const bool part = continues && r.name == previous;
      continues = r.flags & 0x80;
      previous = r.name;
      if (part || (r.flags & 0x04)) return true;  // later extents, associated files
      ImageEntry entry;
      entry.name = dots ? std::string(r.name[0] ? ".." : ".") : without_version(r.name);
      // A blank name, or one holding a NUL byte, is one no path can name.
      if (entry.name.empty() || entry.name.find('\0') != std::string::npos) return true;
      const bool is_directory = r.flags & 0x02;
      entry.attribute = uint8_t(0x01 | (r.flags & 0x01 ? 0x02 : 0) | (is_directory ? 0x10 : 0));
      entry.size = is_directory ? 0 : r.size;
      entry.cluster = is_directory ? r.extent : r.extent + r.ear;
      entry.time = r.time, entry.date = r.date;
      if (!dots && !is_directory) {
        file_names.want(entry.cluster, r.size, entry.name);
      } else if (!dots) {
        // A level-1 name is the Joliet one's form, cut short where it was longer.
        const Record* match = nullptr;
        size_t matches = 0;
        for (const auto& [form, joliet] : directories)
          if (form.compare(0, entry.name.size(), entry.name) == 0) match = &joliet, ++matches;
        if (matches == 1) {
          entry.long_name = match->name;
          if (known_joliet_.size() < max_known) known_joliet_[r.extent] = *match;
        }
      }
      if (is_directory && !dots && known_records_.size() < max_known) known_records_[r.extent] = r;
      entries.push_back(std::move(entry));
      is_file.push_back(!dots && !is_directory);
      return true;
    });
    const std::vector<std::string> long_names = file_names.assign();
    for (size_t i = 0, file = 0; i < entries.size(); ++i) {
      ImageEntry& entry = entries[i];
      if (is_file[i]) entry.long_name = long_names[file++];
      if (dos_folded(entry.long_name) == dos_folded(entry.name)) entry.long_name.clear();
      if (!visit(entry)) return;
    }
  }

  void extents(uint32_t cluster, uint64_t want, std::vector<Extent>& out) const override {
    out.clear();
    for (uint64_t done = 0, b = cluster; done < want && out.size() <= max_extents; ++b) {
      const uint64_t n = std::min<uint64_t>(block, want - done);
      uint64_t at;
      if (b > UINT32_MAX || !where(uint32_t(b), at) || at >= source().size()) break;
      const uint64_t stored = std::min(n, source().size() - at);
      add_extent(out, at, stored);
      done += stored;
      if (stored < n) break;
    }
  }

  void placement(std::vector<Extent>& out) const override {
    out.clear();
    const uint32_t origin = origin_ == UINT32_MAX ? track_.lba : origin_;
    uint64_t at;
    if (!where(origin, at) || at >= source().size()) return;
    const uint64_t stored = std::min<uint64_t>(info.size, source().size() - at);
    if (track_.stride == block) return add_extent(out, at, stored);
    // Raw sectors: the first two blocks' user bytes already lie apart.
    add_extent(out, at, std::min<uint64_t>(block, stored));
    if (where(origin + 1, at) && at < source().size()) add_extent(out, at, 1);
  }

  std::shared_ptr<const ByteSource> data_source() const override { return track_.owned; }

 private:
  static constexpr size_t max_known = 65536;
  // Directories whose Joliet names are matched to the primary ones, in one directory.
  static constexpr size_t max_matched = 256;

  const ByteSource& source() const { return *track_.source; }

  // Where a logical block's user bytes lie in the source.
  bool where(uint32_t lba, uint64_t& at) const {
    const uint32_t origin = origin_ == UINT32_MAX ? track_.lba : origin_;
    if (lba < origin) return false;
    at = track_.position + uint64_t(lba - origin) * track_.stride + track_.user;
    return true;
  }
  // A block's bytes (`from` on); the bytes read.
  size_t read_block(uint32_t lba, uint8_t* out, size_t from) const {
    uint64_t at;
    if (!where(lba, at)) return 0;
    return source().read_at(at + from, out, block - from);
  }

  static Record record_at(const uint8_t* r) {
    Record record;
    record.ear = r[1];
    record.extent = le32(r + 2);
    record.size = le32(r + 10);
    record.flags = r[25];
    dos_stamp(r + 18, record.time, record.date);
    return record;
  }

  // The record of a directory a listing gave (its length is in the record that named it, or in
  // its own "." entry).
  Record directory_record(uint32_t extent) const {
    if (auto it = known_records_.find(extent); it != known_records_.end()) return it->second;
    Record r;
    r.extent = extent;
    uint8_t d[block];
    if (read_block(extent, d, 0) >= 34 && d[0] >= 34 && d[32] == 1 && d[33] == 0)
      r.size = le32(d + 10);
    r.flags = 0x02;
    return r;
  }

  // Each record of a directory, in order, until visit returns false. A record never crosses a
  // sector: a length of 0, or one that would, ends the sector's records.
  void records(const Record& directory, const std::function<bool(const Record&)>& visit) const {
    const uint64_t bytes = std::min<uint64_t>(directory.size, max_directory_bytes);
    size_t seen = 0;
    uint8_t d[block];
    for (uint64_t offset = 0; offset < bytes; offset += block) {
      const uint64_t lba = uint64_t(directory.extent) + offset / block;
      if (lba > UINT32_MAX) return;
      const size_t got = read_block(uint32_t(lba), d, 0);
      if (got == 0) return;
      for (size_t at = 0; at + 34 <= got;) {
        const uint8_t* r = d + at;
        if (r[0] < 34 || at + r[0] > got) break;
        const size_t name_length = r[32];
        if (33 + name_length <= r[0]) {
          if (++seen > max_directory_entries) return;
          Record record = record_at(r);
          record.name.assign(reinterpret_cast<const char*>(r + 33), name_length);
          if (!visit(record)) return;
        }
        at += r[0];
      }
    }
  }

  CdTrack track_;
  Record root_, joliet_;
  uint32_t blocks_ = 0;
  uint32_t origin_ = UINT32_MAX;  // the address the track's first sector has in the extents
  // The directories listed so far: their records, and where Joliet has each (by primary extent).
  mutable std::map<uint32_t, Record> known_records_, known_joliet_;
};

}  // namespace

std::unique_ptr<Volume> iso_volume(CdTrack track) {
  auto volume = std::make_unique<IsoVolume>(std::move(track));
  if (!volume->open()) return nullptr;
  return volume;
}
