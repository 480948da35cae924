/*
 * Keeps the tree as one flat vector in display order, each node carrying its level and its
 * parent's id, so a node's descendants are the run of deeper nodes right after it. Each public
 * call takes mutex_ for one step and bumps version_ when something changed. The change callback
 * and the UI-thread handlers run only after the lock is released, so they may call back into the
 * tree. The selection is held by node id, so it stays on the same node when inserts shift
 * positions.
 */
#include "model/category_tree.h"

#include <utility>

#include "runtime/ui_thread.h"

namespace luxi::model {

CategoryTree::CategoryTree(ChangeCallback changed) : changed_(std::move(changed)) {}

void CategoryTree::changed() const {
  if (changed_) changed_();
}

// Linear search by id with mutex_ held. Ids start at 0, so -1 (no parent, no selection) is never
// found.
int CategoryTree::indexOf(int id) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].id == id) return static_cast<int>(i);
  return -1;
}

int CategoryTree::addRoot(std::string text) {
  int id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    // Roots are appended at level 1 with no parent, after every existing node.
    nodes_.push_back({id, -1, 1, std::move(text), false});
    ++version_;
  }
  changed();
  return id;
}

int CategoryTree::addChild(int parentId, std::string text) {
  int id;
  {
    std::lock_guard lock(mutex_);
    const int parent = indexOf(parentId);
    // An unknown parent returns before an id is taken, so nextId_ advances only for nodes that are
    // added.
    if (parent < 0) return -1;
    // The new child goes after the parent's last descendant.
    const int level = nodes_[parent].level + 1;
    // Example: nodes A(1), A1(2), A1a(3), B(1) and a child for A at index 0. The level is 2, and
    // at moves past A1 and A1a and stops at B, so the child lands at index 3, after A's other
    // descendants.
    std::size_t at = static_cast<std::size_t>(parent) + 1;
    while (at < nodes_.size() && nodes_[at].level >= level) ++at;
    id = nextId_++;
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(at),
                  CategoryNode{id, parentId, level, std::move(text), false});
    ++version_;
  }
  changed();
  return id;
}

void CategoryTree::expand(int id) {
  {
    std::lock_guard lock(mutex_);
    const int i = indexOf(id);
    // An already expanded node bumps no version and calls nothing.
    if (i < 0 || nodes_[i].expanded) return;
    nodes_[i].expanded = true;
    ++version_;
  }
  changed();
}

void CategoryTree::clear() {
  {
    std::lock_guard lock(mutex_);
    // An empty tree with nothing selected bumps no version and calls nothing.
    if (nodes_.empty() && selectedId_ < 0) return;
    nodes_.clear();
    selectedId_ = -1;
    ++version_;
  }
  changed();
}

int CategoryTree::nodeCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(nodes_.size());
}

std::string CategoryTree::text(int position) const {
  std::lock_guard lock(mutex_);
  if (position < 0 || static_cast<std::size_t>(position) >= nodes_.size()) return {};
  return nodes_[position].text;
}

int CategoryTree::level(int position) const {
  std::lock_guard lock(mutex_);
  if (position < 0 || static_cast<std::size_t>(position) >= nodes_.size()) return 0;
  return nodes_[position].level;
}

int CategoryTree::positionOf(int id) const {
  std::lock_guard lock(mutex_);
  return indexOf(id);
}

std::vector<CategoryNode> CategoryTree::nodes() const {
  std::lock_guard lock(mutex_);
  return nodes_;
}

std::string CategoryTree::pathAt(int index) const {
  // Follows parentId up to a root, so a grandchild's path has three parts, such as a/b/c. The
  // caller has checked the index and holds mutex_.
  const CategoryNode& node = nodes_[static_cast<std::size_t>(index)];
  const int parent = indexOf(node.parentId);
  return parent < 0 ? node.text : pathAt(parent) + "/" + node.text;
}

std::string CategoryTree::path(int position) const {
  std::lock_guard lock(mutex_);
  if (position < 0 || static_cast<std::size_t>(position) >= nodes_.size()) return {};
  return pathAt(position);
}

int CategoryTree::find(std::string_view nameOrPath) const {
  std::lock_guard lock(mutex_);
  const int count = static_cast<int>(nodes_.size());
  // Two passes, so an exact text match anywhere wins over an earlier node whose path matches: a
  // name that holds "/" is found by its own text first.
  for (int i = 0; i < count; ++i)
    if (nodes_[static_cast<std::size_t>(i)].text == nameOrPath) return i;
  for (int i = 0; i < count; ++i)
    if (pathAt(i) == nameOrPath) return i;
  return -1;
}

CategoryTree::Selection CategoryTree::selection() const {
  std::lock_guard lock(mutex_);
  const int i = indexOf(selectedId_);
  if (i < 0) return {};
  Selection selected{i, nodes_[i].level, nodes_[i].text, {nodes_[i].id}};
  // The nodes under it follow it in display order, each deeper than it.
  for (std::size_t j = static_cast<std::size_t>(i) + 1; j < nodes_.size() && nodes_[j].level > nodes_[i].level; ++j)
    selected.nodeIds.push_back(nodes_[j].id);
  return selected;
}

void CategoryTree::select(int position, bool raiseEvent) {
  int id;
  {
    std::lock_guard lock(mutex_);
    // -1 is a valid position meaning no selection; any position below it or past the end returns.
    if (position < -1 || position >= static_cast<int>(nodes_.size())) return;
    id = position < 0 ? -1 : nodes_[position].id;
  }
  selectNode(id, raiseEvent);
}

void CategoryTree::selectNode(int id, bool raiseEvent) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // An unknown id, or the node already selected, returns with no change and no event.
    if (id >= 0 && indexOf(id) < 0) return;
    if (id == selectedId_) return;
    selectedId_ = id;
    ++version_;
    // The handler is copied under the lock and posted after it is released, so the handler may
    // call select() or selection() itself.
    if (raiseEvent) handler = onSelectionChanged_;
  }
  changed();
  // The event runs on the UI thread, as a tree view's notification does, whoever changed it.
  if (handler) runtime::postToUiThread(handler);
}

void CategoryTree::setSelectionChangedHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onSelectionChanged_ = std::move(handler);
}

void CategoryTree::setMouseReleasedHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onMouseReleased_ = std::move(handler);
}

void CategoryTree::mouseReleased() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and posted outside it, as in selectNode().
    handler = onMouseReleased_;
  }
  if (handler) runtime::postToUiThread(handler);
}

std::uint64_t CategoryTree::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

}  // namespace luxi::model
