// Converts picture sets in process with the input cache (expanded memory present) and without it
// (no EMS driver: every picture read through its standard stream), side by side, and reports the
// time ratio and the read and write system calls per frame.
//
//   cache_bench [--rounds N] DIR...      both roads on DIR/*.* for every DIR, N rounds each
//   cache_bench --once ems|plain DIR OUT one conversion of DIR/*.* into OUT (for strace -c)
//   cache_bench --generate DIR           writes large DGT pictures into DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dos/console.h"
#include "pc98/machine.h"
#include "host/posix/ems_memory_posix.h"
#include "host/process.h"
#include "app/modes.h"
#include "app/batch/run.h"
#include "session/current_palette.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/settings.h"
#include "run_support.h"
#include "sample_files.h"

namespace fs = std::filesystem;

namespace {


// The read and write system calls of this process so far, from /proc/self/io.
struct IoCount {
  long long reads = 0, writes = 0;
};

IoCount io_count() {
  IoCount count;
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value;
  while (in >> key >> value) {
    if (key == "syscr:") count.reads = value;
    if (key == "syscw:") count.writes = value;
  }
  return count;
}

// One converter run of kelpview on dir/*.* into out, on a fresh machine and program state.
void convert(const std::string& dir, const std::string& out, bool ems) {
  program_state_reset();
  set_exit_handler(throw_run_ended);
  MachineConfig config = host_machine_config(false);
  config.ems = ems;
  build_machine(config);

  std::string pattern = dir + "/*.*", out_dir = out;
  std::string name = "kelpview", option = "-c";
  char* argv[] = {name.data(), option.data(), pattern.data(), out_dir.data(), nullptr};
  std::string console;
  console_capture(&console);
  try {
    kelpview_main(4, argv);
  } catch (const RunEnded&) {
  }
  console_capture(nullptr);
}

void fresh_directory(const fs::path& path) {
  fs::remove_all(path);
  fs::create_directories(path);
}

int count_bmp(const fs::path& dir) {
  int frames = 0;
  for (const auto& entry : fs::directory_iterator(dir)) frames += entry.path().extension() == ".bmp";
  return frames;
}

struct Road {
  const char* name;
  bool ems;
  std::vector<double> seconds;
  IoCount io;
  int frames = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bench_set(const std::string& dir, int rounds) {
  const fs::path out = fs::temp_directory_path() / ("cache_bench_out_" + std::to_string(getpid()));
  Road roads[] = {{"cache", true, {}, {}, 0}, {"plain", false, {}, {}, 0}};
  for (int round = 0; round < rounds; round++) {
    // Alternate which road goes first so neither gains from a warmer page cache.
    for (int k = 0; k < 2; k++) {
      Road& road = roads[(round + k) % 2];
      fresh_directory(out);
      const IoCount before = io_count();
      const auto start = std::chrono::steady_clock::now();
      convert(dir, out.string(), road.ems);
      const auto end = std::chrono::steady_clock::now();
      const IoCount after = io_count();
      road.seconds.push_back(std::chrono::duration<double>(end - start).count());
      road.io = {after.reads - before.reads, after.writes - before.writes};
      road.frames = count_bmp(out);
    }
  }
  fs::remove_all(out);

  std::printf("%s: %d frames, median of %d rounds\n", dir.c_str(), roads[0].frames, rounds);
  for (const Road& road : roads) {
    const double frames = road.frames ? road.frames : 1;
    std::printf("  %-5s %9.2f ms  %7.3f ms/frame  read calls/frame %8.1f  write calls/frame %6.1f\n",
                road.name, median(road.seconds) * 1000, median(road.seconds) * 1000 / frames,
                double(road.io.reads) / frames, double(road.io.writes) / frames);
  }
  if (roads[0].frames != roads[1].frames)
    std::printf("  frame counts differ: cache %d, plain %d\n", roads[0].frames, roads[1].frames);
  std::printf("  plain / cache time: %.2f\n", median(roads[1].seconds) / median(roads[0].seconds));
}

// Large DGT pictures: each row differs, so a wrong row shows in the output.
bool generate(const fs::path& dir) {
  sample_files::Writer files("cache_bench");
  if (!files.open(dir)) return false;
  const struct {
    const char* name;
    int width, height;
  } pictures[] = {{"BIG1", 640, 480}, {"BIG2", 640, 480}, {"BIG3", 640, 400}, {"BIG4", 640, 400},
                  {"WIDE1", 1024, 256}, {"TALL1", 256, 1024}, {"MID1", 320, 200}, {"MID2", 320, 200}};
  for (const auto& p : pictures) {
    sample_files::Bytes palette, pixels;
    for (int i = 0; i < 256; i++) {
      const unsigned v = unsigned(i * 7 % 32) << 10 | unsigned(i * 3 % 32) << 5 | unsigned(i % 32);
      palette.push_back(uint8_t(v >> 8));
      palette.push_back(uint8_t(v));
    }
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) pixels.push_back(uint8_t(x * 3 + y * 5));
    files.write(std::string(p.name) + ".DGT", sample_files::dgt_file(p.width, p.height, palette, pixels));
  }
  return !files.failed();
}

int usage() {
  std::fprintf(stderr,
               "usage: cache_bench [--rounds N] DIR...\n"
               "       cache_bench --once ems|plain DIR OUT\n"
               "       cache_bench --generate DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  use_large_pages_for_ems();  // as the program's start-up does
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0) {
    return generate(argv[2]) ? 0 : 1;
  }
  if (argc >= 5 && std::strcmp(argv[1], "--once") == 0) {
    convert(argv[3], argv[4], std::strcmp(argv[2], "ems") == 0);
    return 0;
  }
  int rounds = 7;
  int first = 1;
  if (argc >= 3 && std::strcmp(argv[1], "--rounds") == 0) {
    rounds = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  if (first >= argc) return usage();
  for (int i = first; i < argc; i++) bench_set(argv[i], rounds);
  return 0;
}
