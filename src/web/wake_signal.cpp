#include "web/wake_signal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace luxi::web {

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

bool WakeSignal::wait(int milliseconds) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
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
    timer.start(std::max(milliseconds, 0));
    const int code = loop.exec();
    std::unique_lock lock(mutex_);
    waker_ = nullptr;
    // An application that is quitting runs no event loop: wait without one.
    if (code == -1 && !up_)
      raised_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return up_; });
    return up_;
  }
  std::unique_lock lock(mutex_);
  return raised_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return up_; });
}

}  // namespace luxi::web
