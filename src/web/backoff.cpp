#include "web/backoff.h"

#include <algorithm>

namespace luxi::web {

std::chrono::milliseconds Backoff::after(int failures) const {
  if (failures <= 0) return std::chrono::milliseconds(0);
  double ms = std::max(firstMs, 0);
  // Grown only until the ceiling is reached, so no count of failures runs the value out of range.
  for (int i = 1; i < failures && ms > 0 && ms < longestMs; ++i) ms *= growth;
  return std::chrono::milliseconds(static_cast<long long>(std::min<double>(ms, longestMs)));
}

}  // namespace luxi::web
