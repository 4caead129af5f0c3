// The DGT and SPP handlers on arbitrary file bytes, through dispatch as the batch calls it.
// Input: one byte choosing the type (bit 0: DGT or SPP) and the machine (the bits above it), then
// the picture file's bytes. Every BMP file written must be the one its picture gives, byte for
// byte, and a picture too large for the disk must end the run with the write message.
#include "fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool spp = data[0] & 1;
  const Road road = Road((data[0] >> 1) % road_count);
  const uint8_t* file = data + 1;
  const size_t file_size = size - 1;

  const Scratch& s = scratch();
  const std::string name = spp ? "PIC.SPP" : "PIC.DGT";
  const std::string path = s.in + "/" + name;
  write_file(path, file, file_size);

  FuzzRun run;
  begin_run(run, road);
  run_step(run, [&] { dispatch_file(run.context, path.c_str()); });

  // The header a DGT reader sees: bytes the file does not hold read as 0.
  uint8_t header[6] = {};
  std::memcpy(header, file, std::min<size_t>(6, file_size));
  const int32_t dgt_width = header[2] << 8 | header[3], dgt_height = header[4] << 8 | header[5];
  // A DGT whose pixels would reach more than 1 MiB beyond its end is skipped.
  const bool believable = 518 + int64_t(dgt_width) * dgt_height - int64_t(file_size) <= (1 << 20);
  const bool picture = spp || (header[0] == 'P' && header[1] == 'P' && dgt_width < 0x8000 &&
                               dgt_height < 0x8000 && believable);
  const int32_t width = spp ? 192 : dgt_width, height = spp ? 128 : dgt_height;
  const size_t palette_at = spp ? 0 : 6;

  const std::vector<std::string> written = list_dir(s.out);
  FUZZ_CHECK(run.console.compare(0, name.size(), name) == 0, run.console);
  const uint64_t bmp_size = 1078 + uint64_t((width + 3) / 4 * 4) * uint64_t(height);
  const bool too_large = bmp_size > file_size_limit;

  if (!picture || !road_saves(road)) {
    FUZZ_CHECK(written.empty(), road_name(road));
    FUZZ_CHECK(!run.ended, run.console);
    FUZZ_CHECK(run.console == name + "\n", run.console);
  } else {
    // A file cut short by the disk is reported and removed, never taken for a finished one.
    FUZZ_CHECK(run.ended == too_large, run.console);
    if (run.ended) {
      FUZZ_CHECK(run.console == name + msg_cannot_write + "\n", run.console);
      FUZZ_CHECK(written.empty(), road_name(road));
    } else {
      FUZZ_CHECK(run.console == name + "\n", run.console);
      FUZZ_CHECK(written.size() == 1 && written[0] == "PIC.bmp", road_name(road));
      ExpectedBmp want{width, height, 8, file, file_size, palette_at + 512,
                       colour_table(file_size > palette_at ? file + palette_at : nullptr,
                                    file_size > palette_at ? file_size - palette_at : 0, 256)};
      check_bmp(s.out + "/PIC.bmp", want);
    }
  }
  end_checks(run);
  return 0;
}
