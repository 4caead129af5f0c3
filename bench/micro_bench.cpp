// Micro-benchmarks of the converter's inner steps: the palette conversion, the BMP row path of
// the frame step (header, colour table, rows read bottom-up by a seek each) and the input
// cache's reads and seeks on a held picture, beside the same reads on a plain stream.
// The frame steps write into nothing (file services that take every byte written and keep none),
// so that the disk's cost stays out of the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cache/input_cache.h"
#include "run_support.h"
#include "formats/frame_step.h"
#include "formats/palette.h"
#include "dos/file_services.h"
#include "host/host_files.h"
#include "pc98/machine.h"
#include "host/process.h"
#include "app/batch/run.h"
#include "session/current_palette.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"
#include "session/settings.h"

namespace fs = std::filesystem;

namespace {

// One picture file of `size` bytes for the whole run, removed at exit.
struct PictureFile {
  fs::path path;
  explicit PictureFile(size_t size) {
    std::string pattern = (fs::temp_directory_path() / "kelp-micro-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path = pattern;
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 640);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(size));
  }
  ~PictureFile() { fs::remove(path); }
};

// The host's files for reading; every file written goes nowhere. (Written to /dev/null through
// the program's own output, the device would be replaced by the file, as any file at a BMP
// file's name is.)
struct WritesNowhere final : FileServices {
  FileServices& host = host_files();
  struct Nowhere : OpenFile {};
  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    return host.find_first(pattern, attributes, record);
  }
  int find_next(DosFindRecord* record) override { return host.find_next(record); }
  int file_size(const char* path, int32_t* size) override { return host.file_size(path, size); }
  OpenFile* open_read(const char* path) override { return host.open_read(path); }
  OpenFile* create(const char*) override { return new Nowhere; }
  int64_t read(OpenFile* file, void* buffer, size_t length) override { return host.read(file, buffer, length); }
  int64_t write(OpenFile*, const void*, size_t length) override { return int64_t(length); }
  int64_t seek(OpenFile* file, int64_t offset, int origin) override {
    return dynamic_cast<Nowhere*>(file) ? 0 : host.seek(file, offset, origin);
  }
  int close(OpenFile* file) override {
    if (dynamic_cast<Nowhere*>(file)) {
      delete file;
      return 0;
    }
    return host.close(file);
  }
  void give_up(OpenFile* file) override { close(file); }
};

const PictureFile& picture() {
  static const PictureFile file(640 * 480);
  return file;
}

// Where the frame step writes: nowhere.
RunContext frame_run;

// The converter's state with expanded memory present (or not), and the picture opened through
// the input cache: held in expanded memory when ems is on.
Stream* open_picture(bool ems) {
  program_state_reset();
  MachineConfig config = host_machine_config(false);
  config.ems = ems;
  build_machine(config);
  converter_settings();
  static WritesNowhere nowhere;
  set_file_services(&nowhere);
  std::strcpy(frame_run.out_path, "NOWHERE.bmp");
  Stream* in = cache_open(picture().path.c_str(), "rb-");
  if (!in || (ems && input_cache.ems_state != EmsState::holding)) std::abort();
  return in;
}

void BM_PaletteToQuads(benchmark::State& state) {
  uint8_t entries[512];
  for (int i = 0; i < 512; ++i) entries[i] = uint8_t(i * 37 + 11);
  uint8_t quads[256][4];
  for (auto _ : state) {
    palette_to_quads(entries, quads);
    benchmark::DoNotOptimize(quads);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PaletteToQuads);

// One whole frame step in converter mode: open, header and colour table, the rows bottom-up,
// close. Arguments: width, height, 8 or 4 bits per pixel.
void BM_SaveFrame(benchmark::State& state) {
  const auto width = int16_t(state.range(0)), height = int16_t(state.range(1));
  const bool four = state.range(2) == 4;
  Stream* in = open_picture(true);
  for (auto _ : state) {
    cache_seek(in, 0, 0);
    if (four) save_frame4(frame_run, in, width, height);
    else save_frame8(frame_run, in, width, height);
  }
  cache_close(in);
  const int64_t row = four ? width / 2 : width;
  state.SetBytesProcessed(state.iterations() * row * height);
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * height,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveFrame)
    ->Args({640, 480, 8})
    ->Args({320, 200, 8})
    ->Args({192, 128, 8})
    ->Args({32, 24, 8})
    ->Args({120, 48, 4});

// The reads of one frame as the row path makes them: a seek to each row from the last to the
// first, then a read of the row. Argument: the row width; 200 rows.
void cache_rows(benchmark::State& state, bool ems) {
  const auto width = int32_t(state.range(0));
  constexpr int32_t rows = 200;
  Stream* in = open_picture(ems);
  uint8_t row[640];
  for (auto _ : state) {
    for (int32_t n = rows - 1; n >= 0; --n) {
      cache_seek(in, n * width, 0);
      benchmark::DoNotOptimize(cache_read(row, 1, uint16_t(width), in));
    }
    benchmark::ClobberMemory();
  }
  cache_close(in);
  state.SetBytesProcessed(state.iterations() * width * rows);
}

void BM_CacheSeekReadHeld(benchmark::State& state) { cache_rows(state, true); }
void BM_CacheSeekReadPlain(benchmark::State& state) { cache_rows(state, false); }
BENCHMARK(BM_CacheSeekReadHeld)->Arg(32)->Arg(320)->Arg(640);
BENCHMARK(BM_CacheSeekReadPlain)->Arg(32)->Arg(320)->Arg(640);

// A seek alone on the held picture (a position set in the cache's state).
void BM_CacheSeekHeld(benchmark::State& state) {
  Stream* in = open_picture(true);
  int32_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache_seek(in, at, 0));
    at = (at + 4099) % (640 * 480);
  }
  cache_close(in);
}
BENCHMARK(BM_CacheSeekHeld);

}  // namespace

BENCHMARK_MAIN();
