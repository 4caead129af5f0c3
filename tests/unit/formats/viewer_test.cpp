// The viewer road of the frame steps on a started built-in 256-colour screen and on the board:
// the frame drawn centred, the key wait with its bell, [S] saving the shown frame, [ESC] ending
// the run, and the picture stream standing after the frame whatever happened.
#include <cstring>
#include <functional>
#include <initializer_list>

#include "formats/frame_step.h"
#include "pc98/key_codes.h"
#include "session/run.h"
#include "test_support.h"

namespace {

constexpr int32_t frame_start = 10;  // the frame follows a few bytes of something else
const std::string interrupted = std::string(msg_interrupted) + "\n";

struct FrameKind {
  const char* what;
  bool packed;
  int16_t width, height;
  int32_t bytes() const { return int32_t(packed ? width / 2 : width) * height; }
};

const FrameKind frame_kinds[] = {{"8-bit", false, 200, 100}, {"4-bit", true, 120, 48}};

uint8_t frame_byte(int32_t i) { return uint8_t((i * 37 + i / 97) % 256); }

// Pixel (row, column) of the frame as it should appear on the screen.
uint8_t frame_pixel(const FrameKind& f, int row, int column) {
  if (!f.packed) return frame_byte(row * f.width + column);
  const uint8_t b = frame_byte(row * (f.width / 2) + column / 2);
  return column % 2 ? (b & 0x0F) : (b >> 4);
}

class Viewer : public testing::Test {
 protected:
  void SetUp() override { start_on(pc9821(), DisplayMode::builtin_256); }

  // A fresh program on the machine with its screen started (`found` sets up what the start-up
  // finds), and a palette of the frame's own.
  void start_on(const MachineConfig& config, DisplayMode mode, const std::function<void(Machine&)>& found = {}) {
    m = &reset_program(config);
    console_choose_encoding("UTF-8");
    if (found) found(*m);
    run_settings.display_mode = start_display();
    ASSERT_EQ(run_settings.display_mode, mode);
    for (int i = 0; i < 256; ++i) {
      palette_quads[i][0] = uint8_t(i);
      palette_quads[i][1] = uint8_t(i * 3);
      palette_quads[i][2] = uint8_t(255 - i);
      palette_quads[i][3] = 0;
    }
  }
  void TearDown() override { input_cache_reset(); }

  // The picture file: a frame between a short head and a tail; the stream stands at the frame.
  // A file cut short holds the first `cut` bytes of the frame and nothing after them.
  Stream* open_picture(const FrameKind& f, int32_t cut = -1) {
    Bytes file(size_t(frame_start + (cut < 0 ? f.bytes() + 16 : cut)), 0xEE);
    for (int32_t i = 0; i < f.bytes() && i < int32_t(file.size()) - frame_start; ++i)
      file[size_t(frame_start + i)] = frame_byte(i);
    dir.write("pic.dat", file);
    Stream* in = cache_open(dir.file("pic.dat").c_str(), "rb-");
    EXPECT_NE(in, nullptr);
    cache_seek(in, frame_start, 0);
    return in;
  }

  void set_out(const char* name) {
    std::filesystem::remove(dir.file(name));
    std::snprintf(run.out_path, sizeof run.out_path, "%s", dir.file(name).c_str());
  }
  RunContext run;  // what the frames are written as, and where

  void output(const FrameKind& f, Stream* in) {
    if (f.packed) output_frame4(run, in, f.width, f.height);
    else output_frame8(run, in, f.width, f.height);
  }

  // Types `key` on the poll numbered `poll` from now, as a user would once the bell has rung. A
  // wait that is still polling long after that is ended with [ESC] instead of hanging the test.
  void key_on_poll(int key, int poll) {
    const int base = m->keyboard.counters.polls;
    m->keyboard.pump = [key, poll, base](Keyboard& k) {
      if (k.counters.polls - base == poll) k.queue.push_back(key);
      if (k.counters.polls - base == poll + 1000) k.queue.push_back(key_escape);
    };
  }

  // The BMP that converter mode writes for the same frame.
  Bytes converter_file(const FrameKind& f, int32_t cut = -1) {
    RunSettings kept = run_settings;
    run_settings.save_mode = SaveMode::every_frame;
    run_settings.key_wait = Switch::off;
    m->keyboard.pump = nullptr;
    Stream* in = open_picture(f, cut);
    set_out("converter.bmp");
    output(f, in);
    EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
    cache_close(in);
    run_settings = kept;
    return dir.read("converter.bmp");
  }

  bool frame_on_screen(const FrameKind& f) {
    const int left = 320 - f.width / 2, top = 224 - f.height / 2;
    Bytes expected(m->vram.bytes.size(), 0);
    for (int r = 0; r < f.height; ++r)
      for (int c = 0; c < f.width; ++c) expected[size_t(top + r) * 640 + size_t(left + c)] = frame_pixel(f, r, c);
    return m->vram.bytes == expected;
  }

  Machine* m = nullptr;
  ScratchDir dir;
};

}  // namespace

TEST_F(Viewer, DrawsTheFrameCentredRingsAndGoesOnAfterAKey) {
  for (const FrameKind& f : frame_kinds) {
    SCOPED_TRACE(f.what);
    SetUp();
    Stream* in = open_picture(f);
    set_out("shown.bmp");
    key_on_poll('x', 3);  // the first poll and the drain find nothing
    ConsoleCapture console;
    output(f, in);
    EXPECT_TRUE(frame_on_screen(f));
    EXPECT_EQ(console.text, "\a");
    EXPECT_EQ(m->keyboard.counters.polls, 3);
    EXPECT_FALSE(dir.exists("shown.bmp"));
    EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
    EXPECT_EQ(run_settings.key_wait, Switch::on);
    cache_close(in);
  }
}

TEST_F(Viewer, SaveAfterTheBellWritesTheConverterFileAndDoesNotWaitAgain) {
  for (const FrameKind& f : frame_kinds) {
    for (int key : {'S', 's'}) {
      SCOPED_TRACE(testing::Message() << f.what << " " << char(key));
      SetUp();
      const Bytes reference = converter_file(f);
      ASSERT_FALSE(reference.empty());
      Stream* in = open_picture(f);
      set_out("shown.bmp");
      const int polls_before = m->keyboard.counters.polls;
      key_on_poll(key, 3);
      ConsoleCapture console;
      output(f, in);
      EXPECT_TRUE(dir.read("shown.bmp") == reference);
      // One bell, and the save's own key poll is a single look.
      EXPECT_EQ(console.text, "\a");
      EXPECT_EQ(m->keyboard.counters.polls - polls_before, 4);
      EXPECT_EQ(run_settings.key_wait, Switch::on);
      EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
      EXPECT_TRUE(frame_on_screen(f));
      cache_close(in);
    }
  }
}

TEST_F(Viewer, KeysTypedWhileDrawingAreDiscarded) {
  struct Case {
    const char* what;
    std::initializer_list<int> typed;
  };
  const Case cases[] = {
      {"S first", {'S'}},
      {"S then s", {'S', 's'}},
      {"ESC behind another key", {'a', key_escape}},
  };
  const FrameKind& f = frame_kinds[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Stream* in = open_picture(f);
    set_out("shown.bmp");
    m->keyboard.queue.assign(c.typed.begin(), c.typed.end());
    // First poll, then the drain (one poll per key left and the empty one), then the wait.
    const int wait_poll = 1 + int(c.typed.size());
    key_on_poll('n', wait_poll + 1);
    ConsoleCapture console;
    output(f, in);
    EXPECT_EQ(m->keyboard.counters.polls, wait_poll + 1);
    EXPECT_EQ(console.text, "\a");
    EXPECT_FALSE(dir.exists("shown.bmp"));
    EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
    cache_close(in);
  }
}

TEST_F(Viewer, EscapeEndsTheRunFirstInTheQueueOrDuringTheWait) {
  for (bool during_wait : {false, true}) {
    SCOPED_TRACE(during_wait ? "during the wait" : "first waiting");
    SetUp();
    const FrameKind& f = frame_kinds[0];
    Stream* in = open_picture(f);
    set_out("shown.bmp");
    if (during_wait) key_on_poll(key_escape, 3);
    else m->keyboard.queue.assign({key_escape, 'S'});
    ConsoleCapture console;
    EXPECT_THROW(output(f, in), RunEnded);
    EXPECT_EQ(console.text, (during_wait ? "\a" : "") + interrupted);
    EXPECT_FALSE(dir.exists("shown.bmp"));
    // The end of the run gave the machine its normal display back.
    EXPECT_FALSE(m->mode_register.io.mode_256);
    EXPECT_TRUE(m->bios.io.text_shown);
  }
}

TEST_F(Viewer, WithoutTheKeyWaitOneKeyIsConsumedAndEscapeStillEnds) {
  struct Case {
    const char* what;
    std::initializer_list<int> typed;
    bool ends;
    size_t left;
  };
  const Case cases[] = {
      {"nothing typed", {}, false, 0},
      {"two keys", {'a', 'b'}, false, 1},
      {"S is not a save", {'S'}, false, 0},
      {"ESC", {key_escape, 'a'}, true, 1},
  };
  const FrameKind& f = frame_kinds[1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    run_settings.key_wait = Switch::off;
    Stream* in = open_picture(f);
    set_out("shown.bmp");
    m->keyboard.queue.assign(c.typed.begin(), c.typed.end());
    ConsoleCapture console;
    if (c.ends) {
      EXPECT_THROW(output(f, in), RunEnded);
      EXPECT_EQ(console.text, interrupted);
    } else {
      output(f, in);
      EXPECT_EQ(console.text, "");  // no bell without the wait
      EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
      EXPECT_TRUE(frame_on_screen(f));
      cache_close(in);
    }
    EXPECT_EQ(m->keyboard.counters.polls, 1);
    EXPECT_EQ(m->keyboard.queue.size(), c.left);
    EXPECT_FALSE(dir.exists("shown.bmp"));
  }
}

TEST_F(Viewer, NoBellWhenItIsSwitchedOff) {
  run_settings.beep_on_wait = Switch::off;
  const FrameKind& f = frame_kinds[0];
  Stream* in = open_picture(f);
  set_out("shown.bmp");
  key_on_poll('S', 3);
  ConsoleCapture console;
  output(f, in);
  EXPECT_EQ(console.text, "");
  EXPECT_EQ(m->keyboard.counters.polls, 4);
  EXPECT_TRUE(dir.exists("shown.bmp"));
  cache_close(in);
}

TEST_F(Viewer, FramesBackToBackAreEachReadFromTheirOwnPlace) {
  // Two frames in a row in one stream, the first saved on [S]: the second is drawn from the
  // bytes after the first, and a smaller second frame leaves nothing of the first around it.
  const FrameKind& f = frame_kinds[0];
  Stream* in = open_picture(f);
  set_out("shown.bmp");
  key_on_poll('S', 3);
  output_frame8(run, in, f.width, int16_t(f.height / 2));
  ASSERT_TRUE(dir.exists("shown.bmp"));
  EXPECT_EQ(cache_tell(in), frame_start + f.bytes() / 2);
  key_on_poll('x', 7);
  output_frame8(run, in, int16_t(f.width / 2), f.height);
  EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
  const int left = 320 - f.width / 4, top = 224 - f.height / 2;
  Bytes expected(m->vram.bytes.size(), 0);
  const int32_t half = f.bytes() / 2;
  for (int r = 0; r < f.height; ++r)
    for (int c = 0; c < f.width / 2; ++c)
      expected[size_t(top + r) * 640 + size_t(left + c)] = frame_byte(half + r * (f.width / 2) + c);
  EXPECT_TRUE(m->vram.bytes == expected);
  cache_close(in);
}

TEST_F(Viewer, AFailedReadOutOfExpandedMemoryLosesOneRowNotTheRest) {
  const FrameKind& f = frame_kinds[0];
  Stream* in = open_picture(f);
  ASSERT_EQ(input_cache.ems_state, EmsState::holding);  // the picture is held
  set_out("shown.bmp");
  run_settings.key_wait = Switch::off;
  m->ems.fail_read = true;  // the first row's move fails
  output(f, in);
  const int left = 320 - f.width / 2, top = 224 - f.height / 2;
  for (int r = 0; r < f.height; ++r) {
    for (int c = 0; c < f.width; ++c) {
      const uint8_t expected = r == 0 ? 0 : frame_pixel(f, r, c);
      ASSERT_EQ(m->vram.bytes[size_t(top + r) * 640 + size_t(left + c)], expected) << r << "," << c;
    }
  }
  EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
  cache_close(in);
}

// The pixels of a BMP the program wrote (8 or 4 bits a pixel), top row first.
Bytes bmp_pixels(const Bytes& bmp) {
  auto get32 = [&](size_t at) { return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24); };
  if (bmp.size() < 54) return {};
  const int width = int(get32(18)), height = int(get32(22)), bits = bmp[28];
  const size_t offset = get32(10), row_length = size_t(width * bits + 31) / 32 * 4;
  Bytes pixels;
  for (int r = 0; r < height; ++r) {
    const size_t row = offset + size_t(height - 1 - r) * row_length;
    for (int c = 0; c < width; ++c) {
      const size_t at = row + size_t(c * bits / 8);
      if (at >= bmp.size()) return {};
      pixels.push_back(bits == 8 ? bmp[at] : c % 2 ? bmp[at] & 0x0F : bmp[at] >> 4);
    }
  }
  return pixels;
}

// A file that ends inside the frame: what it holds is drawn, every pixel from where it ends on
// is index 0 (never a byte an earlier row left in the row buffer), and [S] saves the same
// pixels, the same file that converter mode writes.
TEST_F(Viewer, APictureCutShortShowsIndex0FromWhereItEndsOnScreenAsInTheBmp) {
  struct Screen {
    const char* what;
    MachineConfig config;
    DisplayMode mode;
  };
  const Screen screens[] = {{"built-in", pc9821(), DisplayMode::builtin_256},
                            {"board", with_board(), DisplayMode::board}};
  for (const Screen& screen : screens) {
    for (const FrameKind& f : frame_kinds) {
      const int32_t row = f.bytes() / f.height, middle = f.height / 2;
      const struct {
        const char* what;
        int32_t cut;
      } cuts[] = {{"inside a middle row", middle * row + row / 3}, {"where a middle row starts", middle * row}};
      for (const auto& c : cuts) {
        SCOPED_TRACE(testing::Message() << screen.what << ", " << f.what << ", cut " << c.what);
        start_on(screen.config, screen.mode);
        const Bytes reference = converter_file(f, c.cut);
        Bytes expected;  // the frame's pixels, top row first
        for (int r = 0; r < f.height; ++r)
          for (int col = 0; col < f.width; ++col) {
            const int32_t byte = r * row + (f.packed ? col / 2 : col);
            expected.push_back(byte < c.cut ? frame_pixel(f, r, col) : 0);
          }
        ASSERT_EQ(bmp_pixels(reference), expected) << "converter mode";

        Stream* in = open_picture(f, c.cut);
        set_out("shown.bmp");
        key_on_poll('S', 3);
        output(f, in);
        EXPECT_EQ(cache_tell(in), frame_start + f.bytes());
        cache_close(in);
        const std::vector<uint8_t>& shown = screen.mode == DisplayMode::board ? m->board.picture : m->vram.bytes;
        const int left = 320 - f.width / 2, top = 224 - f.height / 2;
        Bytes on_screen;
        for (int r = 0; r < f.height; ++r)
          for (int col = 0; col < f.width; ++col) on_screen.push_back(shown[size_t(top + r) * 640 + size_t(left + col)]);
        EXPECT_EQ(on_screen, expected);
        const Bytes saved = dir.read("shown.bmp");
        EXPECT_EQ(bmp_pixels(saved), on_screen);
        EXPECT_TRUE(saved == reference);
      }
    }
  }
}

TEST_F(Viewer, TheBellRingsAfterTheTypedKeysAreDiscardedAndBeforeTheWait) {
  struct Case {
    const char* what;
    Switch key_wait, beep;
    Log expected;  // the key polls and console output of the frame step, in order
  };
  const Log discarded = {Event::key_poll('a'), Event::key_poll('b'), Event::key_poll(-1)};
  const Log waited = {Event::key_poll(-1), Event::key_poll('x')};
  const Case cases[] = {
      {"with the bell", Switch::on, Switch::on, discarded + Log{Event::console("\a")} + waited},
      {"bell off", Switch::on, Switch::off, discarded + waited},
      {"no wait", Switch::off, Switch::on, {Event::key_poll('a')}},
  };
  const FrameKind& f = frame_kinds[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    run_settings.key_wait = c.key_wait;
    run_settings.beep_on_wait = c.beep;
    Stream* in = open_picture(f);
    set_out("shown.bmp");
    m->keyboard.queue.assign({'a', 'b'});  // typed while the frame was drawn
    key_on_poll('x', 5);
    m->events.clear();
    ConsoleCapture console;
    output(f, in);
    EXPECT_EQ(events_of(*m, {Event::Kind::key_poll, Event::Kind::console}), c.expected);
    cache_close(in);
  }
}

// Codes 0x80-0xFF are keys of their own (function keys, GRPH): none is [ESC] or [S], whichever
// of the key wait's polls reads it.
TEST_F(Viewer, EveryCodeFrom0x80UpGoesOnWithoutSaving) {
  enum Road { first_waiting, during_the_wait, without_the_wait };
  ConsoleCapture console;
  for (Road road : {first_waiting, during_the_wait, without_the_wait}) {
    for (int code = 0x80; code <= 0xFF; ++code) {
      SCOPED_TRACE(testing::Message() << "road " << int(road) << ", code " << code);
      m->keyboard.queue.clear();
      m->keyboard.pump = nullptr;
      run_settings.key_wait = road == without_the_wait ? Switch::off : Switch::on;
      if (road == during_the_wait) key_on_poll(code, 3);
      else m->keyboard.queue.push_back(code);
      if (road == first_waiting) key_on_poll('x', 3);
      m->events.clear();
      KeyAnswer answer = KeyAnswer::save;
      EXPECT_NO_THROW(answer = wait_key());
      EXPECT_EQ(answer, KeyAnswer::go_on);
      const Log polls = m->events.of(Event::Kind::key_poll);
      ASSERT_FALSE(polls.empty());
      EXPECT_EQ(road == during_the_wait ? polls.back() : polls.front(), Event::key_poll(code));
    }
  }
}

TEST_F(Viewer, OnTheBoardTheFrameIsShownSavedAndTheBoardEndedAsItWasFound) {
  constexpr uint32_t scratch = 0xE0000, scratch_size = 2560;
  for (const FrameKind& f : frame_kinds) {
    SCOPED_TRACE(f.what);
    Bytes found_scratch(scratch_size);
    start_on(with_board(), DisplayMode::board, [&](Machine& machine) {
      for (uint32_t i = 0; i < scratch_size; ++i) machine.memory_write(scratch + i, uint8_t(i * 11 + 3));
      for (uint32_t i = 0; i < scratch_size; ++i) found_scratch[i] = machine.memory_read(scratch + i);
      for (int i = 0; i < 256; ++i) machine.board.palette[i][1] = uint8_t(i);  // the board's own colours
    });
    show_palette();  // as loading the picture's palette does
    const Bytes reference = converter_file(f);
    ASSERT_FALSE(reference.empty());

    Stream* in = open_picture(f);
    set_out("shown.bmp");
    key_on_poll('S', 3);
    m->events.clear();
    ConsoleCapture console;
    output(f, in);
    cache_close(in);

    // The first picture clears the remembered 640 x 512 area (rows past the board's 480
    // included), the board is switched on, then each row is put in its place, a byte a pixel.
    const int left = 320 - f.width / 2, top = 224 - f.height / 2;
    Log drawn = {Event::board(BoardCall::fill_box, 0, 0, 639, 511, 0), Event::board(BoardCall::display, 1)};
    for (int r = 0; r < f.height; ++r)
      drawn.push_back(Event::board(BoardCall::put_image, left, top + r, left + f.width - 1, top + r, 1));
    EXPECT_EQ(m->events.of(Event::Kind::board), drawn);
    Bytes picture(m->board.picture.size(), 0);
    for (int r = 0; r < f.height; ++r)
      for (int c = 0; c < f.width; ++c) picture[size_t(top + r) * 640 + size_t(left + c)] = frame_pixel(f, r, c);
    EXPECT_TRUE(m->board.picture == picture);
    EXPECT_EQ(m->shown(), ScreenShown::board);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(m->board.palette[i][0], palette_quads[i][2]) << i;
      ASSERT_EQ(m->board.palette[i][1], palette_quads[i][1]) << i;
      ASSERT_EQ(m->board.palette[i][2], palette_quads[i][0]) << i;
    }
    EXPECT_TRUE(dir.read("shown.bmp") == reference);
    EXPECT_EQ(console.text, "\a");

    // The end of the run ends the board: its display as found, the colours it had from entry
    // 16 on (the first 16 keep the picture's), and the bytes at E000 that it used put back.
    m->events.clear();
    EXPECT_THROW(end_run(nullptr), RunEnded);
    EXPECT_EQ(events_of(*m, {Event::Kind::board, Event::Kind::copy_to}), board_stop_log());
    EXPECT_FALSE(m->board.io.started);
    EXPECT_FALSE(m->board.io.display_on);
    EXPECT_EQ(m->shown(), ScreenShown::black);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(m->board.palette[i][0], i < 16 ? palette_quads[i][2] : 0) << i;
      ASSERT_EQ(m->board.palette[i][1], i < 16 ? palette_quads[i][1] : i) << i;
      ASSERT_EQ(m->board.palette[i][2], i < 16 ? palette_quads[i][0] : 0) << i;
    }
    Bytes scratch_after(scratch_size);
    for (uint32_t i = 0; i < scratch_size; ++i) scratch_after[i] = m->memory_read(scratch + i);
    EXPECT_EQ(scratch_after, found_scratch);
  }
}
