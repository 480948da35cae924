/*
 * Shows the state's category tree in a frameless tool window and keeps the two in step. syncTree
 * rebuilds the Qt tree only when the state tree's version has moved on, restoring expansion and
 * the selected node. User selections and left-button releases go back to the state, and syncing_
 * keeps the rebuild's own selection changes from being sent back.
 */
#include "gui/category_window.h"

#include <QCloseEvent>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeWidget>

#include "gui/qt_text.h"
#include "model/window_state.h"

namespace luxi::gui {
namespace {

// Each item carries its node's id under this role, so a selection maps back to the state's node.
constexpr int kNodeId = Qt::UserRole;

}  // namespace

CategoryWindow::CategoryWindow(model::WindowState& state)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), state_(state) {
  setObjectName(fromUtf8(model::control::kCategoryWindow));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(kWidth, kHeight);

  margin_ = new QLabel(this);
  margin_->setObjectName(fromUtf8(model::control::kTreeMargin));
  margin_->setGeometry(0, 0, kWidth, kHeight);
  margin_->setStyleSheet(QStringLiteral("background-color: rgb(198, 197, 215);"));

  tree_ = new QTreeWidget(this);
  tree_->setObjectName(fromUtf8(model::control::kCategoryTree));
  // The tree is inset 2 px on each side, 176 x 336 within 180 x 340, so the label shows around it.
  tree_->setGeometry(2, 2, kWidth - 4, kHeight - 4);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Mouse events arrive at the viewport, not at the tree widget itself.
  tree_->viewport()->installEventFilter(this);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CategoryWindow::userSelectionChanged);

  syncTree();
}

void CategoryWindow::syncTree() {
  model::CategoryTree& tree = state_.categoryTree();
  const std::uint64_t version = tree.version();
  if (version == shownVersion_) return;
  shownVersion_ = version;

  const std::vector<model::CategoryNode> nodes = tree.nodes();
  const model::CategoryTree::Selection selected = tree.selection();
  syncing_ = true;
  tree_->clear();
  QHash<int, QTreeWidgetItem*> items;
  QTreeWidgetItem* selectedItem = nullptr;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const model::CategoryNode& node = nodes[i];
    // QHash::value gives null for an id not built yet, so a node whose parent comes later in the
    // list, or is absent, becomes top-level.
    QTreeWidgetItem* parent = items.value(node.parentId);
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, fromGbk(node.text));
    item->setData(0, kNodeId, node.id);
    items.insert(node.id, item);
    // The selection is a position in the node list, not a node id.
    if (static_cast<int>(i) == selected.position) selectedItem = item;
  }
  for (const model::CategoryNode& node : nodes)
    if (node.expanded) items.value(node.id)->setExpanded(true);
  if (selectedItem) {
    tree_->setCurrentItem(selectedItem);
    tree_->scrollToItem(selectedItem);
  }
  syncing_ = false;
}

// A selection the user made goes to the state, which raises the selection-changed event.
void CategoryWindow::userSelectionChanged() {
  if (syncing_) return;
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  // -1 tells the state that nothing is selected.
  state_.categoryTree().selectNode(selected.isEmpty() ? -1 : selected.first()->data(0, kNodeId).toInt());
}

bool CategoryWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    state_.categoryTree().mouseReleased();
  return QWidget::eventFilter(watched, event);
}

// Closing only hides the window (it is never deleted), and the state learns of it so that the
// toggle picture keeps telling the window's state.
void CategoryWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  state_.hideCategoryWindow();
}

}  // namespace luxi::gui
