#pragma once
// Adding items by link or id: every run of 10 or 11 digits in the links box is an item id; each
// item whose page names it becomes a row of the item list.

#include <string>

namespace luxi::exporting {

// The click on 按钮添加链接: starts one worker running addLinks on the box's text and returns.
void onAddLinksClicked();

// Link adding over `boxText` (GBK), on the caller's thread. Returns the number of rows added; shows
// the format message and returns 0 when the text holds no id.
int addLinks(const std::string& boxText);

// "http://" + item-page host + "/item.htm?id=" + id.
std::string itemPageAddress(const std::string& id);

// Binds 按钮添加链接 to onAddLinksClicked.
void registerLinkCommands();

}  // namespace luxi::exporting
