#pragma once
// The recorder: the program's one writer to the shop history. Crawls and export workers hand it
// what to record and go on at once; a thread of its own writes it, each hand-over one transaction
// (a crawl's items, or the exported lines that came in meanwhile). So neither the UI thread nor an
// export worker ever waits for the file, and a history that is busy, broken or gone slows nothing.
//
// Newness is answered from memory: the ids ever exported are loaded when the history opens, an
// export handed over counts at once, and what other processes (the window beside a command line)
// exported is read again whenever the file changed elsewhere, checked after each write and on
// refresh(). Only the items in flight at a crash can be lost; flush() waits for everything handed
// over so far, and the program's end does it.
//
// Any thread may call any member; every call holds the recorder's locks only for a short step.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "history/history.h"

namespace luxi::history {

class Recorder {
 public:
  // Opens the history at `file` on the recorder's thread; faults are told through `notice`.
  Recorder(std::filesystem::path file, History::Notice notice);
  // Writes what is still queued, then ends the thread.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void recordListed(Shop shop, std::vector<Item> items);
  void recordExported(Exported item);
  // Returns when everything handed over before the call is written (or could not be).
  void flush();
  // At the program's end: writes what is still queued, then ends the thread and closes the file,
  // so no journal is left beside it. What is handed over later is not recorded.
  void close();
  // Asks for the exported ids to be read again if another process changed the file.
  void refresh();

  // Runs `look` on the ids ever exported, under the recorder's lock: keep it short. Waits for the
  // history to open first (it reads the ids when it opens).
  void withExported(const std::function<void(const std::unordered_set<std::string>&)>& look);
  // False when the history could not be opened, or stopped being writable.
  bool available();

 private:
  struct Job {
    enum Kind { kListed, kExported, kRefresh } kind;
    Shop shop;
    std::vector<Item> items;
    std::vector<Exported> exported;
  };
  void run(std::filesystem::path file, History::Notice notice);
  void push(Job job);
  void reloadExported(History& history);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::uint64_t pushed_ = 0, done_ = 0;
  bool opened_ = false, available_ = false, ending_ = false;
  std::unordered_set<std::string> exported_;
  std::mutex closeMutex_;  // one joiner at a time
  std::thread thread_;
};

// The program's recorder, started once (later calls change nothing); null until then. Recording
// and newness ask for it, so a program part that never started it (a test) records nothing and
// finds every item new.
void startRecorder(std::filesystem::path file, History::Notice notice);
Recorder* recorder();

}  // namespace luxi::history
