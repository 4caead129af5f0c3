// The program's own texts. They are written in the console's encoding (UTF-8 or Shift-JIS).
#pragma once

extern const char* const msg_usage;
extern const char* const msg_banner;
extern const char* const msg_no_output_dir;
extern const char* const msg_unsupported;
extern const char* const msg_missing_file;
extern const char* const msg_cannot_create;
extern const char* const msg_cannot_write;
extern const char* const msg_interrupted;
