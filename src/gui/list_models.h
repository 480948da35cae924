#pragma once
// Table models over the item list and the run log. They read texts straight from the state and
// mirror only the row count, which changes on the UI thread in sync(): however fast workers add
// rows, the view gets one insert (or one reset) per sync.

#include <QAbstractTableModel>
#include <QPixmap>

#include "model/item_list.h"
#include "model/run_log.h"

namespace luxi::gui {

class ListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Catches up with the list: inserts the rows added since the last sync, resets after removals,
  // repaints after edits. Returns the version now shown.
  const model::ListVersion& sync();
  const model::ListVersion& shown() const { return shown_; }

 protected:
  explicit ListModel(QStringList headers, QObject* parent);
  virtual model::ListVersion current() const = 0;

 private:
  QStringList headers_;
  model::ListVersion shown_;
};

class ItemListModel : public ListModel {
  Q_OBJECT

 public:
  explicit ItemListModel(const model::ItemList& list, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;

 protected:
  model::ListVersion current() const override { return list_.version(); }

 private:
  const model::ItemList& list_;
};

class RunLogModel : public ListModel {
  Q_OBJECT

 public:
  enum Column { kNothing = 0, kIcon = 1, kText = 2 };
  explicit RunLogModel(const model::RunLog& log, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;

  // The two 14 x 14 images of the log: a green tick and a red mark.
  static const QPixmap& icon(model::LogIcon icon);

 protected:
  model::ListVersion current() const override { return log_.version(); }

 private:
  const model::RunLog& log_;
};

}  // namespace luxi::gui
