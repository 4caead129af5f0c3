// The memory file services beside the host's: one tree made on both is searched, looked up,
// read and written through each with the same answers, so that what a test sees through the
// memory double is what the host does. Then the double's own log.
#include "host/host_files.h"
#include "memory_files.h"
#include "test_support.h"

namespace {

// A tree made twice: in a scratch directory of the host and in memory. A name starting with a
// dot is a hidden file on the host, so it is given the hidden attribute in memory. Each file
// holds its own bytes, so that a lookup that finds the wrong one shows.
struct TwinTree {
  ScratchDir dir;
  MemoryFiles memory;
  uint8_t seed = 0;

  void file(const std::string& path, size_t size) {
    const Bytes bytes = pattern(size, ++seed);
    std::filesystem::create_directories((dir.path / path).parent_path());
    dir.write(path, bytes);
    const std::string name = std::filesystem::path(path).filename().string();
    memory.add(dos_path(path), bytes, name[0] == '.' ? dos_attr_hidden : 0);
  }
  void directory(const std::string& path) {
    std::filesystem::create_directories(dir.path / path);
    const std::string name = std::filesystem::path(path).filename().string();
    memory.add_directory(dos_path(path), name[0] == '.' ? dos_attr_hidden : 0);
  }
  // The name on the host: the scratch directory in front.
  std::string host(const std::string& path) const { return dir.path.string() + "/" + path; }
  static std::string dos_path(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }
};

struct Found {
  std::string name;
  uint8_t attribute;
  int32_t size;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.name << " " << int(f.attribute) << " " << f.size;
}

// What a search returns. A directory's size is left out: the host gives its own block size
// there, the double none, and the program never looks at it.
std::vector<Found> search(FileServices& files, const std::string& pattern, uint8_t attributes) {
  std::vector<Found> found;
  DosFindRecord record;
  for (int status = files.find_first(pattern.c_str(), attributes, &record); status == 0;
       status = files.find_next(&record))
    found.push_back({record.name, record.attribute, record.attribute & dos_attr_directory ? 0 : record.size});
  return found;
}

// The file's bytes through the services, or "none" when it does not open.
std::string contents(FileServices& files, const std::string& path) {
  OpenFile* file = files.open_read(path.c_str());
  if (!file) return "none";
  std::string bytes(100000, '\0');
  size_t have = 0;
  for (int64_t got; (got = files.read(file, bytes.data() + have, bytes.size() - have)) > 0;) have += size_t(got);
  files.close(file);
  bytes.resize(have);
  return bytes;
}

constexpr uint8_t batch = dos_attr_hidden | dos_attr_system;

void make_search_tree(TwinTree& tree) {
  for (const char* name : {"b.dgt", "A.DGT", "ab.dgt", "a long picture name.dgt", "NOEXT", "C.SPR", "x.y.z",
                           ".hid.dgt", "Sub/Q.DGT", "Sub/R.SPR", ".hidden/X.DGT", "x\x01y.dgt", "ab:c.dgt"})
    tree.file(name, 3 + tree.seed);
  tree.directory(".hidden");  // in memory a directory a file implies has no attributes
  tree.directory("Dir.dgt");
  tree.directory("Empty");
}

}  // namespace

TEST(MemoryFiles, SearchesAsTheHostDoes) {
  TwinTree tree;
  make_search_tree(tree);
  const struct {
    std::string pattern;
    uint8_t attributes;
  } cases[] = {
      {"*.DGT", batch},
      {"*.dgt", 0},  // no hidden files
      {"?.dgt", batch},
      {"*.*", 0},
      {"*.*", dos_attr_directory},  // directories and plain files
      {"*.*", dos_attr_directory | dos_attr_hidden},
      {"noext.*", 0},  // ".*" also finds a name with no dot
      {"sub\\*.*", 0},  // the directory part in any case
      {"SUB/?.*", 0},
      {".HIDDEN\\*.*", 0},  // a hidden directory is searched like any other
      {"Empty\\*.*", batch},
      {"nodir\\*.*", 0},
      {"A.DGT\\*.*", 0},  // a file is no directory
      {"Dir.dgt", batch},  // no directories in a search for files
      {"dir.DGT", dos_attr_directory},
      {".", dos_attr_directory},
      {"..", dos_attr_directory},
      {"Sub\\..", dos_attr_directory},
      {"*:*", batch},  // names DOS could never list are not found
      {"x?y.dgt", batch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " " + std::to_string(c.attributes));
    const std::vector<Found> on_host = search(host_files(), tree.host(c.pattern), c.attributes);
    EXPECT_EQ(search(tree.memory, c.pattern, c.attributes), on_host);
  }
  // The cases above find something: the comparison is not between two empty lists.
  EXPECT_EQ(search(tree.memory, "*.DGT", batch).size(), 5u);
}

TEST(MemoryFiles, LooksUpAndReadsAsTheHostDoes) {
  TwinTree tree;
  make_search_tree(tree);
  for (const char* path : {"a.dgt", "A.DGT", "SUB\\q.dgt", "sub/R.spr", ".hid.dgt", ".HIDDEN\\x.dgt", "Dir.dgt",
                           "Sub", "none", "Sub\\none", "A.DGT\\x", "Sub\\.\\Q.DGT", "Empty\\..\\C.SPR"}) {
    SCOPED_TRACE(path);
    int32_t host_size = -1, memory_size = -1;
    const int host_status = host_files().file_size(tree.host(path).c_str(), &host_size);
    EXPECT_EQ(tree.memory.file_size(path, &memory_size), host_status);
    EXPECT_EQ(memory_size, host_size);
    EXPECT_EQ(contents(tree.memory, path), contents(host_files(), tree.host(path)));
  }
}

TEST(MemoryFiles, WritesAsTheHostDoes) {
  TwinTree tree;
  tree.file("C.SPR", 10);
  tree.file("KEEP.BMP", 10);
  tree.directory("Out");
  const Bytes written = pattern(20, 99);
  const struct {
    const char* what;
    std::string path;
    bool give_up;
  } cases[] = {
      {"a new name", "Out\\NEW.BMP", false},
      {"a name in another case", "c.spr", false},  // replaces C.SPR, makes no second file
      {"given up over a file", "keep.bmp", true},  // the name keeps its bytes
      {"given up under a new name", "GONE.BMP", true},
      {"a directory", "out", false},
      {"in a missing directory", "none\\X.BMP", false},
      {"in a file", "C.SPR\\X.BMP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bool> made;
    for (FileServices* files : {static_cast<FileServices*>(&host_files()), static_cast<FileServices*>(&tree.memory)}) {
      const std::string path = files == &tree.memory ? c.path : tree.host(c.path);
      OpenFile* file = files->create(path.c_str());
      made.push_back(file != nullptr);
      if (!file) continue;
      EXPECT_EQ(files->write(file, written.data(), written.size()), int64_t(written.size()));
      if (c.give_up) files->give_up(file);
      else EXPECT_EQ(files->close(file), 0);
    }
    EXPECT_EQ(made[0], made[1]);
    for (const char* pattern : {"*.*", "Out\\*.*"})
      EXPECT_EQ(search(tree.memory, pattern, batch), search(host_files(), tree.host(pattern), batch)) << pattern;
    EXPECT_EQ(contents(tree.memory, c.path), contents(host_files(), tree.host(c.path)));
  }
}

// The log names each call with the path as written; a call that found nothing says so; reads
// are counted by the name the file was opened under, and a created file takes its name only
// when closed.
TEST(MemoryFiles, TheLogShowsEveryCallThatNamesAFile) {
  MemoryFiles files;
  files.add("PIC.DGT", pattern(100));
  files.add_directory("OUT");
  int32_t size = 0;
  EXPECT_EQ(files.file_size("pic.dgt", &size), 0);
  EXPECT_EQ(files.file_size("NONE.PAL", &size), -1);
  OpenFile* in = files.open_read("pic.dgt");
  ASSERT_NE(in, nullptr);
  uint8_t buffer[60];
  EXPECT_EQ(files.read(in, buffer, sizeof buffer), 60);
  EXPECT_EQ(files.read_at(in, buffer, sizeof buffer, 90), 10);
  EXPECT_EQ(files.read(in, buffer, sizeof buffer), 40);  // read_at left the position alone
  EXPECT_EQ(files.close(in), 0);
  EXPECT_EQ(files.open_read("NONE.PAL"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(files.open_read("out"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  DosFindRecord record;
  EXPECT_EQ(files.find_first("*.DGT", 0, &record), 0);
  OpenFile* out = files.create("OUT\\PIC.bmp");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(files.write(out, "BM", 2), 2);
  EXPECT_EQ(files.file("out\\pic.BMP"), nullptr);  // no name before the close
  EXPECT_EQ(files.close(out), 0);
  ASSERT_NE(files.file("out\\pic.BMP"), nullptr);
  EXPECT_EQ(*files.file("out\\pic.BMP"), (Bytes{'B', 'M'}));
  OpenFile* dropped = files.create("OUT\\PIC.bmp");
  ASSERT_NE(dropped, nullptr);
  files.give_up(dropped);
  EXPECT_EQ(files.create("NODIR\\X.BMP"), nullptr);

  EXPECT_EQ(files.log, (std::vector<std::string>{
                           "size pic.dgt", "size NONE.PAL (none)", "open pic.dgt", "close pic.dgt",
                           "open NONE.PAL (none)", "open out (none)", "find *.DGT", "create OUT\\PIC.bmp",
                           "close OUT\\PIC.bmp", "create OUT\\PIC.bmp", "give up OUT\\PIC.bmp",
                           "create NODIR\\X.BMP (none)"}));
  EXPECT_EQ(files.bytes_read, (std::map<std::string, uint64_t>{{"pic.dgt", 110}}));
  EXPECT_EQ(files.opens("pic.dgt"), 1u);
  EXPECT_EQ(files.opens("PIC.DGT"), 0u);  // the log keeps the path as the caller wrote it
  EXPECT_EQ(files.closes, 2);
  EXPECT_EQ(files.given_up, 1);
  EXPECT_EQ(*files.file("OUT\\PIC.bmp"), (Bytes{'B', 'M'}));
}
