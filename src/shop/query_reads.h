#pragma once
// How the shop discovery reads its pages from the marketplace: the shop search's answer, a shop's
// home page and its listing pages, each tried again after a growing pause while it is not read,
// and each failure told as what it is. The block page is never tried again; a stopped crawl ends a
// read at once, before a try, during a pause or with its request in flight. Any thread but the UI
// thread: a read blocks for its tries and pauses.

#include <string>

#include "shop/crawl.h"

namespace luxi::shop {

enum class PageEnd {
  kPage,          // the page asked for
  kNoConnection,  // no reply came (refused, unreachable, reset, time-out), after every try
  kNotRead,       // replies came, but none was the page: an error status, a cut reply, another page
  kBlocked,       // the marketplace's block page, or its verification page
  kStopped,       // the crawl was stopped
};
struct PageText {
  PageEnd end = PageEnd::kNotRead;
  std::string text;  // the page (GBK) when read
  std::string why;   // GBK, for the run log: why the last try did not give the page
  bool verification = false;  // with kBlocked: it was the verification page, not the block page
};

// The shop search's answer: a reply holding the keeper label with its link, or any other whole
// page that is not a not-answering page (an answer without a shop).
PageText readSearchAnswer(const Crawl& crawl, const std::string& address);
// A shop's home page: any whole page that is not a not-answering page.
PageText readHomePage(const Crawl& crawl, const std::string& address);
// A listing page: one with the section between its two pagers (isListingPage()).
PageText readListingPage(const Crawl& crawl, const std::string& address);

}  // namespace luxi::shop
