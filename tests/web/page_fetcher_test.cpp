// The page fetcher against the local marketplace: what each kind of failure reads as, which are
// tried again, and that a stop ends a read without a further request.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "market/catalogue.h"
#include "market/server.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/answer_watch.h"
#include "web/marketplace.h"
#include "web/page_fetcher.h"

namespace luxi::web {
namespace {

using market::Failure;
using market::PageKind;

const market::Item& anItem() { return market::catalogue().items[0]; }

class PageReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server.start(), 0); }
  std::string itemUrl() const { return "http://" + server.hostPort() + "/item.htm?id=" + anItem().id; }
  void failItemPages(Failure failure, int times = -1) {
    server.clearRules();
    server.addRule({PageKind::Item, {}, times, failure});
    server.clearRequests();
  }
  // Two tries, a short pause, a whole HTML page with the item page's name markup required, the
  // block page looked for.
  static ReadPolicy itemPolicy() {
    ReadPolicy p;
    p.form = ReplyForm::html;
    p.tries = 2;
    p.pauses.firstMs = 10;
    p.isThePage = [](std::string_view body) { return text::contains(body, "tb-detail-hd"); };
    p.lookForBlockPage = true;
    return p;
  }
  market::Server server;
};

// Each kind of failure, what it reads as and the words the run log, the window and the command
// line tell it with.
TEST_F(PageReader, EachFailureReadsAsWhatItIs) {
  struct Case {
    Failure failure;
    ReadOutcome outcome;
    int status;
    int requests;
    bool transient;
    const char* words;
  } cases[] = {
      {Failure::None, ReadOutcome::page, 200, 1, false, ""},
      {Failure::Close, ReadOutcome::noConnection, 0, 2, true, "无法连接"},
      {Failure::Hang, ReadOutcome::timedOut, 0, 2, true, "超时"},  // it answered, then said nothing
      // The redirects followed ran out.
      {Failure::Loop, ReadOutcome::errorStatus, 302, 2, true, "重定向循环"},
      {Failure::Cut, ReadOutcome::cutReply, 200, 2, true, "回复不完整"},
      {Failure::Empty, ReadOutcome::emptyReply, 200, 2, true, "回复为空"},
      {Failure::ServerError, ReadOutcome::errorStatus, 500, 2, true, "错误状态 500"},
      {Failure::NotFound, ReadOutcome::errorStatus, 404, 1, false, "错误状态 404"},  // lasting: not asked again
      {Failure::Busy, ReadOutcome::busyPage, 200, 2, true, "淘宝网繁忙"},
      {Failure::Login, ReadOutcome::loginPage, 200, 2, true, "需要登录"},
      {Failure::Unfinished, ReadOutcome::unfinishedPage, 200, 2, true, "页面不完整"},
      {Failure::Nul, ReadOutcome::nulInPage, 200, 2, true, "页面含有空字节"},
      {Failure::Block, ReadOutcome::blockPage, 200, 1, false, "屏蔽页"},  // a refusal is not tried again
      {Failure::Verification, ReadOutcome::verificationPage, 200, 1, false, "需要验证"},
  };
  FetchOptions options;
  options.timeLimitSeconds = 1;  // for the hanging server
  for (const Case& c : cases) {
    SCOPED_TRACE(market::failureName(c.failure));
    failItemPages(c.failure);
    const PageRead read = readPage(itemUrl(), options, itemPolicy());
    EXPECT_EQ(read.outcome, c.outcome);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.requests, c.requests);
    EXPECT_EQ(transientFault(read), c.transient);
    EXPECT_EQ(read.read(), !read.body.empty() && c.outcome == ReadOutcome::page);
    EXPECT_EQ(whyNotRead(read), text::gbk(c.words));
  }
}

TEST_F(PageReader, APassingFaultIsRiddenOutByTheNextTry) {
  failItemPages(Failure::ServerError, 1);
  const PageRead read = readPage(itemUrl(), {}, itemPolicy());
  EXPECT_EQ(read.outcome, ReadOutcome::page);
  EXPECT_EQ(read.requests, 2);
  EXPECT_TRUE(text::contains(read.body, anItem().id));
}

TEST_F(PageReader, AStopEndsTheReadWithoutAFurtherRequest) {
  std::atomic<bool> stop{false};
  const StopCheck stopped = [&stop] { return stop.load(); };
  ReadPolicy policy = itemPolicy();
  policy.tries = 5;
  policy.pauses.firstMs = 10000;

  // During the pause after the first failed try.
  failItemPages(Failure::ServerError);
  std::thread stopper([&] {
    while (server.count(PageKind::Item) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
  });
  PageRead read = readPage(itemUrl(), {}, policy, stopped);
  stopper.join();
  EXPECT_EQ(read.outcome, ReadOutcome::stopped);
  EXPECT_EQ(read.requests, 1);
  EXPECT_EQ(server.count(PageKind::Item), 1u);

  // Before the first try: nothing is requested at all.
  server.clearRequests();
  read = readPage(itemUrl(), {}, policy, stopped);
  EXPECT_EQ(read.outcome, ReadOutcome::stopped);
  EXPECT_EQ(read.requests, 0);

  // While a request hangs: it is abandoned, not waited out.
  stop = false;
  failItemPages(Failure::Hang);
  std::thread stopper2([&] {
    while (server.count(PageKind::Item) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
  });
  read = readPage(itemUrl(), {}, policy, stopped);
  stopper2.join();
  EXPECT_EQ(read.outcome, ReadOutcome::stopped);
  EXPECT_EQ(server.count(PageKind::Item), 1u);
  server.stop();
}

// What counts as nothing answering: only requests that found no connection, until any reply, an
// error page too; a hang took the connection, so it neither starts nor ends the silence.
TEST_F(PageReader, OnlyRequestsWithoutAConnectionMakeTheMarketplaceSilent) {
  FetchOptions options;
  options.timeLimitSeconds = 1;
  const auto silentAfter = [&](Failure failure) {
    failItemPages(failure);
    readPage(itemUrl(), options, itemPolicy());
    return answers::silentFor() > std::chrono::milliseconds(0);
  };
  answers::forget();
  EXPECT_FALSE(silentAfter(Failure::Hang));
  EXPECT_TRUE(silentAfter(Failure::Close));
  EXPECT_TRUE(silentAfter(Failure::Hang));  // goes on
  EXPECT_FALSE(silentAfter(Failure::ServerError));
  EXPECT_TRUE(silentAfter(Failure::Close));
  answers::forget();
  EXPECT_EQ(answers::silentFor(), std::chrono::milliseconds(0));
  EXPECT_FALSE(answers::nothingAnswers());
}

TEST_F(PageReader, PausesGrowByTheirFactor) {
  // With no server listening every try fails at once; the time is the pauses': 50 + 100 + 200 ms.
  server.stop();
  ReadPolicy policy;
  policy.tries = 4;
  policy.pauses = {.firstMs = 50, .growth = 2};
  const auto start = std::chrono::steady_clock::now();
  const PageRead read = readPage(itemUrl(), {}, policy);
  EXPECT_EQ(read.outcome, ReadOutcome::noConnection);
  EXPECT_EQ(read.requests, 4);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
}

// The stand-in pages are known by what they show, wherever it stands on a page; the block sentence
// counts before anything else.
TEST(StandInPages, AreKnownByWhatTheyShow) {
  using marketplace::StandInPage;
  const std::string block = text::gbk("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。");
  const std::string loginForm = "<form action=\"https://login.taobao.com/member/login.jhtml\" method=\"post\">";
  struct Case {
    std::string shows;
    StandInPage want;
  } cases[] = {
      {text::gbk("<p>系统繁忙，请稍后再试</p>"), StandInPage::busy},
      {text::gbk("被挤爆啦，请稍后重试"), StandInPage::busy},
      {loginForm, StandInPage::login},
      {"<input name=\"TPL_username\">", StandInPage::login},
      {text::gbk("请按住滑块，拖动到最右边"), StandInPage::verification},
      {"<script src=\"/_____tmd_____/punish\"></script>", StandInPage::verification},
      {"https://sec.taobao.com/query.htm?action=QueryAction", StandInPage::verification},
      {block, StandInPage::block},
      {loginForm + block, StandInPage::block},
      {text::gbk("<p>系统繁忙</p><a href=\"/member/login.jhtml\">登录</a>"), StandInPage::none},
  };
  const std::string filler = text::gbk(std::string(50, 'x') + "<div class=\"item\">宝贝</div>");
  for (const auto& c : cases) {
    EXPECT_EQ(marketplace::standInPage(c.shows), c.want) << c.shows;
    std::string page = "<html><body>";
    for (int k = 0; k < 40; ++k) page += filler;
    page += c.shows;
    for (int k = 0; k < 40; ++k) page += filler;
    EXPECT_EQ(marketplace::standInPage(page + "</body></html>"), c.want) << c.shows;
  }
}

TEST(PageSource, PagesComeFromTheGivenFunctionInsteadOfTheNetwork) {
  std::vector<std::string> asked;
  setPageSource([&asked](const std::string& url, const FetchOptions&) {
    asked.push_back(url);
    if (asked.size() == 1) return SourcedReply{FetchEnd::cut, 200, "<html>"};
    return SourcedReply{FetchEnd::whole, 200, "<p>" + text::gbk("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。")};
  });
  ReadPolicy policy;
  policy.tries = 3;
  policy.lookForBlockPage = true;
  const PageRead read = readPage("http://nowhere.invalid/item.htm?id=1", {}, policy);
  setPageSource({});
  EXPECT_EQ(read.outcome, ReadOutcome::blockPage);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(readPage("http://127.0.0.1:1/", {}, {}).outcome, ReadOutcome::noConnection);
}

TEST(PageSource, ASourceMayAskForTriesWithoutPauses) {
  int asked = 0;
  setPageSource([&asked](const std::string&, const FetchOptions&) { return ++asked, SourcedReply{FetchEnd::cut, 200, "<"}; },
                false);
  ReadPolicy policy;
  policy.tries = 3;
  policy.pauses.firstMs = 600000;  // kept, the read would outlast the test's time limit
  const PageRead read = readPage("http://nowhere.invalid/", {}, policy);
  setPageSource({});
  EXPECT_EQ(read.outcome, ReadOutcome::cutReply);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace luxi::web
