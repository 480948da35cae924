#pragma once
// Adding items by link or id: every run of 10 or 11 digits in the links box is an item id; each
// item whose page names it becomes a row of the item list.

#include <string>
#include <vector>

namespace luxi::exporting {

// The click on 按钮添加链接: starts one worker running addLinks on the box's text and returns. Its
// end is told in a message: the block message when a page was the block page, else how many links
// were not added, if any.
void onAddLinksClicked();

struct LinksAdded {
  int ids = 0;    // item ids found in the text, repeats included
  int added = 0;  // rows appended
  // Ids skipped because the list holds their item already or the text gave them before: one row
  // per item. Told in the run log; no failure.
  int repeats = 0;
  // Ids not added, in text order: the page could not be read (tried again a couple of times first)
  // or names no item (a deleted item). Each has an error line in the run log.
  std::vector<std::string> notAdded;
  // A page was the marketplace's block page: the links after it were not asked for, and the block
  // message is the run log's last line.
  bool blocked = false;
  bool verification = false;  // with blocked: it was the verification page, told by its own message
  // No link was added because nothing answered (no connection): the marketplace could not be
  // reached. A run log line says so.
  bool unreachable = false;
};

// Item pages read at once by a link adding, as the export's five workers do.
inline constexpr int kLinkReaders = 5;

// Link adding over `boxText` (GBK), returning when every link is done: one row per id whose page
// names an item; the others are logged and skipped. An id whose item the list holds already, or
// given twice, is skipped without reading its page. Rows and log lines come in the order of the
// links, each as soon as every earlier link is done, while up to kLinkReaders item pages are read
// at once (the caller's thread and readers it starts and joins). Shows the format message when
// the text holds no id.
LinksAdded addLinks(const std::string& boxText);

// "N个重复的宝贝已略过" (GBK).
std::string repeatsSkipped(int repeats);

// "http://" + item-page host + "/item.htm?id=" + id.
std::string itemPageAddress(const std::string& id);

// Binds 按钮添加链接 to onAddLinksClicked.
void registerLinkCommands();

}  // namespace luxi::exporting
