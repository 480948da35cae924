#pragma once
// The program-wide shared state: every variable the features share, created once before any
// window exists and living until the process ends.
//
// Locks live for the whole program, so entering one is always safe; each feature holds them only
// for short steps. Integers and flags are 32-bit atomics: readers poll them and tolerate a value
// one poll old. Texts and lists that several threads touch are guarded by the lock their owning
// feature names beside them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace luxi::model {

// The CSV header and the 40 field patterns (index 0 is column 1; an empty pattern: no rule).
struct FieldRules {
  std::string csvHeader;
  std::vector<std::string> patterns;
};

// One listing page of a crawl, in the page list.
struct PageRecord {
  std::string category;
  std::string subcategory;
  std::string pageAddress;
  std::string status;  // empty while untaken; taken once never reset
  int node = -1;       // id of the category tree's node the page lists; -1: the whole shop
};

// One item in the item store: found by a crawl, or added by link (no category, node -1).
struct ItemRecord {
  std::string category;
  std::string subcategory;
  std::string link;
  std::string price;
  std::string title;
  int node = -1;  // copied from the page record: the node that lists it besides the top node
};

// An unordered set of texts; each operation is one atomic step.
class TextSet {
 public:
  // Adds t unless present; true when it was added.
  bool addIfAbsent(const std::string& t);
  bool remove(const std::string& t);
  std::vector<std::string> listAll() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> texts_;
};

struct SharedState {
  // --- field rules: written once by the start-up worker, read by the export
  std::shared_ptr<const FieldRules> fieldRules() const;  // never null; empty until built
  void setFieldRules(FieldRules rules);

  // Each export run owns its file, folder, picture names, counters and locks (export/export_run.h).

  // --- shop discovery and listing
  std::vector<ItemRecord> itemStore;  // guarded by listLock during a crawl
  std::mutex listLock;
  // The page list, the worker count and the crawl's flags belong to each query's own crawl object
  // (shop/crawl.h), so that a worker of an earlier crawl can never write the next one's.

 private:
  mutable std::mutex fieldRulesMutex_;
  std::shared_ptr<const FieldRules> fieldRules_ = std::make_shared<const FieldRules>();
};

// Creates the shared state with its initial values; later calls keep the first one.
void createSharedState();
// The shared state; createSharedState() must have run.
SharedState& sharedState();

// Adds a step to the release at exit (for example: save the cookie store).
void onRelease(std::function<void()> step);
// Runs the release steps; only the first call does anything. Returns whether this call ran them.
bool releaseAtExit();
// Runs the release at exit and ends the process with `code`, at once. Running workers are not
// waited for, and no destructor they may still use runs.
[[noreturn]] void endProgram(int code = 0);

}  // namespace luxi::model
