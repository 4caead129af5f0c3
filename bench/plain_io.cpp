// The bare input and output of a conversion, for the whole-program benchmark: reads every file
// of the picture set in 16384-byte pieces, then writes every file of a list (name and size per
// line) with one open, write and close each (a file larger than a megabyte a megabyte a write,
// from one buffer). No converter can do less through read and write.
// With --safe each file is written as kelpview writes a BMP file: into an unnamed file in the
// output directory (O_TMPFILE), linked under its name once complete; a temporary name renamed
// into place where the file system has no unnamed files.
//
//   plain_io [--safe] PICTURE_DIR LIST OUT_DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t write_piece = 1 << 20;

// size bytes of the buffer's (which holds min(size, write_piece)), a piece a write.
bool write_all(int fd, const char* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const size_t piece = std::min(size - done, write_piece);
    if (write(fd, bytes, piece) != ssize_t(piece)) return false;
    done += piece;
  }
  return true;
}

bool write_plain(const std::string& path, const char* bytes, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  const bool written = write_all(fd, bytes, size);
  return close(fd) == 0 && written;
}

bool write_safe(const std::string& out, const std::string& name, const char* bytes, size_t size) {
  const std::string path = out + "/" + name;
  int fd = open(out.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  std::string temporary;
  if (fd < 0) {
    temporary = out + "/.plain_io-" + name + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
  }
  bool done = write_all(fd, bytes, size);
  if (done && temporary.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    done = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  } else if (done) {
    done = rename(temporary.c_str(), path.c_str()) == 0;
  }
  return close(fd) == 0 && done;
}

}  // namespace

int main(int argc, char** argv) {
  const bool safe = argc > 1 && std::string(argv[1]) == "--safe";
  if (argc != 4 + safe) {
    std::fprintf(stderr, "usage: plain_io [--safe] PICTURE_DIR LIST OUT_DIR\n");
    return 2;
  }
  argv += safe;
  const std::string pictures = argv[1], out = argv[3];
  static char buffer[16384];

  DIR* dir = opendir(pictures.c_str());
  if (!dir) return 1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = open((pictures + "/" + entry->d_name).c_str(), O_RDONLY);
    if (fd < 0) return 1;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }
  closedir(dir);

  std::ifstream list(argv[2]);
  std::string name;
  size_t size;
  std::vector<char> bytes;
  while (list >> name >> size) {
    if (bytes.size() < std::min(size, write_piece)) bytes.resize(std::min(size, write_piece), 'k');
    if (!(safe ? write_safe(out, name, bytes.data(), size)
               : write_plain(out + "/" + name, bytes.data(), size)))
      return 1;
  }
  return 0;
}
