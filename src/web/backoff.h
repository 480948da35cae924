#pragma once
// The one shape of a growing wait between tries of the same thing: a first wait, each later one the
// one before times a factor, none longer than a ceiling. The page fetcher pauses between its tries
// with it, the crawl's listing pages take theirs from it, and the export's rows wait by it before
// their next capture.

#include <chrono>

namespace luxi::web {

struct Backoff {
  int firstMs = 0;       // the wait after the first failure
  double growth = 2.0;   // each later wait is the one before times this
  int longestMs = 60000;

  // The wait after `failures` failures in a row (1: the first wait); none before any failure.
  std::chrono::milliseconds after(int failures) const;
};

}  // namespace luxi::web
