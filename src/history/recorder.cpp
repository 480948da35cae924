#include "history/recorder.h"

#include <ctime>

namespace luxi::history {

Recorder::Recorder(std::filesystem::path file, History::Notice notice) {
  thread_ = std::thread(&Recorder::run, this, std::move(file), std::move(notice));
}

Recorder::~Recorder() { close(); }

void Recorder::close() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  std::lock_guard lock(closeMutex_);
  if (thread_.joinable()) thread_.join();
}

void Recorder::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    if ((opened_ && !available_) || ending_) return;
    // Exported lines that arrive while the thread writes go together into its next transaction.
    if (job.kind == Job::kExported && !queue_.empty() && queue_.back().kind == Job::kExported) {
      queue_.back().exported.push_back(std::move(job.exported.front()));
    } else {
      queue_.push_back(std::move(job));
    }
    ++pushed_;
  }
  changed_.notify_all();
}

void Recorder::recordListed(Shop shop, std::vector<Item> items) {
  push({Job::kListed, std::move(shop), std::move(items), {}});
}

void Recorder::recordExported(Exported item) {
  {
    std::lock_guard lock(mutex_);
    if (!item.item.id.empty()) exported_.insert(item.item.id);
  }
  Job job{Job::kExported, {}, {}, {}};
  job.exported.push_back(std::move(item));
  push(std::move(job));
}

void Recorder::refresh() { push({Job::kRefresh, {}, {}, {}}); }

void Recorder::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = pushed_;
  changed_.wait(lock, [&] { return done_ >= target || (opened_ && !available_); });
}

void Recorder::withExported(const std::function<void(const std::unordered_set<std::string>&)>& look) {
  std::unique_lock lock(mutex_);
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
  if (!ids) return;
  std::lock_guard lock(mutex_);
  // Exports handed over but not yet written stay counted.
  for (const Job& job : queue_)
    for (const Exported& e : job.exported) ids->insert(e.item.id);
  exported_.swap(*ids);
}

void Recorder::run(std::filesystem::path file, History::Notice notice) {
  try {
    History history(std::move(file), std::move(notice));
    if (history.available()) {
      history.changedElsewhere();  // the starting point
      reloadExported(history);
    }
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
      available_ = history.available();
    }
    changed_.notify_all();
    for (;;) {
      Job job;
      std::uint64_t count = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        count = job.kind == Job::kExported ? job.exported.size() : 1;
      }
      const std::int64_t now = std::time(nullptr);
      if (job.kind == Job::kListed) history.recordListed(job.shop, job.items, now);
      if (job.kind == Job::kExported) history.recordExported(job.exported, now);
      if (history.available() && history.changedElsewhere()) reloadExported(history);
      {
        std::lock_guard lock(mutex_);
        done_ += count;
        available_ = history.available();
      }
      changed_.notify_all();
    }
  } catch (...) {
    // Out of memory: the program goes on without history.
    std::lock_guard lock(mutex_);
    opened_ = true;
    available_ = false;
  }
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

Recorder* recorder() {
  std::lock_guard lock(startMutex);
  return theRecorder;
}

}  // namespace luxi::history
