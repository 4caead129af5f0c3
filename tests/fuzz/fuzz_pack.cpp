// --pack and --pack-sheet on hostile BMP and PNG files: cut short, lying headers and offsets, huge
// sizes, broken chunks, CRCs and deflate streams. Input:
//   byte 0  bits 0-1 what is packed: a DGT, an SPP, the one 4-bit frame of TTR_W.SPR, the one
//           frame of BTE.SPR; bit 2 --quantize; bit 3 --like an original of that kind (with
//           bytes behind what its format defines); bit 4 the picture's file named .png
//   then    the picture file
// A refused pack writes nothing and says why. A pack that succeeds writes files that the
// converter reads, and the BMP file it writes for them packs back to the very same bytes.
#include "formats/pack.h"
#include "fuzz_support.h"
#include "session/diagnostics/run_summary.h"

using namespace fuzz;

namespace {

enum Target { dgt, spp, ttr_w, bte };

struct Paths {
  // The frame's directory; the pack's files; their conversion, and its pack.
  std::string frames, first, again, twice;
};

const Paths& paths() {
  static const Paths p = [] {
    const Scratch& s = scratch();
    Paths made{s.root + "/frames", s.root + "/first", s.root + "/again", s.root + "/twice"};
    for (const std::string* d : {&made.frames, &made.first, &made.again, &made.twice}) mkdir(d->c_str(), 0700);
    return made;
  }();
  return p;
}

// An original of the target's kind, 3 x 2 where the size is its own, with 40 bytes more.
Bytes original_of(Target target) {
  Bytes b;
  if (target == dgt) b = {'P', 'P', 0, 3, 0, 2};
  const size_t body = target == dgt ? 512 + 6 : target == spp ? 512 + 192 * 128 : target == ttr_w ? 2880 : 9984;
  for (size_t i = 0; i < body + 40; ++i) b.push_back(uint8_t(i * 37 + 11));
  return b;
}

std::string out_name(Target target) {
  static const char* names[] = {"PIC.DGT", "PIC.SPP", "TTR_W.SPR", "BTE.SPR"};
  return names[target];
}

// What the converter's runs say on standard error: not looked at, and kept off the fuzzer's log.
std::string converter_said;

// The pack; its diagnostics into `said`.
bool pack(Target target, const std::string& from, const std::string& out_dir, const PackOptions& options,
          std::string& said) {
  said.clear();
  console_capture_diagnostics(&said);
  const std::string out = out_dir + "/" + out_name(target);
  const bool done = target == dgt || target == spp ? pack_picture(from.c_str(), out.c_str(), options)
                                                   : pack_sheet(out.c_str(), from.c_str(), out.c_str(), options);
  diagnose_run_end(false, false);
  console_capture_diagnostics(&converter_said);
  return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  console_capture_diagnostics(&converter_said);
  converter_said.clear();
  const Target target = Target(data[0] & 3);
  PackOptions options;
  options.quantize = data[0] & 4;
  const bool png = data[0] & 0x10;
  const Scratch& s = scratch();
  const Paths& p = paths();
  for (const std::string* d : {&p.frames, &p.first, &p.again, &p.twice}) clear_dir(*d);
  clear_dir(s.in);

  // The picture: a file of its own for a DGT or SPP, the sheet's one frame in its directory.
  const char* frame = target == ttr_w ? "TTR_W" : target == bte ? "BTE" : "PIC";
  const std::string picture =
      (target == dgt || target == spp ? s.in : p.frames) + "/" + frame + (png ? ".png" : ".bmp");
  write_file(picture, data + 1, size - 1);
  std::string original;
  if (data[0] & 8) {
    original = s.in + "/ORIGINAL" + out_name(target).substr(out_name(target).find('.'));
    const Bytes bytes = original_of(target);
    write_file(original, bytes.data(), bytes.size());
    options.like = original.c_str();
  }
  const std::string from = target == dgt || target == spp ? picture : p.frames;

  FuzzRun run;
  begin_run(run, Road::converter);
  std::string said;
  bool done = false;
  run_step(run, [&] { done = pack(target, from, p.first, options, said); });
  FUZZ_CHECK(!run.ended, said);
  FUZZ_CHECK(run.console.empty(), run.console);  // a pack writes nothing to standard output
  FUZZ_CHECK(!said.empty(), "a pack says what it did");
  const std::vector<std::string> written = list_dir(p.first);
  if (!done) {
    FUZZ_CHECK(written.empty(), said);
    end_checks(run);
    return 0;
  }
  const Bytes packed = read_file(p.first + "/" + out_name(target));
  FUZZ_CHECK(!packed.empty(), said);
  end_checks(run);

  // Converted and packed again: the same bytes. A picture too large for the disk's limit is not
  // converted (the limit makes its BMP file fail as on a full disk).
  if (packed.size() > file_size_limit / 2) return 0;
  begin_run(run, Road::converter);
  set_output_directory(run.context, p.again.c_str());
  run_step(run, [&] { dispatch_file(run.context, (p.first + "/" + out_name(target)).c_str()); });
  FUZZ_CHECK(!run.ended, run.console);
  const std::vector<std::string> converted = list_dir(p.again);
  FUZZ_CHECK(converted.size() == 1, run.console);
  end_checks(run);

  begin_run(run, Road::converter);
  PackOptions again = options;
  again.quantize = false;  // its colours are 15-bit ones now
  const std::string second = target == dgt || target == spp ? p.again + "/" + converted[0] : p.again;
  run_step(run, [&] { done = pack(target, second, p.twice, again, said); });
  FUZZ_CHECK(done, said);
  FUZZ_CHECK(read_file(p.twice + "/" + out_name(target)) == packed, said);
  end_checks(run);
  return 0;
}
