/*
 * Tests RunLog lines and the save-log command. Each line keeps its icon and text, and the scroll
 * row follows the newest line. The SaveLog fixture gives each test its own home folder, clears the
 * last export and records every message shown. With that setup, the tests check the saved file's
 * GBK numbered lines ending in \r\n, the next-free-name rule, the choice of folder, and the
 * messages for success, failure and an empty log.
 */
#include "model/run_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "model/window_state.h"
#include "text/gbk.h"

using namespace luxi::model;
using namespace luxi::runtime;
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
  // The scroll row follows the newest line, which is index 1 after two lines.
  EXPECT_EQ(log.version().scrollRow, 1);
  // A line index past the end reads as empty.
  EXPECT_EQ(log.lineText(2), "");

  log.clear();
  EXPECT_EQ(log.lineCount(), 0);
  // After clear, savedText has no lines to join and gives an empty string.
  EXPECT_EQ(log.savedText(), "");
}

// Runs each test with a fresh home folder, no export run yet, and records the messages shown.
class SaveLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes that run at the same time apart, and
    // remove_all clears anything an earlier run left there.
    home_ = fs::temp_directory_path() / ("luxi-savelog-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    // .config is made so tests can put a user-dirs.dirs file where the folder lookup reads it when
    // XDG_CONFIG_HOME is unset.
    fs::create_directories(home_ / ".config");
    // HOME points at the temporary folder and XDG_CONFIG_HOME is unset, so the lookup in every
    // test starts from the fresh home.
    keep("HOME", home_.string());
    keep("XDG_CONFIG_HOME", "");
    // With no last export file, the log goes to the documents folder unless a test sets an export.
    setLastExportFile({});
    // Stores each message as "caption|text" converted from GBK to UTF-8, so expectations can be
    // written as UTF-8 literals.
    setMessageHandler([this](const std::string& text, const std::string& caption) {
      messages_.push_back(luxi::text::utf8FromGbk(caption) + "|" + luxi::text::utf8FromGbk(text));
    });
  }
  void TearDown() override {
    // The handler holds this test's messages_, so it is removed before the fixture goes away.
    setMessageHandler({});
    setLastExportFile({});
    // Puts back or unsets each variable in the order keep saved them.
    for (const auto& [name, value] : kept_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    fs::remove_all(home_);
  }
  // Sets an environment variable for this test (empty: unset), restoring it afterwards.
  void keep(const std::string& name, const std::string& value) {
    // The old value is copied before setenv can change it, and nullopt records that the variable
    // was unset so TearDown unsets it again.
    const char* old = std::getenv(name.c_str());
    kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Reads the file as raw bytes, so GBK text and \r\n endings compare exactly.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  // Builds the success message expected for file, in the caption|text form the handler records.
  std::string saved(const fs::path& file) const { return "信息：|日志已保存为\"" + file.string() + "\""; }

  WindowState state_;
  std::vector<std::string> messages_;
  fs::path home_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

TEST_F(SaveLog, WritesNumberedGbkLinesIntoTheDocumentsFolderAndNamesTheFile) {
  RunLog& log = state_.runLog();
  log.addLine(LogIcon::Success, gbk("标题一  下载宝贝成功。"));
  log.addLine(LogIcon::Error, gbk("标题二  下载宝贝服务器错误，尝试重新下载。"));
  log.addLine(LogIcon::Success, "abc");

  // click returns true because kSaveLog has a command and is enabled.
  EXPECT_TRUE(state_.click(luxi::model::control::kSaveLog));
  const fs::path file = home_ / "Documents" / "log.txt";  // made, as no folder was there
  EXPECT_EQ(read(file), gbk("1：标题一  下载宝贝成功。\r\n2：标题二  下载宝贝服务器错误，尝试重新下载。\r\n"
                            "3：abc\r\n"));
  EXPECT_NE(read(file).find("\xA3\xBA"), std::string::npos);  // the full-width colon in GBK
  EXPECT_EQ(messages_, (std::vector<std::string>{saved(file)}));
  // The folder holds exactly one entry, the log file.
  EXPECT_EQ(entries(file.parent_path()), 1u);  // no leftovers
}

TEST_F(SaveLog, NeverReplacesAFileButTakesTheNextFreeName) {
  const fs::path documents = home_ / "Documents";
  write(documents / "log.txt", "older\r\n");
  fs::create_directories(documents / "log-3.txt");  // a folder of that name is skipped too
  state_.runLog().addLine(LogIcon::Success, "x");
  // log.txt exists and log-3.txt is a folder, so three saves give log-2.txt, skip log-3, then give
  // log-4.txt and log-5.txt.
  for (int i = 0; i < 3; ++i) state_.click(luxi::model::control::kSaveLog);

  EXPECT_EQ(read(documents / "log.txt"), "older\r\n");
  for (const char* name : {"log-2.txt", "log-4.txt", "log-5.txt"}) EXPECT_EQ(read(documents / name), gbk("1：x\r\n"));
  EXPECT_EQ(messages_, (std::vector<std::string>{saved(documents / "log-2.txt"), saved(documents / "log-4.txt"),
                                                 saved(documents / "log-5.txt")}));
}

TEST_F(SaveLog, GoesWhereTheDesktopPutsDocumentsOrBesideTheLastExport) {
  struct Case {
    const char* userDirs;  // the line in user-dirs.dirs; null: no such file
    const char* folder;    // under the home folder
  };
  // $HOME is expanded and escaped quotes inside the value are unescaped. A value naming the home
  // folder itself, or no user-dirs.dirs file at all, falls back to Documents.
  for (const Case& c : std::initializer_list<Case>{
           {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"", "文档"},
           {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "My \"Docs\""},
           {"XDG_DOCUMENTS_DIR=\"$HOME/\"", "Documents"},  // the home folder itself: turned off
           {nullptr, "Documents"},
       }) {
    SCOPED_TRACE(c.userDirs ? c.userDirs : "(none)");
    // Each case starts from an empty home, so the previous case's user-dirs.dirs cannot leak into
    // it.
    fs::remove_all(home_);
    if (c.userDirs) write(home_ / ".config" / "user-dirs.dirs", std::string("# made by hand\n") + c.userDirs + "\n");
    EXPECT_EQ(logFolder(), home_ / c.folder);
  }
  // With XDG_CONFIG_HOME set, user-dirs.dirs is read from there, and an absolute path in it is
  // used as it stands.
  keep("XDG_CONFIG_HOME", (home_ / "elsewhere").string());
  write(home_ / "elsewhere" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (home_ / "abs").string() + "\"\n");
  EXPECT_EQ(logFolder(), home_ / "abs");

  // While the last export's folder exists, the log is saved beside it instead of in the documents
  // folder.
  setLastExportFile((home_ / "export" / "out.csv").string());
  fs::create_directories(home_ / "export");
  state_.runLog().addLine(LogIcon::Success, "x");
  state_.click(luxi::model::control::kSaveLog);
  EXPECT_EQ(read(home_ / "export" / "log.txt"), gbk("1：x\r\n"));
  EXPECT_EQ(messages_, (std::vector<std::string>{saved(home_ / "export" / "log.txt")}));

  fs::remove_all(home_ / "export");  // gone since: the documents folder again
  EXPECT_EQ(logFolder(), home_ / "abs");
}

TEST_F(SaveLog, EmptyLogWritesNothingAndSaysNothing) {
  state_.click(luxi::model::control::kSaveLog);
  // An empty log makes no folder and shows no message.
  EXPECT_FALSE(fs::exists(home_ / "Documents"));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(SaveLog, AFolderThatCannotBeMadeIsReported) {
  // A regular file named Documents blocks making the folder. The failure message names the path,
  // and the file is left as it was.
  write(home_ / "Documents", "a file where the folder would be");
  state_.runLog().addLine(LogIcon::Success, "x");
  state_.click(luxi::model::control::kSaveLog);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "信息：|日志未能保存到\"" + (home_ / "Documents").string() + "\"：这个文件夹无法写入。");
  EXPECT_TRUE(fs::is_regular_file(home_ / "Documents"));
}

}  // namespace
