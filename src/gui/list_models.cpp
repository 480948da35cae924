/*
 * Table models whose row count comes from the last version they took in sync, not from the list,
 * so a view sees new rows only when sync runs. sync compares that version with the subclass's
 * current(): a new layout resets the model, more rows are inserted, and changed data repaints the
 * rows shown before. ItemListModel and RunLogModel supply current() and data() for their list,
 * turning GBK text into QString. RunLogModel also draws its two icons once.
 */
#include "gui/list_models.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/qt_text.h"

namespace luxi::gui {

ListModel::ListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

int ListModel::rowCount(const QModelIndex& parent) const {
  // Child indexes have no rows, which keeps the model a flat table.
  return parent.isValid() ? 0 : shown_.rowCount;
}

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= headers_.size())
    return {};
  return headers_[section];
}

// With 10 rows shown and 15 now under the same layout, rows 10 to 14 are inserted; if data also
// changed, dataChanged covers rows 0 to 9 only, since the new rows are read fresh. Removals arrive
// as a new layout and reset the whole model.
const model::ListVersion& ListModel::sync() {
  const model::ListVersion now = current();
  if (now.layout != shown_.layout) {
    beginResetModel();
    shown_ = now;
    endResetModel();
    return shown_;
  }
  const int before = shown_.rowCount;
  const bool edited = now.data != shown_.data;
  if (now.rowCount > before) {
    beginInsertRows({}, before, now.rowCount - 1);
    // Set between begin and end so rowCount() already gives the new count when endInsertRows tells
    // the views.
    shown_.rowCount = now.rowCount;
    endInsertRows();
  }
  // Takes the rest of the version, such as data, selection and scroll.
  shown_ = now;
  if (edited && before > 0)
    emit dataChanged(index(0, 0), index(before - 1, columnCount() - 1), {Qt::DisplayRole});
  return shown_;
}

ItemListModel::ItemListModel(const model::ItemList& list, QObject* parent)
    : ListModel({QStringLiteral("序号"), QStringLiteral("宝贝标题"), QStringLiteral("价格"),
                 QStringLiteral("链接"), QStringLiteral("店铺类别"), QStringLiteral("宝贝类别")},
                parent),
      list_(list) {}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return fromGbk(list_.text(index.row(), index.column()));
}

RunLogModel::RunLogModel(const model::RunLog& log, QObject* parent)
    : ListModel({QString(), QString(), QStringLiteral("日志")}, parent), log_(log) {}

QVariant RunLogModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  // Column kIcon carries only the decoration, kText only the text; column kNothing stays empty.
  if (index.column() == kIcon && role == Qt::DecorationRole) return icon(log_.lineIcon(index.row()));
  if (index.column() == kText && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
    return fromGbk(log_.lineText(index.row()));
  return {};
}

namespace {

template <typename Draw>
QPixmap drawIcon(QColor colour, Draw draw) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  draw(painter);
  painter.end();
  return pixmap;
}

}  // namespace

// Drawn once and never freed, so no pixmap is destroyed after the application object.
const QPixmap& RunLogModel::icon(model::LogIcon which) {
  static const QPixmap& success = *new QPixmap(drawIcon(QColor(0x1f, 0xa0, 0x3c), [](QPainter& p) {
    QPainterPath tick;
    tick.moveTo(2.5, 7.5);
    tick.lineTo(5.5, 10.5);
    tick.lineTo(11.5, 3.5);
    p.drawPath(tick);
  }));
  static const QPixmap& error = *new QPixmap(drawIcon(QColor(0xd0, 0x21, 0x21), [](QPainter& p) {
    p.drawLine(QPointF(3.5, 3.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 3.5), QPointF(3.5, 10.5));
  }));
  // Every icon other than Error gets the green tick.
  return which == model::LogIcon::Error ? error : success;
}

}  // namespace luxi::gui
