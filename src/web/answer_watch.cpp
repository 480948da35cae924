/*
 * Keeps one process-wide start of silence under a mutex: an unanswered note sets it only when
 * unset, an answered note or forget() clears it, and silentFor() measures from it.
 */
#include "web/answer_watch.h"

#include <mutex>
#include <optional>

namespace luxi::web::answers {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex mutex;
// Keeps the earliest failure after the last answer, so later failures do not restart the count.
std::optional<Clock::time_point> silentSince;

}  // namespace

void note(bool answered) {
  std::lock_guard lock(mutex);
  if (answered)
    silentSince.reset();
  else if (!silentSince)
    silentSince = Clock::now();
}

std::chrono::milliseconds silentFor() {
  std::lock_guard lock(mutex);
  if (!silentSince) return std::chrono::milliseconds(0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *silentSince);
}

bool nothingAnswers() { return silentFor() >= kNothingAnswers; }

void forget() {
  std::lock_guard lock(mutex);
  silentSince.reset();
}

}  // namespace luxi::web::answers
