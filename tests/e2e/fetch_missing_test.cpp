// Fetching the pictures an export left out into the same file, against the local marketplace: an
// export whose pictures failed, then the fetch, read back with the check and the record.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "export/csv_check.h"
#include "export/export_files.h"
#include "export/export_record.h"
#include "export/export_run.h"
#include "export/fetch_missing.h"
#include "market/catalogue.h"
#include "market/pages.h"
#include "market/server.h"
#include "model/window_state.h"
#include "runtime/dialogs.h"
#include "support/export_file.h"
#include "support/local_export.h"
#include "support/wait_until.h"
#include "text/gbk.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using namespace luxi;
using namespace std::chrono_literals;
using exporting::FetchOutcome;
using exporting::Finding;
using exporting::FindingKind;
using exporting::RewriteStep;
using market::Item;
using market::PageKind;
using test_support::readFile;
using test_support::waitUntil;
using test_support::writeFile;

// Zero-based index of the pictures cell in a line as readExportFile splits it; names() reads that
// cell.
constexpr std::size_t kPictures = 35;

// Each test starts its own local marketplace and export files and silences messages; TearDown
// clears the rewrite-step seam and the handler before stopping, so a stop or handler installed by
// one test never reaches the next.
class FetchMissing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(local_.start("luxi-fetch"));
    // Discards every message, so nothing the export or fetch reports reaches a dialog during the
    // run.
    runtime::setMessageHandler([](const std::string&, const std::string&) {});
  }
  void TearDown() override {
    exporting::setRewriteStepSeam({});
    runtime::setMessageHandler({});
    local_.stop();
  }

  std::string csv() const { return local_.csvPath.string(); }
  // The picture folder is derived from the CSV path and the record path from the folder, so all
  // three move together.
  std::string folder() const { return exporting::pictureFolderFor(csv()); }
  std::string record() const { return exporting::recordPath(folder()); }

  // Exports two items with three or more pictures: the first loses its first picture, the second
  // every picture (both to a 404, which no try mends). Keeps the files as they came out.
  void exportWithPicturesLeftOut() {
    // Takes the first two catalogue items, in catalogue order, that have at least three pictures.
    for (const Item& item : market::catalogue().items)
      if (item.pictures >= 3 && items_.size() < 2) items_.push_back(&item);
    ASSERT_EQ(items_.size(), 2u);
    for (const Item* item : items_)
      model::windowState().itemList().appendItem(
          {item->readTitle, item->price, market::itemAddress(*item, local_.server.hostPort()), {}, {}});
    // Index -1 covers every picture of the second item, so the export leaves out 1 + its picture
    // count (e.g. 4 pictures give 5 left out).
    local_.server.addRule({PageKind::Picture, items_[0]->id, 1, market::Failure::NotFound});
    local_.server.addRule({PageKind::Picture, items_[1]->id, -1, market::Failure::NotFound});
    ASSERT_TRUE(exporting::startExport(csv()));
    // Polls for up to a minute until the export reports it is no longer running.
    ASSERT_TRUE(waitUntil([] { return !exporting::exportReport().running; }, 60s));
    // Cleared only after the export, so a later fetch finds every picture served.
    local_.server.clearRules();
    ASSERT_EQ(exporting::exportReport().missingPictures.size(), 1u + static_cast<std::size_t>(items_[1]->pictures));
    // Snapshots of the files as the export left them; restore() writes them back for each case.
    cleanCsv_ = readFile(csv());
    cleanRecord_ = readFile(record());
    for (const auto& entry : fs::directory_iterator(folder())) cleanPictures_[entry.path()] = readFile(entry.path());
  }
  // Rebuilds the folder with only the snapshot pictures and the CSV, and removes a leftover ".new"
  // CSV; the record is not restored, so each caller writes the one it needs.
  void restore() {
    fs::remove_all(folder());
    fs::create_directories(folder());
    for (const auto& [path, bytes] : cleanPictures_) writeFile(path, bytes);
    writeFile(csv(), cleanCsv_);
    fs::remove(csv() + ".new");
  }
  std::vector<Finding> problems() {
    const auto findings = exporting::checkCsvFile(csv(), folder());
    // An unreadable file fails the test here; value_or then gives an empty list so the caller goes
    // on.
    EXPECT_TRUE(findings);
    std::vector<Finding> out;
    for (const Finding& f : findings.value_or(std::vector<Finding>{}))
      if (exporting::isProblem(f.kind)) out.push_back(f);
    return out;
  }
  std::vector<std::vector<std::string>> lines() { return test_support::readExportFile(readFile(csv())).lines; }
  // Keeps the text before the first ':' of each non-empty entry: "a.jpg:0:0:|;b.jpg:0:1:|;" gives
  // {"a.jpg", "b.jpg"}.
  static std::vector<std::string> names(const std::string& picturesCell) {
    std::vector<std::string> out;
    for (const std::string& entry : text::split(picturesCell, ";"))
      if (!entry.empty()) out.push_back(entry.substr(0, entry.find(':')));
    return out;
  }

  test_support::LocalExport local_;
  std::vector<const Item*> items_;
  std::string cleanCsv_, cleanRecord_;
  // Every file in the picture folder after the export, by path, with its bytes.
  std::map<fs::path, std::string> cleanPictures_;
};

TEST_F(FetchMissing, FetchesThePicturesLeftOutIntoTheSameFileInTheirPlaces) {
  ASSERT_NO_FATAL_FAILURE(exportWithPicturesLeftOut());
  const std::vector<Finding> before = problems();
  ASSERT_EQ(before.size(), 1u + static_cast<std::size_t>(items_[1]->pictures));
  for (const Finding& f : before) EXPECT_EQ(f.kind, FindingKind::kPictureLeftOut);
  const auto linesBefore = lines();

  const exporting::FetchReport report = exporting::fetchMissingPictures(csv(), folder());
  EXPECT_EQ(report.outcome, FetchOutcome::kDone);
  // One fetched picture for each left-out finding, and none left over.
  EXPECT_EQ(report.fetched.size(), before.size());
  EXPECT_TRUE(report.stillMissing.empty());
  EXPECT_TRUE(problems().empty());

  // Every cell but 新图片 as it was; the picture fetched first, the kept ones after it in order,
  // numbered anew from 0. (Lines are in the order the items were written.)
  const auto after = lines();
  ASSERT_EQ(after.size(), 2u);
  // Index of the first item's line; b is the other of the two lines.
  const std::size_t a = after[0][0] == items_[0]->readTitle ? 0 : 1, b = 1 - a;
  ASSERT_EQ(after[a][0], items_[0]->readTitle);
  // kept holds the first item's names before the fetch (one fewer than its pictures), now those
  // after it.
  const auto kept = names(linesBefore[a][kPictures]), now = names(after[a][kPictures]);
  ASSERT_EQ(now.size(), static_cast<std::size_t>(items_[0]->pictures));
  EXPECT_EQ(std::vector<std::string>(now.begin() + 1, now.end()), kept);
  // The fetched picture is numbered 0 and the first kept one 1, adjacent, so kept pictures are
  // renumbered and not merely shifted.
  EXPECT_TRUE(text::contains(after[a][kPictures], now[0] + ":0:0:|;" + kept[0] + ":0:1:|;"));
  // The second item had every picture left out and now has them all.
  EXPECT_EQ(names(after[b][kPictures]).size(), static_cast<std::size_t>(items_[1]->pictures));
  for (std::size_t l = 0; l < after.size(); ++l)
    for (std::size_t c = 0; c < after[l].size(); ++c)
      if (c != kPictures) {
        // Each cell but the pictures cell matches the same line and column before the fetch.
        EXPECT_EQ(after[l][c], linesBefore[l][c]) << l << ":" << c;
      }
  EXPECT_TRUE(test_support::readExportFile(readFile(csv())).wellFormed);  // GBK, CR LF, 40 cells

  // The record describes the new file, finished, without a picture left out: an export into it
  // may go on or replace it as after any finished export.
  const auto written = exporting::readRecord(csv(), folder(), readFile(csv()).substr(0, cleanCsv_.find('\n') + 1));
  ASSERT_TRUE(written);
  // One link for each exported item.
  EXPECT_EQ(written->links.size(), 2u);
  EXPECT_TRUE(written->finished);
  EXPECT_TRUE(written->missing.empty());

  // A second fetch finds nothing to do and changes nothing.
  const std::string csvNow = readFile(csv()), recordNow = readFile(record());
  const auto again = exporting::fetchMissingPictures(csv(), folder());
  EXPECT_EQ(again.outcome, FetchOutcome::kDone);
  EXPECT_TRUE(again.fetched.empty());
  EXPECT_EQ(readFile(csv()), csvNow);
  EXPECT_EQ(readFile(record()), recordNow);
}

TEST_F(FetchMissing, ReadsTheItemPageAgainWhenTheKeptAddressFails) {
  ASSERT_NO_FATAL_FAILURE(exportWithPicturesLeftOut());
  const Item& first = *items_[0];
  // The first item's one picture left out; the second item's pictures out of the way.
  const auto onlyFirst = [&](const std::string& address) {
    std::string r;
    for (const std::string& l : text::split(cleanRecord_, "\n")) {
      if (l.empty()) continue;
      if (l.rfind("picture\t", 0) == 0 && !text::contains(l, "\t" + first.id + "\t")) continue;
      r += (l.rfind("picture\t", 0) == 0 && !address.empty()
                ? "picture\t" + first.id + "\t1\t" + address + "\t" + text::gbk("错误状态 404")
                : l) +
           "\n";
    }
    return r;
  };
  // fetched: the picture arrives; readsItemPage: the item page is requested; refused: the report
  // says an address was refused.
  struct Case {
    const char* what;
    std::string keptAddress;  // empty: as the export kept it
    std::vector<market::Rule> rules;
    bool fetched;
    bool readsItemPage;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"the kept address gives it", {}, {}, true, false, false},
      {"the kept address is refused (a loopback address elsewhere)", "http://127.0.0.1:1/p.jpg", {}, true, true,
       false},
      {"the kept address is gone", {}, {{PageKind::Picture, first.id, 1, market::Failure::NotFound}}, true, true,
       false},
      {"the item is gone too", "http://127.0.0.1:1/p.jpg",
       {{PageKind::Item, first.id, -1, market::Failure::NotFound}}, false, true, false},
      {"the item page is the block page", "http://127.0.0.1:1/p.jpg",
       {{PageKind::Item, first.id, -1, market::Failure::Block}}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore();
    // Written again for each case because restore() leaves the record as an earlier successful
    // fetch rewrote it.
    writeFile(record(), onlyFirst(c.keptAddress));
    const std::string csvBefore = readFile(csv()), recordBefore = readFile(record());
    for (const market::Rule& rule : c.rules) local_.server.addRule(rule);
    // Cleared so count() below sees only this fetch's item page requests.
    local_.server.clearRequests();
    const auto report = exporting::fetchMissingPictures(csv(), folder());
    local_.server.clearRules();
    EXPECT_EQ(report.outcome, FetchOutcome::kDone);
    EXPECT_EQ(report.fetched.size(), c.fetched ? 1u : 0u);
    EXPECT_EQ(report.stillMissing.size(), c.fetched ? 0u : 1u);
    EXPECT_EQ(report.refused, c.refused);
    // The item page is read only when the kept address gives no picture.
    EXPECT_EQ(local_.server.count(PageKind::Item, first.id) > 0, c.readsItemPage);
    if (c.fetched) {
      EXPECT_TRUE(problems().empty());
      for (const auto& line : lines())
        if (line[0] == first.readTitle) {
          EXPECT_EQ(names(line[kPictures]).size(), static_cast<std::size_t>(first.pictures));
        }
    } else {
      // Nothing came: the files are as they were, the picture still named as left out.
      EXPECT_EQ(readFile(csv()), csvBefore);
      EXPECT_EQ(readFile(record()), recordBefore);
      ASSERT_EQ(problems().size(), 1u);
      EXPECT_EQ(problems()[0].kind, FindingKind::kPictureLeftOut);
    }
  }
}

TEST_F(FetchMissing, AStopBetweenAnyTwoStepsLeavesAPairReadAsBeforeOrAsAfter) {
  ASSERT_NO_FATAL_FAILURE(exportWithPicturesLeftOut());
  const std::vector<Finding> before = problems();
  // Header line including its '\n', as readRecord takes it.
  const std::string header = cleanCsv_.substr(0, cleanCsv_.find('\n') + 1);
  struct Case {
    RewriteStep stopAfter;
    // Whether, after stopping at that step, the files read as after the fetch; steps up to
    // kCsvWritten read as before, kCsvRenamed and later as after.
    bool readAsAfter;
  } cases[] = {{RewriteStep::kPicturesSaved, false},
               {RewriteStep::kRecordWritten, false},
               {RewriteStep::kCsvWritten, false},
               {RewriteStep::kCsvRenamed, true},
               {RewriteStep::kRecordRenamed, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stopAfter));
    restore();
    writeFile(record(), cleanRecord_);
    // The seam answers false only at the chosen step, and the fetch stops there.
    exporting::setRewriteStepSeam([&](RewriteStep step) { return step != c.stopAfter; });
    EXPECT_EQ(exporting::fetchMissingPictures(csv(), folder()).outcome, FetchOutcome::kStopped);
    // Cleared before the second fetch so it runs every step.
    exporting::setRewriteStepSeam({});
    EXPECT_EQ(problems(), c.readAsAfter ? std::vector<Finding>() : before);
    // The record still describes the file: an export could go on with it.
    const auto written = exporting::readRecord(csv(), folder(), header);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->links.size(), 2u);
    // A record read as before still lists every left-out picture; one read as after lists none.
    EXPECT_EQ(written->missing.size(), c.readAsAfter ? 0u : before.size());

    // The next fetch finishes the work and leaves no file of its own behind.
    EXPECT_EQ(exporting::fetchMissingPictures(csv(), folder()).outcome, FetchOutcome::kDone);
    EXPECT_TRUE(problems().empty());
    // A stopped fetch may leave these behind; the finishing fetch removes both.
    EXPECT_FALSE(fs::exists(csv() + ".new"));
    EXPECT_FALSE(fs::exists(exporting::pendingRecordPath(folder())));
  }
}

TEST_F(FetchMissing, RefusesAFileAnExportIsWriting) {
  ASSERT_NO_FATAL_FAILURE(exportWithPicturesLeftOut());
  exporting::ExportFileLock exporting;
  // Holds the CSV as a running export would.
  ASSERT_EQ(exporting.take(csv()), exporting::ExportFileLock::Taken::kYes);
  local_.server.clearRequests();
  EXPECT_EQ(exporting::fetchMissingPictures(csv(), folder()).outcome, FetchOutcome::kHeld);
  EXPECT_EQ(readFile(csv()), cleanCsv_);
  EXPECT_EQ(readFile(record()), cleanRecord_);
  // A held file is refused before any request is sent.
  EXPECT_EQ(local_.server.count(), 0u);
}

}  // namespace
