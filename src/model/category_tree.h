#pragma once
// The category tree 树型框类别 of the category window: nodes that hold a text, in display order.
// Any thread may change it; every call is one atomic step.
//
// Positions count every node in display order from the top (0 is the top node), whether or not its
// parent is expanded; the level of a root node is 1, of its child 2. With nothing selected the
// position is -1 and the level 0. Nodes also have an id that never changes while the node lives.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/list_version.h"

namespace luxi::model {

struct CategoryNode {
  int id = -1;
  int parentId = -1;  // -1 for a root node
  int level = 0;
  std::string text;
  bool expanded = false;
};

class CategoryTree {
 public:
  struct Selection {
    int position = -1;
    int level = 0;
    std::string text;
    std::vector<int> nodeIds;  // the selected node's id and those of the nodes under it
  };

  explicit CategoryTree(ChangeCallback changed = {});
  CategoryTree(const CategoryTree&) = delete;
  CategoryTree& operator=(const CategoryTree&) = delete;

  // Adds a root node below every node; returns its id.
  int addRoot(std::string text);
  // Adds a child as the last node under `parentId`; returns its id, -1 when there is no such node.
  int addChild(int parentId, std::string text);
  void expand(int id);
  // Removes every node and the selection. Raises no event: remove the selection first with
  // select(-1) when the selection-changed event is wanted.
  void clear();

  int nodeCount() const;
  // Empty text / level 0 when the position is out of range.
  std::string text(int position) const;
  int level(int position) const;
  // -1 when there is no such node.
  int positionOf(int id) const;
  // Every node in display order.
  std::vector<CategoryNode> nodes() const;
  // How the seller names the node at `position`: a root node by its text, a child node by its
  // parent's text, "/" and its own ("女装/其他"). Empty when the position is out of range.
  std::string path(int position) const;
  // The first node whose own text is `nameOrPath`, else the first whose path is: real names hold
  // "/" too ("上衣/T恤"). -1 when there is none.
  int find(std::string_view nameOrPath) const;

  // Position, level, text and node ids of the selected node, read in one step.
  Selection selection() const;
  // Selects the node at `position`, or nothing for -1; a position past the last node changes
  // nothing. When the selection changed, the selection-changed handler runs on the UI thread: at
  // once when called there, else queued (the caller never waits for the UI thread); the handler
  // reads the selection as it is when it runs. Without `raiseEvent` the handler does not run: for a
  // caller that runs the handler's work itself right after.
  void select(int position, bool raiseEvent = true);
  // The same by id; -1 selects nothing, an unknown id changes nothing.
  void selectNode(int id, bool raiseEvent = true);

  // The two events of the tree: the selection changed; the left mouse button was released over it.
  void setSelectionChangedHandler(std::function<void()> handler);
  void setMouseReleasedHandler(std::function<void()> handler);
  // Raises the mouse-released event (the window calls it; so can tests).
  void mouseReleased();

  // --- for the view: raised on every change of nodes, expansion or selection
  std::uint64_t version() const;

 private:
  int indexOf(int id) const;         // with mutex_ held
  std::string pathAt(int index) const;  // with mutex_ held
  void changed() const;

  mutable std::mutex mutex_;
  std::vector<CategoryNode> nodes_;
  int selectedId_ = -1;
  int nextId_ = 0;
  std::uint64_t version_ = 0;
  std::function<void()> onSelectionChanged_;
  std::function<void()> onMouseReleased_;
  ChangeCallback changed_;
};

}  // namespace luxi::model
