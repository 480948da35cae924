#include "export/export_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "support/files.h"

using namespace luxi::exporting;
namespace fs = std::filesystem;

namespace {

using luxi::test_support::readFile;

// Appends in a child process whose files cannot grow past `sizeLimit` bytes: the write stops
// part-way with EFBIG, as on a full disk. Returns what the append returned.
bool appendWithSizeLimit(const fs::path& path, const std::string& bytes, rlim_t sizeLimit) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    const rlimit limit{sizeLimit, sizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(appendToFile(path.string(), bytes) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the size limit could not be set";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ExportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("luxi-files-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// An append either writes the whole line or leaves the file exactly as it was: never a torn line.
TEST_F(ExportFilesTest, AnAppendThatFailsPartWayLeavesTheFileAsItWas) {
  const std::string header = "header\r\n";
  const std::string line = std::string(5000, 'x') + ",\r\n";  // more than one stdio buffer
  struct Case {
    const char* name;
    rlim_t room;  // bytes the file may still grow by
    bool written;
  } cases[] = {
      {"room for the line", line.size(), true},
      {"room for a part of it", 300, false},
      {"room for a part beyond one buffer", 4500, false},
      {"no room", 0, false},
  };
  for (const auto& c : cases) {
    const fs::path csv = dir_ / "out.csv";
    ASSERT_TRUE(writeWholeFile(csv.string(), header));
    EXPECT_EQ(appendWithSizeLimit(csv, line, header.size() + c.room), c.written) << c.name;
    const std::string want = c.written ? header + line : header, after = readFile(csv);
    EXPECT_EQ(after.size(), want.size()) << c.name;
    EXPECT_TRUE(after == want) << c.name;
  }
}

TEST_F(ExportFilesTest, AnAppendNeverCreatesTheFile) {
  EXPECT_FALSE(appendToFile((dir_ / "missing.csv").string(), "line\r\n"));
  EXPECT_FALSE(fs::exists(dir_ / "missing.csv"));
}

// A folder opens like a file and then fails to read: that is no content, never a thrown error.
TEST_F(ExportFilesTest, ReadingAFolderOrAMissingFileGivesNothing) {
  EXPECT_FALSE(readWholeFile(dir_.string()));
  EXPECT_FALSE(readWholeFile((dir_ / "missing.csv").string()));
  ASSERT_TRUE(writeWholeFile((dir_ / "a.csv").string(), "x\r\n"));
  EXPECT_EQ(readWholeFile((dir_ / "a.csv").string()), "x\r\n");
}

}  // namespace
