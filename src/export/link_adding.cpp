#include "export/link_adding.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "export/item_pages.h"
#include "model/item_store.h"
#include "model/run_log.h"
#include "model/window_state.h"
#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"
#include "web/answer_watch.h"
#include "web/marketplace.h"
#include "web/page_fetcher.h"

namespace luxi::exporting {
namespace control = model::control;

std::string itemPageAddress(const std::string& id) {
  return "http://" + web::marketplace::itemPageHost() + "/item.htm?id=" + id;
}

std::string repeatsSkipped(int repeats) {
  return text::gbk(std::to_string(repeats) + "个重复的宝贝已略过");
}

namespace {

// A passing hiccup of the marketplace (a busy or login page, a cut page among them) is ridden out
// on the spot. The item page is whole and holds the name heading the name is read from.
const web::ReadPolicy& itemPagePolicy() {
  static const web::ReadPolicy policy = [] {
    web::ReadPolicy p = web::quickRetries();
    p.form = web::ReplyForm::html;
    p.lookForBlockPage = true;
    p.lookForItemGone = true;
    p.isThePage = isItemPage;
    p.addressRule = web::AddressRule::marketplacePage;
    return p;
  }();
  return policy;
}

// What the item page of one link gave.
struct LinkOutcome {
  bool read = false;     // the reply was the item page as the policy takes it
  bool gone = false;     // a page saying the item is gone came instead
  bool blocked = false;  // the marketplace's block or verification page came instead
  bool verification = false;  // it was the verification page
  bool unanswered = true;  // no request for it found a connection (or it was not asked for)
  std::string why;       // GBK: why the page was not read
  std::string name, price;
};

LinkOutcome readLink(const std::string& address) {
  LinkOutcome outcome;
  const web::PageRead reply = web::readPage(address, {}, itemPagePolicy());
  outcome.read = reply.read();
  outcome.gone = reply.outcome == web::ReadOutcome::itemGone;
  outcome.blocked = web::stopsTheRun(reply);
  outcome.verification = reply.outcome == web::ReadOutcome::verificationPage;
  outcome.unanswered = reply.outcome == web::ReadOutcome::noConnection;
  outcome.why = web::whyNotRead(reply);
  const std::string page = outcome.read ? std::string(text::textOf(reply.body)) : std::string();
  // The title as item capture writes it into 宝贝名称.
  outcome.name = text::readableText(itemPageName(page));
  if (!outcome.name.empty()) outcome.price = text::extract(page, R"~(name="current_price".*?value= "(.*?)")~", 1);
  return outcome;
}

// The links of one link adding, read by several readers; each link's row or log line is told in
// the order of the links, as soon as every earlier link is done.
class LinkReading {
 public:
  explicit LinkReading(std::vector<std::string> ids) : ids_(std::move(ids)), outcomes_(ids_.size()), done_(ids_.size()) {}

  // One reader: reads unclaimed links until none is left. Never throws.
  void read() {
    for (;;) {
      const std::size_t k = next_++;
      if (k >= ids_.size()) return;
      LinkOutcome outcome;
      // Once the marketplace has answered with its block page it refuses us for a while: the
      // links after that one not yet asked for are not asked for, and are told as not read. So
      // are they once nothing has answered for a while.
      const bool silent = web::answers::nothingAnswers();
      if (silent && k < blockedAt_) outcome.why = text::gbk("无法连接");
      if (k < blockedAt_ && !silent) {
        try {
          outcome = readLink(itemPageAddress(ids_[k]));
        } catch (...) {
          // Out of memory on the way: the link is told as not read.
        }
        if (outcome.blocked) {
          std::size_t first = blockedAt_;
          while (k < first && !blockedAt_.compare_exchange_weak(first, k)) {
          }
        }
      }
      std::lock_guard lock(mutex_);
      outcomes_[k] = std::move(outcome);
      done_[k] = true;
      tellDone();
    }
  }

  LinksAdded result() {
    std::lock_guard lock(mutex_);
    LinksAdded r = result_;
    r.blocked = blockedAt_ < ids_.size();
    r.verification = r.blocked && outcomes_[blockedAt_].verification;
    // Nothing answered: not one request of the links found a connection, or none has for a while.
    r.unreachable = !r.blocked && r.added == 0 && !r.notAdded.empty() &&
                    (web::answers::nothingAnswers() ||
                     std::all_of(outcomes_.begin(), outcomes_.end(), [](const LinkOutcome& o) { return o.unanswered; }));
    return r;
  }

 private:
  // Under the lock: each link whose earlier links are all told, in order. A row or a log line is
  // one short step on the window state.
  void tellDone() {
    static const std::string kUnreadable = text::gbk("  宝贝页面下载失败，未能添加。");
    static const std::string kUnreadableFor = text::gbk("  宝贝页面下载失败（");
    static const std::string kNotAdded = text::gbk("），未能添加。");
    static const std::string kNoName = text::gbk("  宝贝页面没有宝贝名称（宝贝可能已删除），未能添加。");
    static const std::string kGone = text::gbk("  宝贝已下架或删除，未能添加。");
    for (; told_ < ids_.size() && done_[told_]; ++told_) {
      const std::string& id = ids_[told_];
      const LinkOutcome& o = outcomes_[told_];
      ++result_.ids;
      if (o.name.empty()) {
        const std::string why = o.gone   ? kGone
                                : o.read ? kNoName
                                : o.why.empty() ? kUnreadable
                                                : kUnreadableFor + o.why + kNotAdded;
        model::windowState().runLog().addLine(model::LogIcon::Error, id + why);
        result_.notAdded.push_back(id);
        continue;
      }
      {
        // Into the item store too, with no category: the tree's top node lists it, and a refill of
        // the list keeps it.
        auto& state = model::itemStore();
        std::lock_guard listLock(state.lock);
        model::windowState().itemList().appendItem({o.name, o.price, itemPageAddress(id), {}, {}});
        state.records.push_back({{}, {}, itemPageAddress(id), o.price, o.name, -1});
      }
      ++result_.added;
    }
  }

  const std::vector<std::string> ids_;
  std::atomic<std::size_t> next_{0};
  // The first link whose page was the block page; none while it is past the last.
  std::atomic<std::size_t> blockedAt_{static_cast<std::size_t>(-1)};
  std::mutex mutex_;  // outcomes, done flags, what is told
  std::vector<LinkOutcome> outcomes_;
  std::vector<bool> done_;
  std::size_t told_ = 0;
  LinksAdded result_;
};

// The message of a link adding that the block page or the verification page stopped.
const std::string& stopMessage(const LinksAdded& added) {
  return web::marketplace::refusalMessage(added.verification);
}

const std::string& unreachableMessage() {
  static const std::string s = text::gbk("无法连接到淘宝网，链接未能添加，请检查网络后再试。");
  return s;
}

}  // namespace

LinksAdded addLinks(const std::string& boxText) {
  static const text::Pattern idPattern("[0-9]{10,11}");
  const auto matches = text::searchAll(idPattern, boxText);
  if (matches.empty()) {
    runtime::showMessage(text::gbk("请输入格式正确的宝贝链接或宝贝id。例：") + itemPageAddress("***") +
                       text::gbk("。或直接输入11位id数字串。"));
    return {};
  }
  // One row per item: an id already in the list, or given again, is skipped and counted.
  std::unordered_set<std::string> listed;
  {
    auto& state = model::itemStore();
    std::lock_guard listLock(state.lock);
    const model::ItemList& items = model::windowState().itemList();
    for (int row = 0; row < items.rowCount(); ++row)
      listed.insert(text::itemIdOf(items.text(row, model::ItemList::kLink)));
  }
  std::vector<std::string> ids;
  int repeats = 0;
  for (const auto& m : matches) {
    std::string id = text::matchText(m, boxText);
    if (listed.insert(id).second)
      ids.push_back(std::move(id));
    else
      ++repeats;
  }
  if (repeats > 0)
    model::windowState().runLog().addLine(model::LogIcon::Success, repeatsSkipped(repeats));
  web::answers::forget();
  LinkReading reading(std::move(ids));
  // The calling thread is one of the readers; the others end by themselves when no link is left.
  std::vector<std::thread> readers;
  const std::size_t toRead = matches.size() - static_cast<std::size_t>(repeats);
  const std::size_t extra = toRead == 0 ? 0 : std::min(toRead, static_cast<std::size_t>(kLinkReaders)) - 1;
  for (std::size_t i = 0; i < extra; ++i) {
    try {
      readers.emplace_back([&reading] { reading.read(); });
    } catch (...) {
      break;  // fewer readers; the links are read all the same
    }
  }
  reading.read();
  for (std::thread& t : readers) t.join();
  LinksAdded added = reading.result();
  added.ids += repeats;
  added.repeats = repeats;
  // Told as the crawl and the export tell it, after the links' own lines.
  if (added.blocked) model::windowState().runLog().addLine(model::LogIcon::Error, stopMessage(added));
  if (added.unreachable) model::windowState().runLog().addLine(model::LogIcon::Error, unreachableMessage());
  return added;
}

void onAddLinksClicked() {
  const std::string box = model::windowState().caption(control::kLinksBox);
  // The end is told by a message left to the user: the worker does not wait for its box, and
  // ends with its links.
  std::thread([box] {
    try {
      const LinksAdded added = addLinks(box);
      if (added.blocked) {
        runtime::postMessage(stopMessage(added), text::gbk("提示"));
      } else if (added.unreachable) {
        runtime::postMessage(unreachableMessage());
      } else if (!added.notAdded.empty() || added.repeats > 0) {
        std::string told;
        if (added.repeats > 0) told = repeatsSkipped(added.repeats);
        if (!added.notAdded.empty())
          told += text::gbk((told.empty() ? "" : "，") + std::to_string(added.notAdded.size()) + "个链接未能添加");
        runtime::postMessage(told + text::gbk(added.notAdded.empty() ? "。" : "，详见运行日志。"));
      }
    } catch (...) {
      // A worker never takes the program down.
    }
  }).detach();
}

void registerLinkCommands() {
  model::windowState().setCommand(control::kAddLinks, onAddLinksClicked);
}

}  // namespace luxi::exporting
