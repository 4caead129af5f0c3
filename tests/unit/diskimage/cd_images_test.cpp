// CD-ROM images: an ISO 9660 volume written here from its layout (the primary descriptor, a root
// with files and subdirectories, a Joliet tree beside it) in the forms a CD image comes in; the
// track tables of CUE, CloneCD, Alcohol and Nero rule by rule (modes, indexes, gaps, tracks
// before and after, addresses counted from the disc's start or the track's); the records as DOS
// lists them; then hostile descriptors, records and sheets, which must end with no image or a
// file cut short, never a crash or a long walk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskimage/path/image_files.h"
#include "diskimage/volumes/disk_image.h"
#include "diskimage/volumes/volume.h"
#include "dos/bytes.h"
#include "volume_support.h"

namespace {

using volume_support::Bytes;
using volume_support::pattern;
using volume_support::put16;
using volume_support::put32;

constexpr size_t B = 2048;

void both32(Bytes& b, size_t at, uint32_t v) {
  put32(b, at, v);
  put_be32(&b[at + 4], v);
}
void both16(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v);
  b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

// A directory record at `at`: its length.
size_t record(Bytes& b, size_t at, uint32_t extent, uint32_t size, uint8_t flags, const std::string& name) {
  const size_t length = (33 + name.size() + 1) & ~size_t(1);
  b[at] = uint8_t(length);
  both32(b, at + 2, extent);
  both32(b, at + 10, size);
  b[at + 18] = 99, b[at + 19] = 12, b[at + 20] = 31, b[at + 21] = 23, b[at + 22] = 59;
  b[at + 25] = flags;
  both16(b, at + 28, 1);
  b[at + 32] = uint8_t(name.size());
  std::memcpy(b.data() + at + 33, name.data(), name.size());
  return length;
}

std::string ucs2(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += '\0', out += c;
  return out;
}

const Bytes picture = pattern(5000, 1), inner = pattern(3000, 2);

const Bytes readme = pattern(100, 3), big = pattern(2048 + 1000, 4), hidden = pattern(10, 5), ear = pattern(700, 6);

// How the volume is written: the address of its first block (a track after others on a disc
// counts its blocks from the disc's start), the Joliet escape's level, and the names of the
// subdirectory in either tree.
struct IsoForm {
  uint32_t first = 0;
  char joliet_level = 'E';
  std::string data = "DATA", joliet_data = "Data";
};

// Blocks: 16 primary, 17 Joliet, 18 end, 19 root, 20 DATA, 21 Joliet root, 22 Joliet DATA,
// 23-25 PIC.DGT, 26-27 DATA/INNER.DGT, 28-29 MORE (a directory of two blocks), 30 README,
// 31-32 BIG.DGT in two extents, 33 HIDDEN.DGT, 34 an associated file, 35-36 EAR.DGT (an
// extended attribute record, then its data). Extents count from form.first.
Bytes iso(const IsoForm& form = {}) {
  const uint32_t f = form.first;
  Bytes b(37 * B);
  for (size_t d : {16, 17, 18}) {
    b[d * B] = d == 16 ? 1 : d == 17 ? 2 : 255;
    std::memcpy(b.data() + d * B + 1, "CD001", 5);
    b[d * B + 6] = 1;
  }
  both32(b, 16 * B + 80, f + 37);
  both16(b, 16 * B + 128, B);
  both16(b, 17 * B + 128, B);
  b[17 * B + 88] = '%', b[17 * B + 89] = '/', b[17 * B + 90] = uint8_t(form.joliet_level);
  record(b, 16 * B + 156, f + 19, B, 2, std::string(1, '\0'));
  record(b, 17 * B + 156, f + 21, B, 2, std::string(1, '\0'));
  size_t at = 19 * B;
  at += record(b, at, f + 19, B, 2, std::string(1, '\0'));
  at += record(b, at, f + 19, B, 2, std::string(1, '\1'));
  at += record(b, at, f + 20, B, 2, form.data);
  at += record(b, at, f + 23, uint32_t(picture.size()), 0, "PIC.DGT;1");
  record(b, at, f + 28, 2 * B, 2, "MORE");
  at = 20 * B;
  at += record(b, at, f + 20, B, 2, std::string(1, '\0'));
  at += record(b, at, f + 19, B, 2, std::string(1, '\1'));
  record(b, at, f + 26, uint32_t(inner.size()), 0, "INNER.DGT;1");
  at = 21 * B;
  at += record(b, at, f + 21, B, 2, std::string(1, '\0'));
  at += record(b, at, f + 21, B, 2, std::string(1, '\1'));
  at += record(b, at, f + 22, B, 2, ucs2(form.joliet_data));
  record(b, at, f + 23, uint32_t(picture.size()), 0, ucs2("A picture.dgt;1"));
  at = 22 * B;
  at += record(b, at, f + 22, B, 2, std::string(1, '\0'));
  at += record(b, at, f + 21, B, 2, std::string(1, '\1'));
  record(b, at, f + 26, uint32_t(inner.size()), 0, ucs2("Inner picture.dgt;1"));
  // MORE: the rest of its first block left blank, as a record may not cross into the next.
  at = 28 * B;
  at += record(b, at, f + 28, 2 * B, 2, std::string(1, '\0'));
  at += record(b, at, f + 19, B, 2, std::string(1, '\1'));
  at += record(b, at, f + 30, uint32_t(readme.size()), 0, "README.;1");
  at += record(b, at, f + 31, B, 0x80, "BIG.DGT;1");
  record(b, at, f + 32, uint32_t(big.size() - B), 0, "BIG.DGT;1");
  at = 29 * B;
  at += record(b, at, f + 33, uint32_t(hidden.size()), 1, "HIDDEN.DGT;1");
  at += record(b, at, f + 34, 10, 4, "HIDDEN.DGT;1");  // its associated file: never listed
  const size_t ear_at = at;
  record(b, at, f + 35, uint32_t(ear.size()), 0, "EAR.DGT;1");
  b[ear_at + 1] = 1;  // one block of extended attributes before the data
  std::copy(picture.begin(), picture.end(), b.begin() + 23 * B);
  std::copy(inner.begin(), inner.end(), b.begin() + 26 * B);
  std::copy(readme.begin(), readme.end(), b.begin() + 30 * B);
  std::copy(big.begin(), big.end(), b.begin() + 31 * B);
  std::copy(hidden.begin(), hidden.end(), b.begin() + 33 * B);
  std::copy(ear.begin(), ear.end(), b.begin() + 36 * B);
  return b;
}

// The 2048-byte blocks in sectors of a form: `stride` bytes each, the user data at `user`; a
// 2352-byte sector (and the first 2352 of a 2448-byte one) starts with the sync and the mode.
Bytes sectors(const Bytes& cooked, unsigned stride, unsigned user) {
  Bytes out;
  for (size_t i = 0; i < cooked.size() / B; ++i) {
    Bytes s(stride);
    if (stride >= 2352) {
      std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
      s[15] = user == 16 ? 1 : 2;
    }
    std::copy(cooked.begin() + long(i * B), cooked.begin() + long((i + 1) * B), s.begin() + long(user));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Sectors of an audio track.
Bytes audio(size_t count) { return pattern(count * 2352, 77); }

// Raw 2352-byte sectors: sync, address, mode, (subheader), the user data.
Bytes raw(const Bytes& cooked, int mode) {
  Bytes out;
  for (size_t i = 0; i < cooked.size() / B; ++i) {
    Bytes s(2352);
    s[0] = 0;
    std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
    s[15] = uint8_t(mode);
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
  mutable std::vector<std::string> asked;
  std::string own_name() const override { return own; }
  std::shared_ptr<const ByteSource> open(const std::string& name) const override {
    asked.push_back(name);
    for (const auto& [held, bytes] : files)
      if (dos_equal(held, name)) return std::make_shared<MemorySource>(bytes);
    return nullptr;
  }
  static bool dos_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Read {
  std::string container = "none", track;
  Bytes pic, inner, ear;
  std::string long_name;
};

Read read_image(const Bytes& image, const Beside* beside = nullptr) {
  Read r;
  MemorySource source(image.data(), image.size());
  const auto disk = DiskImage::open(source, beside);
  if (!disk) return r;
  r.container = image_container_name(disk->volume(0).container);
  r.track = disk->volume(0).track;
  const ByteSource& data = disk->data_source() ? *disk->data_source() : source;
  const auto bytes = [&](const std::string& path, Bytes& out) {
    ImageEntry entry;
    std::vector<Extent> extents;
    if (!disk->find_file(0, path, entry, extents)) return;
    for (const Extent& e : extents) {
      Bytes piece(size_t(e.length));
      piece.resize(read_extent(data, e, 0, piece.data(), piece.size()));
      out.insert(out.end(), piece.begin(), piece.end());
    }
  };
  bytes("PIC.DGT", r.pic);
  bytes("MORE\\EAR.DGT", r.ear);
  bytes("DATA\\INNER.DGT", r.inner);
  std::vector<ImageEntry> entries;
  disk->list(0, "", entries);
  for (const ImageEntry& e : entries)
    if (e.name == "PIC.DGT") r.long_name = e.long_name;
  return r;
}

bool prefix_of(const Bytes& got, const Bytes& whole) {
  return got.size() <= whole.size() && std::equal(got.begin(), got.end(), whole.begin());
}

// A track of a Nero image: its mode code, sector size and where its sectors stand in the file.
struct NeroTrack {
  uint8_t code;
  unsigned stride;
  uint64_t pregap, start, end;
};
// How the image is written: version 2 (NER5, DAOX or ETN2) or 1 (NERO, DAOI or ETNF), disc at
// once or track at once, a CUEX/CUES chunk before the tracks' as Nero writes one, and the first
// track's number.
struct NeroForm {
  int version = 2;
  bool track_at_once = false, cue_first = false;
  uint8_t first_track = 1;
};

void put_be(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// The track data, then the chunks and the footer.
Bytes nrg(Bytes data, const std::vector<NeroTrack>& tracks, const NeroForm& form = {}) {
  const bool v2 = form.version == 2;
  const uint64_t chunk = data.size();
  Bytes chunks;
  const auto add = [&](const char* id, const Bytes& body) {
    chunks.insert(chunks.end(), id, id + 4);
    put_be(chunks, body.size(), 4);
    chunks.insert(chunks.end(), body.begin(), body.end());
  };
  if (form.cue_first) add(v2 ? "CUEX" : "CUES", Bytes(8 * (2 + 2 * tracks.size()), 0x41));
  Bytes body;
  if (form.track_at_once) {
    for (const NeroTrack& t : tracks) {
      put_be(body, t.start, v2 ? 8 : 4);
      put_be(body, t.end - t.start, v2 ? 8 : 4);
      put_be(body, t.code, 4);
      put_be(body, t.start / t.stride, 4);  // the track's start address
      put_be(body, 0, v2 ? 8 : 4);
    }
    add(v2 ? "ETN2" : "ETNF", body);
  } else {
    put_be(body, 0, 4);  // the length again, set below
    body.resize(body.size() + 13);  // catalogue number
    body.push_back(0), body.push_back(0), body.push_back(0);
    body.push_back(form.first_track), body.push_back(uint8_t(form.first_track + tracks.size() - 1));
    for (const NeroTrack& t : tracks) {
      body.resize(body.size() + 12);  // ISRC
      put_be(body, t.stride, 2);
      body.push_back(t.code);
      body.resize(body.size() + 3);
      for (uint64_t offset : {t.pregap, t.start, t.end}) put_be(body, offset, v2 ? 8 : 4);
    }
    for (int i = 0; i < 4; ++i) body[size_t(i)] = uint8_t(body.size() >> (24 - 8 * i));
    add(v2 ? "DAOX" : "DAOI", body);
  }
  add("SINF", Bytes{0, 0, 0, uint8_t(tracks.size())});
  add("END!", {});
  data.insert(data.end(), chunks.begin(), chunks.end());
  const char* tail = v2 ? "NER5" : "NERO";
  data.insert(data.end(), tail, tail + 4);
  put_be(data, chunk, v2 ? 8 : 4);
  return data;
}

// The cooked sectors as one disc-at-once track of 2048-byte sectors from the file's first byte.
Bytes nrg(const Bytes& cooked, int version) {
  return nrg(cooked, {{0x00, 2048, 0, 0, cooked.size()}}, NeroForm{version});
}

}  // namespace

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
    EXPECT_EQ(r.ear, ear);
    EXPECT_EQ(r.long_name, "A picture.dgt");  // the Joliet name, its ";1" cut
  }
}

// A sheet's file name is looked for beside it, by its last part only; without siblings a sheet
// is no image.
TEST(CdImages, ASheetsDataFileIsAPlainNameBesideIt) {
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
    EXPECT_TRUE(prefix_of(r.pic, picture));
    EXPECT_TRUE(prefix_of(r.inner, inner) || r.inner.empty());
  }
  // A size field of 4 GB: the file's extents go on to the image's end, and no further.
  {
    Bytes image = iso();
    both32(image, 19 * B + 34 * 2 + 38 + 10, huge);
    const Read r = read_image(image);
    ASSERT_EQ(r.pic.size(), image.size() - 23 * B);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), r.pic.begin()));
  }
  // Sheets: times, modes and offsets that lead nowhere.
  Beside beside;
  beside.files["GAME.BIN"] = raw(iso(), 1);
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
  put32(mds, 0x50, huge);
  EXPECT_EQ(read_image(mds, &beside).container, "none");
  Bytes nero = nrg(iso(), 2);
  std::fill(nero.end() - 8, nero.end(), 0xFF);
  EXPECT_EQ(read_image(nero).container, "ISO 9660");  // its data still stands from byte 0
  Bytes lost = nrg(iso(), 1);
  lost.erase(lost.begin(), lost.begin() + 17 * B);  // the descriptors gone, the chunks kept
  EXPECT_EQ(read_image(lost).container, "none");
}

// A record whose name holds a NUL byte is one no path can name: it is not listed.
TEST(CdImages, ANameHoldingANulByteIsNotListed) {
  Bytes image = iso();
  const size_t pic = 19 * B + 34 * 2 + 38;  // the root's PIC.DGT;1 record
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(image.data() + pic + 33), 9), "PIC.DGT;1");
  image[pic + 33 + 1] = 0;
  MemorySource source(image.data(), image.size());
  const auto disk = DiskImage::open(source);
  ASSERT_NE(disk, nullptr);
  std::vector<ImageEntry> entries;
  ASSERT_TRUE(disk->list(0, "", entries));
  std::vector<std::string> names;
  for (const ImageEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "DATA", "MORE"}));
}

// ---- The track tables, rule by rule ----

namespace {

// Where the first data track of each case lies, and what the listing says of it: the sheet (or
// image), the files beside it, the track named.
struct Track {
  std::string name;
  Bytes image;
  Beside beside;
  std::string track;  // "" where the case is no image
};

void expect_reads(const Track& c) {
  SCOPED_TRACE(c.name);
  const Read r = read_image(c.image, &c.beside);
  if (c.track.empty()) {
    EXPECT_EQ(r.container, "none");
    return;
  }
  EXPECT_EQ(r.track, c.track);
  EXPECT_EQ(r.pic, picture);
  EXPECT_EQ(r.inner, inner);
  EXPECT_EQ(r.ear, ear);
}

Beside beside(const std::string& own, std::map<std::string, Bytes> files) {
  Beside b;
  b.own = own;
  b.files = std::move(files);
  return b;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// A CUE sheet's first data track: INDEX 01 gives its start in its file in sectors of its own
// mode; its disc address counts every sector of the files before and the PREGAPs not stored, so
// that a volume whose extents count from the disc's start is found. INDEX 00 (a stored pregap)
// is not the start, and audio tracks are passed over.
TEST(CdImages, CueSheetPutsTheFirstDataTrackWhereItsIndexSays) {
  const Bytes cooked = iso(), m1 = sectors(cooked, 2352, 16);
  const std::vector<Track> cases = {
      {"MODE1/2048", text("FILE \"GAME.ISO\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"),
       beside("GAME.CUE", {{"GAME.ISO", cooked}}), "track 1, MODE1/2048"},
      {"MODE2/2352", text("FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"),
       beside("GAME.CUE", {{"GAME.BIN", sectors(cooked, 2352, 24)}}), "track 1, MODE2/2352"},
      {"MODE2/2336", text("FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"),
       beside("GAME.CUE", {{"GAME.BIN", sectors(cooked, 2336, 8)}}), "track 1, MODE2/2336"},
      {"keywords in lower case",
       text("file \"GAME.BIN\" binary\n  track 01 mode1/2352\n    index 01 00:00:00\n"),
       beside("GAME.CUE", {{"GAME.BIN", m1}}), "track 1, MODE1/2352"},
      {"a data track after an audio track in one file, with a stored pregap",
       text("FILE \"GAME.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n"
            "INDEX 00 00:00:08\nINDEX 01 00:00:10\n"),
       beside("GAME.CUE", {{"GAME.BIN", joined({audio(10), sectors(iso({10}), 2352, 16)})}}), "track 2, MODE1/2352"},
      {"a frame of 74", text("FILE \"GAME.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 00:00:74\n"),
       beside("GAME.CUE", {{"GAME.BIN", joined({audio(74), sectors(iso({74}), 2352, 16)})}}), "track 2, MODE1/2352"},
      {"the data track's own addresses", text("FILE \"GAME.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 00:00:10\n"),
       beside("GAME.CUE", {{"GAME.BIN", joined({audio(10), m1})}}), "track 2, MODE1/2352"},
      {"a file per track and a PREGAP not stored",
       text("FILE \"T1.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"T2.BIN\" BINARY\n"
            "TRACK 02 MODE1/2352\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"),
       beside("GAME.CUE", {{"T1.BIN", audio(20)}, {"T2.BIN", sectors(iso({20 + 150}), 2352, 16)}}), "track 2, MODE1/2352"},
      {"a PREGAP before the first track",
       text("FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nPREGAP 00:01:05\nINDEX 01 00:00:00\n"),
       beside("GAME.CUE", {{"GAME.BIN", sectors(iso({80}), 2352, 16)}}), "track 1, MODE1/2352"},
      {"a stored pregap of 2048-byte sectors",
       text("FILE \"GAME.ISO\" BINARY\nTRACK 01 MODE1/2048\nINDEX 00 00:00:00\nINDEX 01 00:00:05\n"),
       beside("GAME.CUE", {{"GAME.ISO", joined({Bytes(5 * B), iso({5})})}}), "track 1, MODE1/2048"},
      {"a frame of 75 is no time", text("FILE \"GAME.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 00:00:75\n"),
       beside("GAME.CUE", {{"GAME.BIN", joined({audio(75), sectors(iso({75}), 2352, 16)})}}), ""},
      {"a second of 60 is no time", text("FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n"),
       beside("GAME.CUE", {{"GAME.BIN", m1}}), ""},
  };
  for (const Track& c : cases) expect_reads(c);
}

// CloneCD: the IMG beside the CCD holds 2352-byte sectors from the disc's first; the first track
// of MODE 1 or 2 is the data track, starting at its INDEX 1 (its disc address).
TEST(CdImages, CloneCdTakesTheFirstDataTrackAtItsIndex) {
  const Bytes cooked = iso();
  const std::string head = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=4\r\nSessions=1\r\n";
  const std::vector<Track> cases = {
      {"MODE 1", text(head + "[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n"),
       beside("GAME.CCD", {{"GAME.IMG", sectors(cooked, 2352, 16)}}), "track 1, MODE1/2352"},
      {"MODE 2", text(head + "[TRACK 1]\r\nMODE=2\r\nINDEX 1=0\r\n"),
       beside("game.ccd", {{"GAME.IMG", sectors(cooked, 2352, 24)}}), "track 1, MODE2/2352"},
      {"after an audio track", text(head + "[TRACK 1]\r\nMODE=0\r\nINDEX 1=0\r\n[TRACK 2]\r\nMODE=1\r\nINDEX 0=15\r\nINDEX 1=20\r\n"),
       beside("GAME.CCD", {{"GAME.IMG", joined({audio(20), sectors(iso({20}), 2352, 16)})}}), "track 2, MODE1/2352"},
      {"before an audio track", text(head + "[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n[TRACK 2]\r\nMODE=0\r\nINDEX 1=37\r\n"),
       beside("GAME.CCD", {{"GAME.IMG", joined({sectors(cooked, 2352, 16), audio(3)})}}), "track 1, MODE1/2352"},
      {"a byte-order mark and blank lines first", text("\xEF\xBB\xBF\r\n\r\n" + head + "[TRACK 1]\nMODE=1\nINDEX 1=0\n"),
       beside("GAME.CCD", {{"GAME.IMG", sectors(cooked, 2352, 16)}}), "track 1, MODE1/2352"},
      {"only audio", text(head + "[TRACK 1]\r\nMODE=0\r\nINDEX 1=0\r\n"),
       beside("GAME.CCD", {{"GAME.IMG", sectors(cooked, 2352, 16)}}), ""},
  };
  for (const Track& c : cases) expect_reads(c);
}

namespace {

// An Alcohol 120% track block's fields.
struct MdsTrack {
  uint8_t mode, point;
  unsigned stride;
  uint32_t lba;
  uint64_t offset;
};

// An MDS: the header, a session block, its track blocks (the lead-in entries A0-A2 first, as
// Alcohol writes them), a footer naming the data file (UTF-16 where wide).
Bytes mds(const std::vector<MdsTrack>& tracks, const std::string& file = "*.mdf", bool wide = false) {
  std::vector<MdsTrack> blocks = {{0, 0xA0, 0, 0, 0}, {0, 0xA1, 0, 0, 0}, {0, 0xA2, 0, 0, 0}};
  blocks.insert(blocks.end(), tracks.begin(), tracks.end());
  const size_t session = 0x58, first_block = session + 24, footer = first_block + 80 * blocks.size(),
               name = footer + 16;
  Bytes b(name);
  std::memcpy(b.data(), "MEDIA DESCRIPTOR", 16);
  b[0x10] = 1, b[0x11] = 3;
  put16(b, 0x14, 1);
  put32(b, 0x50, uint32_t(session));
  put32(b, session, uint32_t(-150));
  b[session + 10] = uint8_t(blocks.size());
  b[session + 11] = 3;
  put16(b, session + 12, 1), put16(b, session + 14, uint32_t(tracks.size()));
  put32(b, session + 20, uint32_t(first_block));
  for (size_t i = 0; i < blocks.size(); ++i) {
    const MdsTrack& t = blocks[i];
    const size_t at = first_block + 80 * i;
    b[at] = t.mode, b[at + 2] = 0x14, b[at + 4] = t.point;
    if (t.point > 99) continue;
    b[at + 1] = t.stride == 2448 ? 8 : 0;
    put16(b, at + 16, t.stride);
    put32(b, at + 36, t.lba);
    put32(b, at + 40, uint32_t(t.offset)), put32(b, at + 44, uint32_t(t.offset >> 32));
    put32(b, at + 48, 1);
    put32(b, at + 52, uint32_t(footer));
  }
  put32(b, footer, uint32_t(name));
  put32(b, footer + 4, wide ? 1 : 0);
  for (char c : file) {
    b.push_back(uint8_t(c));
    if (wide) b.push_back(0);
  }
  b.resize(b.size() + (wide ? 2 : 1));
  return b;
}

}  // namespace

// Alcohol MDS: the first track block of a data mode names the track, its sector size the form:
// low nibble 0x0A or 0x02 Mode 1, 0x09 or 0x01 audio, anything else Mode 2; a 2048-byte sector
// is the user data alone, a 2336-byte one has it at 8. Sector k lies at the start offset +
// (k - start sector) x the sector size; the data file is the footer's name, "*.mdf" the MDS's own.
TEST(CdImages, AlcoholMdsTakesTheFirstDataTrackInItsMode) {
  const Bytes cooked = iso();
  const auto one = [&](uint8_t mode, unsigned stride, unsigned user, const char* track) {
    return Track{track, mds({{mode, 1, stride, 0, 0}}), beside("GAME.MDS", {{"GAME.MDF", sectors(cooked, stride, user)}}), track};
  };
  std::vector<Track> cases = {
      one(0xAA, 2352, 16, "track 1, MODE1/2352"), one(0x02, 2352, 16, "track 1, MODE1/2352"),
      one(0x0A, 2448, 16, "track 1, MODE1/2448"), one(0xEC, 2352, 24, "track 1, MODE2/2352"),
      one(0xAB, 2352, 24, "track 1, MODE2/2352"), one(0xED, 2336, 8, "track 1, MODE2/2336"),
      one(0xAA, 2048, 0, "track 1, MODE1/2048"),
  };
  cases.push_back({"after an audio track of mode 0xA9", mds({{0xA9, 1, 2352, 0, 0}, {0xAA, 2, 2352, 20, 20 * 2352}}),
                   beside("GAME.MDS", {{"GAME.MDF", joined({audio(20), sectors(iso({20}), 2352, 16)})}}), "track 2, MODE1/2352"});
  cases.push_back({"after an audio track of mode 0x01", mds({{0x01, 1, 2352, 0, 0}, {0xAA, 2, 2352, 20, 20 * 2352}}),
                   beside("GAME.MDS", {{"GAME.MDF", joined({audio(20), sectors(iso({20}), 2352, 16)})}}), "track 2, MODE1/2352"});
  cases.push_back({"a file name", mds({{0xAA, 1, 2352, 0, 0}}, "data.mdf"),
                   beside("GAME.MDS", {{"DATA.MDF", sectors(cooked, 2352, 16)}}), "track 1, MODE1/2352"});
  cases.push_back({"a wide file name", mds({{0xAA, 1, 2352, 0, 0}}, "data.mdf", true),
                   beside("GAME.MDS", {{"DATA.MDF", sectors(cooked, 2352, 16)}}), "track 1, MODE1/2352"});
  cases.push_back({"*.MDF", mds({{0xAA, 1, 2352, 0, 0}}, "*.MDF"),
                   beside("game.mds", {{"GAME.MDF", sectors(cooked, 2352, 16)}}), "track 1, MODE1/2352"});
  cases.push_back({"a sector size of 2000", mds({{0xAA, 1, 2000, 0, 0}}),
                   beside("GAME.MDS", {{"GAME.MDF", sectors(cooked, 2352, 16)}}), ""});
  for (const Track& c : cases) expect_reads(c);
}

// Nero: the tracks from the chunks the footer leads to, past any others; sector k of a track at
// its start offset (after a pregap it may store) + k x its sector size, the form its mode code
// names; the first data track named by its number from the first track's.
TEST(CdImages, NeroTakesTheFirstDataTrackOfItsChunks) {
  const Bytes cooked = iso();
  const auto one = [&](uint8_t code, unsigned stride, unsigned user, const char* track) {
    const Bytes data = sectors(cooked, stride, user);
    return Track{track, nrg(data, {{code, stride, 0, 0, data.size()}}), {}, track};
  };
  std::vector<Track> cases = {
      one(0x00, 2048, 0, "track 1, MODE1/2048"), one(0x02, 2048, 0, "track 1, MODE2/2048"),
      one(0x03, 2336, 8, "track 1, MODE2/2336"), one(0x05, 2352, 16, "track 1, MODE1/2352"),
      one(0x06, 2352, 24, "track 1, MODE2/2352"), one(0x0F, 2448, 16, "track 1, MODE1/2448"),
      one(0x10, 2448, 24, "track 1, MODE2/2448"),
  };
  const Bytes pregap(150 * 2352), m1 = sectors(cooked, 2352, 16);
  const Bytes stored = joined({pregap, m1});
  const std::vector<NeroTrack> with_pregap = {{0x05, 2352, 0, pregap.size(), stored.size()}};
  for (int version : {1, 2}) {
    const std::string v = version == 2 ? "DAOX" : "DAOI";
    cases.push_back({v + " with a stored pregap", nrg(stored, with_pregap, {version}), {}, "track 1, MODE1/2352"});
    cases.push_back({v + " after a CUE chunk", nrg(stored, with_pregap, {version, false, true}), {}, "track 1, MODE1/2352"});
    const Bytes mixed = joined({audio(20), m1});
    cases.push_back({v + " after an audio track",
                     nrg(mixed, {{0x07, 2352, 0, 0, 20 * 2352}, {0x05, 2352, 20 * 2352, 20 * 2352, mixed.size()}}, {version}),
                     {}, "track 2, MODE1/2352"});
    // Track 1's pregap stored, as Nero writes it: the file's first sector is the disc's -150.
    const Bytes mixed_absolute = joined({audio(150 + 20), sectors(iso({20}), 2352, 16)});
    cases.push_back({v + " after an audio track whose pregap is stored",
                     nrg(mixed_absolute, {{0x07, 2352, 0, 150 * 2352, 170 * 2352},
                                          {0x05, 2352, 170 * 2352, 170 * 2352, mixed_absolute.size()}}, {version}),
                     {}, "track 2, MODE1/2352"});
    cases.push_back({v + " numbered from 3", nrg(m1, {{0x05, 2352, 0, 0, m1.size()}}, {version, false, false, 3}), {},
                     "track 3, MODE1/2352"});
    const std::string e = version == 2 ? "ETN2" : "ETNF";
    cases.push_back({e, nrg(m1, {{0x05, 2352, 0, 0, m1.size()}}, {version, true}), {}, "track 1, MODE1/2352"});
    cases.push_back({e + " after an audio track",
                     nrg(mixed, {{0x07, 2352, 0, 0, 20 * 2352}, {0x05, 2352, 0, 20 * 2352, mixed.size()}}, {version, true}), {},
                     "track 2, MODE1/2352"});
  }
  for (const Track& c : cases) expect_reads(c);
}

// What a listing of ISO 9660 records gives DOS: the name without its version and the dot of a
// name with no extension, a file in several extents once, associated files never, the hidden
// flag as the hidden attribute, every entry read-only, a directory's size 0, a file's data after
// its extended attribute record, the date as DOS words.
TEST(CdImages, IsoRecordsListAsDosEntries) {
  const Bytes image = iso();
  MemorySource source(image.data(), image.size());
  const auto disk = DiskImage::open(source);
  ASSERT_NE(disk, nullptr);
  std::vector<ImageEntry> entries;
  ASSERT_TRUE(disk->list(0, "MORE", entries));
  struct Listed {
    std::string name;
    unsigned attribute;
    uint32_t size;
    bool operator==(const Listed&) const = default;
  };
  std::vector<Listed> listed;
  for (const ImageEntry& e : entries) listed.push_back({e.name, e.attribute, e.size});
  EXPECT_TRUE(listed == (std::vector<Listed>{{".", 0x11, 0}, {"..", 0x11, 0}, {"README", 0x01, 100},
                                             {"BIG.DGT", 0x01, 2048}, {"HIDDEN.DGT", 0x03, 10}, {"EAR.DGT", 0x01, 700}}));
  ASSERT_TRUE(disk->list(0, "", entries));
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[2].name, "DATA");
  EXPECT_EQ(entries[2].size, 0u);
  const uint16_t dec_31_1999 = uint16_t((1999 - 1980) << 9 | 12 << 5 | 31), at_23_59 = uint16_t(23 << 11 | 59 << 5);
  EXPECT_EQ(entries[3].name, "PIC.DGT");
  EXPECT_EQ(entries[3].date, dec_31_1999);
  EXPECT_EQ(entries[3].time, at_23_59);
  // Each date field at the ends of its range; DOS's dates run from 1980 to 2107.
  const struct {
    uint8_t d[6];
    uint16_t date, time;
  } dates[] = {
      {{80, 1, 1, 0, 0, 0}, 1 << 5 | 1, 0},
      {{207, 12, 31, 23, 59, 59}, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
      {{79, 12, 31, 23, 59, 59}, 0, 0},
      {{208, 1, 1, 0, 0, 0}, 0, 0},
      {{100, 0, 1, 0, 0, 0}, 0, 0},
      {{100, 13, 1, 0, 0, 0}, 0, 0},
      {{100, 1, 0, 0, 0, 0}, 0, 0},
      {{100, 1, 32, 0, 0, 0}, 0, 0},
      {{100, 1, 1, 24, 0, 0}, 20 << 9 | 1 << 5 | 1, 0},
      {{100, 1, 1, 0, 60, 0}, 20 << 9 | 1 << 5 | 1, 0},
      {{100, 1, 1, 0, 0, 60}, 20 << 9 | 1 << 5 | 1, 0},
  };
  for (const auto& d : dates) {
    SCOPED_TRACE(std::to_string(d.d[0]) + "-" + std::to_string(d.d[1]) + "-" + std::to_string(d.d[2]) + " " +
                 std::to_string(d.d[3]) + ":" + std::to_string(d.d[4]) + ":" + std::to_string(d.d[5]));
    Bytes dated = iso();
    std::copy(d.d, d.d + 6, dated.begin() + 19 * B + 34 * 2 + 38 + 18);
    MemorySource dated_source(dated.data(), dated.size());
    const auto dated_disk = DiskImage::open(dated_source);
    ASSERT_NE(dated_disk, nullptr);
    ImageEntry e;
    ASSERT_TRUE(dated_disk->find(0, "PIC.DGT", e));
    EXPECT_EQ(e.date, d.date);
    EXPECT_EQ(e.time, d.time);
  }
}

// Joliet: a supplementary descriptor with the escape of UCS-2 level 1, 2 or 3 gives long names;
// a directory's is matched by the level-1 form of it (upper case, '_' for what is no
// d-character), and only where one Joliet name has that form.
TEST(CdImages, JolietNamesByLevelAndByTheirLevelOneForm) {
  const auto long_names = [](const IsoForm& form) {
    const Bytes image = iso(form);
    MemorySource source(image.data(), image.size());
    const auto disk = DiskImage::open(source);
    std::vector<std::string> out;
    std::vector<ImageEntry> entries;
    if (!disk || !disk->list(0, "", entries)) return out;
    for (const ImageEntry& e : entries) out.push_back(e.long_name);
    return out;
  };
  for (char level : {'@', 'C', 'E'}) {
    SCOPED_TRACE(level);
    IsoForm form;
    form.joliet_level = level;
    EXPECT_EQ(long_names(form)[3], "A picture.dgt");
  }
  IsoForm other;
  other.joliet_level = 'F';
  EXPECT_EQ(long_names(other)[3], "");
  IsoForm spaced;
  spaced.data = "MY_DATA";
  spaced.joliet_data = "My data";
  EXPECT_EQ(long_names(spaced)[2], "My data");
  spaced.data = "MY_DA";  // a level-1 name cut short
  EXPECT_EQ(long_names(spaced)[2], "My data");
}

// Joliet's (and VFAT's) UTF-16 as UTF-8: each encoded length at the ends of its range, surrogate
// pairs at theirs, and a surrogate standing alone making the name none.
TEST(CdImages, Utf16NamesAsUtf8AtTheEndsOfEachRange) {
  const struct {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"\u007F", "\x7F"},
      {u"\u0080", "\xC2\x80"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {std::u16string{char16_t(0xD800), char16_t(0xDC00)}, "\xF0\x90\x80\x80"},
      {std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}, "\xF4\x8F\xBF\xBF"},
      {std::u16string{u'A', char16_t(0xD800)}, ""},
      {std::u16string{char16_t(0xDFFF), u'A'}, ""},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8_of_utf16(c.units), c.utf8);
  }
}
