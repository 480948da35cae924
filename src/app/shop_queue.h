#pragma once
// `luxi export --shop A --shop B … --out-dir DIR`: several shops exported one after another, each
// into a dated file of its own in DIR, with a pause between them so that a long queue does not get
// the seller blocked. Each shop runs through the same entries as one `luxi export --shop`.

#include <functional>
#include <string>
#include <vector>

namespace luxi::app {

// What one shop's export came to.
struct QueuedShop {
  int status = 1;         // as `luxi export --shop NAME --out FILE` would end
  bool listed = false;    // the shop was found and its items listed
  bool blocked = false;   // the block page or the verification page: the queue stops
  bool stopped = false;   // Ctrl-C came: the queue stops after this shop
  int found = 0;          // items of the shop
  int fresh = 0;          // of them, those to export (with --new: the new ones)
  int written = 0;        // items in the file
  int missing = 0;        // items to export that are not in the file
  bool fileWritten = false;
};

struct QueueRequest {
  std::vector<std::string> shops;  // UTF-8, trimmed, not empty
  std::string outDir;
  bool resume = false;
  int pauseSeconds = 10;
};

// Exports `shop` into `csvPath`, going on with the export there when `resume`.
using ShopExporter = std::function<QueuedShop(const std::string& shop, const std::string& csvPath, bool resume)>;

// Runs the queue after startCommand(): one summary line per shop on standard error, then the table
// on standard output. 0 only when every shop is whole; 2 when an unfinished file in the folder
// would be replaced without --resume (nothing is started then).
int runShopQueue(const QueueRequest& request, const ShopExporter& exportShop);

// The part of a queue file's name a shop gives: the name trimmed, "/" and control characters
// made "_".
std::string queueFileStem(const std::string& shop);

// The shops of a --shops-file text (UTF-8): one name a line, trimmed; blank lines and "#" comments
// left out.
std::vector<std::string> shopsFromText(const std::string& text);

// The name trimmed of white space around it.
std::string trimmedName(const std::string& name);

}  // namespace luxi::app
