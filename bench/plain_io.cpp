// The bare input and output of a conversion, for the whole-program benchmark: reads every file
// of the picture set in 16384-byte pieces, then writes every file of a list (name and size per
// line) with one open, write and close each. No converter can do less through read and write.
//
//   plain_io PICTURE_DIR LIST OUT_DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: plain_io PICTURE_DIR LIST OUT_DIR\n");
    return 2;
  }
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
    if (bytes.size() < size) bytes.resize(size, 'k');
    const int fd = open((out + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, bytes.data(), size) != ssize_t(size)) return 1;
    close(fd);
  }
  return 0;
}
