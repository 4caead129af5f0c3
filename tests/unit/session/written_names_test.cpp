// The names a run wrote, kept once for the clash warning and the gallery's run record: both
// see a name written again alike, in any case of its letters.
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "session/diagnostics/deferred.h"
#include "session/diagnostics/per_file.h"
#include "session/diagnostics/output_files.h"
#include "session/run_record.h"
#include "test_support.h"

namespace {

struct WrittenRun {
  std::string said;
  WrittenRun() {
    reset_program();
    run_record_keep(true);
    set_host_text_encoding(TextEncoding::utf8);
    console_capture_diagnostics(&said);
  }
  ~WrittenRun() {
    console_capture_diagnostics(nullptr);
    set_host_text_encoding(TextEncoding::shift_jis);
    run_record_keep(false);
  }
  // One file of the batch and the frames it writes, as the batch and the frame step say them.
  void file(const char* source, std::vector<const char*> written) {
    diagnostics_file_begins(source);
    diagnostics_file_is_picture();
    record_picture_begins(source, "rnk_sp");
    for (const char* path : written) {
      diagnostics_picture_written(path);
      record_frame_written(path, 8, 8, 16);
    }
    diagnostics_line_ended();
  }
  // Whether each frame of the record is shown as replaced, in run order.
  std::vector<bool> replaced() const {
    std::vector<bool> out;
    for (const RecordedFrame& frame : run_record().frames) out.push_back(frame.replaced);
    return out;
  }
  size_t clashes() const {
    size_t n = 0;
    for (size_t at = said.find("is written for both"); at != std::string::npos; at = said.find("is written for both", at + 1))
      ++n;
    return n;
  }
};

TEST(WrittenNames, ANameWrittenAgainIsOneNameForTheWarningAndTheRecord) {
  WrittenRun run;
  run.file("in/LONGNAME1.SPR", {"OUT/LONGNAM0.bmp", "OUT/LONGNAM1.bmp"});
  // Another file writes both names again, one in another case, one of them twice; the
  // directory is the same one whatever the case of its letters.
  run.file("in/LONGNAME2.SPR", {"out/longnam0.BMP", "OUT/LONGNAM1.bmp", "OUT/Longnam1.bmp"});
  EXPECT_EQ(run.clashes(), 1u) << run.said;
  EXPECT_NE(run.said.find("'out/longnam0.BMP' is written for both 'in/LONGNAME1.SPR' and 'in/LONGNAME2.SPR'"),
            std::string::npos)
      << run.said;
  // Each name has one frame left that shows it: the last written under it.
  EXPECT_EQ(run.replaced(), (std::vector<bool>{true, true, false, true, false}));
}

}  // namespace
