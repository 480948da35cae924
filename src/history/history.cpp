#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>
#include <system_error>

#include "runtime/user_folders.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::history {
namespace fs = std::filesystem;
namespace {

// Long enough for the window's and a command line's writes to take turns, short enough that an
// export never waits long on a history another program holds.
constexpr int kBusyTimeoutMs = 3000;
// Our own result for a file whose layout is newer than this code.
constexpr int kNewerLayout = -1;

// The steps that bring a file from one layout to the next; step k makes layout k + 1. A fresh file
// runs them all. They run with foreign keys off, inside the opening transaction.
constexpr const char* kMigrations[] = {
    // 1: items by id, the shops they were listed in, by name.
    "CREATE TABLE shops(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE items(id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '',"
    "  price TEXT NOT NULL DEFAULT '', first_listed INTEGER, last_listed INTEGER,"
    "  last_exported INTEGER);"
    "CREATE TABLE shop_items(shop INTEGER NOT NULL REFERENCES shops(id) ON DELETE CASCADE,"
    "  item TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE, PRIMARY KEY(shop, item))"
    "  WITHOUT ROWID;",
    // 2: a shop is its name and its address (two shops may share a name), an item remembers the
    // file it was last exported into, and the lookups by item and of exported items get indexes.
    "ALTER TABLE items ADD COLUMN file TEXT NOT NULL DEFAULT '';"
    "CREATE TABLE shops_2(id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    "  address TEXT NOT NULL DEFAULT '', UNIQUE(name, address));"
    "INSERT INTO shops_2(id, name) SELECT id, name FROM shops;"
    "DROP TABLE shops;"
    "ALTER TABLE shops_2 RENAME TO shops;"
    "CREATE INDEX shop_items_item ON shop_items(item);"
    "CREATE INDEX items_exported ON items(id) WHERE last_exported IS NOT NULL;",
    // 3: one row per export of an item into a file, so that replacing a file takes back only the
    // marks that came from it; an item's last export stays on the item for showing.
    "CREATE TABLE exports(item TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    "  file TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY(item, file)) WITHOUT ROWID;"
    "CREATE INDEX exports_file ON exports(file);"
    "INSERT INTO exports(item, file, at) SELECT id, file, last_exported FROM items"
    "  WHERE last_exported IS NOT NULL;",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

bool damaged(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The check of every page costs a pass over the whole file (46 ms at 110,000 items), so it runs
// when opening finds a reason: a file never checked here, a log file left beside it (a program
// that ended without closing it, or one that has it open now), or a day since the last check.
// A fault met later is still told and the file moved aside, as reading it finds the damage.
fs::path wholeCheckStamp(const fs::path& file) { return file.string() + ".checked"; }

bool wholeCheckDue(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file.string() + "-wal", ec) || ec) return true;
  const auto checked = fs::last_write_time(wholeCheckStamp(file), ec);
  return ec || fs::file_time_type::clock::now() - checked > std::chrono::hours(24);
}

void noteWholeCheck(const fs::path& file) {
  std::ofstream(wholeCheckStamp(file), std::ios::binary | std::ios::trunc);
}

bool busy(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::string utf8(const std::string& gbkText) { return text::utf8FromGbk(gbkText); }

// The items with an id, in the order of their ids: written so, the indexes by item grow at their
// ends instead of at a hundred thousand scattered places.
std::vector<const Item*> inIdOrder(const std::vector<Item>& items) {
  std::vector<const Item*> ordered;
  ordered.reserve(items.size());
  for (const Item& item : items)
    if (!item.id.empty()) ordered.push_back(&item);
  std::sort(ordered.begin(), ordered.end(), [](const Item* a, const Item* b) { return a->id < b->id; });
  return ordered;
}

// One prepared statement, reset after each run so it can be run again.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(Statement&& o) noexcept {
    std::swap(s_, o.s_);
    std::swap(rc_, o.rc_);
    return *this;
  }
  int prepared() const { return rc_; }

  Statement& bind(int i, std::string_view t) {
    sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  // SQLITE_ROW while rows come, SQLITE_DONE at the end, else the error. Resets after the end.
  int step() {
    const int rc = sqlite3_step(s_);
    if (rc != SQLITE_ROW) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
    return rc;
  }
  // Runs it to the end: SQLITE_OK when it went through.
  int run() {
    int rc;
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  std::string text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, column))) : std::string();
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(s_, column); }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

std::string timeStamp() { return text::localTime(std::time(nullptr), "%Y%m%d-%H%M%S"); }

}  // namespace

fs::path defaultFile() {
  if (const char* file = std::getenv("LUXI_HISTORY_FILE"); file && *file) return file;
  // Not beside a cookie file named by LUXI_COOKIE_FILE: pointing the cookies elsewhere leaves
  // the user's history where it is.
  const fs::path folder = runtime::dataFolder();
  if (folder.empty()) return {};
  return folder / "history.sqlite";
}

struct History::Connection {
  sqlite3* db = nullptr;
  bool readOnly = false;
  std::int64_t dataVersion = -1;
  Statement upsertShop, upsertListed, linkShop, upsertExported, exported, dataVersionQuery,
      shopsNamed, shopItems, forgetItems, forgetShops, allShops, addExport, withdrawFile,
      lastExportAgain;

  ~Connection() {
    // Statements first: a connection closes only once its statements are gone.
    for (Statement* s : {&upsertShop, &upsertListed, &linkShop, &upsertExported, &exported,
                         &dataVersionQuery, &shopsNamed, &shopItems, &forgetItems, &forgetShops,
                         &allShops, &addExport, &withdrawFile, &lastExportAgain})
      *s = Statement();
    sqlite3_close(db);
  }

  int prepare() {
    const std::pair<Statement*, const char*> all[] = {
        {&upsertShop,
         "INSERT INTO shops(name, address) VALUES(?1, ?2) ON CONFLICT(name, address)"
         " DO UPDATE SET name = excluded.name RETURNING id"},
        {&upsertListed,
         "INSERT INTO items(id, title, price, first_listed, last_listed) VALUES(?1, ?2, ?3, ?4, ?4)"
         " ON CONFLICT(id) DO UPDATE SET title = excluded.title, price = excluded.price,"
         " first_listed = coalesce(first_listed, excluded.first_listed),"
         " last_listed = excluded.last_listed"},
        {&linkShop, "INSERT OR IGNORE INTO shop_items(shop, item) VALUES(?1, ?2)"},
        {&upsertExported,
         "INSERT INTO items(id, title, price, last_exported, file) VALUES(?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT(id) DO UPDATE SET"
         " title = iif(excluded.title = '', title, excluded.title),"
         " price = iif(excluded.price = '', price, excluded.price),"
         " last_exported = excluded.last_exported, file = excluded.file"},
        {&exported, "SELECT DISTINCT item FROM exports"},
        {&addExport,
         "INSERT INTO exports(item, file, at) VALUES(?1, ?2, ?3)"
         " ON CONFLICT(item, file) DO UPDATE SET at = excluded.at"},
        {&withdrawFile, "DELETE FROM exports WHERE file = ?1"},
        // The items whose last export was into the withdrawn file show their export before it.
        {&lastExportAgain,
         "UPDATE items SET last_exported = (SELECT max(at) FROM exports WHERE item = items.id),"
         " file = coalesce((SELECT file FROM exports WHERE item = items.id ORDER BY at DESC LIMIT 1), '')"
         " WHERE file = ?1"},
        {&dataVersionQuery, "PRAGMA data_version"},
        {&shopsNamed, "SELECT name, address FROM shops WHERE name = ?1 ORDER BY id"},
        {&shopItems,
         "SELECT id, title, price, first_listed, last_listed, last_exported, file FROM items"
         " WHERE id IN (SELECT item FROM shop_items JOIN shops ON shops.id = shop_items.shop"
         " WHERE shops.name = ?1) ORDER BY first_listed, rowid"},
        {&forgetItems,
         "DELETE FROM items WHERE id IN (SELECT item FROM shop_items JOIN shops ON shops.id ="
         " shop_items.shop WHERE shops.name = ?1) AND id NOT IN (SELECT item FROM shop_items"
         " JOIN shops ON shops.id = shop_items.shop WHERE shops.name <> ?1)"},
        {&forgetShops, "DELETE FROM shops WHERE name = ?1"},
        {&allShops,
         "SELECT shops.name, shops.address, count(items.id), count(items.last_exported)"
         " FROM shops LEFT JOIN shop_items ON shop_items.shop = shops.id"
         " LEFT JOIN items ON items.id = shop_items.item GROUP BY shops.id"
         " ORDER BY shops.name, shops.id"},
    };
    for (const auto& [statement, sql] : all) {
      *statement = Statement(db, sql);
      if (statement->prepared() != SQLITE_OK) return statement->prepared();
    }
    return SQLITE_OK;
  }

  // Brings the layout up to this code's, in one transaction.
  int migrate() {
    Statement version(db, "PRAGMA user_version");
    int rc = version.step();
    if (rc != SQLITE_ROW) return rc;
    const std::int64_t found = version.integer(0);
    version.step();
    if (found > kSchemaVersion) return kNewerLayout;
    if (found == kSchemaVersion) return SQLITE_OK;
    if ((rc = exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
    for (std::int64_t step = found; step < kSchemaVersion && rc == SQLITE_OK; ++step)
      rc = exec(db, kMigrations[step]);
    if (rc == SQLITE_OK)
      rc = exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
    if (rc != SQLITE_OK) exec(db, "ROLLBACK");
    return rc;
  }

  // Opens and checks the file; SQLITE_OK, a damaged file's result, or another failure.
  int open(const fs::path& file) {
    // Before the file is read: reading it in WAL mode makes the log file that tells the reason.
    const bool checkDue = wholeCheckDue(file);
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                     SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    readOnly = sqlite3_db_readonly(db, "main") == 1;
    // Reading the first page tells a file that is no database; the check finds a corrupt one.
    // Both before anything is written, so that a damaged file is moved aside as it was found.
    if ((rc = exec(db, "PRAGMA schema_version")) != SQLITE_OK) return rc;
    if (checkDue) {
      Statement check(db, "PRAGMA quick_check(1)");
      if ((rc = check.step()) != SQLITE_ROW) return rc;
      const bool whole = check.text(0) == "ok";
      check.step();
      if (!whole) return SQLITE_CORRUPT;
      noteWholeCheck(file);
    }
    Statement version(db, "PRAGMA user_version");
    if ((rc = version.step()) != SQLITE_ROW) return rc;
    const std::int64_t layout = version.integer(0);
    version.step();
    if (layout > kSchemaVersion) return kNewerLayout;
    // A read-only file is never migrated: only this code's own layout can be read.
    if (readOnly && layout != kSchemaVersion) return SQLITE_READONLY;
    if (!readOnly && ((rc = exec(db, "PRAGMA journal_mode = WAL")) != SQLITE_OK ||
                      (rc = exec(db, "PRAGMA synchronous = NORMAL")) != SQLITE_OK))
      return rc;
    if (!readOnly && (rc = migrate()) != SQLITE_OK) return rc;
    if ((rc = exec(db, "PRAGMA foreign_keys = ON")) != SQLITE_OK) return rc;
    // Room for a crawl's whole transaction: with the default 2 MB, recording 100,000 listed items
    // spills its pages to the file and reads them back, doubling the writer's CPU.
    if ((rc = exec(db, "PRAGMA cache_size = -16384")) != SQLITE_OK) return rc;
    return prepare();
  }
};

namespace {

constexpr std::string_view kJournalFirstLine = "luxi history journal 1";

// A field of a journal line: tabs and line breaks would split it.
std::string field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    parts.push_back(line.substr(at, tab - at));
  parts.push_back(line.substr(at));
  return parts;
}

// The journal's lines, one per item or withdrawal (texts GBK, as they came):
//   E TAB at TAB id TAB file TAB title TAB price
//   L TAB at TAB shop name TAB shop address TAB id TAB title TAB price
//   W TAB at TAB file
// Lines of one record follow each other and share its time and shop.
std::vector<Record> readJournal(const fs::path& journal) {
  std::vector<Record> records;
  std::ifstream in(journal, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kJournalFirstLine) return records;
  while (std::getline(in, line)) {
    const auto p = splitTabs(line);
    if (p.size() < 3) continue;
    const std::int64_t at = std::strtoll(p[1].c_str(), nullptr, 10);
    Record* last = records.empty() ? nullptr : &records.back();
    if (p[0] == "E" && p.size() == 6) {
      if (!last || last->kind != Record::kExported || last->at != at)
        last = &records.emplace_back(Record{Record::kExported, at, {}, {}, {}, {}});
      last->exported.push_back({{p[2], p[4], p[5]}, p[3]});
    } else if (p[0] == "L" && p.size() == 7) {
      if (!last || last->kind != Record::kListed || last->at != at || last->shop.name != p[2] ||
          last->shop.address != p[3])
        last = &records.emplace_back(Record{Record::kListed, at, {p[2], p[3]}, {}, {}, {}});
      last->items.push_back({p[4], p[5], p[6]});
    } else if (p[0] == "W") {
      records.push_back(Record{Record::kWithdrawn, at, {}, {}, {}, p[2]});
    }
  }
  return records;
}

}  // namespace

int Record::count() const {
  switch (kind) {
    case kListed: return static_cast<int>(items.size());
    case kExported: return static_cast<int>(exported.size());
    case kWithdrawn: return 1;
  }
  return 0;
}

fs::path journalFile(const fs::path& historyFile) { return historyFile.string() + ".pending"; }

namespace {

// Replaces the journal's content with `records`; removes it when there are none.
bool replaceJournal(const fs::path& historyFile, const std::vector<Record>& records) {
  const fs::path journal = journalFile(historyFile);
  std::error_code ec;
  if (records.empty()) {
    fs::remove(journal, ec);
    return !ec;
  }
  std::string text = std::string(kJournalFirstLine) + "\n";
  for (const Record& r : records) {
    const std::string at = std::to_string(r.at);
    for (const Exported& e : r.exported)
      text += "E\t" + at + "\t" + field(e.item.id) + "\t" + field(e.file) + "\t" + field(e.item.title) + "\t" +
              field(e.item.price) + "\n";
    for (const Item& item : r.items)
      text += "L\t" + at + "\t" + field(r.shop.name) + "\t" + field(r.shop.address) + "\t" + field(item.id) +
              "\t" + field(item.title) + "\t" + field(item.price) + "\n";
    if (r.kind == Record::kWithdrawn) text += "W\t" + at + "\t" + field(r.file) + "\n";
  }
  // Through a new file, so that a kill on the way leaves the journal as it was.
  const fs::path next = journal.string() + ".new";
  bool kept;
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    kept = out.good();
  }
  if (kept) fs::rename(next, journal, ec);
  if (!kept || ec) fs::remove(next, ec);
  return kept && !ec;
}

}  // namespace

bool addToJournal(const fs::path& historyFile, const std::vector<Record>& records) {
  if (records.empty()) return true;
  // After what an earlier program left there and this one could not write either.
  std::vector<Record> all = readJournal(journalFile(historyFile));
  all.insert(all.end(), records.begin(), records.end());
  return replaceJournal(historyFile, all);
}

History::History(fs::path file, Notice notice) : file_(std::move(file)), notice_(std::move(notice)) {
  std::error_code ec;
  if (!file_.empty() && fs::is_regular_file(file_, ec) && fs::file_size(file_, ec) == 0 && !ec && notice_)
    notice_(text::gbk("历史记录文件是空的，作为新的历史记录开始：" + file_.string()));
  if (openFresh(false)) writeJournal();
}

void History::writeJournal() {
  if (db_->readOnly) return;
  std::vector<Record> records = readJournal(journalFile(file_));
  if (records.empty()) return;
  std::size_t done = 0;
  int written = 0;
  for (; done < records.size() && writeRecord(records[done]); ++done) written += records[done].count();
  // What could not be written stays in the journal for the next opening.
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(done));
  replaceJournal(file_, records);
  fromJournal_ = written;
}

std::string journalWrittenText(int records) {
  return text::gbk("已补写上次运行未能写入历史记录的" + std::to_string(records) + "条记录。");
}

bool History::writeRecord(const Record& record) {
  switch (record.kind) {
    case Record::kListed: return recordListed(record.shop, record.items, record.at);
    case Record::kExported: return recordExported(record.exported, record.at);
    case Record::kWithdrawn: return withdrawExported(record.file);
  }
  return false;
}

History::~History() = default;

bool History::available() const { return db_ != nullptr; }

bool History::moveAside() {
  // Kept for whoever wants to look into it, never thrown away; its journal files go along, so
  // that the fresh file never takes up their pages.
  const fs::path aside = file_.string() + ".damaged-" + timeStamp();
  std::error_code ec;
  fs::rename(file_, aside, ec);
  if (ec) {
    if (notice_)
      notice_(text::gbk("历史记录文件已损坏且无法移开（" + ec.message() +
                        "），本次运行不记录历史：" + file_.string()));
    return false;
  }
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    if (fs::exists(file_.string() + companion, ignored))
      fs::rename(file_.string() + companion, aside.string() + companion, ignored);
  }
  if (notice_) notice_(text::gbk("历史记录文件已损坏，已移到 " + aside.string() + "，重新开始记录。"));
  return true;
}

bool History::openFresh(bool afterDamage) {
  std::string why = "没有存放它的用户目录";
  if (!file_.empty()) {
    std::error_code ec;
    if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
    auto db = std::make_unique<Connection>();
    const int rc = db->open(file_);
    if (rc == SQLITE_OK) {
      db_ = std::move(db);
      if (db_->readOnly && notice_)
        notice_(text::gbk("历史记录文件只读，本次运行不记录历史：" + file_.string()));
      return true;
    }
    db.reset();
    if (damaged(rc) && !afterDamage) return moveAside() && openFresh(true);
    why = rc == kNewerLayout ? "它来自更新版本的鹭溪" : sqlite3_errstr(rc);
  }
  if (notice_)
    notice_(text::gbk("历史记录无法打开（" + why + "），本次运行不记录历史：" + file_.string()));
  return false;
}

bool History::fault(int rc, const char* doing) {
  if (damaged(rc)) {
    db_.reset();
    return moveAside() && openFresh(true);
  }
  if (busy(rc)) {
    // A passing state: the history stays, only this step is lost.
    if (!busyTold_ && notice_)
      notice_(text::gbk(std::string("历史记录正被另一个程序占用，未能") + doing + "。"));
    busyTold_ = true;
    return false;
  }
  if (notice_)
    notice_(text::gbk(std::string("历史记录未能") + doing + "（" + sqlite3_errstr(rc) +
                      "），本次运行不再记录历史：" + file_.string()));
  db_.reset();
  return false;
}

template <typename Step>
bool History::write(Step step, bool checked) {
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!db_ || db_->readOnly) return false;
    // The setting only changes outside a transaction.
    if (!checked) exec(db_->db, "PRAGMA foreign_keys = OFF");
    int rc = exec(db_->db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
      rc = step(*db_);
      if (rc == SQLITE_OK) rc = exec(db_->db, "COMMIT");
      if (rc != SQLITE_OK) exec(db_->db, "ROLLBACK");
    }
    if (!checked) exec(db_->db, "PRAGMA foreign_keys = ON");
    if (rc == SQLITE_OK) return true;
    if (!fault(rc, "写入")) return false;
  }
  return false;
}

template <typename Step>
bool History::read(Step step) {
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!db_) return false;
    int rc = exec(db_->db, "BEGIN");
    if (rc == SQLITE_OK) {
      rc = step(*db_);
      exec(db_->db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK");
      if (rc == SQLITE_OK) return true;
    }
    if (!fault(rc, "读取")) return false;
  }
  return false;
}

bool History::recordListed(const Shop& shop, const std::vector<Item>& items, std::int64_t now) {
  const std::string name = utf8(shop.name), address = utf8(shop.address);
  // Each link names the shop and the item written just before it: the checks of a 100,000-item
  // crawl's links cost a tenth of its recording and could never fail.
  return write([&](Connection& c) {
    int rc = c.upsertShop.bind(1, name).bind(2, address).step();
    if (rc != SQLITE_ROW) return rc;
    const std::int64_t shopId = c.upsertShop.integer(0);
    if ((rc = c.upsertShop.run()) != SQLITE_OK) return rc;
    for (const Item* item : inIdOrder(items)) {
      rc = c.upsertListed.bind(1, item->id).bind(2, utf8(item->title)).bind(3, utf8(item->price))
               .bind(4, now).run();
      if (rc == SQLITE_OK) rc = c.linkShop.bind(1, shopId).bind(2, item->id).run();
      if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }, false);
}

bool History::recordExported(const std::vector<Exported>& items, std::int64_t now) {
  return write([&](Connection& c) {
    for (const Exported& e : items) {
      if (e.item.id.empty()) continue;
      int rc = c.upsertExported.bind(1, e.item.id).bind(2, utf8(e.item.title))
                   .bind(3, utf8(e.item.price)).bind(4, now).bind(5, e.file).run();
      if (rc == SQLITE_OK) rc = c.addExport.bind(1, e.item.id).bind(2, e.file).bind(3, now).run();
      if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  });
}

bool History::withdrawExported(const std::string& file) {
  return write([&](Connection& c) {
    const int rc = c.withdrawFile.bind(1, file).run();
    return rc == SQLITE_OK ? c.lastExportAgain.bind(1, file).run() : rc;
  });
}

std::optional<std::unordered_set<std::string>> History::exportedIds() {
  std::unordered_set<std::string> ids;
  const bool ok = read([&](Connection& c) {
    ids.clear();
    int rc;
    while ((rc = c.exported.step()) == SQLITE_ROW) ids.insert(c.exported.text(0));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  });
  if (!ok) return std::nullopt;
  return ids;
}

bool History::changedElsewhere() {
  std::lock_guard lock(mutex_);
  if (!db_ || db_->dataVersionQuery.step() != SQLITE_ROW) return false;
  const std::int64_t version = db_->dataVersionQuery.integer(0);
  db_->dataVersionQuery.step();
  const bool changed = db_->dataVersion >= 0 && version != db_->dataVersion;
  db_->dataVersion = version;
  return changed;
}

std::vector<ShopSummary> History::shops() {
  std::vector<ShopSummary> shops;
  read([&](Connection& c) {
    shops.clear();
    Statement& s = c.allShops;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
      shops.push_back({{text::gbk(s.text(0)), text::gbk(s.text(1))}, static_cast<int>(s.integer(2)),
                       static_cast<int>(s.integer(3))});
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  });
  return shops;
}

std::vector<Shop> History::shopsNamed(const std::string& name) {
  std::vector<Shop> shops;
  read([&](Connection& c) {
    shops.clear();
    int rc;
    c.shopsNamed.bind(1, utf8(name));
    while ((rc = c.shopsNamed.step()) == SQLITE_ROW)
      shops.push_back({text::gbk(c.shopsNamed.text(0)), text::gbk(c.shopsNamed.text(1))});
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  });
  return shops;
}

std::vector<Remembered> History::shopItems(const std::string& name) {
  std::vector<Remembered> items;
  read([&](Connection& c) {
    items.clear();
    Statement& s = c.shopItems;
    s.bind(1, utf8(name));
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
      items.push_back({{s.text(0), text::gbk(s.text(1)), text::gbk(s.text(2))}, s.integer(3),
                       s.integer(4), s.integer(5), s.text(6)});
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  });
  return items;
}

int History::forgetShop(const std::string& name) {
  int forgotten = 0;
  const std::string key = utf8(name);
  const bool ok = write([&](Connection& c) {
    int rc = c.forgetItems.bind(1, key).run();
    if (rc != SQLITE_OK) return rc;
    rc = c.forgetShops.bind(1, key).run();
    forgotten = sqlite3_changes(c.db);
    return rc;
  });
  return ok ? forgotten : -1;
}

}  // namespace luxi::history
