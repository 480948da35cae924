/*
 * Runs a queue of shops from the command line and reports on it. runShopQueue starts the queue,
 * then loops: each pass clears the wake signal, reads the rows once and hands each row to tellRow,
 * which prints only the lines that row has newly reached, tracked per shop in a Told. While the
 * queue runs, showProgress shows the listing's pages or the export's items, and the first
 * interrupt asks the queue to stop. When the queue no longer runs, the final rows go out as a
 * tab-separated table and the queue's status becomes the exit code.
 */
#include "app/shop_queue.h"

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/language.h"
#include "app/shop_listing.h"
#include "export/export_run.h"
#include "shop/crawl.h"
#include "shop/query_controls.h"

namespace luxi::app {
namespace {

using exporting::QueueFailure;
using exporting::QueueRow;
using exporting::QueueState;

// The table's word for where a shop is, in the user's language.
std::string stateWord(const QueueRow& r) {
  switch (r.state) {
    case QueueState::kWaiting: return Cli::say("waiting");
    case QueueState::kListing: return Cli::say("listing");
    case QueueState::kExporting: return Cli::say("exporting");
    case QueueState::kWhole: return Cli::say("whole");
    case QueueState::kNothingNew: return Cli::say("nothing new");
    case QueueState::kUnfinished: return Cli::say("unfinished");
    case QueueState::kFailed: return Cli::say("failed");
    case QueueState::kStopped: return Cli::say("stopped");
    case QueueState::kBlocked: return Cli::say("stopped at the block or verification page");
    case QueueState::kNotStarted: return Cli::say("not started");
    case QueueState::kDoneBefore: return Cli::say("done before");
  }
  // Reached only for a state value outside the listed cases; the table's state cell is then empty.
  return {};
}

void printTable(const std::vector<QueueRow>& rows) {
  std::cout << Cli::say("shop\tfound\tnew\twritten\tmissing\tfile\tstate") << '\n';
  for (const QueueRow& r : rows) {
    // Counts mean nothing for a shop that was never listed, so each count cell shows "-" then;
    // found 12 prints 12 only when listed is set.
    const auto n = [&r](int v) { return r.listed ? std::to_string(v) : std::string("-"); };
    std::cout << tsvCell(r.shop, false) << '\t' << n(r.found) << '\t' << n(r.fresh) << '\t' << n(r.written) << '\t'
              << n(r.missing) << '\t' << (r.file.empty() ? "-" : tsvCell(r.file, false)) << '\t' << stateWord(r)
              << '\n';
  }
  // Flushed so the whole table is out before the command returns its status.
  std::cout << std::flush;
}

// What has been said of one shop so far.
struct Told {
  // Each flag turns true once and never back, so a line is said at most once even though every
  // pass of the loop hands tellRow the same row again.
  bool pause = false;
  bool start = false;
  bool end = false;
};

// Any state but waiting, listing and exporting counts as the shop's end for tellRow.
bool ended(QueueState s) {
  return s != QueueState::kWaiting && s != QueueState::kListing && s != QueueState::kExporting;
}

// The lines a shop's row has come to and that were not said yet, in the order they happened.
void tellRow(const QueueRow& r, std::size_t index, std::size_t count, Told& told,
             const std::function<void(const QueueRow&)>& tellExport) {
  Console& console = Console::instance();
  // The pause before a shop is said even while the shop still waits, and only once.
  if (r.pausedBefore > 0 && !told.pause) {
    told.pause = true;
    console.line(Cli::say("waiting %1 s before the next shop", {std::to_string(r.pausedBefore)}));
  }
  // A waiting shop has nothing more to say yet, and an ended one has said everything.
  if (r.state == QueueState::kWaiting || told.end) return;
  // These two states end a shop without a start, so no start line comes before their line.
  if (r.state == QueueState::kNotStarted || r.state == QueueState::kDoneBefore) {
    told.end = true;
    console.line(r.state == QueueState::kNotStarted ? Cli::say("shop %1: not started", {r.shop})
                                                     : Cli::say("shop %1: done by the queue before", {r.shop}));
    return;
  }
  if (!told.start) {
    told.start = true;
    console.line(Cli::say("shop %1 (%2 of %3) starts", {r.shop, std::to_string(index + 1), std::to_string(count)}));
  }
  // A shop still listing or exporting stops here after its start line; a later pass comes back to
  // it.
  if (!ended(r.state)) return;
  told.end = true;
  // The progress status is ended before the closing lines so they do not mix with the progress
  // display.
  console.endStatus();
  // tellExport is called only when the row holds a run.
  if (r.run) tellExport(r);
  switch (r.failure) {
    case QueueFailure::kNoHistory:
      console.line(Cli::say("%1: the shop history cannot be read, so new items cannot be told", {"luxi export"}));
      break;
    case QueueFailure::kNoItems: console.line(Cli::say("luxi export: no item found")); break;
    case QueueFailure::kOtherWork:
      console.line(Cli::say("luxi export: %1 holds items of another export, not among those given; "
                            "--resume goes on only with the same items. The file is left as it was "
                            "(--overwrite replaces it)",
                            {r.file}));
      break;
    case QueueFailure::kOtherRules:
      console.line(Cli::say("luxi export: %1 was written with other rules; --resume goes on only with the same "
                            "rules (leave the rule options out to use the file's)",
                            {r.file}));
      break;
    default: break;
  }
  // The block message is chosen before the listed checks, so a blocked shop always gets it, listed
  // or not.
  if (r.state == QueueState::kBlocked) {
    console.line(Cli::say("shop %1: stopped at the marketplace's block or verification page; the queue stops here",
                          {r.shop}));
  } else if (!r.listed) {
    console.line(
        Cli::say("shop %1: not listed (not found, or the marketplace not reached); the queue goes on", {r.shop}));
  } else if (r.state == QueueState::kNothingNew) {
    console.line(Cli::say("luxi export: nothing new in the shop %1; no file written", {r.shop}));
    console.line(Cli::say("shop %1: %2 found, nothing new; no file written", {r.shop, std::to_string(r.found)}));
  } else {
    // For example, found 12, new 3, written 3, missing 0 and file a.csv give "shop X: 12 found, 3
    // new, 3 written, 0 missing: a.csv".
    console.line(Cli::say("shop %1: %2 found, %3 new, %4 written, %5 missing: %6",
                          {r.shop, std::to_string(r.found), std::to_string(r.fresh), std::to_string(r.written),
                           std::to_string(r.missing), r.file.empty() ? Cli::say("no file written") : r.file}));
  }
}

// The progress of the shop being worked on: its listing's pages, or its export's items.
void showProgress(const std::vector<QueueRow>& rows) {
  Console& console = Console::instance();
  // Only rows in the listing or exporting state show progress; a listing's progress comes from the
  // current crawl, when there is one, not from the row.
  for (const QueueRow& r : rows) {
    if (r.state == QueueState::kListing) {
      if (const auto crawl = shop::currentCrawl()) console.progressText(listingProgress(*crawl));
    } else if (r.state == QueueState::kExporting && r.run) {
      const exporting::ExportProgress p = r.run->progress();
      // The progress runs from the items written against the row's count of new items.
      console.progress(p.written, r.fresh, p.title);
    }
  }
}

}  // namespace

int runShopQueue(exporting::QueueRequest request, const std::function<void(const QueueRow&)>& tellExport) {
  Console& console = Console::instance();
  shop::registerQueryCommands();
  const auto queue = exporting::ShopQueue::create(std::move(request));
  web::WakeSignal& wake = commandWake();
  // Every queue change raises the wake signal, which ends the wait at the bottom of the loop.
  queue->setListener([&wake] { wake.raise(); });
  const exporting::QueueStart started = queue->start();
  // Only kStarted goes on to the loop, and each other outcome returns before any row is said;
  // kBusy and kNoThread print nothing here.
  switch (started.outcome) {
    case exporting::QueueStart::kStarted: break;
    case exporting::QueueStart::kNoFolder:
      console.line(Cli::say("luxi export: cannot make the folder %1", {queue->request().outDir}));
      return 1;
    case exporting::QueueStart::kUnfinished:
      // An unfinished file is never replaced unasked, as for one export.
      for (const std::string& file : started.unfinished)
        console.line(Cli::say("luxi export: the export into %1 is unfinished; add --resume to go on with it", {file}));
      return 2;
    case exporting::QueueStart::kBusy:
    case exporting::QueueStart::kNoThread: return 1;
  }
  // One Told per row, kept across passes and matched to the rows by index.
  std::vector<Told> told(queue->rows().size());
  bool stopping = false;
  for (;;) {
    // Cleared before the look, so that a change after it ends the wait below at once.
    wake.clear();
    // running is read before the rows, so the pass that sees the queue ended still tells the rows
    // as they stood at its end.
    const bool running = queue->running();
    const std::vector<QueueRow> rows = queue->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) tellRow(rows[i], i, rows.size(), told[i], tellExport);
    // The break comes after the rows are told, so every shop's last lines are said before the
    // table.
    if (!running) break;
    // stopping limits the stop request and its line to the first interrupt.
    if (interrupted() && !stopping) {
      stopping = true;
      console.line(Cli::say("stopping: the items being downloaded are finished and written "
                            "(Ctrl-C again ends at once)"));
      queue->stop();
    }
    showProgress(rows);
    // Every change wakes it; the bound only keeps a lost raise from hanging the command.
    wake.waitUntil(web::WakeSignal::Clock::now() + std::chrono::seconds(60));
  }
  console.endStatus();
  // The table is read afresh from the queue rather than taken from the last pass's rows.
  printTable(queue->rows());
  return queue->status();
}

}  // namespace luxi::app
