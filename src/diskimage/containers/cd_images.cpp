// The forms a CD-ROM image comes in, each giving where its first data track lies: plain 2048-byte
// sectors (ISO) or raw ones (BIN, IMG, MDF) known by the ISO 9660 descriptor in their sector 16,
// a CUE sheet, a CloneCD CCD, an Alcohol MDS naming their data file beside them, and a Nero NRG
// known by its footer. The sheets are text or tables of a few KB, read bounded.
#include <algorithm>
#include <cstring>
#include <string>

#include "diskimage/volumes/volume.h"
#include "dos/bytes.h"
#include "dos/dos_names.h"

namespace {

// A sheet is read only this far: a CUE or CCD of hundreds of tracks is a few KB.
constexpr size_t max_sheet = 64 * 1024;


struct Form {
  unsigned stride, user;
  const char* name;
};
// Raw sectors: 2352 bytes (sync, header, for MODE2 the subheader, then the user data), 2336 (a
// MODE2 sector without sync and header), 2448 (2352 and 96 of subchannel), or cooked 2048.
constexpr Form forms[] = {
    {2048, 0, "2048-byte sectors"}, {2352, 16, "MODE1/2352"}, {2352, 24, "MODE2/2352"},
    {2336, 8, "MODE2/2336"},   {2448, 16, "MODE1/2448"}, {2448, 24, "MODE2/2448"},
};

// The volume on a track in the form whose sector 16 holds an ISO 9660 descriptor there.
std::unique_ptr<Volume> volume_in_form(const CdTrack& track) {
  for (const Form& form : forms) {
    uint8_t d[6];
    if (track.source->read_at(track.position + 16ull * form.stride + form.user, d, 6) != 6 ||
        std::memcmp(d + 1, "CD001", 5) != 0)
      continue;
    CdTrack t = track;
    t.stride = form.stride, t.user = form.user;
    if (t.track.empty()) t.track = form.name;
    if (auto volume = iso_volume(std::move(t))) return volume;
  }
  return nullptr;
}

// A sheet's text, where the source is one: no NUL byte, at most max_sheet bytes.
bool sheet_text(const ByteSource& source, std::string& text) {
  if (source.size() == 0 || source.size() > max_sheet) return false;
  text.resize(size_t(source.size()));
  if (source.read_at(0, text.data(), text.size()) != text.size()) return false;
  return text.find('\0') == std::string::npos;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// The words of a line; a word in double quotes is one, without them.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      out.push_back(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      i = end == std::string::npos ? line.size() : end + 1;
    } else {
      size_t end = line.find_first_of(" \t\r", i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// mm:ss:ff in frames, 75 a second.
bool frames_of(const std::string& msf, uint32_t& frames) {
  unsigned m, s, f;
  char tail;
  if (std::sscanf(msf.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || m > 999 || s > 59 || f > 74)
    return false;
  frames = (m * 60 + s) * 75 + f;
  return true;
}

// The name a sheet gives its data file, where it is one plain file name: the directory part of a
// path is dropped (the file is looked for beside the sheet), split as the search beside the
// sheet reads names (a Shift-JIS character's second byte may be 0x5C), and "." and ".." are no
// names, nor is a path that ends in a separator.
std::string plain_name(const std::string& written) {
  const DosName path = dos_split_name(written.c_str());
  if (path.parts.empty()) return {};
  const std::string& name = path.parts.back();
  const bool last = written.size() >= name.size() &&
                    written.compare(written.size() - name.size(), name.size(), name) == 0;
  if (!last || name == "." || name == ".." || name.find_first_of("*?") != std::string::npos) return {};
  return name;
}

// The image file's name with another extension ("GAME.CCD" -> "GAME.IMG").
std::string beside(const ImageSiblings& siblings, const char* extension) {
  std::string name = siblings.own_name();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name.empty() ? name : name + "." + extension;
}

// ---- CUE sheets ----

struct CueMode {
  const char* name;
  unsigned stride, user;
};
constexpr CueMode cue_modes[] = {
    {"MODE1/2048", 2048, 0}, {"MODE1/2352", 2352, 16}, {"MODE2/2352", 2352, 24},
    {"MODE2/2336", 2336, 8}, {"MODE2/2048", 2048, 0},  {"MODE1/2448", 2448, 16},
    {"MODE2/2448", 2448, 24}, {"AUDIO", 2352, 0},       {"CDG", 2448, 0},
};

std::unique_ptr<Volume> cue_volume(const ByteSource& source, const ImageSiblings* siblings) {
  std::string text;
  if (!siblings || !sheet_text(source, text)) return nullptr;
  bool has_file = false, has_track = false;
  for (const std::string& line : lines_of(text)) {
    const auto w = words(line);
    if (!w.empty() && upper(w[0]) == "FILE") has_file = true;
    if (!w.empty() && upper(w[0]) == "TRACK") has_track = true;
  }
  if (!has_file || !has_track) return nullptr;
  // The first data track: its file, its mode and where INDEX 01 puts its first sector; the disc
  // address counts every sector of the files before it and the gaps they do not hold.
  std::shared_ptr<const ByteSource> file;
  uint64_t files_before = 0;  // sectors of the files before the current one
  uint32_t gaps = 0;
  const CueMode* mode = nullptr;
  bool data = false;
  int number = 0;
  for (const std::string& line : lines_of(text)) {
    const auto w = words(line);
    if (w.empty()) continue;
    const std::string key = upper(w[0]);
    if (key == "FILE" && w.size() >= 2) {
      if (file && mode) files_before += file->size() / mode->stride;
      const std::string name = plain_name(w[1]);
      file = name.empty() ? nullptr : siblings->open(name);
      mode = nullptr;
    } else if (key == "TRACK" && w.size() >= 3) {
      mode = nullptr;
      for (const CueMode& m : cue_modes)
        if (upper(w[2]) == m.name) mode = &m;
      data = mode && mode->user + 2048 <= mode->stride && std::strcmp(mode->name, "AUDIO") != 0 &&
             std::strcmp(mode->name, "CDG") != 0;
      number = std::atoi(w[1].c_str());
    } else if (key == "PREGAP" && w.size() >= 2) {
      uint32_t frames;
      if (frames_of(w[1], frames)) gaps += frames;
    } else if (key == "INDEX" && w.size() >= 3 && std::atoi(w[1].c_str()) == 1 && data && file) {
      uint32_t frames;
      if (!frames_of(w[2], frames)) return nullptr;
      CdTrack track;
      track.owned = file;
      track.source = file.get();
      track.position = uint64_t(frames) * mode->stride;
      track.stride = mode->stride, track.user = mode->user;
      track.lba = uint32_t(std::min<uint64_t>(files_before + frames + gaps, UINT32_MAX));
      track.container = ImageContainer::cue;
      track.track = "track " + std::to_string(number) + ", " + mode->name;
      return iso_volume(std::move(track));
    }
  }
  return nullptr;
}

// ---- CloneCD: an INI file naming the tracks; the IMG beside it holds 2352-byte sectors ----

std::unique_ptr<Volume> ccd_volume(const ByteSource& source, const ImageSiblings* siblings) {
  std::string text;
  if (!siblings || !sheet_text(source, text)) return nullptr;
  const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string::npos || upper(text.substr(start, 9)) != "[CLONECD]") return nullptr;
  int track = 0, mode = -1, data_track = 0, data_mode = -1;
  uint32_t index1 = 0;
  bool found = false;
  const auto finish = [&] {
    if (!found && track && (mode == 1 || mode == 2)) data_track = track, data_mode = mode, found = true;
  };
  for (const std::string& raw : lines_of(text)) {
    std::string line = raw;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    const std::string key = upper(line);
    if (key.rfind("[TRACK ", 0) == 0) {
      finish();
      if (found) break;
      track = std::atoi(key.c_str() + 7), mode = -1, index1 = 0;
    } else if (track && key.rfind("MODE=", 0) == 0) {
      mode = std::atoi(key.c_str() + 5);
    } else if (track && key.rfind("INDEX 1=", 0) == 0) {
      index1 = uint32_t(std::strtoul(key.c_str() + 8, nullptr, 10));
    }
  }
  finish();
  if (!found) return nullptr;
  const auto img = siblings->open(beside(*siblings, "IMG"));
  if (!img) return nullptr;
  CdTrack t;
  t.owned = img;
  t.source = img.get();
  t.position = uint64_t(index1) * 2352;
  t.stride = 2352, t.user = data_mode == 1 ? 16 : 24;
  t.lba = index1;
  t.container = ImageContainer::ccd;
  t.track = "track " + std::to_string(data_track) + (data_mode == 1 ? ", MODE1/2352" : ", MODE2/2352");
  return iso_volume(std::move(t));
}

// ---- Alcohol 120%: the MDS's session and track blocks; the data in the MDF beside it ----

std::unique_ptr<Volume> mds_volume(const ByteSource& source, const ImageSiblings* siblings) {
  uint8_t h[0x58];
  if (!siblings || source.read_at(0, h, sizeof h) != sizeof h ||
      std::memcmp(h, "MEDIA DESCRIPTOR", 16) != 0)
    return nullptr;
  const unsigned sessions = std::min<unsigned>(le16(h + 0x14), 16);
  const uint64_t size = std::min<uint64_t>(source.size(), max_sheet);
  for (unsigned s = 0; s < sessions; ++s) {
    uint8_t session[24];
    const uint64_t at = uint64_t(le32(h + 0x50)) + 24ull * s;
    if (at + 24 > size || source.read_at(at, session, 24) != 24) return nullptr;
    const unsigned blocks = session[10];
    for (unsigned b = 0; b < blocks; ++b) {
      uint8_t t[80];
      const uint64_t tat = uint64_t(le32(session + 20)) + 80ull * b;
      if (tat + 80 > size || source.read_at(tat, t, 80) != 80) return nullptr;
      const unsigned point = t[4], mode = t[0] & 0x0F, stride = le16(t + 16);
      if (point < 1 || point > 99 || mode == 0x09 || mode == 0x01 || mode == 0) continue;
      // Mode 1, or else Mode 2; a 2048-byte sector is the user data alone.
      const bool mode1 = mode == 0x0A || mode == 0x02;
      const unsigned user = stride == 2048 ? 0 : stride == 2336 ? 8 : mode1 ? 16 : 24;
      if (stride != 2048 && stride != 2336 && stride != 2352 && stride != 2448) return nullptr;
      // The data file's name, in the footer; "*.mdf" is the MDS's own name with .mdf.
      std::string name = "*.mdf";
      const uint64_t footer = le32(t + 52);
      uint8_t f[8];
      if (le32(t + 48) && footer && footer + 8 <= size && source.read_at(footer, f, 8) == 8) {
        const uint64_t name_at = le32(f);
        const bool wide = le32(f + 4) != 0;
        std::string raw(256, '\0');
        if (name_at < size) raw.resize(source.read_at(name_at, raw.data(), std::min<uint64_t>(256, size - name_at)));
        std::string decoded;
        for (size_t i = 0; i < raw.size(); i += wide ? 2 : 1) {
          const unsigned c = wide && i + 1 < raw.size() ? uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8 : uint8_t(raw[i]);
          if (c == 0) break;
          decoded += c < 0x80 ? char(c) : '_';
        }
        if (!decoded.empty()) name = decoded;
      }
      name = name == "*.mdf" || name == "*.MDF" ? beside(*siblings, "mdf") : plain_name(name);
      const auto mdf = name.empty() ? nullptr : siblings->open(name);
      if (!mdf) return nullptr;
      CdTrack track;
      track.owned = mdf;
      track.source = mdf.get();
      track.position = uint64_t(le32(t + 40)) | uint64_t(le32(t + 44)) << 32;
      track.stride = stride, track.user = user;
      track.lba = le32(t + 36);
      track.container = ImageContainer::mds;
      track.track = "track " + std::to_string(point) + ", " + (mode1 ? "MODE1/" : "MODE2/") +
                    std::to_string(stride);
      return iso_volume(std::move(track));
    }
  }
  return nullptr;
}

// ---- Nero: chunks found from the footer; DAOX/DAOI (disc at once) or ETN2/ETNF (track at once)

struct NeroMode {
  unsigned code, stride, user;
  const char* name;
};
constexpr NeroMode nero_modes[] = {
    {0x00, 2048, 0, "MODE1/2048"},  {0x02, 2048, 0, "MODE2/2048"},  {0x03, 2336, 8, "MODE2/2336"},
    {0x05, 2352, 16, "MODE1/2352"}, {0x06, 2352, 24, "MODE2/2352"}, {0x0F, 2448, 16, "MODE1/2448"},
    {0x10, 2448, 24, "MODE2/2448"},
};

std::unique_ptr<Volume> nrg_volume(const ByteSource& source) {
  const uint64_t size = source.size();
  if (size < 12) return nullptr;
  uint8_t tail[12];
  if (source.read_at(size - 12, tail, 12) != 12) return nullptr;
  uint64_t chunk;
  if (std::memcmp(tail, "NER5", 4) == 0) {
    chunk = be64(tail + 4);
  } else if (std::memcmp(tail + 4, "NERO", 4) == 0) {
    chunk = be32(tail + 8);
  } else {
    return nullptr;
  }
  const auto track_at = [&](uint64_t start, unsigned code, unsigned number,
                            uint64_t lba) -> std::unique_ptr<Volume> {
    for (const NeroMode& m : nero_modes) {
      if (m.code != code) continue;
      CdTrack t;
      t.source = &source;
      t.position = start;
      t.stride = m.stride, t.user = m.user;
      t.lba = uint32_t(std::min<uint64_t>(lba == UINT64_MAX ? start / m.stride : lba, UINT32_MAX));
      t.container = ImageContainer::nrg;
      t.track = "track " + std::to_string(number) + ", " + m.name;
      return iso_volume(std::move(t));
    }
    return nullptr;
  };
  for (unsigned n = 0; n < 256 && chunk + 8 <= size; ++n) {
    uint8_t head[8];
    if (source.read_at(chunk, head, 8) != 8) return nullptr;
    const uint64_t length = be32(head + 4), body = chunk + 8;
    if (std::memcmp(head, "END!", 4) == 0 || body + length > size) break;
    const bool daox = std::memcmp(head, "DAOX", 4) == 0, daoi = std::memcmp(head, "DAOI", 4) == 0;
    const bool etn2 = std::memcmp(head, "ETN2", 4) == 0, etnf = std::memcmp(head, "ETNF", 4) == 0;
    if ((daox || daoi) && length >= 22) {
      const unsigned per = daox ? 42 : 30;
      uint8_t d[22];
      source.read_at(body, d, 22);
      const unsigned first = d[20];
      // A track's disc address: the sectors of the tracks before it and of its own pregap, from
      // the first track's start (its pregap, stored or not, comes before address 0).
      uint64_t address = 0;
      for (uint64_t at = 22, i = 0; at + per <= length && i < 99; at += per, ++i) {
        uint8_t t[42];
        if (source.read_at(body + at, t, per) != per) break;
        const unsigned code = t[14], sector = uint16_t(t[12] << 8 | t[13]);
        const uint64_t pregap = daox ? be64(t + 18) : be32(t + 18);
        const uint64_t start = daox ? be64(t + 26) : be32(t + 22);
        const uint64_t end = daox ? be64(t + 34) : be32(t + 26);
        if (sector && i > 0 && start > pregap) address += (start - pregap) / sector;
        if (auto volume = track_at(start, code, unsigned(first + i), sector ? address : UINT64_MAX))
          return volume;
        if (sector && end > start) address += (end - start) / sector;
      }
    } else if (etn2 || etnf) {
      const unsigned per = etn2 ? 32 : 20;
      for (uint64_t at = 0, i = 0; at + per <= length && i < 99; at += per, ++i) {
        uint8_t t[32];
        if (source.read_at(body + at, t, per) != per) break;
        const uint64_t start = etn2 ? be64(t) : be32(t);
        const unsigned code = etn2 ? be32(t + 16) : be32(t + 8);
        if (auto volume = track_at(start, code, unsigned(i + 1), UINT64_MAX)) return volume;
      }
    }
    chunk = body + length;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Volume> open_cd_volume(const ByteSource& source, const ImageSiblings* siblings) {
  // Nero's footer first: its track data may stand from the first byte as a plain image's do.
  if (auto volume = nrg_volume(source)) return volume;
  // A data file of sectors from its first byte, in whichever form its sector 16 shows.
  CdTrack plain;
  plain.source = &source;
  if (auto volume = volume_in_form(plain)) return volume;
  if (auto volume = mds_volume(source, siblings)) return volume;
  if (auto volume = ccd_volume(source, siblings)) return volume;
  return cue_volume(source, siblings);
}
