// Shared by the fuzz targets: a scratch directory made once per process, a fresh program state per
// input on the machine the input asks for, the end of the run caught as an exception, every stream
// the program opens tracked so that a run ended mid-file leaks none, and checks of the BMP files
// a run leaves behind.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cache/input_cache.h"
#include "diskimage/path/image_files.h"
#include "formats/palette.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/dos_names.h"
#include "host/host_files.h"
#include "dos/stream.h"
#include "pc98/machine.h"
#include "host/process.h"
#include "app/batch/batch.h"
#include "app/batch/run.h"
#include "session/current_palette.h"
#include "session/end_run.h"
#include "session/messages.h"
#include "session/names.h"
#include "session/run.h"
#include "session/settings.h"
#include "run_support.h"
#include "screen/display.h"

namespace fuzz {

// Wired as the program's entry point wires it, before any input: the host's files with disk
// images entered.
inline const bool files_wired = [] {
  static const std::unique_ptr<FileServices> files = files_with_images(host_files());
  wire_file_services(*files);
  return true;
}();

// A property the program broke: print it and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "\nFUZZ PROPERTY BROKEN: %s %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}
#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) ::fuzz::fail(#condition, detail); \
  } while (0)

// The largest file a run may write: a DGT header can announce 32767 x 32767 pixels, a 1 GB file
// that would only slow the fuzzer down. Past this size a write fails as on a full disk, which is
// a road worth running too.
constexpr uint64_t file_size_limit = 1 << 20;

struct Scratch {
  std::string root, in, out;  // in and out end without a separator
};

inline std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

inline void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
  rmdir(path.c_str());
}

inline void clear_dir(const std::string& path) {
  for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
}

// Made on first use and never destroyed, so that the exit handler still finds it.
inline const Scratch& scratch() {
  static const Scratch* s = [] {
    Scratch* made = new Scratch;
    const char* shm = "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access(shm, W_OK) == 0 ? shm : (tmp && *tmp ? tmp : "/tmp");
    // The directories of workers that ended without their exit handler (a crash, a timeout)
    // go first; each is named after its process.
    for (const std::string& name : list_dir(base)) {
      long pid = 0;
      if (std::sscanf(name.c_str(), "kelpfuzz-%ld-", &pid) == 1 && pid > 0 && kill(pid_t(pid), 0) != 0 &&
          errno == ESRCH)
        remove_tree(base + "/" + name);
    }
    std::string pattern = base + "/kelpfuzz-" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot make the scratch directory", pattern);
    made->root = pattern;
    made->in = made->root + "/in";
    made->out = made->root + "/out";
    mkdir(made->in.c_str(), 0700);
    mkdir(made->out.c_str(), 0700);
    // Relative names then resolve inside a directory that holds nothing of anyone else's.
    if (chdir(made->root.c_str()) != 0) fail("cannot enter the scratch directory", made->root);
    std::atexit([] { remove_tree(scratch().root); });
    return made;
  }();
  return *s;
}

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write the input", path);
  if (size && std::fwrite(data, 1, size, f) != size) fail("cannot write the input", path);
  std::fclose(f);
}

inline Bytes read_file(const std::string& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
  }
  return bytes;
}

// ---- Files: the host's, with a disk that holds at most file_size_limit bytes a file.

struct LimitedDisk final : FileServices {
  FileServices& host = host_files();
  std::map<OpenFile*, uint64_t> written;  // bytes written so far, per file being written

  int find_first(const char* pattern, uint8_t attributes, DosFindRecord* record) override {
    return host.find_first(pattern, attributes, record);
  }
  int find_next(DosFindRecord* record) override { return host.find_next(record); }
  int file_size(const char* path, int32_t* size) override { return host.file_size(path, size); }
  OpenFile* open_read(const char* path) override { return host.open_read(path); }
  OpenFile* create(const char* path) override {
    OpenFile* file = host.create(path);
    if (file) written[file] = 0;
    return file;
  }
  int64_t read(OpenFile* file, void* buffer, size_t length) override { return host.read(file, buffer, length); }
  // What lies beyond the limit fails as on a full disk.
  int64_t write(OpenFile* file, const void* data, size_t length) override {
    uint64_t& so_far = written[file];
    if (so_far + length > file_size_limit) {
      errno = ENOSPC;
      return -1;
    }
    so_far += length;
    return host.write(file, data, length);
  }
  int64_t seek(OpenFile* file, int64_t offset, int origin) override { return host.seek(file, offset, origin); }
  int close(OpenFile* file) override {
    written.erase(file);
    return host.close(file);
  }
  void give_up(OpenFile* file) override {
    written.erase(file);
    host.give_up(file);
  }
};

inline LimitedDisk& limited_disk() {
  static LimitedDisk disk;
  return disk;
}

// ---- One run of the program per input.

// The machine an input runs on.
enum class Road : uint8_t {
  converter,            // no screen, expanded memory present
  converter_no_ems,     // no LIM EMS driver: every file read plainly
  converter_small_ems,  // two pages (32 KB): larger pictures are read plainly
  converter_load_fault, // the copy into expanded memory fails once: the picture is read plainly
  viewer_save,          // PC-9821 built-in 256 colours; [S] after every frame saves it
  viewer_board,         // the accelerator board; [S] after every frame
  viewer_no_wait,       // built-in 256 colours with -k: shown, never saved
};
constexpr int road_count = 7;

inline const char* road_name(Road road) {
  static const char* names[] = {"converter", "converter_no_ems", "converter_small_ems",
                                "converter_load_fault", "viewer_save", "viewer_board",
                                "viewer_no_wait"};
  return names[int(road)];
}

inline bool road_saves(Road road) { return road != Road::viewer_no_wait; }
inline bool road_views(Road road) { return road >= Road::viewer_save; }

// The key pump of a viewer road: a key waits on every other poll, so the poll that drains the
// keys typed during drawing ends, and the wait after it gets [S].
inline bool pump_gives = false;
inline void pump_save_key(Keyboard& keyboard) {
  pump_gives = !pump_gives;
  const bool give = pump_gives;
  if (give && keyboard.queue.empty()) keyboard.queue.push_back('S');
}

struct FuzzRun {
  RunContext context;  // the program's own: the names it works with
  std::string console;
  bool ended = false;  // end_run was called from inside the handler
  Road road = Road::converter;
};

// A fresh program state on the road's machine, with BMP files going to the scratch out dir.
inline void begin_run(FuzzRun& run, Road road) {
  const Scratch& s = scratch();
  set_file_services(&limited_disk());
  program_state_reset();
  clear_dir(s.out);
  set_exit_handler(throw_run_ended);
  run.road = road;
  run.ended = false;
  run.console.clear();
  console_capture(&run.console);

  MachineConfig config;
  if (road == Road::viewer_save || road == Road::viewer_no_wait) config = pc9821();
  if (road == Road::viewer_board) config = with_board();
  config.record_accesses = false;
  if (road == Road::converter_no_ems) config.ems = false;
  if (road == Road::converter_small_ems) config.ems_pages = 2;
  // A converter run touches no screen hardware, only expanded memory and the keyboard: the
  // machine of the last converter run serves again with those two powered afresh. Building a
  // whole machine (its video memory and board picture) would cost more than the run itself.
  static int last_converter_road = -1;
  Machine* m = nullptr;
  if (!road_views(road) && int(road) == last_converter_road) {
    m = &machine();
    m->ems.power(config.ems, config.ems_pages);
    m->keyboard.power();
    m->keyboard.pump = nullptr;
  } else {
    m = &build_machine(config);
  }
  last_converter_road = road_views(road) ? -1 : int(road);
  if (road == Road::converter_load_fault) m->ems.fail_load = true;

  cache_cleanup();
  pump_gives = false;
  if (road_views(road)) {
    run_settings.display_mode = start_display();
    if (run_settings.display_mode == DisplayMode::none) fail("no screen on a viewer road", road_name(road));
    run_settings.key_wait = road == Road::viewer_no_wait ? Switch::off : Switch::on;
    run_settings.beep_on_wait = Switch::off;
    m->keyboard.pump = pump_save_key;
  } else {
    converter_settings();
  }
  set_output_directory(run.context, s.out.c_str());
}

// Runs one step of the program; an end_run inside it is noted, not passed on.
template <typename Step>
void run_step(FuzzRun& run, Step step) {
  try {
    step();
  } catch (const RunEnded& ended) {
    // An error message ends with status 1, [ESC] with 0; a normal end is 0, or 1 when the
    // pattern found nothing.
    const bool failed = run.console.find(msg_no_output_dir) != std::string::npos ||
                        run.console.find(msg_missing_file) != std::string::npos ||
                        run.console.find(msg_cannot_create) != std::string::npos ||
                        run.console.find(msg_cannot_write) != std::string::npos;
    const bool interrupted = run.console.find(msg_interrupted) != std::string::npos;
    if (failed) FUZZ_CHECK(ended.status == 1, "exit status after an error: " + run.console);
    else if (interrupted) FUZZ_CHECK(ended.status == 0, "exit status after [ESC]");
    else FUZZ_CHECK(ended.status == 0 || ended.status == 1, "exit status");
    run.ended = true;
  }
}

// What every run leaves: the screen put back by the end, no expanded memory held, no stream open.
inline void end_checks(FuzzRun& run) {
  if (!run.ended) {
    FUZZ_CHECK(input_cache.ems_state != EmsState::holding, road_name(run.road));
    run_step(run, [] { end_run(nullptr); });
    FUZZ_CHECK(run.ended, "end_run returned");
  }
  const Machine& m = machine();
  FUZZ_CHECK(m.ems.handles.empty(), road_name(run.road));
  FUZZ_CHECK(!m.board.io.started, road_name(run.road));
  FUZZ_CHECK(!m.mode_register.io.mode_256 || !road_views(run.road), road_name(run.road));
  console_capture(nullptr);
  program_state_reset();
  clear_dir(scratch().out);
}

// ---- BMP files.

// The name a frame's BMP file gets: the picture's name for a lone picture (index -1), else its
// first 7 characters and the frame's hexadecimal digit.
// The BMP name of a picture (index -1) or frame; a frame keeps the first 7 bytes of the name of
// Shift-JIS text, the fuzz targets' encoding, never cut inside a character.
inline std::string output_name(const std::string& name, int16_t index) {
  if (index < 0) return name + ".bmp";
  static const char digits[] = "0123456789abcdef";
  size_t stem = 0;
  while (stem < name.size()) {
    const size_t n = std::min(sjis_char_length(name.c_str() + stem), name.size() - stem);
    if (stem + n > 7) break;
    stem += n;
  }
  return name.substr(0, stem) + digits[index] + ".bmp";
}

// The palette entries as the BMP colour table holds them (blue, green, red, 0), entries the
// palette bytes do not reach black.
inline Bytes colour_table(const uint8_t* entries, size_t available, int count) {
  Bytes table;
  for (int i = 0; i < count; ++i) {
    const unsigned b0 = size_t(2 * i) < available ? entries[2 * i] : 0;
    const unsigned b1 = size_t(2 * i + 1) < available ? entries[2 * i + 1] : 0;
    const unsigned blue = (b0 >> 2) & 31, green = (b0 & 3) << 3 | b1 >> 5, red = b1 & 31;
    table.push_back(uint8_t(blue * 255 / 31));
    table.push_back(uint8_t(green * 255 / 31));
    table.push_back(uint8_t(red * 255 / 31));
    table.push_back(0);
  }
  return table;
}

// A frame as its BMP file must hold it: width x height pixels (bits 8 or 4) whose packed rows lie
// back to back from `offset` in `picture`, a byte the picture does not hold being 0.
struct ExpectedBmp {
  int32_t width, height;
  int bits;
  const uint8_t* picture;
  size_t picture_size;
  size_t offset;
  Bytes table;  // 1024 or 64 bytes
};

// Checks one BMP file against what its frame should give. A file cut short by a failed write is
// removed by the program, so every file left is complete.
inline void check_bmp(const std::string& path, const ExpectedBmp& want) {
  const Bytes file = read_file(path);
  const size_t table_size = want.bits == 8 ? 1024 : 64;
  const size_t data_offset = 54 + table_size;
  const size_t packed = size_t(want.width) * want.bits / 8;
  const size_t row_length = (size_t(want.width) * want.bits + 31) / 32 * 4;
  const size_t image_size = row_length * size_t(want.height);
  FUZZ_CHECK(file.size() >= 54, path);
  FUZZ_CHECK(file[0] == 'B' && file[1] == 'M', path);
  FUZZ_CHECK(le32(file, 2) == data_offset + image_size, path);
  FUZZ_CHECK(le32(file, 10) == data_offset, path);
  FUZZ_CHECK(le32(file, 14) == 40, path);
  FUZZ_CHECK(int32_t(le32(file, 18)) == want.width, path);
  FUZZ_CHECK(int32_t(le32(file, 22)) == want.height, path);
  FUZZ_CHECK(le16(file, 26) == 1 && le16(file, 28) == want.bits, path);
  FUZZ_CHECK(le32(file, 30) == 0 && le32(file, 34) == image_size, path);
  FUZZ_CHECK(file.size() == le32(file, 2), path + " holds " + std::to_string(file.size()));
  FUZZ_CHECK(std::equal(file.begin() + 54, file.begin() + long(data_offset), want.table.begin()), path);
  // Row n of the file is frame row height - 1 - n, padded with zeros.
  Bytes row(row_length);
  for (size_t n = 0, at = data_offset; at < file.size(); ++n, at += row_length) {
    std::fill(row.begin(), row.end(), 0);
    const size_t source = want.offset + (size_t(want.height) - 1 - n) * packed;
    if (source < want.picture_size)
      std::memcpy(row.data(), want.picture + source, std::min(packed, want.picture_size - source));
    if (std::memcmp(file.data() + at, row.data(), std::min(row_length, file.size() - at)) != 0)
      fail("BMP pixel row", path + ": file row " + std::to_string(n) + " is not frame row " +
                                std::to_string(want.height - 1 - int32_t(n)));
  }
}

}  // namespace fuzz

// The targets work inside their scratch directory once they run an input, so the file names
// libFuzzer is given (inputs, corpus directories, where it writes artifacts) are made absolute
// before it reads them. The program's own name stays: fork mode's parent runs no input, and
// starts its workers from where it was started.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  auto absolute = [&](const std::string& name) {
    return name.empty() || name[0] == '/' ? name : std::string(cwd) + "/" + name;
  };
  static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir="};
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (i > 0 && argument[0] != '-') argument = absolute(argument);
    for (const char* flag : path_flags)
      if (argument.rfind(flag, 0) == 0)
        argument = flag + absolute(argument.substr(std::strlen(flag)));
    arguments.push_back(argument);
  }
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();
  return 0;
}
