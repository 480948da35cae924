#pragma once
// `luxi export --shop A --shop B … --out-dir DIR`: the queue of shops (export/shop_queue.h) run
// from the command line, with one line per shop on standard error, its progress, Ctrl-C as its
// stop, then the table on standard output.

#include <functional>

#include "export/shop_queue.h"

namespace luxi::app {

using exporting::queueFileStem;
using exporting::shopsFromText;
using exporting::trimmedName;

// Runs the queue after startCommand(): 0 only when every shop is whole; 2 when an unfinished file
// in the folder would be replaced without --resume (nothing is started then). `tellExport` says how
// a shop's export ended, once it has.
int runShopQueue(exporting::QueueRequest request,
                 const std::function<void(const exporting::QueueRow&)>& tellExport);

}  // namespace luxi::app
