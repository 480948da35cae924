#pragma once
// The name the save dialog of an export offers: the listed shop's name with ".csv", so that an
// export of the same shop into the same folder goes on with its file without the seller retyping
// it; "宝贝.csv" while the item list holds only items added by link. Any thread.

#include <string>

namespace luxi::model {

// The shop whose listing the item list shows (GBK), told by a query when its crawl starts to fill
// the list.
void setListedShop(const std::string& gbkName);

// The file name to offer (UTF-8, a name without folder): the listed shop's name made safe for a
// file name, with ".csv", when some row of the item list came from a shop's listing; else
// "宝贝.csv".
std::string suggestedExportName();

}  // namespace luxi::model
