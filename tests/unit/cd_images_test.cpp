// CD-ROM images: an ISO 9660 volume written here from its layout (the primary descriptor, a root
// with a file and a subdirectory, a Joliet tree beside it) in the forms a CD image comes in, then
// with hostile descriptors, records and sheets, which must end with no image or a file cut
// short, never a crash or a long walk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/disk_image.h"
#include "diskimage/image_files.h"
#include "volume_support.h"

namespace {

using volume_support::Bytes;
using volume_support::pattern;
using volume_support::put16;
using volume_support::put32;

// Builds a 28-block volume in memory, wraps it as raw sectors, as a CUE sheet's data file or as a
// Nero image, and reads it back through DiskImage to compare bytes. iso() puts descriptors and
// directory records at fixed positions and the hostile cases patch bytes at those positions, so
// reordering or renaming its records moves the offsets they rely on. read_image() turns the
// outcome into plain values, with the container "none" when nothing opens. Block numbers count
// units of B.
constexpr size_t B = 2048;

// ISO 9660 stores such a number twice, little-endian and then big-endian, eight bytes in all; for
// 28 the second half is 00 00 00 1C. The hostile cases write through here too, so both copies
// agree and the bad value itself is what gets tested.
void both32(Bytes& b, size_t at, uint32_t v) {
  put32(b, at, v);
  for (int i = 0; i < 4; ++i) b[at + 4 + i] = uint8_t(v >> (24 - 8 * i));
}
// The same pair in four bytes: for 2048 the big-endian half is 08 00.
void both16(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v);
  b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

// A directory record at `at`: its length.
size_t record(Bytes& b, size_t at, uint32_t extent, uint32_t size, uint8_t flags, const std::string& name) {
  // 33 fixed bytes and the name, rounded up to an even length: a one-byte name gives 34, "DATA" 37
  // and so 38, "PIC.DGT;1" 42. The length must fit one byte, so a name may have at most 221 bytes.
  const size_t length = (33 + name.size() + 1) & ~size_t(1);
  b[at] = uint8_t(length);
  both32(b, at + 2, extent);
  both32(b, at + 10, size);
  // The recording time, with years counted from 1900: 1999-12-31 23:59.
  b[at + 18] = 99, b[at + 19] = 12, b[at + 20] = 31, b[at + 21] = 23, b[at + 22] = 59;
  b[at + 25] = flags;
  both16(b, at + 28, 1);
  b[at + 32] = uint8_t(name.size());
  std::memcpy(b.data() + at + 33, name.data(), name.size());
  return length;
}

// Joliet names are big-endian UCS-2, so a zero byte goes before each character: "Da" becomes 00 44
// 00 61. This holds for ASCII input only.
std::string ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += '\0', out += c;
  return out;
}

// Different contents, so that one file read in place of the other shows up. 5000 bytes take three
// blocks and 3000 take two, and neither fills its last block, so a read that ignores the size
// field also fails.
const Bytes picture = pattern(5000, 1), inner = pattern(3000, 2);

// Blocks: 16 primary, 17 Joliet, 18 end, 19 root, 20 DATA, 21 Joliet root, 22 Joliet DATA,
// 23-25 PIC.DGT, 26-27 DATA/INNER.DGT.
Bytes iso() {
  // Bytes not written below stay zero. That matters in the directories, where a zero length byte
  // after the last record ends the list.
  Bytes b(28 * B);
  for (size_t d : {16, 17, 18}) {
    // The descriptor types: 1 primary, 2 supplementary (used by Joliet), 255 the end of the set.
    b[d * B] = d == 16 ? 1 : d == 17 ? 2 : 255;
    std::memcpy(b.data() + d * B + 1, "CD001", 5);
    b[d * B + 6] = 1;
  }
  both32(b, 16 * B + 80, 28);
  both16(b, 16 * B + 128, B);
  both16(b, 17 * B + 128, B);
  // This escape sequence marks the supplementary descriptor as Joliet; type 2 alone does not say
  // that its names are UCS-2.
  b[17 * B + 88] = '%', b[17 * B + 89] = '/', b[17 * B + 90] = 'E';
  // Each descriptor holds a copy of its root's directory record at byte 156. Flag 2 means a
  // directory, and the name is a single zero byte.
  record(b, 16 * B + 156, 19, B, 2, std::string(1, '\0'));
  record(b, 17 * B + 156, 21, B, 2, std::string(1, '\0'));
  size_t at = 19 * B;
  // A directory opens with itself (name byte 0) and its parent (name byte 1); the root is its own
  // parent. These take 34 bytes each, so DATA's record starts at 68 and PIC.DGT's at 68 + 38 =
  // 106.
  at += record(b, at, 19, B, 2, std::string(1, '\0'));
  at += record(b, at, 19, B, 2, std::string(1, '\1'));
  at += record(b, at, 20, B, 2, "DATA");
  record(b, at, 23, uint32_t(picture.size()), 0, "PIC.DGT;1");
  at = 20 * B;
  at += record(b, at, 20, B, 2, std::string(1, '\0'));
  at += record(b, at, 19, B, 2, std::string(1, '\1'));
  record(b, at, 26, uint32_t(inner.size()), 0, "INNER.DGT;1");
  at = 21 * B;
  at += record(b, at, 21, B, 2, std::string(1, '\0'));
  at += record(b, at, 21, B, 2, std::string(1, '\1'));
  at += record(b, at, 22, B, 2, ucs2("Data"));
  // The Joliet tree names the same extents as the primary one, so each file's data is stored once
  // under two names.
  record(b, at, 23, uint32_t(picture.size()), 0, ucs2("A picture.dgt;1"));
  at = 22 * B;
  at += record(b, at, 22, B, 2, std::string(1, '\0'));
  at += record(b, at, 21, B, 2, std::string(1, '\1'));
  record(b, at, 26, uint32_t(inner.size()), 0, ucs2("Inner picture.dgt;1"));
  std::copy(picture.begin(), picture.end(), b.begin() + 23 * B);
  std::copy(inner.begin(), inner.end(), b.begin() + 26 * B);
  return b;
}

// Raw 2352-byte sectors: sync, address, mode, (subheader), the user data.
Bytes raw(const Bytes& cooked, int mode) {
  // Whole blocks only: a remainder shorter than B would be dropped. The 28 blocks become 28 * 2352
  // = 65856 bytes.
  Bytes out;
  for (size_t i = 0; i < cooked.size() / B; ++i) {
    Bytes s(2352);
    s[0] = 0;
    // The sync mark is 00, ten bytes of FF, 00. The address, the subheader and the check bytes
    // behind the user data stay zero.
    std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
    s[15] = uint8_t(mode);
    // 12 sync bytes and a 4-byte header come first; mode 2 adds an 8-byte subheader.
    const size_t user = mode == 1 ? 16 : 24;
    std::copy(cooked.begin() + long(i * B), cooked.begin() + long((i + 1) * B), s.begin() + long(user));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// The files beside a sheet, held here.
struct Beside : ImageSiblings {
  std::string own = "GAME.CUE";
  std::map<std::string, Bytes> files;
  // Each name asked for, found or not, in order; mutable because open() is const. Tests use it to
  // see which names a sheet led to, or that it led to none.
  mutable std::vector<std::string> asked;
  std::string own_name() const override { return own; }
  std::shared_ptr<const ImageSource> open(const std::string& name) const override {
    asked.push_back(name);
    // Case is ignored, as a sheet may say "game.bin" where the file is GAME.BIN.
    for (const auto& [held, bytes] : files)
      if (dos_equal(held, name)) return std::make_shared<MemoryImageSource>(bytes);
    return nullptr;
  }
  // Bytes go through unsigned char because toupper is undefined for negative values, which a
  // Shift-JIS byte such as 0x83 is where char is signed.
  static bool dos_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What one image gave. The defaults stand for failure: "none" when no image opened, empty bytes
// when a file was not found.
struct Read {
  std::string container = "none", track;
  Bytes pic, inner;
  std::string long_name;
};

// Opens the image and collects its container, its track, both files by their short paths and the
// Joliet name of PIC.DGT. Without beside, no sibling files are on offer.
Read read_image(const Bytes& image, const Beside* beside = nullptr) {
  Read r;
  MemoryImageSource source(image.data(), image.size());
  const auto disk = DiskImage::open(source, beside);
  if (!disk) return r;
  r.container = image_container_name(disk->volume(0).container);
  r.track = disk->volume(0).track;
  // Extents count from the data's own source: for a CUE sheet that is the BIN file, not the
  // sheet's text.
  const ImageSource& data = disk->data_source() ? *disk->data_source() : source;
  const auto bytes = [&](const std::string& path, Bytes& out) {
    ImageEntry entry;
    std::vector<Extent> extents;
    if (!disk->find_file(0, path, entry, extents)) return;
    for (const Extent& e : extents) {
      Bytes piece(size_t(e.length));
      // A short read shrinks the piece to what was really read, so a cut image gives a short file
      // rather than one padded with zeros.
      piece.resize(read_extent(data, e, 0, piece.data(), piece.size()));
      out.insert(out.end(), piece.begin(), piece.end());
    }
  };
  bytes("PIC.DGT", r.pic);
  bytes("DATA\\INNER.DGT", r.inner);
  std::vector<ImageEntry> entries;
  disk->list(0, "", entries);
  for (const ImageEntry& e : entries)
    if (e.name == "PIC.DGT") r.long_name = e.long_name;
  return r;
}

// True for an empty got as well. The size test must come first, since equal would otherwise read
// past the end of whole.
bool prefix_of(const Bytes& got, const Bytes& whole) {
  return got.size() <= whole.size() && std::equal(got.begin(), got.end(), whole.begin());
}

// A Nero image of the cooked sectors: version 2 (NER5) with DAOX, or 1 (NERO) with DAOI.
Bytes nrg(const Bytes& cooked, int version) {
  Bytes out = cooked;
  // The chunks start right behind the data, at 28 * 2048 = 57344; the footer has to give this
  // offset.
  const uint32_t chunk = uint32_t(out.size());
  const size_t per = version == 2 ? 42 : 30;
  // 22 bytes of chunk header and one track's entry: 64 bytes for DAOX, 52 for DAOI.
  Bytes dao(22 + per);
  dao[20] = 1, dao[21] = 1;
  dao[22 + 12] = 0x08, dao[22 + 13] = 0x00;  // 2048 bytes a sector, big-endian
  dao[22 + 14] = 0x00;                       // MODE1/2048
  const size_t end_at = 22 + (version == 2 ? 34 : 26);
  for (int i = 0; i < 4; ++i) dao[end_at + i] = uint8_t(cooked.size() >> (24 - 8 * i));
  const char* id = version == 2 ? "DAOX" : "DAOI";
  out.insert(out.end(), id, id + 4);
  // A chunk's length is big-endian and leaves out the id and the length field themselves.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(dao.size() >> (24 - 8 * i)));
  out.insert(out.end(), dao.begin(), dao.end());
  const char end[8] = {'E', 'N', 'D', '!', 0, 0, 0, 0};
  out.insert(out.end(), end, end + 8);
  if (version == 2) {
    const char tail[4] = {'N', 'E', 'R', '5'};
    out.insert(out.end(), tail, tail + 4);
    // The NER5 footer holds a 64-bit offset, 12 bytes with its tag; NERO's is 32-bit, 8 bytes with
    // its tag.
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(uint64_t(chunk) >> (56 - 8 * i)));
  } else {
    const char tail[4] = {'N', 'E', 'R', 'O'};
    out.insert(out.end(), tail, tail + 4);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(chunk >> (24 - 8 * i)));
  }
  return out;
}

}  // namespace

// One volume in six wrappings must give the same files and the same long name; just the container
// and track texts differ.
TEST(CdImages, EachFormReadsTheVolumeWhole) {
  const Bytes cooked = iso();
  Beside cue;
  cue.files["GAME.BIN"] = raw(cooked, 1);
  const Bytes sheet = text("FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
  const struct {
    const char* name;
    Bytes image;
    const Beside* beside;
    const char* container;
    const char* track;
  } cases[] = {
      {"cooked", cooked, nullptr, "ISO 9660", "2048-byte sectors"},
      {"MODE1/2352", raw(cooked, 1), nullptr, "ISO 9660", "MODE1/2352"},
      {"MODE2/2352", raw(cooked, 2), nullptr, "ISO 9660", "MODE2/2352"},
      {"CUE", sheet, &cue, "CUE/BIN", "track 1, MODE1/2352"},
      {"NRG NER5", nrg(cooked, 2), nullptr, "Nero NRG", "track 1, MODE1/2048"},
      {"NRG NERO", nrg(cooked, 1), nullptr, "Nero NRG", "track 1, MODE1/2048"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read_image(c.image, c.beside);
    EXPECT_EQ(r.container, c.container);
    EXPECT_EQ(r.track, c.track);
    EXPECT_EQ(r.pic, picture);
    EXPECT_EQ(r.inner, inner);
    EXPECT_EQ(r.long_name, "A picture.dgt");  // the Joliet name, its ";1" cut
  }
}

// A sheet's file name is looked for beside it, by its last part only; without siblings a sheet
// is no image.
TEST(CdImages, ASheetsDataFileIsAPlainNameBesideIt) {
  // The directories in the sheet's path must be dropped before the lookup, so the first name asked
  // for is GAME.BIN.
  Beside beside;
  beside.files["GAME.BIN"] = raw(iso(), 1);
  const Bytes sheet = text("FILE \"..\\..\\secret\\GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  EXPECT_EQ(read_image(sheet, &beside).pic, picture);
  ASSERT_FALSE(beside.asked.empty());
  EXPECT_EQ(beside.asked.front(), "GAME.BIN");
  EXPECT_EQ(read_image(sheet).container, "none");
  // A Shift-JIS name whose second byte is 0x5C is one name, not a directory and a name.
  Beside japanese;
  japanese.files["\x83\x5C.BIN"] = raw(iso(), 1);
  const Bytes named = text("FILE \"\x83\x5C.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  EXPECT_EQ(read_image(named, &japanese).pic, picture);
  ASSERT_FALSE(japanese.asked.empty());
  EXPECT_EQ(japanese.asked.front(), "\x83\x5C.BIN");
  // None of these leaves a plain file name, so the sheet must be refused before any sibling is
  // asked for.
  for (const char* name : {"..", "*.BIN", "dir/"}) {
    SCOPED_TRACE(name);
    beside.asked.clear();
    const Bytes bad = text(std::string("FILE \"") + name + "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    EXPECT_EQ(read_image(bad, &beside).container, "none");
    EXPECT_TRUE(beside.asked.empty());
  }
}

// What a sheet names reaches the host's opener whole but for its directory part; the opener
// looks only for one plain file name of the host, which a colon (a drive or a stream on
// Windows) never is.
TEST(CdImages, TheOpenerBesideASheetTakesOnlyAPlainHostFileName) {
  const struct {
    std::string name;
    bool posix, windows;
  } cases[] = {
      {"GAME.BIN", true, true},
      {"AB:C.BIN", false, false},
      {"1:X.BIN", false, false},
      {"GAME.BIN:DATA", false, false},
      {"\x83\x5C.BIN", true, true},  // a Shift-JIS character whose second byte is 0x5C
      {"A\\B.BIN", false, false},
      {"*.BIN", false, false},
      {"GAME?.BIN", false, false},
      {"CON.BIN", true, false},
      {"GAME.BIN.", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sheet_data_name_ok(c.name, NameRules::posix), c.posix);
    EXPECT_EQ(sheet_data_name_ok(c.name, NameRules::windows), c.windows);
  }
}

TEST(CdImages, HostileDescriptorsRecordsAndSheetsEndWithNoImageOrAShortFile) {
  const uint32_t huge = 0xFFFFFFFF;
  // Each case spoils one thing in a fresh volume. In the root at block 19, 34 * 2 is DATA's record
  // and 38 more is PIC.DGT's; within a record, +2 is the extent, +10 the size and +32 the name's
  // length.
  const struct {
    const char* name;
    std::function<void(Bytes&)> spoil;
    bool image;  // still an image
  } cases[] = {
      {"a block size of 512", [](Bytes& b) { both16(b, 16 * B + 128, 512); }, false},
      {"the root past the end", [&](Bytes& b) { both32(b, 16 * B + 156 + 2, huge); }, false},
      {"the root's . naming another extent", [](Bytes& b) { both32(b, 19 * B + 2, 20); }, false},
      {"the root 4 GB long", [&](Bytes& b) { both32(b, 16 * B + 156 + 10, huge); }, true},
      {"records of length 0", [](Bytes& b) { b[19 * B + 34 * 2] = 0; }, true},
      {"a record crossing its sector", [](Bytes& b) { b[19 * B + 34 * 2] = 250, b[19 * B + 34 * 2 + 32] = 200; }, true},
      {"a name longer than its record", [](Bytes& b) { b[19 * B + 34 * 2 + 32] = 250; }, true},
      {"a file past the end", [&](Bytes& b) { both32(b, 19 * B + 34 * 2 + 38 + 2, huge - 2); }, true},
      {"DATA the root itself", [](Bytes& b) { both32(b, 19 * B + 34 * 2 + 2, 19); }, true},
      {"no terminator, descriptors everywhere", [](Bytes& b) {
         // The terminator becomes another supplementary descriptor, and blocks 28 to 199 are added
         // as type 3 descriptors. Blocks 19 to 27 keep the directories and files, so the volume
         // must still open.
         b[18 * B] = 2;
         b.resize(200 * B);
         for (size_t d = 28; d < 200; ++d) b[d * B] = 3, std::memcpy(b.data() + d * B + 1, "CD001", 5);
       }, true},
      {"a Joliet root past the end", [&](Bytes& b) { both32(b, 17 * B + 156 + 2, huge); }, true},
      {"cut inside the root", [](Bytes& b) { b.resize(19 * B + 100); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = iso();
    c.spoil(image);
    const Read r = read_image(image);
    EXPECT_EQ(r.container != "none", c.image);
    // Damage may shorten a file or lose it, but the bytes that do come back must be the right ones
    // from the start.
    EXPECT_TRUE(prefix_of(r.pic, picture));
    EXPECT_TRUE(prefix_of(r.inner, inner) || r.inner.empty());
  }
  // A size field of 4 GB: the file's extents go on to the image's end, and no further.
  {
    Bytes image = iso();
    both32(image, 19 * B + 34 * 2 + 38 + 10, huge);
    const Read r = read_image(image);
    // Blocks 23 to 27 are left, 5 * 2048 = 10240 bytes. The size is asserted first because the
    // comparison below reads 5000 bytes of r.pic.
    ASSERT_EQ(r.pic.size(), image.size() - 23 * B);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), r.pic.begin()));
  }
  // Sheets: times, modes and offsets that lead nowhere.
  Beside beside;
  beside.files["GAME.BIN"] = raw(iso(), 1);
  // GAME.BIN is there, so a sheet naming it fails by its own contents. Index 70:00:00, for one, is
  // sector 70 * 60 * 75 = 315000 of a file with 28.
  for (const char* sheet : {
           "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 99:99:99\n",
           "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 70:00:00\n",
           "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE9/9999\nINDEX 01 00:00:00\n",
           "FILE \"GAME.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
           "FILE \"GAME.BIN\nTRACK\nINDEX\n", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
           "[CloneCD]\n[TRACK 1]\nMODE=1\nINDEX 1=4294967295\n",
           "[CloneCD]\n[TRACK 1]\nMODE=7\n"}) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(read_image(text(sheet), &beside).container, "none");
  }
  // An Alcohol descriptor whose blocks lie past its end, and Nero footers that do.
  Bytes mds(0x58);
  std::memcpy(mds.data(), "MEDIA DESCRIPTOR", 16);
  put16(mds, 0x14, 0xFFFF);
  // The descriptor is just 0x58 = 88 bytes long, so this offset lies far outside it.
  put32(mds, 0x50, huge);
  EXPECT_EQ(read_image(mds, &beside).container, "none");
  Bytes nero = nrg(iso(), 2);
  // Overwrites the 64-bit chunk offset and leaves the NER5 tag in place.
  std::fill(nero.end() - 8, nero.end(), 0xFF);
  EXPECT_EQ(read_image(nero).container, "ISO 9660");  // its data still stands from byte 0
  Bytes lost = nrg(iso(), 1);
  // Blocks 0 to 16 go, so the chunks move from 57344 to 22528 while the footer still says 57344,
  // past the end of the 22604 bytes left.
  lost.erase(lost.begin(), lost.begin() + 17 * B);  // the descriptors gone, the chunks kept
  EXPECT_EQ(read_image(lost).container, "none");
}

// A record whose name holds a NUL byte is one no path can name: it is not listed.
TEST(CdImages, ANameHoldingANulByteIsNotListed) {
  Bytes image = iso();
  const size_t pic = 19 * B + 34 * 2 + 38;  // the root's PIC.DGT;1 record
  // Checks the computed offset before the patch, so a change in iso() fails here instead of
  // spoiling some other byte.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(image.data() + pic + 33), 9), "PIC.DGT;1");
  image[pic + 33 + 1] = 0;
  MemoryImageSource source(image.data(), image.size());
  const auto disk = DiskImage::open(source);
  ASSERT_NE(disk, nullptr);
  std::vector<ImageEntry> entries;
  ASSERT_TRUE(disk->list(0, "", entries));
  std::vector<std::string> names;
  for (const ImageEntry& e : entries) names.push_back(e.name);
  // PIC.DGT must be missing although the Joliet tree still has a sound record for the same extent.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "DATA"}));
}
