#include "shop/category_query.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/dialogs.h"
#include "shell/shared_state.h"
#include "shell/window_state.h"
#include "shop/listing_crawl.h"
#include "shop/page_reading.h"
#include "shop/query_controls.h"
#include "text/gbk.h"
#include "text/text.h"
#include "web/timed_fetch.h"

namespace luxi::shop {
namespace {

namespace control = shell::control;
using shell::sharedState;
using shell::windowState;
using text::gbk;

std::atomic<bool> running{false};
std::atomic<bool> blocked{false};

// Plans a category's first page, tagged with its node, while the page list stays within
// kMaxPlannedPages; false when it is full. A home page of a megabyte names tens of thousands of
// categories.
bool planPage(const std::string& category, const std::string& subcategory, const std::string& link, int node) {
  auto& s = sharedState();
  std::lock_guard lock(s.pageLock);
  if (s.pageList.size() >= static_cast<std::size_t>(kMaxPlannedPages)) return false;
  s.pageList.push_back({category, subcategory, link, {}, node});
  return true;
}

// The block page ends the query: controls back to idle, the message from this thread.
void endAtBlockPage() {
  shell::WindowState& window = windowState();
  window.setTimerPeriod(0);
  window.setCaption(control::kCategoryQuery, categoryIdleCaption());
  window.setVisible(control::kQueryLabel, false);
  window.setEnabled(control::kItemOnlyQuery, true);
  window.setEnabled(control::kDownload, true);
  sharedState().crawlRunning = 0;
  blocked = true;
  running = false;
  shell::showMessage(blockMessage(), gbk("提示"));
}

void categoryQuery(const std::string& shopAddress) {
  try {
    const std::string home(text::textOf(web::timedFetch(shopAddress)));
    if (isBlockPage(home)) {
      endAtBlockPage();
      queryEnded().raise();
      return;
    }
    if (readCategories(home) == 0)
      allItemsPlan(shopAddress);
    else
      handOffToDispatcher();
  } catch (...) {
    // Out of memory on the way; the controls stay as they are and the user can stop the query.
  }
  // Cleared only once the crawl has ended: until the dispatcher runs, this thread still builds the
  // page list and the tree, and from then on the dispatcher counts as running work itself.
  running = false;
  queryEnded().raise();
}

}  // namespace

const std::string& allCategoriesNode() {
  static const std::string s = gbk("全部分类>>");
  return s;
}

int readCategories(std::string_view homePage) {
  shell::CategoryTree& tree = windowState().categoryTree();
  const FlatCategories flat = flatCategories(homePage);
  bool full = false;
  const std::vector<CategoryGroup> groups = categoryGroups(homePage);
  const int found = static_cast<int>(flat.categories.size() + groups.size());
  // The top node lists every item: the heading when there is one, else a node of its own, so that
  // no category's name stands for the whole shop.
  if (!flat.heading.empty())
    tree.addRoot(flat.heading);
  else if (found > 0)
    tree.addRoot(allCategoriesNode());
  for (const CategoryLink& c : flat.categories)
    if (!planPage(c.name, {}, c.link, tree.addRoot(c.name))) full = true;
  for (const CategoryGroup& g : groups) {
    const int node = tree.addRoot(g.name);
    for (const CategoryLink& c : g.subcategories)
      if (!planPage(g.name, c.name, c.link, tree.addChild(node, c.name))) full = true;
    tree.expand(node);
  }
  if (full) noteCapped();
  tree.select(0);
  windowState().showCategoryWindow();
  return found;
}

bool startCategoryQuery(const std::string& shopAddress) {
  blocked = false;
  running = true;
  try {
    std::thread(categoryQuery, shopAddress).detach();
    return true;
  } catch (const std::system_error&) {
    running = false;
    return false;
  }
}

bool categoryQueryRunning() { return running; }

bool categoryQueryBlocked() { return blocked; }

}  // namespace luxi::shop
