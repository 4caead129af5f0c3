// The kit's expanded-memory calls on the emulated LIM EMS manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cache/input_cache.h"
#include "dos/dos.h"
#include "pc98/kit.h"
#include "pc98/machine.h"
#include "test_support.h"

namespace {

// Runs the kit's expanded-memory calls against an emulated EMS manager and checks both what each
// call returns and what the manager then holds: its handles, free pages and noted events. The kit
// calls take no machine, so a test builds one here before its first kit call, and a later build
// replaces it with one whose pages are all free. File tests write a scratch file, open it through
// DOS, load it into a handle and read the bytes back out. Faults are set directly on the manager's
// fields before the call that should fail.
Machine& ems_machine(int pages = 2048, bool present = true) {
  MachineConfig config = ems_config(pages, present);
  config.pc98 = true;
  return build_machine(config);
}

TEST(KitEms, AllocationTakesWholePages) {
  // Sizes lie on both sides of a page border: 65536 bytes are exactly 4 pages of 16384, and one
  // byte more takes a fifth. Zero and negative sizes get no handle and must leave all 8 pages
  // free.
  const struct {
    int32_t bytes;
    int pages;  // 0: no handle
  } cases[] = {{1, 1}, {16384, 1}, {16385, 2}, {65536, 4}, {65537, 5}, {0, 0}, {-1, 0}};
  for (const auto& c : cases) {
    // A new machine for each case makes the free count depend on that case alone: 16385 bytes take
    // 2 of 8 pages and leave 6.
    Machine& m = ems_machine(8);
    uint16_t h = kit_ems_alloc(c.bytes);
    if (c.pages == 0) {
      EXPECT_EQ(h, 0) << c.bytes;
      EXPECT_EQ(m.ems.free_pages(), 8);
      continue;
    }
    ASSERT_NE(h, 0) << c.bytes;
    EXPECT_EQ(m.ems.handles.at(h).pages, c.pages) << c.bytes;
    EXPECT_EQ(m.ems.handles.at(h).memory.size(), size_t(c.pages) * 16384);
    EXPECT_EQ(m.ems.free_pages(), 8 - c.pages);
  }
}

TEST(KitEms, TooFewFreePagesGiveNoHandle) {
  Machine& m = ems_machine(4);
  EXPECT_EQ(kit_ems_alloc(4 * 16384 + 1), 0);  // more than the driver has
  uint16_t a = kit_ems_alloc(3 * 16384);
  ASSERT_NE(a, 0);
  EXPECT_EQ(kit_ems_alloc(16385), 0);          // two pages asked, one free
  // Getting the last page shows that the refused request before it took nothing.
  uint16_t b = kit_ems_alloc(16384);
  ASSERT_NE(b, 0);
  EXPECT_EQ(m.ems.free_pages(), 0);
  EXPECT_EQ(kit_ems_release(a), 0);
  // Releasing a frees its 3 pages while b keeps the fourth, so this request fits exactly.
  EXPECT_NE(kit_ems_alloc(3 * 16384), 0);
}

TEST(KitEms, HandlesAreNumberedFromOneAndReused) {
  ems_machine();
  uint16_t a = kit_ems_alloc(10), b = kit_ems_alloc(10);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(kit_ems_release(a), 0);
  EXPECT_NE(kit_ems_release(a), 0);  // already free
  // Handle 2 is still held, so the freed number 1 comes back rather than a new 3.
  EXPECT_EQ(kit_ems_alloc(10), 1);
}

TEST(KitEms, NamesAreSetFoundAndGoWithTheHandle) {
  Machine& m = ems_machine();
  uint16_t a = kit_ems_alloc(100), b = kit_ems_alloc(100);
  // Handles count from one, which leaves 0 free to mean that no handle has the name.
  EXPECT_EQ(kit_ems_find_name(ems_handle_name), 0);
  EXPECT_EQ(kit_ems_set_name(b, ems_handle_name), 0);
  EXPECT_EQ(std::memcmp(m.ems.handles.at(b).name, ems_handle_name, 8), 0);
  EXPECT_EQ(kit_ems_find_name(ems_handle_name), b);
  // All 8 bytes count.
  const char longer[8] = {'E', 'F', '_', 'T', 'M', 'P', 'X', 0};
  EXPECT_EQ(kit_ems_find_name(longer), 0);
  // A name is one handle's at a time.
  EXPECT_NE(kit_ems_set_name(a, ems_handle_name), 0);
  // No handle holds this name, so the refusal can only come from the unknown handle 99.
  EXPECT_EQ(kit_ems_set_name(99, longer), EmsManager::bad_handle);
  EXPECT_EQ(kit_ems_release(b), 0);
  // Finding nothing also shows that the refused set left no name on a.
  EXPECT_EQ(kit_ems_find_name(ems_handle_name), 0);
  EXPECT_EQ(kit_ems_set_name(a, ems_handle_name), 0);  // free again
  EXPECT_EQ(kit_ems_find_name(ems_handle_name), a);
}

TEST(KitEms, LoadReadsADosFileInPiecesFromItsPosition) {
  ScratchDir dir;
  const Bytes data = pattern(40000, 7);
  dir.write("PICTURE.DGT", data);
  ems_machine();
  uint16_t h = kit_ems_alloc(int32_t(data.size()));
  ASSERT_NE(h, 0);

  int file = dos_open_read(dir.file("PICTURE.DGT").c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(kit_ems_load(file, h, 0, int32_t(data.size())), int32_t(data.size()));
  dos_close(file);
  Bytes back(data.size());
  EXPECT_EQ(kit_ems_read(h, 0, back.data(), int32_t(back.size())), 0);
  EXPECT_EQ(back, data);

  // From the file's current position, to an offset in the handle; a short file loads what it has.
  file = dos_open_read(dir.file("PICTURE.DGT").c_str());
  uint8_t skip[100];
  ASSERT_EQ(dos_read(file, skip, sizeof skip), 100);
  // From offset 5, 50000 bytes would run past the handle's 3 pages (49152 bytes). The load still
  // succeeds, because the file has only 39900 bytes left and they end at 39905.
  EXPECT_EQ(kit_ems_load(file, h, 5, 50000), int32_t(data.size() - 100));
  dos_close(file);
  Bytes part(20);
  // Bytes 16380 to 16399 of the load straddle its 16384-byte mark, so a slip where one page's
  // worth of data meets the next would show. They are bytes 16480 to 16499 of the file.
  EXPECT_EQ(kit_ems_read(h, 5 + 16380, part.data(), 20), 0);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin() + 100 + 16380));
}

TEST(KitEms, ReadStaysWithinTheHandle) {
  ems_machine();
  uint16_t h = kit_ems_alloc(16385);  // two pages: 32768 bytes
  Bytes buffer(16, 0xEE);
  // The limit is the end of the whole pages, not the 16385 bytes asked for: 32760 + 8 is exactly
  // 32768, and a ninth byte is refused below.
  EXPECT_EQ(kit_ems_read(h, 32760, buffer.data(), 8), 0);
  EXPECT_EQ(buffer[0], 0);
  buffer.assign(16, 0xEE);
  EXPECT_NE(kit_ems_read(h, 32760, buffer.data(), 9), 0);
  EXPECT_NE(kit_ems_read(h, -1, buffer.data(), 4), 0);
  EXPECT_NE(kit_ems_read(h + 1, 0, buffer.data(), 4), 0);
  // Refused reads write nothing, not even the 8 bytes that would have fitted.
  EXPECT_EQ(buffer, Bytes(16, 0xEE));
}

TEST(KitEms, LoadFailures) {
  ScratchDir dir;
  dir.write("A.SPR", pattern(20000));
  ems_machine();
  uint16_t small = kit_ems_alloc(16384);
  uint16_t big = kit_ems_alloc(20000);

  int file = dos_open_read(dir.file("A.SPR").c_str());
  EXPECT_EQ(kit_ems_load(file, small, 0, 20000), -1);  // the second piece does not fit
  dos_close(file);
  // Opened again so that this load starts at the file's first byte, wherever the failed one left
  // the position.
  file = dos_open_read(dir.file("A.SPR").c_str());
  EXPECT_EQ(kit_ems_load(file, 77, 0, 20000), -1);     // no such handle
  dos_close(file);
  // The handle has two pages, enough for 20000 bytes, so size cannot be the cause here.
  EXPECT_EQ(kit_ems_load(-1, big, 0, 20000), -1);      // the read fails
  EXPECT_EQ(kit_ems_load(file, big, 0, 20000), -1);    // closed handle
}

TEST(KitEms, InjectedFaultsFireOnce) {
  ScratchDir dir;
  const Bytes data = pattern(3000);
  dir.write("B.SPP", data);
  Machine& m = ems_machine();

  m.ems.fail_alloc = true;
  EXPECT_EQ(kit_ems_alloc(100), 0);
  // The failed call leaves no handle behind, and the next one succeeds without the test resetting
  // the flag.
  EXPECT_TRUE(m.ems.handles.empty());
  uint16_t h = kit_ems_alloc(100 + 3000);
  ASSERT_NE(h, 0);

  m.ems.fail_load = true;
  int file = dos_open_read(dir.file("B.SPP").c_str());
  EXPECT_EQ(kit_ems_load(file, h, 0, 3000), -1);
  dos_close(file);
  file = dos_open_read(dir.file("B.SPP").c_str());
  EXPECT_EQ(kit_ems_load(file, h, 0, 3000), 3000);
  dos_close(file);

  m.ems.fail_read = true;
  Bytes buffer(3000, 0xEE);
  EXPECT_NE(kit_ems_read(h, 0, buffer.data(), 3000), 0);
  EXPECT_EQ(buffer, Bytes(3000, 0xEE));  // nothing delivered
  EXPECT_EQ(kit_ems_read(h, 0, buffer.data(), 3000), 0);
  EXPECT_EQ(buffer, data);
}

// Pages are not cleared when allocated, yet whatever was never moved in reads as 0: also in the
// memory an earlier handle filled, which the next allocation it fits in gets again.
TEST(KitEms, WhatWasNeverMovedInReadsAsZero) {
  ScratchDir dir;
  const Bytes file = pattern(20000, 5);
  dir.write("SHORT.DGT", file);
  const size_t length = 3 * 16384;
  const struct {
    const char* what;
    int32_t at;       // where `bytes` are moved in; -1: none, -2: SHORT.DGT loaded from 0
    size_t bytes;
  } cases[] = {{"nothing moved in", -1, 0},
               {"a move in behind a gap", 20000, 100},
               {"a move in at the start", 0, 5000},
               {"a load that ends inside its second piece", -2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine& m = ems_machine();
    const uint16_t first = kit_ems_alloc(int32_t(length));
    // A filler other than 0 makes any byte left over from the earlier handle show up in the
    // comparison.
    const Bytes old(length, 0xAB);
    ASSERT_EQ(m.ems.move_in(first, 0, old.data(), uint32_t(length)), EmsManager::ok);
    const uint8_t* block = m.ems.handles.at(first).memory.begin();
    ASSERT_EQ(kit_ems_release(first), 0);
    // 49052 bytes still round up to 3 pages, so the released block fits although the size asked
    // for differs.
    const uint16_t h = kit_ems_alloc(int32_t(length) - 100);
    ASSERT_NE(h, 0);
    // Without the same block, the zeros could come from fresh memory and the case would prove
    // nothing.
    ASSERT_EQ(m.ems.handles.at(h).memory.begin(), block);  // the same memory again

    Bytes expected(length, 0);
    if (c.at >= 0) {
      const Bytes moved = pattern(c.bytes, 9);
      ASSERT_EQ(m.ems.move_in(h, uint32_t(c.at), moved.data(), uint32_t(moved.size())), EmsManager::ok);
      std::copy(moved.begin(), moved.end(), expected.begin() + c.at);
    } else if (c.at == -2) {
      const int handle = dos_open_read(dir.file("SHORT.DGT").c_str());
      // The load asks for 49152 bytes and gets the file's 20000; the 29152 after them must read as
      // 0.
      EXPECT_EQ(kit_ems_load(handle, h, 0, int32_t(length)), int32_t(file.size()));
      dos_close(handle);
      std::copy(file.begin(), file.end(), expected.begin());
    }
    Bytes back(length, 0xEE);
    EXPECT_EQ(kit_ems_read(h, 0, back.data(), int32_t(length)), 0);
    EXPECT_EQ(back, expected);
    // Bytes read in place are only ever bytes that were moved in, as a read gives them.
    if (c.at >= 0) {
      EXPECT_NE(kit_ems_view(h, c.at, int32_t(c.bytes)), nullptr);
    } else if (c.at == -2) {
      EXPECT_NE(kit_ems_view(h, 0, int32_t(file.size())), nullptr);
    }
    // 20000 and 20099 are the first and last bytes of the move behind a gap. A null view is
    // accepted at these places, but a pointer must show what a read gives.
    for (const int32_t at : {0, 20000, 20099, 32767}) {
      const uint8_t* in_place = kit_ems_view(h, at, 1);
      if (in_place) {
        EXPECT_EQ(*in_place, expected[size_t(at)]) << at;
      }
    }
  }
}

TEST(KitEms, ViewLeavesTheBytesInPlace) {
  Machine& m = ems_machine();
  const uint16_t h = kit_ems_alloc(40000);
  const Bytes data = pattern(30000, 4);
  ASSERT_EQ(m.ems.move_in(h, 0, data.data(), uint32_t(data.size())), EmsManager::ok);
  // Drops what the setup noted, so that the log below holds the view alone.
  m.events.clear();
  const uint8_t* bytes = kit_ems_view(h, 16000, 1000);
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(std::equal(bytes, bytes + 1000, data.begin() + 16000));
  EXPECT_EQ(m.events.of(Event::Kind::ems), (Log{Event::ems(EmsCall::read, h)}));  // noted as the read
  // Not served in place, and nothing noted: past what was moved in, past the handle, no bytes,
  // another handle, a read a test makes fail (the read that follows fails).
  m.events.clear();
  // Byte 29999 was moved in but 30000 was not, and a view is refused whole rather than cut short.
  EXPECT_EQ(kit_ems_view(h, 29999, 2), nullptr);
  EXPECT_EQ(kit_ems_view(h, 49152, 1), nullptr);
  EXPECT_EQ(kit_ems_view(h, 0, 0), nullptr);
  EXPECT_EQ(kit_ems_view(h, -1, 10), nullptr);
  EXPECT_EQ(kit_ems_view(h + 1, 0, 10), nullptr);
  // The refused view must not use up this fault: it stays set for the read at the end, which fails
  // by it.
  m.ems.fail_read = true;
  EXPECT_EQ(kit_ems_view(h, 0, 10), nullptr);
  EXPECT_TRUE(m.events.of(Event::Kind::ems).empty());
  uint8_t buffer[10];
  EXPECT_NE(kit_ems_read(h, 0, buffer, 10), 0);
}

TEST(KitEms, WithoutADriverEveryCallFails) {
  ScratchDir dir;
  dir.write("C.DGT", pattern(10));
  ems_machine(2048, false);
  EXPECT_EQ(kit_ems_present(), 0);
  EXPECT_EQ(kit_ems_alloc(10), 0);
  EXPECT_NE(kit_ems_set_name(1, ems_handle_name), 0);
  EXPECT_EQ(kit_ems_find_name(ems_handle_name), 0);
  EXPECT_NE(kit_ems_release(1), 0);
  uint8_t buffer[10];
  EXPECT_NE(kit_ems_read(1, 0, buffer, 10), 0);
  // The file itself opens as usual, so the failed load is down to the absent driver.
  int file = dos_open_read(dir.file("C.DGT").c_str());
  EXPECT_EQ(kit_ems_load(file, 1, 0, 10), -1);
  dos_close(file);

  // Presence follows the machine now in place; the earlier answer of 0 is not kept.
  ems_machine();
  EXPECT_EQ(kit_ems_present(), 1);
}

}  // namespace
