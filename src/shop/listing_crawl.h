#pragma once
// The listing crawl: a query's page list is worked through by at most two listing workers, each
// reading one page, showing its items as rows of the item list at once and storing them with their
// category in the item store; a category's first page adds that category's further pages. The crawl
// dispatcher keeps the two worker slots busy, waking as soon as a worker ends or the query is
// stopped. At the end it waits for the last worker, restores the controls, refills the item list
// through the category filter (each link once, so no row is left without its link), records the
// items for the shop history and tells how the crawl went.
//
// Threads: the plans and the dispatcher run on the query's thread, in the window as on the command
// line; the UI thread only shows what they change and never waits for the crawl, nor the crawl for
// a message box. All the crawl's counts and pages live in its Crawl object (shop/crawl.h); workers
// take the list lock only to append one page's rows and records.
//
// A listing page that cannot be read (no reply, an error status, a reply that is not a listing page)
// is tried again after a growing pause; after the last try it is given up with an error line in the
// run log that names its address, and the closing message tells how many pages were given up and
// how many listings' page counts stayed unknown. The block page is not tried again: the crawl ends
// as a stop does, keeping the items read, with the block-page message. A stop abandons the reads in
// flight, so the workers end at once.

#include <memory>
#include <string>

#include "shop/crawl.h"

namespace luxi::shop {

// Plans every listing page of the shop at `shopAddress` ("所有宝贝") from the page count of its
// first page, puts the single node "全部分类>>" into the category tree and runs the dispatcher;
// returns when the crawl ended. Query thread.
void allItemsPlan(const std::shared_ptr<Crawl>& crawl, const std::string& shopAddress);

// Runs the crawl dispatcher on the calling thread (the query's) and returns when the crawl has ended.
// Never call it holding a lock.
void dispatch(const std::shared_ptr<Crawl>& crawl);

}  // namespace luxi::shop
