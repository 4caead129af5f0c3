// The input cache on the emulated machine: what it puts in expanded memory, what its streams
// deliver, every road back to a plain open, and the clean-up at start-up and at the end of a run.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cache/input_cache.h"
#include "dos/dos.h"
#include "pc98/machine.h"
#include "app/batch/run.h"
#include "memory_files.h"
#include "sample_files.h"
#include "test_support.h"

namespace {

// A DGT picture whose palette and pixels are one run of the pattern.
Bytes patterned_dgt(int width, int height, uint8_t seed = 0) {
  return sample_files::dgt_file(width, height, pattern(512 + size_t(width) * height, seed), {});
}

// The whole program in process on these arguments, ended by its exit handler.
void run_kelpview(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_THROW(kelpview_main(int(argv.size()), argv.data()), RunEnded);
}

// The name an earlier run's handle carries, which the next start-up looks for.
const char ef_tmp[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};

// The handle named "EF_TMP", or 0.
uint16_t ef_tmp_handle(const Machine& m) {
  for (const auto& [number, handle] : m.ems.handles)
    if (std::memcmp(handle.name, ef_tmp, 8) == 0) return number;
  return 0;
}

// Leaves a handle named "EF_TMP" behind, as a run cut short would.
uint16_t leave_stale_handle(Machine& m) {
  uint16_t handle = 0;
  EXPECT_EQ(m.ems.allocate(1, handle), EmsManager::ok);
  EXPECT_EQ(m.ems.set_name(handle, ef_tmp), EmsManager::ok);
  return handle;
}

Event ems(EmsCall call, int32_t value) { return Event::ems(call, value); }

// The process's open file descriptors.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count++;
  return count;
}

// True inside cache_open's last step: the file is in expanded memory, its stream not yet open.
bool opening_held_stream() { return input_cache.ems_state == EmsState::holding && !input_cache.cached_stream; }

// Reads the rest of a stream in pieces of 1000 bytes.
Bytes read_all(Stream* stream) {
  Bytes all;
  uint8_t piece[1000];
  for (uint16_t got; (got = cache_read(piece, 1, sizeof piece, stream)) != 0;)
    all.insert(all.end(), piece, piece + got);
  return all;
}

bool same_state(const InputCache& a, const InputCache& b) {
  return a.ems_state == b.ems_state && a.ems_handle == b.ems_handle &&
         a.data_size == b.data_size && a.position == b.position &&
         a.cached_stream == b.cached_stream;
}

}  // namespace

TEST(InputCacheOpen, HoldsTheWholeFileInPagesInFileOrder) {
  const struct {
    size_t bytes;
    int pages;
  } cases[] = {{1, 1}, {16383, 1}, {16384, 1}, {16385, 2}, {40000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Machine& m = reset_program(ems_config());
    ScratchDir dir;
    const Bytes data = pattern(c.bytes, 3);
    dir.write("PIC.DGT", data);

    const int descriptors = open_descriptors();
    Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(open_descriptors(), descriptors + 1);  // the stream's; the copy's handle is closed
    EXPECT_EQ(input_cache.ems_state, EmsState::holding);
    EXPECT_EQ(input_cache.cached_stream, in);
    EXPECT_EQ(input_cache.data_size, int32_t(c.bytes));
    EXPECT_EQ(input_cache.position, 0);
    ASSERT_EQ(m.ems.handles.size(), 1u);
    const uint16_t handle = input_cache.ems_handle;
    EXPECT_EQ(ef_tmp_handle(m), handle);
    const EmsManager::Handle& pages = m.ems.handles.at(handle);
    EXPECT_EQ(pages.pages, c.pages);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), pages.memory.begin()));
    // Named before the load: a run cut short while loading leaves a handle the next one frees.
    EXPECT_EQ(m.events.of(Event::Kind::ems),
              (Log{ems(EmsCall::present, 1), ems(EmsCall::alloc, int32_t(c.bytes)), ems(EmsCall::set_name, handle),
                   ems(EmsCall::load, handle)}));

    EXPECT_EQ(read_all(in), data);
    EXPECT_EQ(cache_tell(in), int32_t(c.bytes));
    EXPECT_EQ(cache_close(in), 0);
    EXPECT_EQ(input_cache.ems_state, EmsState::empty);
    EXPECT_EQ(input_cache.cached_stream, nullptr);
    EXPECT_TRUE(m.ems.handles.empty());
  }
}

// A dot file is a hidden file to DOS, and its size is asked for by name like any other's.
TEST(InputCacheOpen, AHiddenPictureIsHeldLikeAnyOther) {
  Machine& m = reset_program(ems_config());
  ScratchDir dir;
  const Bytes data = pattern(20000, 8);
  dir.write(".PIC.DGT", data);
  Stream* in = cache_open(dir.file(".PIC.DGT").c_str(), "rb-");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(input_cache.ems_state, EmsState::holding);
  EXPECT_EQ(ef_tmp_handle(m), input_cache.ems_handle);
  ASSERT_EQ(m.ems.handles.size(), 1u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m.ems.handles.begin()->second.memory.begin()));
  EXPECT_EQ(read_all(in), data);
  EXPECT_EQ(cache_close(in), 0);
  EXPECT_TRUE(m.ems.handles.empty());
}

TEST(InputCacheOpen, EveryOtherRoadIsAPlainOpen) {
  enum Fault { none, fault_alloc, fault_load };
  const struct {
    const char* what;
    MachineConfig config;
    size_t bytes;  // the file's size; SIZE_MAX: no file
    const char* mode;  // goes to the standard open as it is when it is not "rb-"
    Fault fault;
    EmsState state_after;
    Log ems_calls;  // after the probe
  } cases[] = {
      {"no driver", ems_config(2048, false), 5000, "rb-", none, EmsState::none, {}},
      {"too few pages", ems_config(1), 16385, "rb-", none, EmsState::empty, {ems(EmsCall::alloc, 16385)}},
      {"one page is enough", ems_config(1), 16384, "rb-", none, EmsState::holding,
       {ems(EmsCall::alloc, 16384), ems(EmsCall::set_name, 1), ems(EmsCall::load, 1)}},
      {"allocation fault", ems_config(), 5000, "rb-", fault_alloc, EmsState::empty, {ems(EmsCall::alloc, 5000)}},
      {"load fault", ems_config(), 5000, "rb-", fault_load, EmsState::empty,
       {ems(EmsCall::alloc, 5000), ems(EmsCall::set_name, 1), ems(EmsCall::load, 1), ems(EmsCall::release, 1)}},
      {"empty file", ems_config(), 0, "rb-", none, EmsState::empty, {ems(EmsCall::alloc, 0)}},
      {"palette mode", ems_config(), 5000, "rb", none, EmsState::empty, {}},
      {"mode in capitals", ems_config(), 5000, "RB-", none, EmsState::empty, {}},  // refused by the standard open
      {"no such file", ems_config(), SIZE_MAX, "rb-", none, EmsState::empty, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = reset_program(c.config);
    m.ems.fail_alloc = c.fault == fault_alloc;
    m.ems.fail_load = c.fault == fault_load;
    ScratchDir dir;
    const Bytes data = pattern(c.bytes == SIZE_MAX ? 0 : c.bytes, 5);
    if (c.bytes != SIZE_MAX) dir.write("PIC.SPP", data);

    const int descriptors = open_descriptors();
    Stream* in = cache_open(dir.file("PIC.SPP").c_str(), c.mode);
    EXPECT_EQ(input_cache.ems_state, c.state_after);
    EXPECT_EQ(m.events.of(Event::Kind::ems), Log{ems(EmsCall::present, c.config.ems)} + c.ems_calls);
    if (c.bytes == SIZE_MAX || std::strcmp(c.mode, "RB-") == 0) {
      EXPECT_EQ(in, nullptr);
      EXPECT_TRUE(m.ems.handles.empty());
      continue;
    }
    ASSERT_NE(in, nullptr);
    // The stream's descriptor only: a DOS handle opened for the copy is closed, failed or not.
    EXPECT_EQ(open_descriptors(), descriptors + 1);
    EXPECT_EQ(m.ems.handles.size(), c.state_after == EmsState::holding ? 1u : 0u);
    EXPECT_EQ(input_cache.cached_stream, c.state_after == EmsState::holding ? in : nullptr);
    // Held or not, the stream delivers the file.
    EXPECT_EQ(read_all(in), data);
    EXPECT_EQ(cache_seek(in, 0, 0), 0);
    uint8_t first = 0;
    EXPECT_EQ(cache_read(&first, 1, 1, in), data.empty() ? 0 : 1);
    EXPECT_EQ(cache_close(in), 0);
    EXPECT_TRUE(m.ems.handles.empty());
  }
}

// Only the final open fails here: the held file's stream. The handle must not be left behind.
TEST(InputCacheOpen, AFailedFinalOpenFreesTheHandleAndGivesNull) {
  Machine& m = reset_program(ems_config());
  ScratchDir dir;
  dir.write("PIC.DGT", pattern(20000));
  static int refused;
  refused = 0;
  cache_stream_open = [](const char* path, const char* mode) -> Stream* {
    if (opening_held_stream()) {
      refused++;
      return nullptr;
    }
    return stream_open(path, mode);
  };
  EXPECT_EQ(cache_open(dir.file("PIC.DGT").c_str(), "rb-"), nullptr);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(input_cache.ems_state, EmsState::empty);
  EXPECT_EQ(input_cache.cached_stream, nullptr);
  EXPECT_TRUE(m.ems.handles.empty());

  // The cache is as good as new for the next picture.
  cache_stream_open = stream_open;
  Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(input_cache.ems_state, EmsState::holding);
  EXPECT_EQ(cache_close(in), 0);
  EXPECT_TRUE(m.ems.handles.empty());
}

// With no DOS file handle free, the copy into expanded memory cannot start; the handle it took
// is given back, and the plain open that follows fails too.
TEST(InputCacheOpen, NoFreeFileHandleLeavesNoPages) {
  Machine& m = reset_program(ems_config());
  ScratchDir dir;
  dir.write("PIC.DGT", pattern(20000));
  const std::string path = dir.file("PIC.DGT");
  // Opened and closed once while descriptors are free: the file services are made on their
  // first use, and the sanitizers' first check of each kind of open file needs a descriptor.
  Stream* warm = cache_open(path.c_str(), "rb-");
  ASSERT_NE(warm, nullptr);
  ASSERT_EQ(cache_close(warm), 0);
  ASSERT_EQ(cache_open(dir.file("NONE.DGT").c_str(), "rb-"), nullptr);  // looked for in images too
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int next = dup(0);  // the lowest free descriptor
  ASSERT_GE(next, 0);
  close(next);
  rlimit tight = saved;
  tight.rlim_cur = rlim_t(next);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  Stream* in = cache_open(path.c_str(), "rb-");
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(input_cache.ems_state, EmsState::empty);
  EXPECT_TRUE(m.ems.handles.empty());
}

TEST(InputCacheOpen, ASecondPictureIsPlainWhileTheFirstIsHeld) {
  Machine& m = reset_program(ems_config());
  ScratchDir dir;
  const Bytes first_data = pattern(30000, 1), second_data = pattern(3000, 2);
  dir.write("A.DGT", first_data);
  dir.write("B.DGT", second_data);

  Stream* first = cache_open(dir.file("A.DGT").c_str(), "rb-");
  ASSERT_NE(first, nullptr);
  const uint16_t handle = input_cache.ems_handle;
  Stream* second = cache_open(dir.file("B.DGT").c_str(), "rb-");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(input_cache.cached_stream, first);
  EXPECT_EQ(m.ems.handles.size(), 1u);

  // The first is served from expanded memory: what is on disk now does not matter to it.
  dir.write("A.DGT", Bytes(30000, 0xEE));
  uint8_t row[640];
  EXPECT_EQ(cache_seek(first, 20000, 0), 0);
  EXPECT_EQ(cache_read(row, 1, sizeof row, first), sizeof row);
  EXPECT_TRUE(std::equal(row, row + sizeof row, first_data.begin() + 20000));
  EXPECT_EQ(read_all(second), second_data);
  EXPECT_EQ(cache_tell(second), 3000);
  EXPECT_EQ(cache_tell(first), 20640);

  EXPECT_EQ(cache_close(second), 0);
  EXPECT_EQ(input_cache.ems_state, EmsState::holding);
  EXPECT_TRUE(m.ems.handles.count(handle));
  EXPECT_EQ(cache_close(first), 0);
  EXPECT_TRUE(m.ems.handles.empty());

  // Once the held one is closed the next picture is held again, under the name.
  Stream* again = cache_open(dir.file("B.DGT").c_str(), "rb-");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(input_cache.ems_state, EmsState::holding);
  EXPECT_EQ(input_cache.cached_stream, again);
  EXPECT_EQ(ef_tmp_handle(m), input_cache.ems_handle);
  EXPECT_EQ(read_all(again), second_data);
  EXPECT_EQ(cache_close(again), 0);
  EXPECT_TRUE(m.ems.handles.empty());
}

TEST(InputCacheRead, DeliversWholeItemsWithinTheFile) {
  const struct {
    const char* what;
    int32_t at;  // position before the read, in a file of 1000 bytes
    uint16_t size, count;
    uint16_t items;
    int32_t after;
  } cases[] = {
      {"22 bytes left, 10 items of 4", 978, 4, 10, 5, 998},
      {"2 bytes left, one item of 4", 998, 4, 1, 0, 998},
      {"3 bytes left, 8 items of 1", 997, 1, 8, 3, 1000},
      {"all within", 100, 10, 20, 20, 300},
      {"at the end", 1000, 1, 1, 0, 1000},
      {"past the end", 5000, 1, 1, 0, 5000},
      {"items of no size", 0, 0, 10, 0, 0},
      {"no items", 0, 10, 0, 0, 0},
      {"a product beyond 16 bits", 0, 300, 300, 3, 900},
      {"a product of 65536", 0, 256, 256, 3, 768},
      {"the largest product", 0, 65535, 65535, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program(ems_config());
    ScratchDir dir;
    const Bytes data = pattern(1000, 9);
    dir.write("PIC.DGT", data);
    Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(input_cache.ems_state, EmsState::holding);
    ASSERT_EQ(cache_seek(in, c.at, 0), 0);

    Bytes buffer(1200, 0xA5);
    EXPECT_EQ(cache_read(buffer.data(), c.size, c.count, in), c.items);
    EXPECT_EQ(input_cache.position, c.after);
    EXPECT_EQ(cache_tell(in), c.after);
    const size_t filled = size_t(c.items) * c.size;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + filled, data.begin() + c.at));
    // Bytes beyond the delivered items stay as they were.
    for (size_t i = filled; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 0xA5) << i;
    cache_close(in);
  }
}

TEST(InputCacheRead, AFailedMoveDeliversNothing) {
  Machine& m = reset_program(ems_config());
  ScratchDir dir;
  const Bytes data = pattern(500);
  dir.write("PIC.DGT", data);
  Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(cache_seek(in, 100, 0), 0);
  uint8_t row[40];
  std::memset(row, 0xA5, sizeof row);
  m.ems.fail_read = true;
  EXPECT_EQ(cache_read(row, 4, 10, in), 0);
  EXPECT_EQ(cache_tell(in), 140);
  // The next move works again and starts after the bytes the failed one passed.
  EXPECT_EQ(cache_read(row, 4, 10, in), 10);
  EXPECT_TRUE(std::equal(row, row + sizeof row, data.begin() + 140));
  EXPECT_EQ(cache_tell(in), 180);
  cache_close(in);
}

// The held file's bytes in place: what a read of them delivers, the position passed as a read
// passes it; never bytes beyond the file, never for another stream.
TEST(InputCacheView, GivesTheHeldBytesAReadWouldDeliver) {
  const struct {
    const char* what;
    int32_t at;  // position before, in a file of 1000 bytes
    uint16_t length;
    bool given;
  } cases[] = {
      {"within", 100, 200, true},
      {"to the last byte", 990, 10, true},
      {"one past the end", 991, 10, false},
      {"at the end", 1000, 1, false},
      {"past the end", 5000, 1, false},
      {"no bytes", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = reset_program(ems_config());
    ScratchDir dir;
    const Bytes data = pattern(1000, 2);
    dir.write("PIC.DGT", data);
    Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(cache_seek(in, c.at, 0), 0);
    m.events.clear();
    const uint8_t* bytes = cache_view(c.length, in);
    EXPECT_EQ(bytes != nullptr, c.given);
    if (bytes) {
      EXPECT_TRUE(std::equal(bytes, bytes + c.length, data.begin() + c.at));
    }
    EXPECT_EQ(cache_tell(in), c.given ? c.at + c.length : c.at);
    // Noted as the read it stands for.
    EXPECT_EQ(m.events.of(Event::Kind::ems).size(), c.given ? 1u : 0u);
    cache_close(in);
  }

  reset_program(ems_config());
  ScratchDir dir;
  dir.write("PAL.PAL", pattern(100));
  Stream* plain = cache_open(dir.file("PAL.PAL").c_str(), "rb");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(cache_view(10, plain), nullptr);
  EXPECT_EQ(cache_tell(plain), 0);
  cache_close(plain);
  EXPECT_EQ(cache_view(10, nullptr), nullptr);
}

TEST(InputCacheSeek, OriginsAndRefusedPositions) {
  const struct {
    const char* what;
    int32_t at;  // position before the seek, in a file of 1000 bytes
    int32_t offset;
    int origin;
    int result;
    int32_t after;
  } cases[] = {
      {"from the start", 500, 10, 0, 0, 10},
      {"from here", 500, -10, 1, 0, 490},
      {"from the end", 500, -4, 2, 0, 996},
      {"to the end", 500, 0, 2, 0, 1000},
      {"past the end", 500, 24, 2, 0, 1024},
      {"one before the start", 0, -1, 1, -1, 0},
      {"negative from the start", 500, -1, 0, -1, 500},
      {"before the start from the end", 500, -1001, 2, -1, 500},
      {"beyond 32 bits", 500, INT32_MAX, 1, -1, 500},
      {"no such origin", 500, 0, 3, -1, 500},
      {"negative origin", 500, 0, -1, -1, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program(ems_config());
    ScratchDir dir;
    dir.write("PIC.DGT", pattern(1000));
    Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(cache_seek(in, c.at, 0), 0);
    EXPECT_EQ(cache_seek(in, c.offset, c.origin), c.result);
    EXPECT_EQ(cache_tell(in), c.after);
    uint8_t byte = 0;
    EXPECT_EQ(cache_read(&byte, 1, 1, in), c.after < 1000 ? 1 : 0);
    cache_close(in);
  }
}

TEST(InputCacheStreams, PlainAndNullStreams) {
  reset_program(ems_config());
  ScratchDir dir;
  dir.write("PAL.PAL", pattern(100));
  Stream* pal = cache_open(dir.file("PAL.PAL").c_str(), "rb");
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(cache_seek(pal, 0, 3), -1);
  EXPECT_EQ(cache_seek(pal, 0, 2), 0);
  EXPECT_EQ(cache_tell(pal), 100);
  EXPECT_EQ(cache_close(pal), 0);

  uint8_t byte = 0;
  EXPECT_EQ(cache_read(&byte, 1, 1, nullptr), 0);
  EXPECT_EQ(cache_seek(nullptr, 0, 0), -1);
  EXPECT_EQ(cache_tell(nullptr), -1);
  EXPECT_EQ(cache_close(nullptr), EOF);

  // A written file goes through untouched.
  Stream* out = cache_open(dir.file("OUT.BMP").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(stream_write("BM", 1, 2, out), 2u);
  EXPECT_EQ(cache_close(out), 0);
  EXPECT_EQ(dir.read("OUT.BMP"), (Bytes{'B', 'M'}));
  EXPECT_EQ(input_cache.ems_state, EmsState::empty);
}

TEST(InputCacheCleanup, ProbesAndFreesOneNamedHandlePerCall) {
  {
    SCOPED_TRACE("no driver");
    reset_program(ems_config(2048, false));
    cache_cleanup();
    EXPECT_EQ(input_cache.ems_state, EmsState::none);
  }
  {
    SCOPED_TRACE("a left-behind handle and one of another name");
    Machine& m = reset_program(ems_config());
    const uint16_t stale = leave_stale_handle(m);
    uint16_t other = 0;
    ASSERT_EQ(m.ems.allocate(2, other), EmsManager::ok);
    ASSERT_EQ(m.ems.set_name(other, "KEEPME\0\0"), EmsManager::ok);
    cache_cleanup();
    EXPECT_EQ(input_cache.ems_state, EmsState::empty);
    EXPECT_FALSE(m.ems.handles.count(stale));
    EXPECT_TRUE(m.ems.handles.count(other));
    cache_cleanup();
    EXPECT_TRUE(m.ems.handles.count(other));
  }
  {
    SCOPED_TRACE("a held file, as at the end of a run cut short");
    Machine& m = reset_program(ems_config());
    ScratchDir dir;
    dir.write("PIC.DGT", pattern(100));
    Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(cache_seek(in, 40, 0), 0);
    const InputCache before = input_cache;
    cache_cleanup();
    EXPECT_TRUE(same_state(input_cache, before));
    EXPECT_TRUE(m.ems.handles.empty());
  }
}

TEST(InputCacheReset, ClosesAHeldStream) {
  reset_program(ems_config());
  ScratchDir dir;
  dir.write("PIC.DGT", pattern(100));
  const int before = open_descriptors();
  Stream* in = cache_open(dir.file("PIC.DGT").c_str(), "rb-");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(open_descriptors(), before + 1);
  input_cache_reset();
  EXPECT_TRUE(same_state(input_cache, InputCache{}));
  EXPECT_EQ(open_descriptors(), before);  // its descriptor is no longer open
}

// What each road asks of the file services, seen in the memory files' log: a held picture is
// asked for by its size, opened and read whole for the copy, then opened again for the stream
// (which never reads the file); every other road ends in one plain open, after whatever the
// copy got to before it gave up.
TEST(InputCacheOpen, EachRoadOpensThePictureAsOftenAsItNeeds) {
  enum Fault { none, fault_alloc, fault_load };
  using Calls = std::vector<std::string>;
  const Calls size_and_open = {"size PIC.SPP", "open PIC.SPP"};
  const Calls copy_then_open = {"size PIC.SPP", "open PIC.SPP", "close PIC.SPP", "open PIC.SPP"};
  const struct {
    const char* what;
    MachineConfig config;
    size_t bytes;      // the file's size; SIZE_MAX: no file
    const char* mode;
    Fault fault;
    Calls calls;       // up to the stream's open
    uint64_t copied;   // the bytes read for the copy into expanded memory
    bool held;
  } cases[] = {
      {"held", ems_config(), 40000, "rb-", none, copy_then_open, 40000, true},
      {"no driver", ems_config(2048, false), 5000, "rb-", none, {"open PIC.SPP"}, 0, false},
      {"too few pages", ems_config(1), 16385, "rb-", none, size_and_open, 0, false},
      {"allocation fault", ems_config(), 5000, "rb-", fault_alloc, size_and_open, 0, false},
      {"load fault", ems_config(), 5000, "rb-", fault_load, copy_then_open, 0, false},
      {"empty file", ems_config(), 0, "rb-", none, size_and_open, 0, false},
      {"palette mode", ems_config(), 5000, "rb", none, {"open PIC.SPP"}, 0, false},
      {"mode in capitals", ems_config(), 5000, "RB-", none, {}, 0, false},
      {"no such file", ems_config(), SIZE_MAX, "rb-", none, {"size PIC.SPP (none)", "open PIC.SPP (none)"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = reset_program(c.config);
    m.ems.fail_alloc = c.fault == fault_alloc;
    m.ems.fail_load = c.fault == fault_load;
    UsingMemoryFiles memory;
    MemoryFiles& files = memory.files;
    const Bytes data = pattern(c.bytes == SIZE_MAX ? 0 : c.bytes, 6);
    if (c.bytes != SIZE_MAX) files.add("PIC.SPP", data);

    Stream* in = cache_open("PIC.SPP", c.mode);
    EXPECT_EQ(files.log, c.calls);
    EXPECT_EQ(files.bytes_read["PIC.SPP"], c.copied);
    EXPECT_EQ(input_cache.ems_state == EmsState::holding, c.held);
    if (!in) {
      EXPECT_TRUE(c.bytes == SIZE_MAX || std::strcmp(c.mode, "RB-") == 0);
      continue;
    }
    // The whole file in one read: a read at the end would read the last block again.
    Bytes all_bytes(data.size());
    EXPECT_EQ(cache_read(all_bytes.data(), 1, uint16_t(data.size()), in), data.size());
    EXPECT_EQ(all_bytes, data);
    EXPECT_EQ(cache_close(in), 0);
    Calls all = c.calls;
    all.push_back("close PIC.SPP");
    EXPECT_EQ(files.log, all);
    // The stream reads the file only where expanded memory does not hold it.
    EXPECT_EQ(files.bytes_read["PIC.SPP"], c.copied + (c.held ? 0 : data.size()));
  }
}

// The whole program on memory files: a DGT picture converted once is opened twice with expanded
// memory (the copy, then the stream) and once without; its output directory and its pattern are
// searched once each, and the BMP is created and closed once, the same bytes either way.
TEST(InputCacheRuns, APictureConvertedOnceIsOpenedTwiceWithExpandedMemoryAndOnceWithout) {
  const Bytes picture = patterned_dgt(100, 30, 7);
  std::map<bool, Bytes> bmp;
  for (bool ems : {true, false}) {
    SCOPED_TRACE(ems ? "with expanded memory" : "without");
    reset_program(ems_config(2048, ems));
    UsingMemoryFiles memory;
    MemoryFiles& files = memory.files;
    files.add("PIC.DGT", picture);
    files.add_directory("OUT");
    {
      ConsoleCapture console;
      run_kelpview({"kelpview", "-c", "PIC.DGT", "OUT"});
    }
    const std::vector<std::string> opened =
        ems ? std::vector<std::string>{"size PIC.DGT", "open PIC.DGT", "close PIC.DGT", "open PIC.DGT"}
            : std::vector<std::string>{"open PIC.DGT"};
    std::vector<std::string> expected = {"find OUT", "find PIC.DGT"};
    expected.insert(expected.end(), opened.begin(), opened.end());
    expected.insert(expected.end(), {"create OUT\\PIC.bmp", "close OUT\\PIC.bmp", "close PIC.DGT"});
    EXPECT_EQ(files.log, expected);
    EXPECT_EQ(files.opens("PIC.DGT"), ems ? 2u : 1u);
    // Read once whole, by the copy or by the stream.
    EXPECT_EQ(files.bytes_read["PIC.DGT"], picture.size());
    ASSERT_NE(files.file("OUT\\PIC.bmp"), nullptr);
    bmp[ems] = *files.file("OUT\\PIC.bmp");
  }
  EXPECT_EQ(bmp[true].size(), 1078u + 100 * 30);
  EXPECT_EQ(bmp[true], bmp[false]);
}

// The whole program in process: start-up and the end of the run free what is named "EF_TMP".
TEST(InputCacheRuns, NoHandleOutlivesARun) {
  const struct {
    const char* what;
    bool stale;          // a handle named "EF_TMP" is there before start-up
    bool output_fails;   // the BMP file cannot be created: the run ends with the picture held
  } cases[] = {
      {"a run that ends on an error with its picture held", false, true},
      {"a left-behind handle, then an error", true, true},
      {"a left-behind handle, then a whole run", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = reset_program(ems_config());
    if (c.stale) leave_stale_handle(m);
    ScratchDir dir;
    std::filesystem::create_directory(dir.path / "OUT");
    dir.write("PIC.DGT", patterned_dgt(16, 4));
    // A directory where the BMP file would go cannot be written over.
    if (c.output_fails) std::filesystem::create_directory(dir.path / "OUT" / "PIC.bmp");

    // Whether the picture was held while it was converted, and under which handle name.
    static std::vector<bool> named;
    named.clear();
    cache_stream_open = [](const char* path, const char* mode) -> Stream* {
      if (opening_held_stream())
        named.push_back(ef_tmp_handle(machine()) == input_cache.ems_handle);
      return stream_open(path, mode);
    };

    ConsoleCapture console;
    run_kelpview({"kelpview", "-c", dir.file("PIC.DGT"), dir.file("OUT")});

    // The start-up freed the old handle, so the picture's handle took the name.
    EXPECT_EQ(named, std::vector<bool>{true});
    EXPECT_TRUE(m.ems.handles.empty());
    EXPECT_EQ(input_cache.ems_state, c.output_fails ? EmsState::holding : EmsState::empty);
    EXPECT_EQ(console.text.find(msg_cannot_create) != std::string::npos, c.output_fails);
    EXPECT_EQ(dir.exists("OUT/PIC.bmp") && !std::filesystem::is_directory(dir.path / "OUT/PIC.bmp"),
              !c.output_fails);
  }
}

// The same pictures converted with expanded memory and without it give the same files.
TEST(InputCacheRuns, ConversionWithAndWithoutExpandedMemoryAgrees) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path / "IN");
  dir.write("IN/BIG.DGT", patterned_dgt(640, 400, 1));   // 16 pages
  dir.write("IN/ODD.DGT", patterned_dgt(129, 127, 2));   // a width that needs padding
  dir.write("IN/PAGE.DGT", patterned_dgt(16, 1023, 3));  // 16384 bytes and 6 more
  dir.write("IN/PIC.SPP", pattern(512 + 192 * 128, 4));
  // Rows past the end of the file, and one that ends inside it: index 0 for what is missing.
  dir.write("IN/CUT.DGT", sample_files::dgt_file(301, 200, pattern(512, 5), pattern(301 * 100 + 17, 6)));

  std::map<bool, std::map<std::string, Bytes>> outputs;
  for (bool ems : {true, false}) {
    SCOPED_TRACE(ems ? "with expanded memory" : "without");
    Machine& m = reset_program(ems_config(2048, ems));
    const std::string out = ems ? "OUT_EMS" : "OUT_PLAIN";
    std::filesystem::create_directory(dir.path / out);
    static int held;
    held = 0;
    cache_stream_open = [](const char* path, const char* mode) -> Stream* {
      held += opening_held_stream();
      return stream_open(path, mode);
    };
    ConsoleCapture console;
    run_kelpview({"kelpview", "-c", dir.file("IN/*.*"), dir.file(out)});
    EXPECT_EQ(held, ems ? 5 : 0);
    EXPECT_TRUE(m.ems.handles.empty());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path / out))
      outputs[ems][entry.path().filename().string()] = dir.read(out + "/" + entry.path().filename().string());
  }
  EXPECT_EQ(outputs[true].size(), 5u);
  EXPECT_EQ(outputs[true], outputs[false]);
}
