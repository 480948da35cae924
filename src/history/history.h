#pragma once
// The shop history: one SQLite database per user that remembers the items crawls listed, by their
// id (unique on the marketplace), with title, price, when first and last listed, when last exported
// and into which file, and the shops they were listed in. An item is new while it was never
// exported, by any route (a shop's listing or a pasted link).
//
// A History is one connection. Every call is one transaction and safe from any thread (calls wait
// for each other); none throws. Texts go in and come out as GBK, as everywhere in the program; the
// file holds them as UTF-8, so other tools can read it.
//
// Records a program could not write are kept in a journal beside the file (see Record); opening a
// writable history writes them first, before anything is read (fromJournal() counts them).
//
// Faults never stop the caller's work. They are told once each through the notice (a GBK text for
// the run log):
//  - a zero-byte file is told as a new history;
//  - a file that is not a database, or a corrupt one, is moved aside as "<file>.damaged-<time>"
//    and a fresh history is started in its place;
//  - a database another process is writing is waited for (a busy timeout); a write still refused
//    after it is skipped, the history stays;
//  - a database that cannot be opened or written (read-only, a full disk, the layout of a newer
//    Luxi) is left alone and the history is unavailable for the rest of the run: calls then do
//    nothing and report failure.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace luxi::history {

// The layout this code writes; older files are brought up to it when opened.
inline constexpr int kSchemaVersion = 3;

// Where the history lives unless told otherwise, read from the environment now:
// $LUXI_HISTORY_FILE, else history.sqlite in the user's data folder (runtime::dataFolder(), as the
// cookie store's, whatever LUXI_COOKIE_FILE says). Empty without a home folder.
std::filesystem::path defaultFile();

struct Shop {
  std::string name;     // as typed into the shop name box
  std::string address;  // as web::marketplace::shopIdentity gives it
};

struct Item {
  std::string id;
  std::string title;
  std::string price;
};

struct Exported {
  Item item;
  std::string file;  // the CSV file it went into, as the file system names it
};

// An item as the history remembers it. Times are seconds since the epoch, 0 for never.
struct Remembered {
  Item item;
  std::int64_t firstListed = 0;
  std::int64_t lastListed = 0;
  std::int64_t lastExported = 0;
  std::string file;
};

// A record for the history, as the recorder hands it over and the journal keeps it.
struct Record {
  enum Kind { kListed, kExported, kWithdrawn } kind = kExported;
  std::int64_t at = 0;  // when it was made, seconds since the epoch
  Shop shop;            // kListed: the shop and the items it listed
  std::vector<Item> items;
  std::vector<Exported> exported;  // kExported
  std::string file;                // kWithdrawn: the file whose exports are taken back
  // How many records it counts as when told: an item listed or exported, or a withdrawal.
  int count() const;
};

// The journal of the records the history at `historyFile` could not take: "<file>.pending".
std::filesystem::path journalFile(const std::filesystem::path& historyFile);
// "已补写上次运行未能写入历史记录的N条记录。" (GBK), telling fromJournal().
std::string journalWrittenText(int records);

// Adds `records` to the journal, after those it holds. False when it cannot be written.
bool addToJournal(const std::filesystem::path& historyFile, const std::vector<Record>& records);

struct ShopSummary {
  Shop shop;
  int items = 0;
  int exported = 0;
};

class History {
 public:
  using Notice = std::function<void(const std::string& gbkText)>;

  // Opens the database at `file`, creating it and its folder when missing. Never fails: when it
  // cannot be used, the history is unavailable and the notice says why.
  History(std::filesystem::path file, Notice notice = {});
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  bool available() const;
  // Records of the journal written when the history was opened.
  int fromJournal() const { return fromJournal_; }
  const std::filesystem::path& file() const { return file_; }

  // The items a crawl of `shop` listed: new ones are first listed now, every one last listed now
  // and remembered in the shop. One transaction for all; items without an id are left out.
  bool recordListed(const Shop& shop, const std::vector<Item>& items, std::int64_t now);
  // Items written into an export file now; they need not have been listed. One transaction. The
  // history keeps one export per item and file.
  bool recordExported(const std::vector<Exported>& items, std::int64_t now);
  // Takes back the exports into `file` (its content was replaced): an item exported into no other
  // file is new again.
  bool withdrawExported(const std::string& file);
  // Writes a record of any kind at its own time.
  bool writeRecord(const Record& record);

  // Every id ever exported; nothing when the history is unavailable or cannot be read.
  std::optional<std::unordered_set<std::string>> exportedIds();
  // Whether another connection (another process) changed the database since this one last asked.
  bool changedElsewhere();

  // Every shop remembered, by name.
  std::vector<ShopSummary> shops();
  // The shops of that name (each address it was listed at), and their items in the order of
  // their first listing.
  std::vector<Shop> shopsNamed(const std::string& name);
  std::vector<Remembered> shopItems(const std::string& name);
  // Forgets the shops of that name and the items no other shop lists: they count as new again.
  // The number of shops forgotten; -1 when it could not be written.
  int forgetShop(const std::string& name);

 private:
  struct Connection;
  bool openFresh(bool afterDamage);
  void writeJournal();
  bool moveAside();
  // `checked`: false for a step whose rows reference only rows it writes itself, so that the
  // foreign-key checks could never fail and are left out.
  template <typename Step>
  bool write(Step step, bool checked = true);
  template <typename Step>
  bool read(Step step);
  // Sorts a failed call's SQLite result out; true when it was a damaged file now replaced.
  bool fault(int rc, const char* doing);

  std::filesystem::path file_;
  Notice notice_;
  std::unique_ptr<Connection> db_;
  bool busyTold_ = false;
  int fromJournal_ = 0;
  std::mutex mutex_;
};

}  // namespace luxi::history
