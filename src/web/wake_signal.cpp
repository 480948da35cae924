#include "web/wake_signal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace luxi::web {
namespace {

bool onApplicationThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

int millisecondsUntil(WakeSignal::Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - WakeSignal::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

}  // namespace

void WakeSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    up_ = true;
    if (waker_) waker_();
  }
  raised_.notify_all();
}

void WakeSignal::clear() {
  std::lock_guard lock(mutex_);
  up_ = false;
}

bool WakeSignal::waitBlocking(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return raised_.wait_until(lock, deadline, [this] { return up_; });
}

bool WakeSignal::waitUntil(Clock::time_point deadline, bool responsive) {
  if (!responsive || !onApplicationThread()) return waitBlocking(deadline);
  for (;;) {
    if (Clock::now() >= deadline) {
      std::lock_guard lock(mutex_);
      return up_;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
      std::lock_guard lock(mutex_);
      if (up_) return true;
      waker_ = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
    }
    timer.start(millisecondsUntil(deadline));
    const int code = loop.exec();
    {
      std::lock_guard lock(mutex_);
      waker_ = nullptr;
      if (up_) return true;
    }
    // The application is quitting and refuses to run event loops: wait without them.
    if (code == -1) return waitBlocking(deadline);
  }
}

}  // namespace luxi::web
