#pragma once
// Taking rows as an export's workers take them: under one claim lock, the first waiting row from
// the top is marked taken.

#include <mutex>

#include "model/item_list.h"

namespace luxi::test_support {

// The first row from the top whose value is 0 gets value 1; its index, or -1 when none waits.
inline int claimFirstWaiting(model::ItemList& list) {
  static std::mutex claimLock;
  std::lock_guard hold(claimLock);
  for (int row = 0; row < list.rowCount(); ++row) {
    if (list.rowValue(row) == 0) {
      list.setRowValue(row, 1);
      return row;
    }
  }
  return -1;
}

}  // namespace luxi::test_support
