// One process runs the program again and again (tests, benchmarks): each run must find the files
// as they are then. A disk image replaced between two runs is read anew, not as the first run
// entered it.
#include <string>
#include <vector>

#include "test_support.h"
#include "volume_support.h"

namespace {


// A bare FAT12 volume of 720 sectors of 512 bytes (224 root entries, FATs of 3 sectors) whose
// root holds one file.
Bytes volume_with(const std::string& name, const Bytes& data) {
  volume_support::Volume v(699, false, 512, 224, 3);
  std::vector<uint32_t> clusters;
  for (uint32_t c = 2; c < 2 + (data.size() + 511) / 512; ++c) clusters.push_back(c);
  v.chain(clusters);
  v.fill(clusters, data);
  v.add(name, 2, uint32_t(data.size()));
  return v.bytes;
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
  dir.write("IMG.HDI", volume_with("A.DGT", picture(1)));
  EXPECT_NE(convert(pattern, dir.file("out")).find("A.DGT\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/A.bmp")));

  dir.write("IMG.HDI", volume_with("B.DGT", picture(2)));
  const std::string second = convert(pattern, dir.file("out"));
  EXPECT_NE(second.find("B.DGT\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("A.DGT"), std::string::npos) << second;
  const Bytes bmp = read_bytes(dir.file("out/B.bmp"));
  ASSERT_EQ(bmp.size(), 1078u + 8u);
  // Picture 2's pixels, the bottom row first, each row padded to 4 bytes.
  EXPECT_EQ(Bytes(bmp.begin() + 1078, bmp.end()), (Bytes{4, 5, 0, 0, 2, 3, 0, 0}));
}

}  // namespace
