/*
 * Builds the demo catalogue from one seeded generator and answers lookups on it. build() first
 * creates every shop with its categories and groups, then deals each shop's items over its
 * categories by weight. Every id, title, price and sale property is drawn from the same sequence
 * in a fixed order, so changing the order of draws changes every later value. Optional new items
 * come from a second generator seeded one higher and are put at the front of listings. catalogue()
 * builds once, on first use, with the count that setNewItems() stored before; the lookup methods
 * scan the finished vectors in order.
 */
#include "market/catalogue.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>

#include "text/gbk.h"
#include "text/text.h"

namespace luxi::market {
namespace {

// A small generator whose sequence is fixed by its seed on every platform (the standard
// distributions are not), so the catalogue is the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Adds a fixed step to the state, then scrambles it with two xor-shift-and-multiply rounds and a
  // last xor-shift; the output depends only on the seed and on how many draws came before.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  long between(long lo, long hi) {
    // Takes the draw modulo the width of the range; between(59, 399) takes next() % 341 and adds
    // 59.
    return lo + static_cast<long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // One draw per call; v must not be empty, since the index is the draw modulo its size.
    return v[next() % v.size()];
  }

 private:
  std::uint64_t state_;
};

// Changing it changes every id, price and title; new items use kSeed + 1.
constexpr std::uint64_t kSeed = 20120415;

struct CategoryPlan {
  const char* name;
  int weight;  // share of the shop's items whose own category this is; 0: shared only
  std::vector<const char*> nouns;
};

struct GroupPlan {
  const char* name;
  std::vector<CategoryPlan> subs;
};

struct ShopPlan {
  const char* slug;
  const char* name;
  const char* nick;
  HomeLayout layout;
  const char* heading;
  bool slash;
  int itemCount;
  long priceLo, priceHi;
  bool clothing;  // sale properties colour and size; otherwise colour and package
  std::vector<CategoryPlan> categories;
  std::vector<GroupPlan> groups;
  std::vector<const char*> nouns;  // for shops without categories
  std::vector<const char*> adjectives;
  // The first shop's 0 is 新品上市, of weight 0, shared every 3rd item: it lists exactly items 0, 3,
  // …, 42, fifteen of the 45.
  int sharedCategory;  // flattened index of a category that also lists every n-th item; -1: none
  int shareEvery;
};

// The position of each plan fixes the shop's index, so reordering shifts every draw and the
// location rotation (i + 3 * s).
std::vector<ShopPlan> plans() {
  return {
      {"shop35621084", "江南布衣坊", "布衣小娘子", HomeLayout::Flat, "查看所有宝贝", false, 45, 59,
       399, true,
       {{"新品上市", 0, {}},
        {"连衣裙", 5, {"棉麻连衣裙", "长袖连衣裙", "碎花连衣裙", "旗袍裙"}},
        {"半身裙", 2, {"半身长裙", "百褶裙", "A字裙"}},
        {"衬衫 &amp; 雪纺", 2, {"雪纺衫", "棉麻衬衫", "盘扣衬衫"}},
        {"特价区", 1, {"针织开衫", "阔腿裤", "马甲"}}},
       {},
       {},
       {"复古", "文艺", "森女系", "宽松", "原创设计", "手工盘扣", "中式", "2012春装", "夏季新款"},
       0,
       3},
      {"shop57109236", "杭城潮流馆", "潮流馆主", HomeLayout::Groups, "", false, 80, 29, 299, true,
       {},
       {{"女装",
         {{"连衣裙", 8, {"韩版连衣裙", "雪纺连衣裙", "吊带裙"}},
          {"T恤", 3, {"印花T恤", "纯棉短袖T恤", "蝙蝠衫"}},
          {"其他", 1, {"打底裤", "针织背心"}}}},
        {"男装",
         {{"衬衫", 2, {"格子衬衫", "牛津纺衬衫"}},
          {"休闲裤", 2, {"破洞牛仔裤", "工装裤", "哈伦裤"}},
          {"其他", 1, {"卫衣", "棒球服"}}}},
        {"鞋&amp;包", {{"帆布鞋", 2, {"帆布鞋", "板鞋"}}, {"双肩包", 1, {"双肩包", "斜挎包"}}}}},
       {},
       {"韩版", "潮牌", "街头", "情侣款", "欧美风", "日系", "修身", "百搭"},
       5,
       5},
      {"shop57109237", "杭城潮流馆二店", "潮流馆二掌柜", HomeLayout::Flat, "", false, 12, 39, 129,
       true,
       {{"上衣", 1, {"短袖T恤", "卫衣", "针织衫"}}, {"裤子", 1, {"牛仔裤", "运动裤"}}},
       {},
       {},
       {"清仓", "韩版", "学院风", "纯棉"},
       -1,
       0},
      {"shop20873315", "老街杂货铺", "老街阿福", HomeLayout::None, "", false, 35, 5, 88, false,
       {},
       {},
       {"竹編蒸籠", "手工棉襖", "錦囊香包", "搪瓷杯", "铁皮青蛙", "桃木梳", "粗布围裙", "煤油灯摆件"},
       {"老式", "怀旧", "手工", "民俗", "复古", "传统"},
       -1,
       0},
      {"shop48320517", "海风数码专营", "海风数码", HomeLayout::Blocked, "", false, 10, 19, 399,
       false,
       {},
       {},
       {"手机壳", "移动电源", "入耳式耳机", "数据线", "蓝牙音箱"},
       {"原装", "超薄", "大容量", "正品"},
       -1,
       0},
      {"shop61142290", "鹭溪百货", "鹭溪小二", HomeLayout::Flat, "所有宝贝", true, 480, 3, 199,
       false,
       {{"家居日用", 10, {"晾衣架", "拖鞋", "雨伞", "保温杯", "挂钩", "门帘"}},
        {"厨房用品", 4, {"不粘锅", "菜板", "刀具套装", "调料瓶", "保鲜盒"}},
        {"收纳整理", 3, {"收纳箱", "收纳袋", "鞋盒", "桌面收纳架"}},
        {"床上用品", 3, {"四件套", "枕芯", "夏凉席", "毛毯"}},
        {"清洁工具", 2, {"拖把", "百洁布", "垃圾袋", "玻璃刮"}},
        {"个人护理", 2, {"毛巾", "浴巾", "牙刷", "梳子"}},
        {"文具办公", 1, {"笔记本", "中性笔", "文件夹"}},
        {"节日礼品", 0, {}}},
       {},
       {},
       {"加厚", "家用", "创意", "便携", "环保", "多功能", "实惠装", "日式"},
       7,
       6},
  };
}

// The codes go verbatim into saleValues, the Sku keys and skuPvPairs.
struct PropValue {
  const char* code;
  const char* title;
};

// addSaleProperties takes runs of consecutive entries from these lists, wrapping at the end.
const std::vector<PropValue> kColours = {
    {"1627207:28320", "白色"},   {"1627207:28341", "黑色"},     {"1627207:28326", "红色"},
    {"1627207:28338", "蓝色"},   {"1627207:28332", "浅灰色"},   {"1627207:3232480", "粉红色"},
    {"1627207:3232483", "军绿色"}, {"1627207:28331", "卡其色"},
};
const std::vector<PropValue> kSizes = {
    {"20509:28314", "S"}, {"20509:28315", "M"},  {"20509:28316", "L"},
    {"20509:28317", "XL"}, {"20509:28318", "XXL"},
};
const std::vector<PropValue> kPackages = {
    {"5919063:6536025", "官方标配"}, {"5919063:3266779", "套餐一"},
    {"5919063:3266781", "套餐二"},   {"5919063:3266785", "套餐三"},
};

// Places as the item-info page gives them; the list holds the awkward ones on purpose (a province
// name that is a prefix of another, a city named like its province, a city alone).
const std::vector<const char*> kLocations = {
    "浙江杭州", "黑龙江哈尔滨", "上海",     "吉林吉林", "内蒙古呼和浩特",
    "广东广州", "江苏苏州",     "北京",     "福建泉州", "浙江义乌",
};
const std::vector<const char*> kExpressFees = {"10.00", "12.50", "8.00", "15.00", "20.00"};
// Empty entries leave that fee empty for the items that land on them, while their other fees are
// set.
const std::vector<const char*> kEmsFees = {"20.00", "", "25.00", "30.50"};
const std::vector<const char*> kPostFees = {"8.00", "12.50", "100.00", "6.00", ""};
const std::vector<const char*> kMaterials = {"纯棉", "棉麻", "涤纶", "不锈钢", "竹木", "陶瓷"};
// Chosen by i % 5: items 0 and 1 end in .00, item 2 in .90, item 3 in .50.
const std::vector<const char*> kCents = {".00", ".00", ".90", ".50", ".80"};

// The first digit is 1 to 9, so no string starts with 0; a count below 1 still gives one digit.
std::string digits(Random& rng, int count) {
  std::string s(1, static_cast<char>('1' + rng.between(0, 8)));
  while (static_cast<int>(s.size()) < count) s += static_cast<char>('0' + rng.between(0, 9));
  return s;
}

// Draws again while the string is already in `used`, which one build shares for seller, category,
// item and sku ids; each retry takes draws and shifts every later value.
std::string uniqueDigits(Random& rng, int count, std::set<std::string>& used) {
  for (;;) {
    std::string s = digits(rng, count);
    if (used.insert(s).second) return s;
  }
}

// money(59, ".90") gives "59.90".
std::string money(long whole, const char* cents) { return std::to_string(whole) + cents; }

// Deletes the entities rather than decoding them, so "&lt;包邮&gt; X" becomes "包邮 X".
std::string plainWords(std::string t) {
  for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&ldquo;", "&rdquo;"})
    t = text::replaceAll(t, entity, "");
  return t;
}

struct Title {
  std::string html;  // as the item page writes it
  std::string read;  // as the seller reads it
};

// The title as the item page writes it: some carry entities, as sellers' titles with & < > " did.
// The "&rdquo;" reads as an ASCII quote: the marketplace clean-up has always made it one.
Title makeTitle(Random& rng, const ShopPlan& plan, const std::vector<const char*>& nouns, int i) {
  // Depends on i alone: index (5i + 3) modulo the count; with the first shop's nine adjectives,
  // item 1 gets index 8, 夏季新款.
  const std::string adjective = plan.adjectives[static_cast<std::size_t>(i * 5 + 3) %
                                                plan.adjectives.size()];
  // Both picks are drawn for every form, even those that use only noun, so each title takes the
  // same number of draws.
  const std::string noun = rng.pick(nouns);
  const std::string other = rng.pick(nouns);
  // i % 9 chooses the form; remainders 0, 5, 7 and 8 fall to the plain one.
  switch (i % 9) {
    case 1: return {"&lt;包邮&gt; " + adjective + noun, "<包邮> " + adjective + noun};
    case 2: return {adjective + noun + " &amp; " + other + " 两件套", adjective + noun + " & " + other + " 两件套"};
    case 3: return {"&quot;爆款&quot;" + adjective + noun + " 特价", "\"爆款\"" + adjective + noun + " 特价"};
    case 4: return {"&ldquo;" + adjective + "&rdquo;" + noun + " 正品", "“" + adjective + "\"" + noun + " 正品"};
    case 6: return {"2012新款 " + adjective + " " + noun + " 包邮", "2012新款 " + adjective + " " + noun + " 包邮"};
    default: return {adjective + noun, adjective + noun};
  }
}

// Draws nothing: material, origin (one of the first three locations) and the last five digits of
// the id come from i and the id. Paragraphs are joined by \r\n, except a bare \n before the
// shipping note.
std::string makeDescription(const std::string& id, const std::string& title, const ShopPlan& plan,
                            int i) {
  const std::string material = kMaterials[static_cast<std::size_t>(i) % kMaterials.size()];
  std::string d;
  d += "<p style=\"text-align:center;\"><img align=\"absmiddle\" src=\"/imgextra/i2/" + id +
       "_d0.jpg\"></p>\r\n";
  d += "<p><span style=\"font-size:18px;color:#c00000;\"><strong>" + plainWords(title) +
       "</strong></span></p>\r\n";
  d += "<p>材质：" + material + ", 产地：" + kLocations[static_cast<std::size_t>(i) % 3] +
       ", 货号：" + id.substr(id.size() - 5) + "</p>\r\n";
  d += "<p>温馨提示：颜色以实物为准, 拍下请留言\"尺码\"或\"颜色\"哦！</p>";
  // The quotes are written \' because the description page holds the text inside a single-quoted
  // string.
  if (i % 3 == 0) d += "\r\n<p>掌柜\\'" + std::string(plan.nick) + "\\'说：不满意7天包退。</p>";
  if (i % 4 == 2) d += "\n<p>運費說明：偏远地区请先联系客服。</p>";
  if (i % 5 == 1)
    d += "\r\n<p><img align=\"absmiddle\" src=\"/imgextra/i2/" + id + "_d1.jpg\"></p>";
  return d;
}

// i % 5 sets the shape: 0 gives 3 colours by 3 others (9 skus), 1 gives 2 colours (2 skus), 2
// gives none (empty skus), 3 gives 2 by 2 (4), 4 gives 4 others (4).
void addSaleProperties(Random& rng, Item& item, bool clothing, int i, std::set<std::string>& used) {
  const auto& second = clothing ? kSizes : kPackages;
  auto choose = [&](const std::vector<PropValue>& from, int n) {
    std::vector<PropValue> chosen;
    // One draw sets the start of the run; start 6 in kColours with n 3 takes entries 6, 7, 0.
    std::size_t start = rng.next() % from.size();
    for (int k = 0; k < n; ++k) chosen.push_back(from[(start + static_cast<std::size_t>(k)) % from.size()]);
    return chosen;
  };
  std::vector<PropValue> colours, others;
  const int mode = i % 5;
  if (mode == 0) colours = choose(kColours, 3), others = choose(second, 3);
  if (mode == 1) colours = choose(kColours, 2);
  if (mode == 3) colours = choose(kColours, 2), others = choose(second, 2);
  if (mode == 4) others = choose(second, 4);

  for (const auto& v : colours) item.saleValues.push_back({v.code, text::gbk(v.title)});
  for (const auto& v : others) item.saleValues.push_back({v.code, text::gbk(v.title)});

  std::vector<std::string> keys;
  // With both lists the keys are their cross product, colour-major: colour 0 with every other,
  // then colour 1.
  if (!colours.empty() && !others.empty()) {
    for (const auto& c : colours)
      for (const auto& o : others) keys.push_back(";" + std::string(c.code) + ";" + o.code + ";");
  } else {
    for (const auto& v : colours) keys.push_back(";" + std::string(v.code) + ";");
    for (const auto& v : others) keys.push_back(";" + std::string(v.code) + ";");
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    Sku sku;
    sku.key = keys[k];
    sku.skuId = uniqueDigits(rng, 11, used);
    // Copies the item's price, so makeItem must set the price before calling this.
    sku.price = item.price;
    sku.stock = std::to_string(rng.between(0, 99));
    // Mode 3 marks skus 1 and 3, mode 4 sku 2; fourMembers marks sku 1 in mode 1 and sku 0 in mode
    // 4.
    sku.stockAsNumber = (mode == 3 && k % 2 == 1) || (mode == 4 && k == 2);
    sku.fourMembers = (mode == 1 && k == 1) || (mode == 4 && k == 0);
    item.skus.push_back(sku);
  }

  // One drawn "20000:" pair, then every sale value code in saleValues order; mode 2 leaves only
  // that pair.
  item.skuPvPairs = "20000:" + std::to_string(rng.between(3000000, 3999999)) + ";";
  for (const auto& v : item.saleValues) item.skuPvPairs += v.code + ";";
}

// Ties a built Category in cat.shops to its plan entry and a drawn marketplace category id; the
// pointer stays valid only while cat.shops is not resized.
struct FlatCategory {
  Category* category;
  const CategoryPlan* plan;
  std::string catId;
};

// `in` holds indexes into `all`, own category first; draws come in the order id, title picks,
// price, stock, sale properties.
Item makeItem(Random& rng, const ShopPlan& plan, std::size_t s, int i,
              const std::vector<std::size_t>& in, const std::vector<FlatCategory>& all,
              const std::string& shopCatId, std::set<std::string>& used) {
  Item item;
  item.id = uniqueDigits(rng, 11, used);
  item.shop = s;
  // A category listed only beside others (新品上市) has no nouns of its own: the shop's first that
  // has them stands in.
  const std::vector<const char*>* nouns = in.empty() ? &plan.nouns : &all[in[0]].plan->nouns;
  for (const FlatCategory& c : all)
    if (nouns->empty()) nouns = &c.plan->nouns;
  const Title title = makeTitle(rng, plan, *nouns, i);
  item.title = text::gbk(title.html);
  item.readTitle = text::gbk(title.read);
  // Items 7, 18, 29, … carry the title both in a span's attribute and as its text.
  item.listingTitle =
      i % 11 == 7 ? "<span title=\"" + item.title + "\">" + item.title + "</span>" : item.title;
  item.price = money(rng.between(plan.priceLo, plan.priceHi),
                     kCents[static_cast<std::size_t>(i) % kCents.size()]);
  // An item without a category takes the shop's own category id.
  item.catId = in.empty() ? shopCatId : all[in[0]].catId;
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (k) item.shopCategories += ",";
    item.shopCategories += all[in[k]].category->id;
  }
  // i % 7 of 5 gives 二手, of 6 gives 个人闲置, any other 全新.
  item.condition = text::gbk(i % 7 == 5 ? "二手" : i % 7 == 6 ? "个人闲置" : "全新");
  item.stock = std::to_string(rng.between(1, 500));
  // Index (i + 3s) mod 10: shop 1, item 2 gives index 5, 广东广州.
  item.location = text::gbk(kLocations[static_cast<std::size_t>(i + 3 * static_cast<int>(s)) %
                                       kLocations.size()]);
  item.freeShipping = i % 4 == 1;
  if (!item.freeShipping) {
    // i/4, i/3 and i/2 step the three fees at different rates; item 6 gets 12.50, 25.00 and 6.00.
    item.expressFee = kExpressFees[static_cast<std::size_t>(i / 4) % kExpressFees.size()];
    item.emsFee = kEmsFees[static_cast<std::size_t>(i / 3) % kEmsFees.size()];
    item.postFee = kPostFees[static_cast<std::size_t>(i / 2) % kPostFees.size()];
  }
  // Built from the html title; plainWords strips its entities for the heading.
  item.description = text::gbk(makeDescription(item.id, title.html, plan, i));
  item.pictures = i % 6;
  addSaleProperties(rng, item, plan.clothing, i, used);
  return item;
}

Catalogue build(int newItems) {
  Random rng(kSeed);
  Catalogue cat;
  std::set<std::string> used;
  const auto shopPlans = plans();
  std::vector<std::vector<FlatCategory>> shopCategories;
  std::vector<std::string> shopCatIds;
  // All shops are pushed before any FlatCategory takes a pointer into them, so a later push_back
  // cannot move the categories pointed to.
  for (std::size_t s = 0; s < shopPlans.size(); ++s) {
    const ShopPlan& plan = shopPlans[s];
    Shop shop;
    shop.slug = plan.slug;
    shop.name = text::gbk(plan.name);
    shop.nick = text::gbk(plan.nick);
    shop.sellerId = uniqueDigits(rng, 9, used);
    shop.layout = plan.layout;
    shop.heading = text::gbk(plan.heading);
    shop.addressWithSlash = plan.slash;
    for (const auto& c : plan.categories)
      shop.categories.push_back({uniqueDigits(rng, 9, used), text::gbk(c.name), {}});
    for (const auto& g : plan.groups) {
      CategoryGroup group{uniqueDigits(rng, 9, used), text::gbk(g.name), {}};
      for (const auto& c : g.subs)
        group.subcategories.push_back({uniqueDigits(rng, 9, used), text::gbk(c.name), {}});
      shop.groups.push_back(group);
    }
    cat.shops.push_back(std::move(shop));
  }

  for (std::size_t s = 0; s < shopPlans.size(); ++s) {
    const ShopPlan& plan = shopPlans[s];
    Shop& shop = cat.shops[s];

    // Every category of the shop in one list, flat ones first, then the sub-categories.
    std::vector<FlatCategory> all;
    for (std::size_t c = 0; c < plan.categories.size(); ++c)
      all.push_back({&shop.categories[c], &plan.categories[c], digits(rng, 8)});
    for (std::size_t g = 0; g < plan.groups.size(); ++g)
      for (std::size_t c = 0; c < plan.groups[g].subs.size(); ++c)
        all.push_back({&shop.groups[g].subcategories[c], &plan.groups[g].subs[c], digits(rng, 8)});
    // Own categories are dealt out in a fixed pattern by weight, so sizes are exact.
    std::vector<std::size_t> deal;
    // The first shop's weights 0, 5, 2, 2, 1 make a cycle of ten: of its 45 items, 连衣裙 gets 25,
    // 半身裙 and 衬衫 8 each, 特价区 4.
    for (std::size_t c = 0; c < all.size(); ++c)
      for (int w = 0; w < all[c].plan->weight; ++w) deal.push_back(c);
    const std::string shopCatId = digits(rng, 8);

    for (int i = 0; i < plan.itemCount; ++i) {
      std::vector<std::size_t> in;
      if (!deal.empty()) in.push_back(deal[static_cast<std::size_t>(i) % deal.size()]);
      // shareEvery is used as a divisor only when sharedCategory is set; the shared category is
      // skipped when it is already the item's own. In the last shop, 节日礼品 gets items 0, 6, … 474:
      // 80 items.
      if (plan.sharedCategory >= 0 && i % plan.shareEvery == 0 &&
          (in.empty() || in[0] != static_cast<std::size_t>(plan.sharedCategory)))
        in.push_back(static_cast<std::size_t>(plan.sharedCategory));
      // Taken before the push, so it is the new item's index in cat.items.
      const std::size_t index = cat.items.size();
      cat.items.push_back(makeItem(rng, plan, s, i, in, all, shopCatId, used));
      for (std::size_t c : in) all[c].category->items.push_back(index);
      shop.items.push_back(index);
    }
    shopCategories.push_back(std::move(all));
    shopCatIds.push_back(shopCatId);
  }

  // Items a shop gained since: drawn from a sequence of their own, so the others stay as they
  // were; they top the shop's listing and its first category (a group's first sub-category).
  Random later(kSeed + 1);
  // Nothing happens when newItems is 0 or less.
  for (std::size_t s = 0; s < shopPlans.size() && newItems > 0; ++s) {
    Shop& shop = cat.shops[s];
    auto& all = shopCategories[s];
    std::vector<std::size_t> in;
    // Flattened index 0: the first flat category, else the first group's first sub-category;
    // without categories the items use the plan's nouns and the shop's category id.
    if (!all.empty()) in.push_back(0);
    std::vector<std::size_t> added;
    for (int k = 0; k < newItems; ++k) {
      added.push_back(cat.items.size());
      // Numbered from itemCount, so every pattern keyed on i continues past the shop's own items.
      cat.items.push_back(makeItem(later, shopPlans[s], s, shopPlans[s].itemCount + k, in, all,
                                   shopCatIds[s], used));
    }
    // Put in front in their draw order: with 2 new items the listing starts with both, the first
    // drawn first.
    shop.items.insert(shop.items.begin(), added.begin(), added.end());
    if (!all.empty())
      all[0].category->items.insert(all[0].category->items.begin(), added.begin(), added.end());
  }
  // A category that holds no item, as a shop may have one: its listing page shows both pagers and
  // the page-info "1/1", and nothing between the pagers. Added last, with an id of its own, so that
  // every draw above stays as it was.
  for (Shop& shop : cat.shops)
    if (shop.slug == "shop57109237") shop.categories.push_back({"900000001", text::gbk("新品预告"), {}});
  return cat;
}

}  // namespace

// Linear scan, first match; ids are unique, as every id is drawn through `used`.
const Item* Catalogue::item(std::string_view id) const {
  for (const auto& it : items)
    if (it.id == id) return &it;
  return nullptr;
}

const Shop* Catalogue::shop(std::string_view slug) const {
  for (const auto& s : shops)
    if (s.slug == slug) return &s;
  return nullptr;
}

// Two passes put exact names first; the second skips them, so none is listed twice.
std::vector<const Shop*> Catalogue::search(std::string_view name) const {
  std::vector<const Shop*> found;
  if (name.empty()) return found;
  for (const auto& s : shops)
    if (s.name == name) found.push_back(&s);
  for (const auto& s : shops)
    if (s.name != name && text::contains(s.name, name)) found.push_back(&s);
  return found;
}

// Flat categories are searched before groups, and each group before its sub-categories.
std::optional<std::vector<std::size_t>> Catalogue::categoryItems(const Shop& shop,
                                                                 std::string_view id) const {
  for (const auto& c : shop.categories)
    if (c.id == id) return c.items;
  for (const auto& g : shop.groups) {
    if (g.id == id) {
      std::vector<std::size_t> merged;
      for (const auto& sub : g.subcategories) merged.insert(merged.end(), sub.items.begin(), sub.items.end());
      // A group's items are sorted by index and deduplicated, so its subs' listing order is lost:
      // subs {4, 9} and {2, 9} give {2, 4, 9}.
      std::sort(merged.begin(), merged.end());
      merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
      return merged;
    }
    for (const auto& sub : g.subcategories)
      if (sub.id == id) return sub.items;
  }
  return std::nullopt;
}

namespace {
std::atomic<int> gNewItems{0};
std::atomic<bool> gBuilt{false};
}  // namespace

// Before the build a negative n is stored as 0; afterwards nothing is stored and only a repeat of
// the stored count returns true.
bool setNewItems(int n) {
  if (gBuilt) return n == gNewItems;
  gNewItems = n < 0 ? 0 : n;
  return true;
}

const Catalogue& catalogue() {
  static const Catalogue c = [] {
    // Set before building, so any later setNewItems compares with the stored count instead of
    // storing a new one.
    gBuilt = true;
    return build(gNewItems);
  }();
  return c;
}

}  // namespace luxi::market
