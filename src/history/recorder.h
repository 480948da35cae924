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
// No record is dropped: one that cannot be written now (the history held by another program, a
// full disk) is tried again every few seconds while the program runs; what is still unwritten when
// it ends is kept in a small journal beside the history file, and the next program that opens the
// history writes the journal first, before it reads anything.
//
// Any thread may call any member; every call holds the recorder's locks only for a short step.

#include <condition_variable>
#include <cstdint>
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
  // Takes back the exports into `file` (its content was replaced).
  void withdrawExported(std::string file);
  // Returns when everything handed over before the call is written (or could not be yet).
  void flush();
  // Records handed over that could not be written yet.
  int unwritten();
  // At the program's end: writes what is still queued, tries once more what could not be written,
  // then ends the thread and closes the file. What is still unwritten goes into the journal (told
  // through the notice). Returns how many records that is; -1 when they could not even be kept
  // there. Later calls return the same. What is handed over later is not recorded.
  int close();
  // Asks for the exported ids to be read again if another process changed the file.
  void refresh();

  // Runs `look` on the ids ever exported, under the recorder's lock: keep it short. Waits for the
  // history to open first (it reads the ids when it opens).
  void withExported(const std::function<void(const std::unordered_set<std::string>&)>& look);
  // False when the history could not be opened, or stopped being writable.
  bool available();
  const std::filesystem::path& file() const { return file_; }

 private:
  struct Job {
    bool refresh = false;  // read the exported ids again; else write the record
    Record record;
  };
  void run(std::filesystem::path file, History::Notice notice);
  void push(Job job);
  void reloadExported(History& history);
  // Writes what could not be written before, in order; true when nothing is left.
  bool retryUnwritten(std::unique_ptr<History>& history);
  // The program ends: the journal keeps what is still unwritten.
  int keepUnwritten(const History::Notice& notice);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::uint64_t pushed_ = 0, done_ = 0;
  bool opened_ = false, available_ = false, ending_ = false, ended_ = false;
  std::unordered_set<std::string> exported_;
  std::vector<Record> unwritten_;  // the recorder's thread only
  int unwrittenCount_ = 0;     // records in unwritten_, under mutex_
  int kept_ = 0;               // what close() returns, under closeMutex_
  std::mutex closeMutex_;  // one joiner at a time
  const std::filesystem::path file_;
  std::thread thread_;
};

// The program's recorder, started once (later calls change nothing); null until then. Recording
// and newness ask for it, so a program part that never started it (a test) records nothing and
// finds every item new.
void startRecorder(std::filesystem::path file, History::Notice notice);
Recorder* recorder();

}  // namespace luxi::history
