/*
 * Runs one background thread that owns the History connection. Callers queue jobs under mutex_ and
 * return at once, and the thread takes the jobs in order and writes each as one record. A record
 * that fails goes into unwritten_ and is retried every kRetryPause, ahead of anything newer. The
 * exported ids live in memory: they are loaded when the history opens and loaded again after a
 * withdrawal or a change by another process. pushed_ and done_ count records so that flush() can
 * wait for its own, and close() lets the thread drain the queue, retry once and journal the rest.
 */
#include "history/recorder.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "text/gbk.h"

namespace luxi::history {
namespace {

// How long records that could not be written wait before they are tried again.
constexpr auto kRetryPause = std::chrono::seconds(2);

}  // namespace

// The thread starts in the body, after file_ is initialized, because run() and retryUnwritten()
// read file_.
Recorder::Recorder(std::filesystem::path file, History::Notice notice) : file_(file) {
  thread_ = std::thread(&Recorder::run, this, std::move(file), std::move(notice));
}

Recorder::~Recorder() { close(); }

// Setting ending_ under mutex_ stops push() from queuing more, yet the thread still writes every
// job already queued. closeMutex_ lets one caller join at a time; a later caller finds the thread
// not joinable and gets the same kept_.
int Recorder::close() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  std::lock_guard lock(closeMutex_);
  if (thread_.joinable()) thread_.join();
  return kept_;
}

void Recorder::push(Job job) {
  // The time is stamped on the caller's thread, so a record written late, by a retry or from the
  // journal, carries when it was handed over.
  job.record.at = std::time(nullptr);
  {
    std::lock_guard lock(mutex_);
    if (ending_) return;
    // Exported lines that arrive while the thread writes go together into its next transaction.
    Job* last = queue_.empty() ? nullptr : &queue_.back();
    // Only plain export jobs merge, never into or from a refresh, so a refresh keeps its place
    // between the writes around it. A job from recordExported holds exactly one line, hence
    // front().
    if (!job.refresh && job.record.kind == Record::kExported && last && !last->refresh &&
        last->record.kind == Record::kExported) {
      last->record.exported.push_back(std::move(job.record.exported.front()));
    } else {
      queue_.push_back(std::move(job));
    }
    // A merged line still adds one here, and run() adds exported.size() to done_: three lines
    // merged into one job raise pushed_ by 3 and, once handled, done_ by 3.
    ++pushed_;
  }
  changed_.notify_all();
}

void Recorder::recordListed(Shop shop, std::vector<Item> items) {
  push({false, {Record::kListed, 0, std::move(shop), std::move(items), {}, {}}});
}

void Recorder::recordExported(Exported item) {
  {
    std::lock_guard lock(mutex_);
    // The id counts as exported before the write, so a newness check right after this call already
    // sees it. An empty id is not added.
    if (!item.item.id.empty()) exported_.insert(item.item.id);
  }
  Job job{false, {Record::kExported, 0, {}, {}, {}, {}}};
  job.record.exported.push_back(std::move(item));
  push(std::move(job));
}

void Recorder::withdrawExported(std::string file) {
  push({false, {Record::kWithdrawn, 0, {}, {}, {}, std::move(file)}});
}

// A refresh writes nothing; it only makes the thread run its changedElsewhere() check, and it
// counts as one toward done_.
void Recorder::refresh() { push({true, {}}); }

void Recorder::flush() {
  std::unique_lock lock(mutex_);
  // The target is taken at the call, so records pushed later do not keep this caller waiting.
  // ended_ releases it once the thread has stopped.
  const std::uint64_t target = pushed_;
  changed_.wait(lock, [&] { return done_ >= target || ended_; });
}

int Recorder::unwritten() {
  std::lock_guard lock(mutex_);
  return unwrittenCount_;
}

void Recorder::withExported(const std::function<void(const std::unordered_set<std::string>&)>& look) {
  std::unique_lock lock(mutex_);
  // opened_ is set only after the thread has opened the history and loaded the ids (or given up),
  // so look never sees the set before its first fill.
  changed_.wait(lock, [&] { return opened_; });
  look(exported_);
}

bool Recorder::available() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return opened_; });
  return available_;
}

void Recorder::reloadExported(History& history) {
  auto ids = history.exportedIds();
  // When the file cannot be read, the old set stays.
  if (!ids) return;
  // Exports handed over but not yet written stay counted (unwritten_ is this thread's own).
  for (const Record& r : unwritten_)
    for (const Exported& e : r.exported) ids->insert(e.item.id);
  // queue_ is shared with every caller, so it is read under mutex_. The swap happens under the
  // same lock, so withExported() never sees a half-built set.
  std::lock_guard lock(mutex_);
  for (const Job& job : queue_)
    for (const Exported& e : job.record.exported) ids->insert(e.item.id);
  exported_.swap(*ids);
}

bool Recorder::retryUnwritten(std::unique_ptr<History>& history) {
  if (unwritten_.empty()) return true;
  // A history that stopped being writable (a full disk) is opened again; its faults were told.
  if (!history->available()) history = std::make_unique<History>(file_);
  std::size_t done = 0;
  int written = 0;
  bool withdrawn = false;
  // Stops at the first refused record, so order is kept and only the written prefix is removed.
  // Example: a listing of 4 items, then an export of 2 lines that is refused: done is 1, written
  // is 4, and unwrittenCount_ falls from 6 to 2.
  for (; done < unwritten_.size() && history->available() && history->writeRecord(unwritten_[done]); ++done) {
    written += unwritten_[done].count();
    withdrawn |= unwritten_[done].kind == Record::kWithdrawn;
  }
  unwritten_.erase(unwritten_.begin(), unwritten_.begin() + static_cast<std::ptrdiff_t>(done));
  {
    std::lock_guard lock(mutex_);
    unwrittenCount_ -= written;
  }
  // A withdrawal may make items new again, so the set is rebuilt from the file.
  if (withdrawn && history->available()) reloadExported(*history);
  return unwritten_.empty();
}

int Recorder::keepUnwritten(const History::Notice& notice) {
  int count = 0;
  for (const Record& r : unwritten_) count += r.count();
  // The journal is written even when nothing is held. The result is the count kept, its negative
  // when the journal failed, and 0 without a notice when nothing was left.
  const bool kept = addToJournal(file_, unwritten_);
  if (count == 0) return 0;
  const std::string journal = journalFile(file_).string();
  if (notice)
    notice(kept ? text::gbk(std::to_string(count) + "条记录未能写入历史记录，已存入 " + journal +
                            "，下次打开历史记录时补写。")
                : text::gbk(std::to_string(count) + "条记录未能写入历史记录，也无法存入 " + journal + "，已丢失。"));
  return kept ? count : -count;
}

void Recorder::run(std::filesystem::path file, History::Notice notice) {
  int kept = 0;
  try {
    // Opening writes what an earlier program could not, before anything is read.
    auto history = std::make_unique<History>(std::move(file), notice);
    if (history->fromJournal() > 0 && notice) notice(journalWrittenText(history->fromJournal()));
    if (history->available()) {
      history->changedElsewhere();  // the starting point
      reloadExported(*history);
    }
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
      available_ = history->available();
    }
    changed_.notify_all();
    auto nextRetry = std::chrono::steady_clock::now();
    for (;;) {
      Job job;
      std::uint64_t count = 0;
      {
        std::unique_lock lock(mutex_);
        const auto ready = [&] { return ending_ || !queue_.empty(); };
        // With nothing to retry, the thread sleeps until a job or close() comes; with records
        // held, it also wakes at nextRetry.
        if (unwritten_.empty())
          changed_.wait(lock, ready);
        else
          changed_.wait_until(lock, nextRetry, ready);
        // Leaving only on an empty queue means every job queued before close() is still handled.
        if (queue_.empty() && ending_) break;
        // Woken by the retry time with nothing queued: the held records are tried again.
        if (queue_.empty()) {
          lock.unlock();
          retryUnwritten(history);
          nextRetry = std::chrono::steady_clock::now() + kRetryPause;
          std::lock_guard again(mutex_);
          available_ = history->available();
          continue;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
        // The amount this job adds to done_ must equal what its pushes added to pushed_: one per
        // merged export line, one for any other job or a refresh.
        count = !job.refresh && job.record.kind == Record::kExported ? job.record.exported.size() : 1;
      }
      if (!job.refresh) {
        // Records wait behind those not written yet, so the history takes them in their order.
        const bool written = unwritten_.empty() && history->available() && history->writeRecord(job.record);
        if (written && job.record.kind == Record::kWithdrawn) reloadExported(*history);
        if (!written) {
          // The retry clock starts only with the first held record, so later failures do not move
          // the next retry further away.
          if (unwritten_.empty()) nextRetry = std::chrono::steady_clock::now() + kRetryPause;
          const int held = job.record.count();
          unwritten_.push_back(std::move(job.record));
          std::lock_guard lock(mutex_);
          unwrittenCount_ += held;
        }
      }
      // Checked after every job, refreshes included, so ids exported by another process reach
      // exported_ without an explicit refresh().
      if (history->available() && history->changedElsewhere()) reloadExported(*history);
      {
        std::lock_guard lock(mutex_);
        done_ += count;
        available_ = history->available();
      }
      changed_.notify_all();
    }
    // The program ends: one more try, then the journal keeps what is left.
    if (!file_.empty()) {
      retryUnwritten(history);
      kept = keepUnwritten(notice);
    }
  } catch (...) {
    // Out of memory: the program goes on without history.
    std::lock_guard lock(mutex_);
    opened_ = true;
    available_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    // done_ is raised to pushed_ so that any waiting or later flush() returns, on the failure path
    // too.
    done_ = pushed_;
    ended_ = true;
  }
  kept_ = kept;  // read by close() after the join
  changed_.notify_all();
}

namespace {
std::mutex startMutex;
Recorder* theRecorder = nullptr;
}  // namespace

void startRecorder(std::filesystem::path file, History::Notice notice) {
  std::lock_guard lock(startMutex);
  // Never destroyed: workers may hand it items while the process ends.
  if (!theRecorder) theRecorder = new Recorder(std::move(file), std::move(notice));
}

// Null until startRecorder() has run; callers check it before use.
Recorder* recorder() {
  std::lock_guard lock(startMutex);
  return theRecorder;
}

}  // namespace luxi::history
