/*
 * Checks the message and save-file dialog seams. `showMessage` passes text and caption to the
 * installed handler and fills in a default caption when none is given. `chooseSaveFile` asks the
 * installed chooser, or returns empty when there is none.
 */
#include "runtime/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/gbk.h"

using namespace luxi::runtime;
using luxi::text::gbk;

namespace {

TEST(Dialogs, MessagesGetTheDefaultCaptionAndTheChooserSeamAnswers) {
  std::vector<std::string> shown;
  setMessageHandler([&](const std::string& text, const std::string& caption) {
    shown.push_back(caption + "|" + text);
  });
  showMessage(gbk("下载完毕"));
  showMessage(gbk("x"), gbk("提示"));
  // The lambda holds `shown` by reference, so an empty handler goes in before `shown` goes out of
  // scope.
  setMessageHandler({});
  EXPECT_EQ(shown, (std::vector<std::string>{gbk("信息：|下载完毕"), gbk("提示|x")}));

  EXPECT_EQ(chooseSaveFile(".csv", "(*.csv)|*.csv"), "");  // nobody to ask: cancelled
  setSaveFileChooser([](const std::string& suffix, const std::string&) { return "/tmp/a" + suffix; });
  EXPECT_EQ(chooseSaveFile(".csv", "(*.csv)|*.csv"), "/tmp/a.csv");
  setSaveFileChooser({});
}

}  // namespace
