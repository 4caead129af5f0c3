// One process runs the program again and again (tests, benchmarks): each run must find the files
// as they are then. A disk image replaced between two runs is read anew, not as the first run
// entered it.
#include <string>
#include <vector>

#include "test_support.h"
#include "volume_support.h"

namespace {

using volume_support::put16;
using volume_support::put32;
using volume_support::put_fat12;

// A bare FAT12 volume of 720 sectors of 512 bytes whose root holds one file ("NAME    EXT").
Bytes volume_with(const char (&name)[12], const Bytes& data) {
  constexpr size_t sector = 512, fat_sectors = 3, root_sectors = 14, total = 720;
  Bytes v(total * sector);
  v[0] = 0xEB, v[1] = 0x3C, v[2] = 0x90;
  put16(v, 11, sector);
  v[13] = 1;                 // sectors per cluster
  put16(v, 14, 1);           // reserved
  v[16] = 2;                 // FATs
  put16(v, 17, 224);         // root entries
  put16(v, 19, total);
  v[21] = 0xF0;              // media
  put16(v, 22, fat_sectors);
  v[510] = 0x55, v[511] = 0xAA;
  const size_t clusters = (data.size() + sector - 1) / sector;
  for (size_t copy = 0; copy < 2; ++copy) {
    const size_t fat = sector * (1 + copy * fat_sectors);
    v[fat] = 0xF0, v[fat + 1] = 0xFF, v[fat + 2] = 0xFF;
    for (size_t c = 2; c < 2 + clusters; ++c)
      put_fat12(v, fat, uint32_t(c), c + 1 < 2 + clusters ? uint32_t(c + 1) : 0xFFF);
  }
  const size_t root = sector * (1 + 2 * fat_sectors), data_start = root + root_sectors * sector;
  std::copy(name, name + 11, v.begin() + long(root));
  v[root + 11] = 0x20;
  put16(v, root + 26, 2);
  put32(v, root + 28, uint32_t(data.size()));
  std::copy(data.begin(), data.end(), v.begin() + long(data_start));
  return v;
}

// A DGT picture of 2 x 2 pixels.
Bytes picture(uint8_t seed) {
  Bytes b = {'P', 'P', 0, 2, 0, 2};
  const Bytes palette = pattern(512, seed);
  b.insert(b.end(), palette.begin(), palette.end());
  for (uint8_t i = 0; i < 4; ++i) b.push_back(uint8_t(seed + i));
  return b;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One converter run of the whole program over the pattern, its console output.
std::string convert(const std::string& pattern, const std::string& out) {
  reset_program();
  ConsoleCapture capture;
  std::vector<std::string> args = {"kelpview", "-c", pattern, out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    kelpview_main(int(args.size()), argv.data());
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.status, 0) << capture.text;
  }
  return capture.text;
}

TEST(ProgramReset, AnImageReplacedBetweenTwoRunsIsReadAnew) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("out"));
  const std::string pattern = dir.file("IMG.HDI") + "\\*.*";
  dir.write("IMG.HDI", volume_with("A       DGT", picture(1)));
  EXPECT_NE(convert(pattern, dir.file("out")).find("A.DGT\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/A.bmp")));

  dir.write("IMG.HDI", volume_with("B       DGT", picture(2)));
  const std::string second = convert(pattern, dir.file("out"));
  EXPECT_NE(second.find("B.DGT\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("A.DGT"), std::string::npos) << second;
  const Bytes bmp = read_bytes(dir.file("out/B.bmp"));
  ASSERT_EQ(bmp.size(), 1078u + 8u);
  // Picture 2's pixels, the bottom row first, each row padded to 4 bytes.
  EXPECT_EQ(Bytes(bmp.begin() + 1078, bmp.end()), (Bytes{4, 5, 0, 0, 2, 3, 0, 0}));
}

}  // namespace
