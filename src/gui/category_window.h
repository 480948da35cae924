#pragma once
// The category window: a narrow top-level window of 180 x 340 pixels without caption text that
// docks to the main window's left edge. The label 标签1 fills it and shows as a 2-pixel margin
// around the tree view 树型框类别, which renders the state's category tree.

#include <QWidget>

#include <cstdint>

class QLabel;
class QTreeWidget;

namespace luxi::model {
class WindowState;
}

namespace luxi::gui {

class CategoryWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 180;
  static constexpr int kHeight = 340;

  explicit CategoryWindow(model::WindowState& state);

  QTreeWidget* tree() const { return tree_; }
  // Rebuilds the tree view when the state's tree changed since the last call.
  void syncTree();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void userSelectionChanged();

  model::WindowState& state_;
  QLabel* margin_;
  QTreeWidget* tree_;
  std::uint64_t shownVersion_ = ~std::uint64_t{0};
  bool syncing_ = false;
};

}  // namespace luxi::gui
