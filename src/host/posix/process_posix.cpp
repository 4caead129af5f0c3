// The host's start-up on POSIX. The host is a PC-9821 shown in a window where one can be opened,
// else a machine outside the PC-9801 family (a converter).
#include "host/process.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <unistd.h>

#include "dos/console.h"
#include "dos/dos_names.h"
#include "host/posix/ems_memory_posix.h"
#include "host/process_host.h"
#include "host/window.h"

// A descriptor 0, 1 or 2 that the process was started without would go to the first file it
// opens, and a stray message on it would land inside a picture: each is opened on /dev/null.
static void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);  // fd was taken meanwhile: not ours to fill
  }
}

// A run that was to show its pictures converts them where no window can be opened: one line
// on standard error says so, in the diagnostics' language and the console's encoding, and names
// the output directory as it was given. Standard output stays the program's own.
static std::string encoded_for_locale(const char* text) { return console_encode(text, nl_langinfo(CODESET)); }

static void say_converting(const char* out_dir) {
  const std::string line = converting_line(out_dir, console_japanese(), encoded_for_locale);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Diagnostics speak Japanese where the messages' locale is Japanese: LC_ALL, else LC_MESSAGES,
// else LANG, read as set (the locale need not be installed for the words to be chosen).
static bool japanese_locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return std::strncmp(value, "ja", 2) == 0;
  }
  return false;
}

// The arguments are the locale's text as they stand.
void host_take_arguments(int, char**) {}

void host_start(bool converter, char** files) {
  hold_standard_descriptors();
  std::setlocale(LC_ALL, "");
  console_choose_encoding(nl_langinfo(CODESET));
  console_choose_japanese(japanese_locale());
  // Names and paths are the locale's text: split and matched by its rules.
  set_host_text_encoding(console_uses_shift_jis() ? TextEncoding::shift_jis : TextEncoding::utf8);
  // A converter run never shows a frame: it does not reach the display server, so a converter
  // started on a desktop costs what it does on a server.
  const bool window = !converter && window_open();
  if (!converter && !window && files && files[0]) say_converting(files[1]);
  use_large_pages_for_ems();
  start_machine(window);
}
