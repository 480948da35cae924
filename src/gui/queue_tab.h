#pragma once
// The tab 店铺队列: several suppliers' new items in one go. The shops (typed or pasted, one a
// line), the 只看新宝贝 tick and the output folder are kept in the user's settings; 开始 starts a
// queue of shops (export/shop_queue.h) with the window's export rules, 停止 stops it, and a row per
// shop shows its state, counts and file.
//
// The tab only draws the queue: the queue's notices, from its own thread, post a catch-up to the
// UI thread, and the rows, the button's caption and the main tab's blocked buttons follow the
// queue's state. Nothing here waits for the queue.

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace luxi::exporting {
class ShopQueue;
}

namespace luxi::gui {

class TabControl;

class QueueTab : public QObject {
  Q_OBJECT

 public:
  // Builds the tab's controls on `page`, placed by `tabs`. `changed` runs on the UI thread whenever
  // the queue started or ended, so the window can block or free its own buttons.
  QueueTab(QWidget* page, TabControl* tabs, std::function<void()> changed);
  ~QueueTab() override;

  // A queue has been started and has not ended yet.
  bool running() const;
  // Catches up with the queue now.
  void sync();

 private:
  struct Notices;

  template <typename W>
  W* add(QWidget* page, TabControl* tabs, std::string_view name, QRect rect);
  void onStartClicked();
  void start(bool resume);
  void chooseFolder();

  std::shared_ptr<Notices> notices_;
  std::function<void()> changed_;
  std::shared_ptr<exporting::ShopQueue> queue_;
  bool shownRunning_ = false;
  QPlainTextEdit* shops_;
  QCheckBox* newOnly_;
  QLineEdit* folder_;
  QPushButton* chooseFolder_;
  QPushButton* start_;
  QTreeWidget* rows_;
};

}  // namespace luxi::gui
