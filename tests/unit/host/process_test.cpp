// The host's machine and the pacing of its key pump.
#include "pc98/kit.h"
#include "host/process.h"
#include "test_support.h"

namespace {

TEST(HostMachine, WindowMeansPc9821ElseNoPc98) {
  reset_program(host_machine_config(true));
  EXPECT_EQ(kit_detect_machine() & 0x24, 0x24);  // PC-9801 family with the extended display BIOS
  EXPECT_TRUE(machine().mode_register.has_256);
  EXPECT_FALSE(machine().board.present);
  EXPECT_FALSE(machine().line_driver.present);
  EXPECT_EQ(machine().ems.total_pages, 2048);

  reset_program(host_machine_config(false));
  EXPECT_EQ(kit_detect_machine() & 0x20, 0);
  EXPECT_EQ(kit_ems_present(), 1);
  EXPECT_EQ(machine().ems.total_pages, 2048);
}

TEST(HostKeyPump, PausesOnlyInABackToBackWait) {
  constexpr int64_t us = 1000;
  struct Poll {
    bool empty;
    int64_t start, end;
    bool pause;
  };
  // A key wait: the first poll, the emptying poll, then the busy loop.
  const Poll wait[] = {{true, 0, 2 * us, false}, {true, 2 * us + 100, 3 * us, true}, {true, 1003 * us, 1004 * us, true}};
  // A converter: one poll per frame, a frame's work between them.
  const Poll frames[] = {{true, 0, us, false}, {true, 400 * us, 401 * us, false}, {true, 430 * us, 431 * us, false}};
  // A key arrives: no pause for that poll, and the next one counts afresh.
  const Poll key[] = {{true, 0, us, false}, {false, us + 10, us + 20, false}, {true, us + 30, us + 40, false},
                      {true, us + 50, us + 60, true}};
  for (const auto& [name, polls, count] : {std::tuple{"wait", wait, 3}, std::tuple{"frames", frames, 3},
                                            std::tuple{"key", key, 4}}) {
    KeyPollPacer pacer;
    for (int i = 0; i < count; ++i) {
      bool pause = pacer.poll_done(polls[i].empty, polls[i].start, polls[i].end);
      EXPECT_EQ(pause, polls[i].pause) << name << " poll " << i;
      if (pause) pacer.paused(polls[i].end + 1000 * us);
    }
  }
}

}  // namespace
