#pragma once

#include <cstdint>
#include <functional>

namespace luxi::model {

// Where a list stands, read in one step, so that a view can catch up with it: a view compares this
// with the version it showed last and inserts, resets, repaints or scrolls accordingly.
struct ListVersion {
  std::uint64_t layout = 0;     // raised when rows are removed or replaced: positions have shifted
  std::uint64_t data = 0;       // raised when a text, image or row value of a kept row changes
  std::uint64_t selection = 0;  // raised when the selection changes
  std::uint64_t scroll = 0;     // raised by each request to scroll a row into view
  int rowCount = 0;             // rows only grow while `layout` stays the same
  int scrollRow = -1;           // the row of the latest scroll request
};

// Called after each change of a list, on the changing thread, with no lock held.
using ChangeCallback = std::function<void()>;

}  // namespace luxi::model
