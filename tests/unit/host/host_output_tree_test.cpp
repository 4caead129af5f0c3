// The host's output tree held open: what another hand does to the paths of the output directory
// and of the directories the run made in it, between one call and the next, never moves a
// file the run writes there out of them.
#include <dirent.h>
#include <unistd.h>

#include "host/host_files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A file written whole through the host's services: 0, or the errno of the create.
int write_file(const std::string& path, const std::string& text) {
  FileServices& host = host_files();
  OpenFile* file = host.create(path.c_str());
  if (!file) return errno;
  EXPECT_EQ(host.write(file, text.data(), text.size()), int64_t(text.size()));
  EXPECT_EQ(host.close(file), 0);
  return 0;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

long open_descriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Puts a link to `to` where `path` is, the directory that was there moving to `moved`.
void swap_for_link(const fs::path& path, const fs::path& moved, const fs::path& to) {
  fs::rename(path, moved);
  fs::create_directory_symlink(to, path);
}

struct OutputTreeTest : ::testing::Test {
  ScratchDir dir;
  fs::path out = dir.path / "out", elsewhere = dir.path / "elsewhere";
  std::string out_name = out.string() + "/";
  void SetUp() override {
    fs::create_directory(out);
    fs::create_directory(elsewhere);
    host_files().hold_output_directory(out_name.c_str());
  }
  void TearDown() override { host_files().release_output_directory(); }
};

TEST_F(OutputTreeTest, ADirectoryMadeAndSwappedForALinkKeepsItsFiles) {
  // Swapped after it was made, after its first file, and one level further down.
  ASSERT_EQ(host_files().make_directory((out_name + "SUB").c_str()), 0);
  swap_for_link(out / "SUB", out / "moved", elsewhere);
  EXPECT_EQ(write_file(out_name + "SUB/ONE.BMP", "one"), 0);
  ASSERT_EQ(host_files().make_directory((out_name + "SUB/DEEP").c_str()), 0);
  EXPECT_EQ(write_file(out_name + "SUB/DEEP/TWO.BMP", "two"), 0);
  swap_for_link(out / "moved" / "DEEP", out / "moved" / "deep-moved", elsewhere);
  EXPECT_EQ(write_file(out_name + "SUB/DEEP/THREE.BMP", "three"), 0);
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(contents(out / "moved" / "ONE.BMP"), "one");
  EXPECT_EQ(names_in(out / "moved" / "deep-moved"), (std::vector<std::string>{"THREE.BMP", "TWO.BMP"}));
  EXPECT_EQ(contents(out / "moved" / "deep-moved" / "THREE.BMP"), "three");
}

TEST_F(OutputTreeTest, TheOutputDirectorySwappedForALinkKeepsItsFiles) {
  fs::rename(out, dir.path / "out-moved");
  fs::create_directory_symlink(elsewhere, out);
  EXPECT_EQ(write_file(out_name + "A.BMP", "a"), 0);
  EXPECT_EQ(host_files().make_directory((out_name + "SUB").c_str()), 0);
  EXPECT_EQ(write_file(out_name + "SUB/B.BMP", "b"), 0);
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
  EXPECT_EQ(contents(dir.path / "out-moved" / "A.BMP"), "a");
  EXPECT_EQ(contents(dir.path / "out-moved" / "SUB" / "B.BMP"), "b");
}

TEST_F(OutputTreeTest, WhatHasADirectorysNameIsNeverFollowed) {
  fs::create_directory_symlink(elsewhere, out / "LINK");
  std::ofstream(out / "FILE") << "x";
  errno = 0;
  EXPECT_EQ(host_files().make_directory((out_name + "LINK").c_str()), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(host_files().make_directory((out_name + "FILE").c_str()), -1);
  EXPECT_EQ(errno, ENOTDIR);
  // A file under a link the run never made: not written through it either.
  EXPECT_EQ(write_file(out_name + "LINK/X.BMP", "x"), ELOOP);
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
}

TEST_F(OutputTreeTest, NamesInAnotherCaseAreTheOnesMeant) {
  fs::create_directory(out / "Sub");
  std::ofstream(out / "Sub" / "pic.bmp") << "old";
  ASSERT_EQ(host_files().make_directory((out_name + "SUB").c_str()), 0);
  EXPECT_EQ(write_file(out_name + "SUB/PIC.BMP", "new"), 0);
  EXPECT_EQ(names_in(out), std::vector<std::string>{"Sub"});
  EXPECT_EQ(names_in(out / "Sub"), std::vector<std::string>{"pic.bmp"});
  EXPECT_EQ(contents(out / "Sub" / "pic.bmp"), "new");
  fs::create_directory(out / "Sub" / "dir.bmp");
  EXPECT_EQ(write_file(out_name + "SUB/DIR.BMP", "x"), EISDIR);
}

TEST_F(OutputTreeTest, OnlyThePathBeingWrittenIsHeld) {
  // A walk over many directories holds the chain to the one it is in, and nothing once let go.
  ASSERT_EQ(write_file(out_name + "FIRST.BMP", "f"), 0);  // what the host opens once is open
  const long before = open_descriptors();
  for (int i = 0; i < 50; ++i) {
    const std::string sub = out_name + "D" + std::to_string(i);
    ASSERT_EQ(host_files().make_directory(sub.c_str()), 0);
    ASSERT_EQ(host_files().make_directory((sub + "/E").c_str()), 0);
    ASSERT_EQ(write_file(sub + "/E/F.BMP", "f"), 0);
  }
  EXPECT_LE(open_descriptors(), before + 4);
  host_files().release_output_directory();
  EXPECT_LT(open_descriptors(), before);
  EXPECT_EQ(contents(out / "D49" / "E" / "F.BMP"), "f");
}

}  // namespace
