/*
 * Tests the run log and its save command. `RunLog` keeps lines of an icon and a text, scrolls its
 * row to the newest line, and gives empty text for an index past the end. The `SaveLog` fixture
 * drives `WindowState`'s `kSaveLog` click inside a fresh current directory. It records each
 * message shown, converted from GBK to UTF-8 so expectations can be written as plain literals.
 */
#include "shell/run_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/window_state.h"
#include "text/gbk.h"

using namespace luxi::shell;
using luxi::text::gbk;
namespace fs = std::filesystem;

namespace {

TEST(RunLog, LinesKeepIconAndTextAndScrollToTheNewest) {
  RunLog log;
  log.addLine(LogIcon::Success, gbk("宝贝A  下载宝贝成功。"));
  log.addLine(LogIcon::Error, gbk("宝贝B  下载宝贝服务器错误，尝试重新下载。"));
  ASSERT_EQ(log.lineCount(), 2);
  EXPECT_EQ(log.lineIcon(1), LogIcon::Error);
  EXPECT_EQ(log.lineText(0), gbk("宝贝A  下载宝贝成功。"));
  // Two lines were added, so the newest is at index 1 and the scroll row follows it there.
  EXPECT_EQ(log.version().scrollRow, 1);
  // Index 2 is one past the last line and reads as empty text, not an error.
  EXPECT_EQ(log.lineText(2), "");

  log.clear();
  EXPECT_EQ(log.lineCount(), 0);
  EXPECT_EQ(log.savedText(), "");
}

// Runs each test in a fresh current directory, where the save-log command writes "log.txt", and
// records the messages shown.
class SaveLog : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // The process id in the directory name keeps two test processes running at once from sharing a
    // folder.
    dir_ = fs::temp_directory_path() / ("luxi-savelog-" + std::to_string(::getpid()));
    // Clears anything left by an earlier run with the same process id, so the directory-entry
    // counts below start from nothing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    setMessageHandler([this](const std::string& text, const std::string& caption) {
      messages_.push_back(luxi::text::utf8FromGbk(caption) + "|" + luxi::text::utf8FromGbk(text));
    });
  }
  void TearDown() override {
    setMessageHandler({});
    // The previous directory is restored before `dir_` is removed, so the process never sits in a
    // deleted current directory.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  WindowState state_;
  std::vector<std::string> messages_;

 private:
  fs::path previous_, dir_;
};

TEST_F(SaveLog, WritesNumberedGbkLinesAndReplacesAnOlderFile) {
  // The older file is longer than the new log, so a file written over in place would keep trailing
  // 'o' bytes; the exact equality below shows it was replaced whole.
  write("log.txt", std::string(5000, 'o'));
  RunLog& log = state_.runLog();
  log.addLine(LogIcon::Success, gbk("标题一  下载宝贝成功。"));
  log.addLine(LogIcon::Error, gbk("标题二  下载宝贝服务器错误，尝试重新下载。"));
  log.addLine(LogIcon::Success, "abc");

  EXPECT_TRUE(state_.click(luxi::shell::control::kSaveLog));
  EXPECT_EQ(read("log.txt"), gbk("1：标题一  下载宝贝成功。\r\n2：标题二  下载宝贝服务器错误，尝试重新下载。\r\n"
                                 "3：abc\r\n"));
  EXPECT_NE(read("log.txt").find("\xA3\xBA"), std::string::npos);  // the full-width colon in GBK
  EXPECT_EQ(messages_, (std::vector<std::string>{"信息：|日志已保存为\"log.txt\""}));
  // A single entry means only "log.txt" is left, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // no leftovers
}

TEST_F(SaveLog, EmptyLogLeavesAnExistingFileAloneAndSaysNothing) {
  write("log.txt", "older\r\n");
  state_.click(luxi::shell::control::kSaveLog);
  EXPECT_EQ(read("log.txt"), "older\r\n");
  EXPECT_TRUE(messages_.empty());

  fs::remove("log.txt");
  state_.click(luxi::shell::control::kSaveLog);
  // With no lines, the command creates no file at all.
  EXPECT_FALSE(fs::exists("log.txt"));
}

TEST_F(SaveLog, AFileThatCannotBeWrittenIsReported) {
  fs::create_directory("log.txt");  // nothing can replace a folder by that name
  state_.runLog().addLine(LogIcon::Success, "x");
  state_.click(luxi::shell::control::kSaveLog);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "信息：|日志未能保存为\"log.txt\"：当前文件夹中的这个文件无法写入。");
  EXPECT_TRUE(fs::is_directory("log.txt"));
  // After the failed save the folder is untouched and still the only entry, so no partial file was
  // left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

}  // namespace
