#include "shop/category_query.h"

#include "model/window_state.h"
#include "shop/listing_crawl.h"
#include "shop/query_presenter.h"
#include "shop/query_reads.h"
#include "shop/shop_page_parsers.h"
#include "text/gbk.h"

namespace luxi::shop {

using model::windowState;
using text::gbk;

void categoryQuery(const std::shared_ptr<Crawl>& crawl, const std::string& shopAddress) {
  const PageText home = readHomePage(*crawl, shopAddress);
  switch (home.end) {
    case PageEnd::kPage:
      if (readCategories(*crawl, home.text) == 0)
        allItemsPlan(crawl, shopAddress);
      else
        dispatch(crawl);
      return;
    case PageEnd::kBlocked:
      crawl->stopAtBlockPage(home.verification);
      break;
    case PageEnd::kStopped:
      break;
    case PageEnd::kNoConnection:
    case PageEnd::kNotRead:
      endQueryHomeNotRead(*crawl, shopAddress, home.why);
      return;
  }
  // Nothing planned: the dispatcher ends the crawl at once with its stop or block-page message.
  dispatch(crawl);
}

const std::string& allCategoriesNode() {
  static const std::string s = gbk("全部分类>>");
  return s;
}

int readCategories(Crawl& crawl, std::string_view homePage) {
  model::CategoryTree& tree = windowState().categoryTree();
  const FlatCategories flat = flatCategories(homePage);
  const std::vector<CategoryGroup> groups = categoryGroups(homePage);
  const int found = static_cast<int>(flat.categories.size() + groups.size());
  // The top node lists every item: the heading when there is one, else a node of its own, so that
  // no category's name stands for the whole shop.
  if (!flat.heading.empty())
    tree.addRoot(flat.heading);
  else if (found > 0)
    tree.addRoot(allCategoriesNode());
  // A page past the cap is not planned; its node stays, and the cap is told.
  for (const CategoryLink& c : flat.categories) crawl.plan({c.name, {}, c.link, {}, tree.addRoot(c.name)});
  for (const CategoryGroup& g : groups) {
    const int node = tree.addRoot(g.name);
    for (const CategoryLink& c : g.subcategories) crawl.plan({g.name, c.name, c.link, {}, tree.addChild(node, c.name)});
    tree.expand(node);
  }
  tellCapOnce(crawl);
  tree.select(0);
  windowState().showCategoryWindow();
  return found;
}

}  // namespace luxi::shop
