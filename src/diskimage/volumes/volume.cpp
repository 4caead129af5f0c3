/*
 * Resolves a path one directory at a time through the virtual walk_directory, each match giving
 * the cluster the next walk starts from, and converts UTF-16 names to UTF-8.
 */
#include "diskimage/volumes/volume.h"

#include "dos/dos_names.h"

bool Volume::find(const std::vector<std::string>& parts, ImageEntry& entry) const {
  entry = ImageEntry{};
  entry.attribute = 0x10;  // the root
  for (const std::string& part : parts) {
    // Only a directory can have parts after it; without this, an empty file's cluster 0 would be
    // walked as the root.
    if (!(entry.attribute & 0x10)) return false;
    const std::string wanted = dos_folded(part, TextEncoding::shift_jis);
    bool found = false;
    walk_directory(entry.cluster, [&](const ImageEntry& e) {
      if (dos_folded(e.name, TextEncoding::shift_jis) != wanted) return true;
      entry = e;
      found = true;
      return false;
    });
    if (!found) return false;
  }
  return true;
}

std::string utf8_of_utf16(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // ++i takes the low half too: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // One unpaired half discards the text already converted.
      return {};
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}
