/* Preloaded into kelpview by the command-line tests and the benchmarks to stand in for what a
 * shared host can do to a run. Each behaviour is switched on by its own variable:
 *
 *   KELP_SHIM_SWAP=NAME       the first open of a file named NAME (the last part of the path)
 *                             replaces that file first, as another process racing the run would,
 *   KELP_SHIM_SWAP_TO=KIND    by a named pipe with no writer (fifo, the default), a symbolic
 *                             link to /dev/zero (device-link) or an empty directory (directory)
 *   KELP_SHIM_SWAP_MADE=NAME  a directory named NAME (the last part of the path), once mkdir or
 *                             mkdirat has made it, is moved to NAME.moved before the call
 *   KELP_SHIM_SWAP_MADE_TO=PATH  returns, a symbolic link to PATH taking its place
 *   KELP_SHIM_NO_INOTIFY=1    inotify_init and inotify_init1 fail with EMFILE (the limit reached)
 *   KELP_SHIM_NO_TMPFILE=1    an open with O_TMPFILE fails with EOPNOTSUPP (a file system without
 *                             unnamed files)
 *   KELP_SHIM_NO_LINK=1       a linkat that would name an unnamed file (through AT_EMPTY_PATH or
 *                             /proc/self/fd) fails with ENOENT, as where /proc is not mounted
 *   KELP_SHIM_KILL_AT=N       the process kills itself with SIGKILL just before its N-th step of
 *                             writing a file: a write to a descriptor above 2 or a linkat (the
 *                             first is 1)
 *   KELP_SHIM_KILL_AT_RENAME=N  the same just before its N-th rename (rename or renameat)
 *   KELP_SHIM_NOTE_LOW=1      every open that returns descriptor 0, 1 or 2 is noted with its path
 *   KELP_SHIM_LOG=PATH        each of these appends a line to PATH when it acts, so that a test
 *                             knows the road it asked for was taken
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Appends "what detail\n" to the log, by system calls of its own so that no wrapper below
 * sees it. */
static void note(const char *what, const char *detail) {
  const char *log = getenv("KELP_SHIM_LOG");
  if (!log || !*log) return;
  char line[4200];
  const int length = snprintf(line, sizeof line, "%s %s\n", what, detail ? detail : "");
  if (length <= 0) return;
  const long fd = syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const size_t size = (size_t)length < sizeof line ? (size_t)length : sizeof line - 1;
  if (syscall(SYS_write, fd, line, size) < 0) { /* nothing to be done: the test sees no line */ }
  syscall(SYS_close, fd);
}

static int switched_on(const char *variable) {
  const char *value = getenv(variable);
  return value && *value && strcmp(value, "0") != 0;
}

/* Replaces the file at path, once, when its last part is the name asked for. */
static void swap_if_asked(const char *path) {
  static int swapped;
  const char *name = getenv("KELP_SHIM_SWAP");
  if (swapped || !name || !*name || !path) return;
  const char *slash = strrchr(path, '/');
  if (strcmp(slash ? slash + 1 : path, name) != 0) return;
  swapped = 1;
  const char *kind = getenv("KELP_SHIM_SWAP_TO");
  if (!kind || !*kind) kind = "fifo";
  unlink(path);
  int made;
  if (strcmp(kind, "device-link") == 0)
    made = symlink("/dev/zero", path);
  else if (strcmp(kind, "directory") == 0)
    made = mkdir(path, 0755);
  else
    made = mkfifo(path, 0644);
  note(made == 0 ? "swapped" : "swap-failed", path);
}

/* Swaps the directory just made for a link, once, when its last part is the name asked for. */
static void swap_made(int dir, const char *path) {
  static int swapped;
  const char *name = getenv("KELP_SHIM_SWAP_MADE");
  const char *to = getenv("KELP_SHIM_SWAP_MADE_TO");
  if (swapped || !name || !*name || !to || !*to) return;
  const char *slash = strrchr(path, '/');
  if (strcmp(slash ? slash + 1 : path, name) != 0) return;
  swapped = 1;
  char moved[4200];
  snprintf(moved, sizeof moved, "%s.moved", path);
  const int done = syscall(SYS_renameat, dir, path, dir, moved) == 0 &&
                   syscall(SYS_symlinkat, to, dir, path) == 0;
  note(done ? "swapped-made" : "swap-made-failed", path);
}

static int refused_tmpfile(int flags) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE && switched_on("KELP_SHIM_NO_TMPFILE")) {
    note("tmpfile-refused", "");
    errno = EOPNOTSUPP;
    return 1;
  }
#endif
  return 0;
}

static int takes_mode(int flags) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) return 1;
#endif
  return (flags & O_CREAT) != 0;
}

/* Notes an open that got one of the standard descriptors. */
static int noted_low(int fd, const char *path) {
  if (fd >= 0 && fd <= 2 && switched_on("KELP_SHIM_NOTE_LOW")) {
    const int saved = errno;
    note("low-descriptor", path);
    errno = saved;
  }
  return fd;
}

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

/* The next definition of a function, as POSIX has a function pointer taken from dlsym. */
#define NEXT(pointer, symbol) (*(void **)(&(pointer)) = dlsym(RTLD_NEXT, (symbol)))

static int pass_open(const char *symbol, const char *path, int flags, mode_t mode) {
  swap_if_asked(path);
  if (refused_tmpfile(flags)) return -1;
  open_fn real;
  if (!NEXT(real, symbol)) NEXT(real, "open");
  return noted_low(real(path, flags, mode), path);
}

static int pass_openat(const char *symbol, int dir, const char *path, int flags, mode_t mode) {
  swap_if_asked(path);
  if (refused_tmpfile(flags)) return -1;
  openat_fn real;
  if (!NEXT(real, symbol)) NEXT(real, "openat");
  return noted_low(real(dir, path, flags, mode), path);
}

#define MODE_ARGUMENT(flags, mode)        \
  mode_t mode = 0;                        \
  if (takes_mode(flags)) {                \
    va_list arguments;                    \
    va_start(arguments, flags);           \
    mode = (mode_t)va_arg(arguments, int); \
    va_end(arguments);                    \
  }

int open(const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return pass_open("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return pass_open("open64", path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return pass_openat("openat", dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return pass_openat("openat64", dir, path, flags, mode);
}

/* The checked forms a fortified build calls. */
int __open_2(const char *path, int flags) { return pass_open("open", path, flags, 0); }
int __open64_2(const char *path, int flags) { return pass_open("open64", path, flags, 0); }
int __openat_2(int dir, const char *path, int flags) {
  return pass_openat("openat", dir, path, flags, 0);
}
int __openat64_2(int dir, const char *path, int flags) {
  return pass_openat("openat64", dir, path, flags, 0);
}

int mkdir(const char *path, mode_t mode) {
  int (*real)(const char *, mode_t);
  NEXT(real, "mkdir");
  const int made = real(path, mode);
  if (made == 0) swap_made(AT_FDCWD, path);
  return made;
}

int mkdirat(int dir, const char *path, mode_t mode) {
  int (*real)(int, const char *, mode_t);
  NEXT(real, "mkdirat");
  const int made = real(dir, path, mode);
  if (made == 0) swap_made(dir, path);
  return made;
}

int inotify_init(void) {
  if (switched_on("KELP_SHIM_NO_INOTIFY")) {
    note("inotify-refused", "inotify_init");
    errno = EMFILE;
    return -1;
  }
  int (*real)(void);
  NEXT(real, "inotify_init");
  return real();
}

int inotify_init1(int flags) {
  if (switched_on("KELP_SHIM_NO_INOTIFY")) {
    note("inotify-refused", "inotify_init1");
    errno = EMFILE;
    return -1;
  }
  int (*real)(int);
  NEXT(real, "inotify_init1");
  return real(flags);
}

/* Counts one step of writing a file; kills the process before the step asked for. */
static void step(void) {
  static long steps;
  const char *kill_at = getenv("KELP_SHIM_KILL_AT");
  if (kill_at && *kill_at && ++steps == atol(kill_at)) {
    note("killed", kill_at);
    kill(getpid(), SIGKILL);
  }
}

ssize_t write(int fd, const void *data, size_t size) {
  if (fd > 2) step();
  return (ssize_t)syscall(SYS_write, fd, data, size);
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
  step();
  if (switched_on("KELP_SHIM_NO_LINK") &&
      ((flags & AT_EMPTY_PATH) || strncmp(from, "/proc/self/fd/", 14) == 0)) {
    note("link-refused", to);
    errno = ENOENT;
    return -1;
  }
  int (*real)(int, const char *, int, const char *, int);
  NEXT(real, "linkat");
  return real(from_dir, from, to_dir, to, flags);
}

/* Counts one rename; kills the process before the one asked for. */
static void renaming(const char *to) {
  static long renames;
  const char *kill_at = getenv("KELP_SHIM_KILL_AT_RENAME");
  if (kill_at && *kill_at && ++renames == atol(kill_at)) {
    note("killed-at-rename", to);
    kill(getpid(), SIGKILL);
  }
}

int rename(const char *from, const char *to) {
  renaming(to);
  int (*real)(const char *, const char *);
  NEXT(real, "rename");
  return real(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  renaming(to);
  int (*real)(int, const char *, int, const char *);
  NEXT(real, "renameat");
  return real(from_dir, from, to_dir, to);
}
