/*
 * Builds every text the local marketplace serves: HTML pages for the index, shop search, shop
 * home, listings and items, the block, busy, login, verification and missing-item pages, the
 * script answers for descriptions and item info, the addresses linking them, and item pictures.
 * Each page builder appends to one string in document order: documentHead leaves the head open for
 * scripts, then siteNav, an optional shop header and sidebar, the body and siteFooter. Chinese
 * literals pass through G and come out as GBK. Counts, dates and recommendations come from hashOf
 * over ids, slugs or queries, so the same inputs give the same page.
 */
#include "market/pages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "market/picture.h"
#include "text/gbk.h"
#include "text/text.h"

namespace luxi::market {
namespace {

// A UTF-8 literal of this file in GBK, converted once per literal.
const std::string& G(const char* utf8) {
  // The cache is keyed by the literal's address, not its text, so identical literals at different
  // addresses each get their own entry. References handed out stay valid because unordered_map
  // never moves its elements on rehash. The mutex lets concurrent page builders share the cache.
  static std::mutex mutex;
  static std::unordered_map<const char*, std::string> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(utf8);
  if (it == cache.end()) it = cache.emplace(utf8, text::gbk(utf8)).first;
  return it->second;
}

// Folds each byte in by xor and then multiply. Passing an earlier result as h chains hashes, which
// scriptLibrary, styleSheet and recommendations use to draw a fixed sequence of values. An empty
// string returns h unchanged.
std::uint64_t hashOf(std::string_view s, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Escapes text for HTML; GBK trail bytes are never one of these, so bytewise is safe.
std::string escapeHtml(std::string_view s) {
  // Only the four characters below change; a single quote passes through, so the result fits
  // element text and double-quoted attributes only.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Category names may hold "&amp;" as stored in the page; it is turned back into "&" so that
// percentEncode gives "A%26B" for "A&amp;B" rather than encoding the entity.
std::string decodeAmp(std::string_view s) { return text::replaceAll(s, "&amp;", "&"); }

std::string http(const std::string& hostPort) { return "http://" + hostPort; }

const Shop& shopOf(const Item& item) { return catalogue().shops[item.shop]; }

// The all-items listing address without a page number, as the shop's own links wrote it.
std::string allItemsBase(const Shop& shop, const std::string& H) {
  std::string a = shopAddress(shop, H);
  // shopAddress ends in a slash only for shops with addressWithSlash; adding one here gives
  // ".../slug/?search=y" either way.
  if (a.back() != '/') a += '/';
  return a + "?search=y";
}

// ---- Filler: what made the real pages heavy ----

// Minified script modules in the manner of the marketplace's script library, the same text on
// every page, as a browser cache would have held it. Item pages carried more of it than shop pages.
std::string scriptLibrary(int modules) {
  // Built once into one string with cut points: ends[0] after the opening preamble and ends[m + 1]
  // after module m, 65 in all.
  struct Library {
    std::string text;
    std::vector<std::size_t> ends;  // where each module ends
  };
  static const Library library = [] {
    static const char* words[] = {"sku",     "cart",   "rate",   "deal",    "shop",   "promo",
                                  "coupon",  "tab",    "gallery", "zoom",   "share",  "fav",
                                  "ww",      "bid",    "amount", "stock",   "ship",   "service",
                                  "recom",   "history", "report", "qrcode", "mini",   "buy",
                                  "toolbar", "nav",    "search", "suggest", "lazy",   "counter"};
    static const char* kinds[] = {"Panel", "Lite", "Box", "View", "Ctrl", "Mod"};
    Library lib;
    std::string& js = lib.text;
    js = "/*! tb-core 2012.04.01 */\n";
    js += "(function(S){var doc=document,win=window,UA=S.UA,D=S.DOM,E=S.Event;S.namespace(\"TB.Detail\");"
          "S.config({packages:[{name:\"tb\",tag:\"20120401\",path:\"/s/apps/\",charset:\"gbk\"}]});";
    lib.ends.push_back(js.size());
    std::uint64_t h = 7;
    for (int m = 0; m < 64; ++m) {
      // Each module's hash is chained from the previous one, so the 64 modules are the same on
      // every run. Separate bit ranges of h pick the word (h % 30), the kind ((h >> 8) % 6), a
      // number from 100 to 999, a timeout from 3 to 9 and a retry count from 0 to 2.
      h = hashOf(std::to_string(m), h);
      const std::string w = words[h % 30];
      const std::string kind = kinds[(h >> 8) % 6];
      std::string cap = w;
      // Capitalises the first letter; every word above starts with a lowercase ASCII letter, so
      // "zoom" with "View" gives "ZoomView".
      cap[0] = static_cast<char>(cap[0] - 'a' + 'A');
      cap += kind;
      const std::string n = std::to_string(100 + (h >> 16) % 900);
      js += "KISSY.add(\"tb/detail/" + w + "-" + n + "\",function(S,DOM,Event,IO){var D=DOM,E=Event,"
            "CFG={api:\"/json/" + w + ".htm\",timeout:" + std::to_string(3 + (h >> 20) % 7) +
            ",retry:" + std::to_string((h >> 24) % 3) + ",cls:\"tb-" + w + "\"};function " + cap +
            "(cfg){if(!(this instanceof " + cap + "))return new " + cap +
            "(cfg);this.cfg=S.merge(CFG,cfg||{});this._init()}S.augment(" + cap +
            ",S.EventTarget,{_init:function(){var self=this;E.on(D.query(\".J_" + cap +
            "\"),\"click\",function(ev){ev.preventDefault();self.toggle(ev.currentTarget)});"
            "E.on(win,\"resize\",S.buffer(function(){self.layout()},50))},toggle:function(el){"
            "D.toggleClass(el,self.cfg.cls+\"-on\");this.fire(\"toggle\",{target:el})},layout:function(){"
            "var r=D.viewportWidth(),t=D.get(\"#J_" + cap + "\");if(!t)return;D.css(t,{width:r>990?"
            "\"950px\":\"750px\"})},load:function(p){var self=this;IO({url:self.cfg.api,data:p,"
            "dataType:\"jsonp\",timeout:self.cfg.timeout,success:function(d){self.render(d)},error:"
            "function(){if(self.cfg.retry-->0)self.load(p)}})},render:function(d){var html=[];S.each("
            "d.list||[],function(o,i){html.push('<li class=\"'+self.cfg.cls+'-item\" data-index=\"'+i+'\">"
            "<a href=\"'+o.url+'\" target=\"_blank\">'+S.escapeHTML(o.title)+'</a><span>'+o.num+"
            "'</span></li>')});D.html(D.get(\"#J_" + cap + "List\"),html.join(\"\"))}});return " +
            cap + "},{requires:[\"dom\",\"event\",\"ajax\"]});\n";
      lib.ends.push_back(js.size());
    }
    return lib;
  }();
  // modules is clamped to 0..64 and picks a cut point: 0 keeps only the preamble, 64 keeps every
  // module. The closing text is appended in every case to close the wrapper function the preamble
  // opens.
  const std::size_t n = static_cast<std::size_t>(std::clamp(modules, 0, 64));
  return library.text.substr(0, library.ends[n]) + "})(KISSY);\n";
}

// 120 rules drawn from a chained hash like scriptLibrary, built once and inlined into the head of
// every page that calls documentHead.
const std::string& styleSheet() {
  static const std::string css = [] {
    static const char* blocks[] = {"tb-detail", "tb-property", "tb-gallery", "tb-meta",  "tb-key",
                                   "tb-amount", "tb-action",   "shop-list",  "pagination", "box",
                                   "cats-tree", "site-nav",    "footer",     "attributes", "tb-shop"};
    std::string s;
    std::uint64_t h = 11;
    for (int i = 0; i < 120; ++i) {
      h = hashOf(std::to_string(i), h);
      const std::string b = blocks[h % 15];
      s += "." + b + " ." + b + "-" + std::to_string(i) + "{margin:" + std::to_string(h % 12) +
           "px " + std::to_string((h >> 4) % 20) + "px;padding:" + std::to_string((h >> 8) % 8) +
           "px;line-height:" + std::to_string(16 + (h >> 12) % 10) + "px;color:#" +
           std::to_string(100 + (h >> 16) % 899) + ";background:#fff url(/s/img/sprite-" +
           std::to_string((h >> 20) % 9) + ".png) no-repeat 0 -" + std::to_string((h >> 24) % 400) +
           "px;}\n";
    }
    return s;
  }();
  return css;
}

// Opens the document and the head and leaves the head open: every caller adds its own scripts and
// then writes "</head>" itself. stylePath is appended to the host with a fixed query.
void documentHead(std::string& out, const std::string& title, const std::string& H,
                  const char* stylePath) {
  out += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\r\n<title>";
  out += title;
  out += "</title>\r\n<meta name=\"keywords\" content=\"";
  out += G("淘宝,掏宝,网上购物,C2C,在线交易,交易市场,网上交易,交易市场,网上买,网上卖,购物网站");
  out += "\" />\r\n<link rel=\"stylesheet\" href=\"" + http(H) + stylePath + "?t=20120401\" />\r\n";
  out += "<style type=\"text/css\">\r\n" + styleSheet() + "</style>\r\n";
}

// Login links, a quick menu and a hidden 32-entry category menu. Category numbers are 16 + 7i, so
// 16 for the first and 233 for the last; each of its six sub-links joins two names, cats[(i + 5j)
// % 32] and cats[(3i + j) % 32], so i = 1, j = 2 uses entries 11 and 5.
void siteNav(std::string& out, const std::string& H) {
  const std::string h = http(H);
  out += "<div id=\"site-nav\" class=\"site-nav\"><div class=\"site-nav-bd\"><p class=\"login-info\">";
  out += G("亲，欢迎来淘宝！请");
  out += "<a href=\"" + h + "/member/login.jhtml\" target=\"_top\">" + G("登录") + "</a> <a href=\"" +
         h + "/member/newbie.htm\" target=\"_top\">" + G("免费注册") + "</a></p><ul class=\"quick-menu\">";
  static const char* menu[][2] = {
      {"我要买", "/market/buy.htm"},     {"我的淘宝", "/my_taobao.htm"}, {"卖家中心", "/seller.htm"},
      {"联系客服", "/service.htm"},     {"购物车", "/cart.htm"},        {"收藏夹", "/favorite.htm"},
      {"网站导航", "/sitemap.htm"},     {"手机淘宝", "/wap.htm"},       {"淘宝商城", "/mall.htm"},
      {"聚划算", "/ju.htm"},            {"一淘", "/etao.htm"},          {"淘宝旅行", "/trip.htm"},
  };
  for (const auto& m : menu)
    out += "<li class=\"menu-item\"><div class=\"menu\"><a class=\"menu-hd\" href=\"" + h + m[1] +
           "\" target=\"_top\" rel=\"nofollow\">" + G(m[0]) + "<b></b></a></div></li>";
  out += "</ul></div></div>\r\n";
  // The big category menu that every page of the time dragged along.
  static const char* cats[] = {"女装", "男装", "内衣", "鞋靴", "箱包", "婴童", "家电", "数码",
                               "手机", "美妆", "珠宝", "眼镜", "手表", "运动", "户外", "乐器",
                               "游戏", "动漫", "影视", "美食", "生鲜", "零食", "鲜花", "宠物",
                               "农资", "房产", "装修", "建材", "家居", "百货", "汽车", "二手车"};
  out += "<div id=\"J_Category\" class=\"category-menu\" style=\"display:none\">";
  for (int i = 0; i < 32; ++i) {
    out += "<dl class=\"cat-menu-" + std::to_string(i) + "\"><dt><a href=\"" + h +
           "/market/list.htm?cat=" + std::to_string(16 + i * 7) + "\">" + G(cats[i]) + "</a></dt><dd>";
    for (int j = 0; j < 6; ++j)
      out += "<a href=\"" + h + "/market/list.htm?cat=" + std::to_string(16 + i * 7) + "&amp;sub=" +
             std::to_string(j) + "\">" + G(cats[(i + j * 5) % 32]) + G(cats[(i * 3 + j) % 32]) + "</a>";
    out += "</dd></dl>";
  }
  out += "</div>\r\n";
}

// Each footer link's address number is the hash of the link's text modulo 1000, so it is fixed per
// link.
void siteFooter(std::string& out, const std::string& H) {
  const std::string h = http(H);
  static const char* links[] = {"关于淘宝", "合作伙伴", "营销中心", "联系客服", "开放平台",
                                "诚征英才", "联系我们", "网站地图", "法律声明", "隐私权政策"};
  out += "<div id=\"footer\" class=\"footer\"><div class=\"footer-hd\"><p>";
  for (const char* l : links)
    out += "<a href=\"" + h + "/about/" + std::to_string(hashOf(l) % 1000) + ".htm\" target=\"_blank\">" +
           G(l) + "</a><b>|</b>";
  out += "</p></div><div class=\"footer-bd\"><p>";
  out += G("阿里巴巴集团：阿里巴巴网络 - 淘宝网 - 天猫 - 聚划算 - 一淘 - 阿里云计算 - 支付宝");
  out += "</p><p>";
  out += G("版权所有 2003-2012 增值电信业务经营许可证：浙B2-20080224");
  out += "</p></div></div>\r\n";
}

// Other items in a recommendation box, chosen from the seed.
void recommendations(std::string& out, std::uint64_t seed, int count, const char* heading,
                     const std::string& H) {
  // Needs at least one catalogue item, as the index is taken modulo the item count. seed is a
  // copy, advanced once per entry by chaining the entry number, and the same value also gives the
  // sold count (seed % 300); the same item may appear more than once.
  const auto& items = catalogue().items;
  out += "<div class=\"box tb-recommend\"><div class=\"hd\"><h3>" + G(heading) +
         "</h3></div><div class=\"bd\"><ul class=\"recommend-list tb-clearfix\">";
  for (int i = 0; i < count; ++i) {
    seed = hashOf(std::to_string(i), seed);
    const Item& it = items[seed % items.size()];
    out += "<li class=\"recommend-item\"><div class=\"img\"><a href=\"" + itemAddress(it, H) +
           "\" target=\"_blank\"><img src=\"" + pictureAddress(it, 0, 80, H) +
           "\" width=\"80\" height=\"80\" /></a></div><p class=\"title\"><a href=\"" +
           itemAddress(it, H) + "\" target=\"_blank\">" + it.title + "</a></p><p class=\"price\">" +
           G("&yen;") + "<em>" + it.price + "</em></p><p class=\"sold\">" + G("最近成交") + "<em>" +
           std::to_string(seed % 300) + "</em>" + G("笔") + "</p></li>";
  }
  out += "</ul></div></div>\r\n";
}

// Links to the home page, the all-items listing, the rating page and the shop introduction, in
// that order.
void shopHeader(std::string& out, const Shop& shop, const std::string& H) {
  const std::string home = shopAddress(shop, H);
  out += "<div id=\"hd\" class=\"shop-hd\"><div class=\"shop-sign\"><a href=\"" + home +
         "\"><img src=\"" + http(H) + "/s/sign/" + shop.slug + ".jpg\" width=\"950\" height=\"120\" alt=\"" +
         shop.name + "\" /></a><h1 class=\"shop-title\"><a href=\"" + home + "\">" + shop.name +
         "</a></h1></div><div class=\"shop-nav\"><ul class=\"menu-list\">";
  out += "<li class=\"menu selected\"><a href=\"" + home + "\"><span>" + G("首页") + "</span></a></li>";
  out += "<li class=\"menu\"><a href=\"" + allItemsBase(shop, H) + "\"><span>" + G("所有宝贝") +
         "</span></a></li>";
  out += "<li class=\"menu\"><a href=\"" + http(H) + "/rate/" + shop.sellerId + ".htm\"><span>" +
         G("信用评价") + "</span></a></li>";
  out += "<li class=\"menu\"><a href=\"" + http(H) + "/" + shop.slug + "/shop_intro.htm\"><span>" +
         G("店铺介绍") + "</span></a></li></ul></div></div>\r\n";
}

}  // namespace

// Only ASCII letters and digits pass; every other byte, including '-', '.', '_', '~' and each GBK
// byte, becomes '%' and two uppercase hex digits, so a space gives "%20" and the byte 0xB0 gives
// "%B0".
std::string percentEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {
// Read by listingPageSize and changed by setListingPageSize; atomic so it may be set while pages
// are being built.
std::atomic<int> pageSize{kListingPageSize};
}  // namespace

// Read by listingEntry to choose between the short and the full entry.
std::atomic<bool> leanEntries{false};

// Clamped to at least 1 so listingPageCount never divides by zero.
void setListingPageSize(int items) { pageSize = std::max(1, items); }
void setLeanListingEntries(bool lean) { leanEntries = lean; }
int listingPageSize() { return pageSize; }

// Ceiling division with a floor of one page: 45 items at 20 a page give (45 + 19) / 20 = 3 pages,
// and 0 items give 0, raised to 1, so an empty listing still has page 1.
int listingPageCount(std::size_t itemCount) {
  const std::size_t size = static_cast<std::size_t>(listingPageSize());
  return std::max(1, static_cast<int>((itemCount + size - 1) / size));
}

std::string shopAddress(const Shop& shop, const std::string& hostPort) {
  return http(hostPort) + "/" + shop.slug + (shop.addressWithSlash ? "/" : "");
}

// The result holds a raw '&'; categoryBox and listingPage pass it through escapeHtml before
// writing it into an href.
std::string categoryAddress(const Shop& shop, const std::string& categoryId,
                            const std::string& categoryName, const std::string& hostPort) {
  return http(hostPort) + "/" + shop.slug + "/category-" + categoryId +
         ".htm?search=y&catName=" + percentEncode(decodeAmp(categoryName));
}

std::string itemAddress(const Item& item, const std::string& hostPort) {
  return http(hostPort) + "/item.htm?id=" + item.id;
}

// The t value depends only on the item id, so every build of the item page gives the same
// description address.
std::string descriptionAddress(const Item& item, const std::string& hostPort) {
  return http(hostPort) + "/desc/" + item.id + ".htm?var=desc&t=" +
         std::to_string(1330000000 + hashOf(item.id) % 9000000);
}

// Like descriptionAddress, the t value is fixed per item, and the seller id comes from the item's
// shop.
std::string itemInfoAddress(const Item& item, const std::string& hostPort) {
  return http(hostPort) + "/detail/item_info.htm?itemId=" + item.id +
         "&sellerId=" + shopOf(item).sellerId + "&t=" + std::to_string(1330000000 + hashOf(item.id) % 7000000);
}

// Pictures are square: item id 123, k = 0 and size 80 give
// ".../bao/uploaded/i2/123_0.jpg_80x80.jpg".
std::string pictureAddress(const Item& item, int k, int size, const std::string& hostPort) {
  const std::string n = std::to_string(size);
  return http(hostPort) + "/bao/uploaded/i2/" + item.id + "_" + std::to_string(k) + ".jpg_" + n + "x" +
         n + ".jpg";
}

// Lists each shop with its item count, a note on its home layout and links to its first four
// items.
std::string indexPage(const std::string& H) {
  std::string out;
  documentHead(out, G("鹭溪演示市场 - 本地淘宝店铺"), H, "/s/index.css");
  out += "</head>\r\n<body>\r\n";
  siteNav(out, H);
  out += "<div id=\"page\"><h1>" + G("鹭溪演示市场") + "</h1><p>" +
         G("这些演示店铺的名字可以输入鹭溪的店铺名框里查询；宝贝链接可以粘贴到宝贝链接框里。") +
         "</p>\r\n<ul class=\"demo-shops\">\r\n";
  for (const Shop& shop : catalogue().shops) {
    out += "<li class=\"demo-shop\"><h2><a href=\"" + shopAddress(shop, H) + "\">" + shop.name +
           "</a></h2><p>" + std::to_string(shop.items.size()) + G(" 件宝贝") + " - ";
    switch (shop.layout) {
      // A flat shop without a heading gets a different note from one with a heading.
      case HomeLayout::Flat: out += G(shop.heading.empty() ? "分类列表，无标题" : "分类列表"); break;
      case HomeLayout::Groups: out += G("分组分类"); break;
      case HomeLayout::None: out += G("没有分类"); break;
      case HomeLayout::Blocked: out += G("首页返回访问受限页面"); break;
    }
    out += "</p><ul class=\"demo-items\">";
    for (std::size_t i = 0; i < std::min<std::size_t>(4, shop.items.size()); ++i) {
      const Item& it = catalogue().items[shop.items[i]];
      out += "<li><a href=\"" + itemAddress(it, H) + "\">" + it.title + "</a> " + it.price + G("元") +
             "</li>";
    }
    out += "</ul></li>\r\n";
  }
  out += "</ul></div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

// name is the raw query: escaped for the title and input value, percent-encoded for the script
// config and the item-search link.
std::string shopSearchPage(std::string_view name, const std::string& H) {
  const auto found = catalogue().search(name);
  const std::string q = escapeHtml(name);
  std::string out;
  documentHead(out, q + G(" - 店铺搜索 - 淘宝网"), H, "/s/search/shop-search.css");
  out += "<script type=\"text/javascript\">var g_config={appId:12,assetsHost:\"" + http(H) +
         "/s\",q:\"" + percentEncode(name) + "\",pageType:\"shopsearch\"};</script>\r\n";
  out += "<script type=\"text/javascript\">\r\n" + scriptLibrary(16) + "</script>\r\n";
  out += "</head>\r\n<body class=\"shop-search\">\r\n";
  siteNav(out, H);
  out += "<div id=\"header\"><div class=\"logo\"><a href=\"" + http(H) + "/\"><img src=\"" + http(H) +
         "/s/logo.png\" alt=\"" + G("淘宝网") + "\" /></a></div><div class=\"search-box\"><form "
         "action=\"" + http(H) + "/browse/shop_search.htm\" method=\"get\"><ul class=\"search-tab\">"
         "<li><a href=\"" + http(H) + "/search.htm?q=" + percentEncode(name) + "\">" + G("宝贝") +
         "</a></li><li class=\"selected\"><a href=\"#\">" + G("店铺") + "</a></li></ul>"
         "<input type=\"text\" name=\"q\" id=\"q\" value=\"" + q + "\" autocomplete=\"off\" />"
         "<button type=\"submit\">" + G("搜 索") + "</button></form></div></div>\r\n";
  out += "<div id=\"page\"><div class=\"col-main\"><div class=\"result-info\">" + G("搜索到") +
         " <em>" + std::to_string(found.size()) + "</em> " + G("家店铺") + "</div>\r\n";
  if (found.empty()) {
    out += "<div class=\"no-result\"><p>" + G("没有找到与") + " &ldquo;" + q + "&rdquo; " +
           G("相关的店铺。") + "</p><ul><li>" + G("看看输入的文字是否有误") + "</li><li>" +
           G("去掉可能不必要的字词，如“的”、“什么”等") + "</li></ul></div>\r\n";
  } else {
    out += "<ul class=\"list\" id=\"list-content\">\r\n";
    for (const Shop* shop : found) {
      const std::string home = shopAddress(*shop, H);
      // A shop's location is taken from its first item, and is empty when the shop has no items.
      const Item* first = shop->items.empty() ? nullptr : &catalogue().items[shop->items.front()];
      out += "<li class=\"list-item\">\r\n<ul class=\"clearfix\">\r\n<li class=\"list-img\"><a "
             "trace=\"shop\" href=\"" + home + "\" target=\"_blank\"><img src=\"" + http(H) +
             "/s/shoplogo/" + shop->slug + ".gif\" width=\"80\" height=\"80\" alt=\"" + shop->name +
             "\" /></a></li>\r\n<li class=\"list-info\">\r\n<h4><a trace=\"shop\" class=\"shop-name\" "
             "href=\"" + home + "\" target=\"_blank\">" + shop->name + "</a></h4>\r\n"
             "<p class=\"shop-info\"><span class=\"shop-info-list\"><label>" + G("掌柜:") +
             "</label><a trace=\"shop\" class=\"shop-nick\" href=\"" + home +
             "\" target=\"_blank\">" + shop->nick + "</a></span> <span class=\"shop-info-list\"><label>" +
             G("所在地:") + "</label>" + (first ? first->location : std::string()) + "</span></p>\r\n"
             "<p class=\"main-cat\"><label>" + G("主营宝贝:") + "</label>";
      for (std::size_t i = 0; i < std::min<std::size_t>(3, shop->items.size()); ++i) {
        const Item& it = catalogue().items[shop->items[i]];
        out += "<a href=\"" + itemAddress(it, H) + "\" target=\"_blank\">" + it.title + "</a> ";
      }
      out += "</p>\r\n</li>\r\n<li class=\"list-credit\"><a href=\"" + http(H) + "/rate/" +
             shop->sellerId + ".htm\" target=\"_blank\"><img src=\"" + http(H) + "/s/rank/s_red_" +
             std::to_string(1 + hashOf(shop->slug) % 5) + ".gif\" /></a></li>\r\n<li class=\"list-sales\">" +
             G("宝贝数") + " <em>" + std::to_string(shop->items.size()) + "</em></li>\r\n</ul>\r\n</li>\r\n";
    }
    out += "</ul>\r\n";
  }
  out += "</div><div class=\"col-sub\">";
  // Seeded from the query, so the same search shows the same sidebar.
  recommendations(out, hashOf(name), 12, "掌柜热卖", H);
  out += "</div></div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

// Stands alone, without documentHead, the site menu or the footer, so it is much smaller than the
// other pages; shopHomePage also returns it for blocked shops.
std::string blockPage(const std::string& H) {
  std::string out;
  out += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n<html>\r\n<head>\r\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\r\n<title>" +
         G("淘宝网 - 访问受限") + "</title>\r\n<style type=\"text/css\">body{font:12px/1.5 tahoma,arial,"
         "\\5b8b\\4f53;background:#fff;}#page{width:600px;margin:80px auto;}.hd{border-bottom:2px solid "
         "#f60;padding:8px 0;}.bd{padding:20px 10px;}.bd h2{font-size:16px;color:#c00;}.bd p{color:#666;}"
         "</style>\r\n</head>\r\n<body>\r\n<div id=\"page\"><div class=\"hd\"><a href=\"" + http(H) +
         "/\"><img src=\"" + http(H) + "/s/logo.png\" alt=\"" + G("淘宝网") + "\" /></a></div>\r\n"
         "<div class=\"bd\"><h2>" + G("我们的系统检测到您所在的网络对淘宝网的访问请求过于频繁。") +
         "</h2>\r\n<p>" + G("很抱歉，现在暂时无法处理您的请求。请您等待一段时间后再来访问。感谢您的支持。") +
         "</p>\r\n<p><a href=\"" + http(H) + "/\">" + G("返回淘宝网首页") + "</a></p></div></div>\r\n"
         "</body>\r\n</html>\r\n";
  return out;
}

std::string notFoundPage(const std::string& H) {
  std::string out;
  documentHead(out, G("淘宝网 - 页面不存在"), H, "/s/error.css");
  out += "</head>\r\n<body>\r\n";
  siteNav(out, H);
  out += "<div id=\"page\" class=\"error-page\"><h2>" + G("很抱歉，您要访问的页面不存在！") + "</h2><p><a href=\"" +
         http(H) + "/\">" + G("返回首页") + "</a></p></div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

// Needs no host: it has no links or stylesheet.
std::string busyPage() {
  return "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\r\n<title>" +
         G("淘宝网") + "</title>\r\n</head>\r\n<body>\r\n<div class=\"busy\"><p>" + G("系统繁忙，请稍后再试。") +
         "</p></div>\r\n</body>\r\n</html>\r\n";
}

std::string loginPage(const std::string& H) {
  std::string out;
  documentHead(out, G("淘宝网 - 登录"), H, "/s/login.css");
  out += "</head>\r\n<body>\r\n";
  siteNav(out, H);
  out += "<div id=\"page\" class=\"login-page\"><h2>" + G("请登录后继续访问") +
         "</h2>\r\n<form id=\"J_LoginForm\" action=\"" + http(H) +
         "/member/login.jhtml\" method=\"post\">\r\n<label>" + G("账户名：") +
         "</label><input type=\"text\" name=\"TPL_username\" />\r\n<label>" + G("密码：") +
         "</label><input type=\"password\" name=\"TPL_password\" />\r\n<button type=\"submit\">" +
         G("登录") + "</button>\r\n</form></div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

std::string verificationPage(const std::string& H) {
  std::string out;
  documentHead(out, G("淘宝网 - 安全验证"), H, "/s/punish.css");
  out += "<script src=\"" + http(H) + "/_____tmd_____/punish.js\"></script>\r\n</head>\r\n<body>\r\n";
  out += "<div id=\"nocaptcha\" class=\"nc-container\"><p>" + G("亲，请按住滑块，拖动到最右边") +
         "</p><div class=\"nc_scale\"><span class=\"nc_iconfont btn_slide\">&gt;&gt;</span></div></div>\r\n";
  out += "</body>\r\n</html>\r\n";
  return out;
}

// Repeats one unit of item-page fragments until bytes are reached and then cuts to exactly bytes,
// so the end may fall inside a unit or a GBK character; bytes 0 gives an empty string. The reserve
// covers the last whole unit before the cut.
std::string partialMarkerItemPage(std::size_t bytes) {
  const std::string unit = "<div class=\"tb-detail-hd\">\r\n<h3>" + G("<span>宝贝类型：</span><em>") +
                           "\"valItemInfo\":{<li data-value=\"1627207:28341\" title=\"" +
                           G("快递:EMS:平邮:") + "location:'\r\nvar desc='\r\n";
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

std::string missingItemPage(const std::string& H) {
  std::string out;
  documentHead(out, G("淘宝网 - 宝贝不存在"), H, "/s/error.css");
  out += "</head>\r\n<body>\r\n";
  siteNav(out, H);
  out += "<div id=\"page\" class=\"error-page\"><div class=\"error-notice\"><h2>" +
         G("很抱歉，您查看的宝贝不存在，可能已下架或者被转移。") + "</h2><ul><li>" +
         G("该宝贝可能已经下架或被删除") + "</li><li><a href=\"" + http(H) + "/\">" + G("返回淘宝网首页") +
         "</a></li></ul></div>";
  // A fixed seed, so every missing item shows the same 20 recommendations.
  recommendations(out, 99, 20, "您可能喜欢", H);
  out += "</div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

namespace {

// The category module of a shop's pages (home page and listing sidebar).
void categoryBox(std::string& out, const Shop& shop, const std::string& H) {
  // Writes nothing for a shop with no categories, no groups and no heading.
  if (shop.categories.empty() && shop.groups.empty() && shop.heading.empty()) return;
  out += "<div class=\"box J_TBox\" data-widget-type=\"Category\"><div class=\"hd\"><h3><span>" +
         G("宝贝分类") + "</span></h3></div>\r\n<div class=\"bd\"><ul class=\"cats-tree J_Cats\">\r\n";
  // The heading links to search.htm?search=y under the shop slug, a different address from the
  // all-items link in the shop header.
  if (!shop.heading.empty())
    out += "<li class=\"cat J_CatHeader\"><h4 class=\"cat-hd\"><a class=\"cat-name\" href=\"" +
           http(H) + "/" + shop.slug + "/search.htm?search=y\">" + shop.heading + "</a></h4></li>\r\n";
  for (const Category& c : shop.categories)
    out += "<li class=\"cat\"><h4 class=\"cat-hd\"><i class=\"cat-icon\"></i><a class=\"cat-name\" href=\"" +
           escapeHtml(categoryAddress(shop, c.id, c.name, H)) + "\">" + c.name + "</a></h4></li>\r\n";
  // Each group links to its own category address and lists its sub-categories beneath it.
  for (const CategoryGroup& g : shop.groups) {
    out += "<li class=\"cat expand\"><h4 class=\"cat-hd\"><i class=\"cat-icon fold-icon J_FoldIcon\"></i>"
           "<a class=\"cat-name\" href=\"" + escapeHtml(categoryAddress(shop, g.id, g.name, H)) + "\">" +
           g.name + "</a></h4>\r\n<ul class=\"cat-bd\">\r\n";
    for (const Category& c : g.subcategories)
      out += "<li class=\"sub-cat\"><a class=\"cat-name\" href=\"" +
             escapeHtml(categoryAddress(shop, c.id, c.name, H)) + "\">" + c.name + "</a></li>\r\n";
    out += "</ul>\r\n</li>\r\n";
  }
  out += "</ul></div></div>\r\n";
}

void shopSideBar(std::string& out, const Shop& shop, const std::string& H) {
  out += "<div class=\"col-sub\"><div class=\"box shop-card\"><div class=\"hd\"><h3>" + G("掌柜档案") +
         "</h3></div><div class=\"bd\"><dl><dt>" + G("掌　柜：") + "</dt><dd><a href=\"" +
         shopAddress(shop, H) + "\" class=\"shop-nick\">" + shop.nick + "</a></dd><dt>" + G("信　用：") +
         "</dt><dd><a href=\"" + http(H) + "/rate/" + shop.sellerId + ".htm\"><img src=\"" + http(H) +
         "/s/rank/s_red_3.gif\" /></a></dd><dt>" + G("好评率：") + "</dt><dd>99.8%</dd></dl></div></div>\r\n";
  categoryBox(out, shop, H);
  out += "<div class=\"box top-items\"><div class=\"hd\"><h3>" + G("宝贝排行榜") + "</h3></div><div "
         "class=\"bd\"><ol>";
  // Items are taken at (7i) % n: for 5 items that is 0, 2, 4, 1, 3, each once, but when n is a
  // multiple of 7 they repeat, so 7 items show the first item seven times.
  for (std::size_t i = 0; i < std::min<std::size_t>(10, shop.items.size()); ++i) {
    const Item& it = catalogue().items[shop.items[(i * 7) % shop.items.size()]];
    out += "<li><a href=\"" + itemAddress(it, H) + "\" target=\"_blank\"><img src=\"" +
           pictureAddress(it, 0, 60, H) + "\" /></a><p><a href=\"" + itemAddress(it, H) +
           "\" target=\"_blank\">" + it.title + "</a></p><p>" + G("售出") + "<em>" +
           std::to_string(hashOf(it.id) % 200) + "</em>" + G("件") + "</p></li>";
  }
  out += "</ol></div></div></div>\r\n";
}

// config is written as a script literal and must already be valid script text.
void pageScripts(std::string& out, const std::string& config, int modules) {
  out += "<script type=\"text/javascript\">var g_config=" + config + ";</script>\r\n";
  out += "<script type=\"text/javascript\">\r\n" + scriptLibrary(modules) + "</script>\r\n";
}

void listingEntry(std::string& out, const Item& it, const std::string& H) {
  const std::string link = itemAddress(it, H);
  // The lean entry keeps only the link, the listing title and the price.
  if (leanEntries) {
    out += "<li><div class=\"desc\"><a href=\"" + link + "\">" + it.listingTitle +
           "</a></div><div class=\"price\"><strong>" + it.price + G("元") + "</strong></div></li>\r\n";
    return;
  }
  // The sales and comment counts use the same id with different hash starts, so they differ from
  // each other but stay fixed per item.
  out += "<li class=\"item\">\r\n<div class=\"item-box\">\r\n<div class=\"pic\"><a href=\"" + link +
         "\" target=\"_blank\"><img src=\"" + pictureAddress(it, 0, 160, H) + "\" alt=\"" + it.title +
         "\" /></a></div>\r\n<div class=\"desc\"><a href=\"" + link +
         "\" target=\"_blank\" class=\"permalink\">" + it.listingTitle + "</a></div>\r\n"
         "<div class=\"price\"><span class=\"label\">" + G("一口价") + "</span><strong>" + it.price +
         G("元") + "</strong></div>\r\n<div class=\"sales-amount\">" + G("最近30天成交") + "<em>" +
         std::to_string(hashOf(it.id) % 120) + "</em>" + G("笔") + "</div>\r\n<div class=\"rating\"><a "
         "href=\"" + link + "&amp;on_comment=1\" target=\"_blank\">" + G("评论") + "(<em>" +
         std::to_string(hashOf(it.id, 3) % 80) + "</em>)</a></div>\r\n<div class=\"fav\"><a href=\"" +
         http(H) + "/favorite/add.htm?itemid=" + it.id + "\" target=\"_blank\">" + G("收藏") +
         "</a></div>\r\n</div>\r\n</li>\r\n";
}

// base is already HTML-escaped, so "&amp;pageNum=" is appended in the same form. The mini pager
// shows "page/count" with previous and next only. The full pager lists pages from page - 4 to page
// + 4 within 1..count, with "..." only after: page 7 of 20 shows 3 to 11 and the dots, page 18
// shows 14 to 20. A page beyond count lists no numbers and a previous link to page - 1.
void pager(std::string& out, const std::string& base, int page, int count, bool full) {
  out += full ? "<div class=\"pagination\">" : "<div class=\"pagination pagination-mini\">";
  if (!full)
    out += "<span class=\"page-info\">" + std::to_string(page) + "/" + std::to_string(count) + "</span>";
  if (page > 1)
    out += "<a class=\"page-prev\" href=\"" + base + "&amp;pageNum=" + std::to_string(page - 1) + "\">" +
           G("上一页") + "</a>";
  else
    out += "<span class=\"page-start\">" + G("上一页") + "</span>";
  if (full) {
    for (int p = std::max(1, page - 4); p <= std::min(count, page + 4); ++p)
      out += p == page ? "<span class=\"page-cur\">" + std::to_string(p) + "</span>"
                       : "<a href=\"" + base + "&amp;pageNum=" + std::to_string(p) + "\">" +
                             std::to_string(p) + "</a>";
    if (page + 4 < count) out += "<span class=\"page-break\">...</span>";
  }
  if (page < count)
    out += "<a class=\"page-next\" href=\"" + base + "&amp;pageNum=" + std::to_string(page + 1) + "\">" +
           G("下一页") + "</a>";
  else
    out += "<span class=\"page-end\">" + G("下一页") + "</span>";
  out += "</div>\r\n";
}

// Drops the slug's first four characters for the shop id; substr throws std::out_of_range on a
// slug shorter than four.
std::string shopConfig(const Shop& shop, const std::string& H) {
  return "{appId:2,assetsHost:\"" + http(H) + "/s\",shopId:\"" + shop.slug.substr(4) +
         "\",userId:\"" + shop.sellerId + "\",pageType:\"shop\",isShopPage:true}";
}

// rfind with position 0 is a starts-with test; any code with neither prefix gets the third name.
const char* propertyName(std::string_view code) {
  if (code.rfind("1627207:", 0) == 0) return "颜色分类";
  if (code.rfind("20509:", 0) == 0) return "尺码";
  return "套餐类型";
}

// Stock is written bare when stockAsNumber is set and quoted otherwise, and "oversold" is added
// only for SKUs with fourMembers, so entries differ in their member count.
std::string valItemInfo(const Item& item) {
  std::string s = "{\"defSelected\":-1,\"skuMap\":{";
  for (std::size_t i = 0; i < item.skus.size(); ++i) {
    const Sku& k = item.skus[i];
    if (i) s += ",";
    s += "\"" + k.key + "\":{\"skuId\":\"" + k.skuId + "\",\"price\":\"" + k.price + "\",\"stock\":" +
         (k.stockAsNumber ? k.stock : "\"" + k.stock + "\"");
    if (k.fourMembers) s += ",\"oversold\":false";
    s += "}";
  }
  // The closing brace stands after a space, as on the real pages.
  return s + "},\"propertyMemoMap\":{} }";
}

}  // namespace

std::string shopHomePage(const Shop& shop, const std::string& H) {
  // A blocked shop's home page is the block page, with no shop content.
  if (shop.layout == HomeLayout::Blocked) return blockPage(H);
  std::string out;
  documentHead(out, shop.name + G(" - 淘宝网"), H, "/s/shop/2012/shop-min.css");
  pageScripts(out, shopConfig(shop, H), 40);
  out += "</head>\r\n<body class=\"w950 shop-home\">\r\n";
  siteNav(out, H);
  shopHeader(out, shop, H);
  out += "<div id=\"bd\"><div class=\"layout grid-s5m0\">\r\n";
  shopSideBar(out, shop, H);
  out += "<div class=\"col-main\"><div class=\"box shop-banner\"><a href=\"" + allItemsBase(shop, H) +
         "\"><img src=\"" + http(H) + "/s/banner/" + shop.slug + ".jpg\" width=\"750\" height=\"250\" /></a>"
         "</div>\r\n<div class=\"box shop-recommend\"><div class=\"hd\"><h3>" + G("掌柜推荐") +
         "</h3></div><div class=\"bd\"><ul class=\"shop-list\">\r\n";
  // The recommendation box shows the shop's first twelve items in catalogue order.
  for (std::size_t i = 0; i < std::min<std::size_t>(12, shop.items.size()); ++i) {
    const Item& it = catalogue().items[shop.items[i]];
    out += "<li class=\"item\"><div class=\"pic\"><a href=\"" + itemAddress(it, H) +
           "\" target=\"_blank\"><img src=\"" + pictureAddress(it, 0, 160, H) + "\" /></a></div><p "
           "class=\"title\"><a href=\"" + itemAddress(it, H) + "\" target=\"_blank\">" + it.title +
           "</a></p><p class=\"price\">" + G("一口价") + "<strong>" + it.price + G("元") +
           "</strong></p></li>\r\n";
  }
  out += "</ul></div></div>\r\n";
  recommendations(out, hashOf(shop.slug), 16, "热销宝贝", H);
  out += "</div></div></div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

std::string listingPage(const Shop& shop, const std::string& categoryId, int page,
                        const std::string& H) {
  // Starts with all the shop's items, heading and pager base of the all-items listing; a category
  // id replaces all three.
  std::vector<std::size_t> items = shop.items;
  std::string heading = G("所有宝贝");
  std::string base = escapeHtml(allItemsBase(shop, H));
  if (!categoryId.empty()) {
    auto found = catalogue().categoryItems(shop, categoryId);
    // An unknown category gives an empty string, with no page at all.
    if (!found) return {};
    items = *found;
    // Top-level categories, groups and sub-categories are all searched, and a later match
    // overrides an earlier one.
    for (const auto& c : shop.categories)
      if (c.id == categoryId) heading = c.name, base = escapeHtml(categoryAddress(shop, c.id, c.name, H));
    for (const auto& g : shop.groups) {
      if (g.id == categoryId) heading = g.name, base = escapeHtml(categoryAddress(shop, g.id, g.name, H));
      for (const auto& c : g.subcategories)
        if (c.id == categoryId) heading = c.name, base = escapeHtml(categoryAddress(shop, c.id, c.name, H));
    }
  }
  const int count = listingPageCount(items.size());
  // page is raised to at least 1 but not limited to count; a page past the end gets an empty item
  // list.
  page = std::max(1, page);

  std::string out;
  // Reserved ahead to avoid repeated regrowth of the string while the page is appended.
  out.reserve(120000);
  documentHead(out, heading + " - " + shop.name + G(" - 淘宝网"), H, "/s/shop/2012/shop-min.css");
  pageScripts(out, shopConfig(shop, H), 34);
  out += "</head>\r\n<body class=\"w950 shop-search\">\r\n";
  siteNav(out, H);
  shopHeader(out, shop, H);
  out += "<div id=\"bd\"><div class=\"layout grid-s5m0\">\r\n";
  shopSideBar(out, shop, H);
  out += "<div class=\"col-main\"><div class=\"box search-result\"><div class=\"hd\"><h3>" + heading +
         "</h3><p class=\"result-count\">" + G("共") + " <em>" + std::to_string(items.size()) + "</em> " +
         G("件宝贝") + "</p></div>\r\n<div class=\"bd\">\r\n<div class=\"filter clearfix\"><ul class=\"sort\">";
  static const char* sorts[][2] = {{"默认排序", "default"}, {"人气", "hotsell"}, {"销量", "sale"},
                                   {"价格", "price"}, {"新品", "newOn"}};
  for (const auto& s : sorts)
    out += "<li><a href=\"" + base + "&amp;orderType=" + s[1] + "\">" + G(s[0]) + "</a></li>";
  out += "</ul></div>\r\n";
  pager(out, base, page, count, false);
  out += "<ul class=\"shop-list\">\r\n";
  const std::size_t size = static_cast<std::size_t>(listingPageSize());
  // Page 3 at 20 a page covers items 40 to 59, cut short at the list's end.
  const std::size_t first = static_cast<std::size_t>(page - 1) * size;
  for (std::size_t i = first; i < std::min(items.size(), first + size); ++i)
    listingEntry(out, catalogue().items[items[i]], H);
  out += "</ul>\r\n";
  pager(out, base, page, count, true);
  out += "</div></div>\r\n";
  // Seeded by the page number as well as the shop, so each page of a listing shows different
  // recommendations.
  recommendations(out, hashOf(shop.slug, static_cast<std::uint64_t>(page)), 12, "掌柜推荐", H);
  out += "</div></div></div>\r\n";
  siteFooter(out, H);
  out += "</body>\r\n</html>\r\n";
  return out;
}

std::string itemPage(const Item& item, const std::string& H) {
  const Shop& shop = shopOf(item);
  const std::uint64_t h = hashOf(item.id);
  std::string out;
  // Reserved ahead, as item pages are the largest, carrying all 64 script modules.
  out.reserve(170000);
  documentHead(out, item.title + G("-淘宝网"), H, "/s/apps/detail/tbsp.css");
  pageScripts(out, "{appId:1,assetsHost:\"" + http(H) + "/s\",toolbar:false,pageId:\"" + item.id +
                       "\",shopId:\"" + shop.slug.substr(4) + "\",sellerId:\"" + shop.sellerId +
                       "\",rstShopId:\"" + shop.slug.substr(4) + "\",rstShopcatlist:\"" +
                       item.shopCategories + "\",rstItemId:\"" + item.id + "\",isMall:false}",
              64);
  out += "</head>\r\n<body class=\"tb-detail-page\">\r\n";
  siteNav(out, H);
  shopHeader(out, shop, H);
  out += "<div id=\"page\"><div id=\"content\" class=\"tb-content\">\r\n<div id=\"detail\" class=\"tb-detail\">\r\n"
         "<div class=\"tb-wrap tb-clearfix\">\r\n<div class=\"tb-detail-hd\">\r\n<h3>" + item.title +
         "</h3>\r\n<p class=\"tb-subtitle\">" + G("掌柜推荐，品质保证，支持七天无理由退换货") +
         "</p>\r\n</div>\r\n<div class=\"tb-property\">\r\n<ul class=\"tb-meta\">\r\n"
         "<li id=\"J_StrPriceModBox\" class=\"tb-detail-price\"><span class=\"tb-property-type\">" +
         G("一口价") + "</span><strong class=\"tb-rmb-num\"><em class=\"tb-rmb\">&yen;</em>" + item.price +
         "</strong></li>\r\n<li class=\"tb-detail-ship\" id=\"J_WlMsg\"><span class=\"tb-property-type\">" +
         G("运　　费") + "</span><div class=\"tb-postAge\" id=\"J_PostAge\">" + G("运费加载中...") +
         "</div></li>\r\n<li class=\"tb-sold-out\"><span class=\"tb-property-type\">" + G("30天售出") +
         "</span><em class=\"J_TDealCount\">" + std::to_string(h % 500) + "</em>" + G("件") +
         "</li>\r\n<li class=\"tb-item-type\"><span>" + G("宝贝类型：") + "</span><em>" + item.condition +
         "</em></li>\r\n</ul>\r\n<div class=\"tb-key\"><div class=\"tb-skin\">\r\n";
  // Groups consecutive sale values by their property prefix, the code up to and including its
  // first ':'. The inner loop always takes at least the first value, so the outer loop advances.
  // Values of one property split apart by another form separate groups. A code without ':' gives
  // an empty prefix, which every later code starts with, so all remaining values join one group.
  for (std::size_t i = 0; i < item.saleValues.size();) {
    const std::string prop = item.saleValues[i].code.substr(0, item.saleValues[i].code.find(':') + 1);
    const char* name = propertyName(item.saleValues[i].code);
    out += "<dl class=\"J_Prop tb-prop tb-clearfix\"><dt class=\"tb-property-type\">" + G(name) +
           "</dt><dd><ul data-property=\"" + G(name) + "\" class=\"J_TSaleProp tb-clearfix\">\r\n";
    for (; i < item.saleValues.size() && item.saleValues[i].code.rfind(prop, 0) == 0; ++i)
      out += "<li data-value=\"" + item.saleValues[i].code + "\" title=\"" + item.saleValues[i].title +
             "\" class=\"tb-txt\"><a href=\"#\"><span>" + item.saleValues[i].title + "</span></a><i>" +
             G("已选中") + "</i></li>\r\n";
    out += "</ul></dd></dl>\r\n";
  }
  out += "<dl class=\"tb-amount tb-clearfix\"><dt class=\"tb-property-type\">" + G("数量") +
         "</dt><dd><span class=\"tb-stock\" id=\"J_Stock\"><a href=\"#\" hidefocus class=\"tb-reduce "
         "J_Reduce\">-</a><input id=\"J_IptAmount\" type=\"text\" class=\"tb-text\" value=\"1\" "
         "maxlength=\"8\" title=\"" + G("请输入购买量") + "\" /><a href=\"#\" hidefocus class=\"tb-increase "
         "J_Increase\">+</a>" + G("件") + "</span><em>(" + G("库存") +
         "<span id=\"J_SpanStock\" class=\"tb-count\">" + item.stock + "</span>" + G("件") +
         ")</em></dd></dl>\r\n<div class=\"tb-action tb-clearfix\"><div class=\"tb-btn-buy\"><a href=\"#\" "
         "title=\"" + G("点击此按钮，到下一步确认购买信息。") + "\" class=\"J_LinkBuy\">" + G("立刻购买") +
         "</a></div><div class=\"tb-btn-add\"><a href=\"#\" class=\"J_LinkAdd\">" + G("加入购物车") +
         "</a></div></div>\r\n</div></div>\r\n<form id=\"J_FrmBid\" name=\"bidForm\" action=\"" + http(H) +
         "/auction/buy_now.jhtml\" method=\"post\">\r\n<input type=\"hidden\" name=\"item_id\" value=\"" +
         item.id + "\" />\r\n<input type=\"hidden\" name=\"auction_id\" value=\"" + item.id +
         "\" />\r\n<input type=\"hidden\" name=\"seller_id\" value=\"" + shop.sellerId +
         "\" />\r\n<input type=\"hidden\" name=\"current_price\" value= \"" + item.price +
         "\"/>\r\n<input type=\"hidden\" name=\"quantity\" value=\"1\" />\r\n<input type=\"hidden\" "
         "name=\"skuId\" value=\"\" />\r\n<input type=\"hidden\" name=\"skuInfo\" value=\"\" />\r\n</form>\r\n"
         "</div>\r\n<div class=\"tb-gallery\">\r\n<div class=\"tb-booth tb-pic tb-s310\"><a href=\"" +
         pictureAddress(item, 0, 400, H) + "\" target=\"_blank\"><img id=\"J_ImgBooth\" src=\"" +
         pictureAddress(item, 0, 310, H) + "\" alt=\"" + item.title + "\" /></a></div>\r\n"
         "<ul id=\"J_UlThumb\" class=\"tb-thumb tb-clearfix\">\r\n";
  // One thumbnail per picture index, the first marked selected; zero pictures give an empty list.
  for (int k = 0; k < item.pictures; ++k)
    out += std::string(k == 0 ? "<li class=\"tb-selected\">" : "<li>") +
           "<div class=\"tb-pic tb-s40\"><a href=\"#\"><img src=\"" + pictureAddress(item, k, 40, H) +
           "\" /></a></div></li>\r\n";
  out += "</ul>\r\n</div>\r\n</div>\r\n<div id=\"J_itemViewed\" catId=\"" + item.catId +
         "\" data-value='{\"itemId\":\"" + item.id + "\",\"xid\":\"\",\"pic\":\"" +
         pictureAddress(item, 0, 80, H) + "\",\"price\":\"" + item.price + "\"}'></div>\r\n";

  out += "<div class=\"tb-shop-info\"><div class=\"tb-shop-name\"><h3><a href=\"" + shopAddress(shop, H) +
         "\" target=\"_blank\">" + shop.name + "</a></h3></div><div class=\"tb-shop-seller\"><dl><dt>" +
         G("掌　柜：") + "</dt><dd><a href=\"" + shopAddress(shop, H) + "\" class=\"tb-seller-name\">" +
         shop.nick + "</a></dd></dl></div><div class=\"tb-shop-rate\"><dl><dt>" + G("描述相符") +
         "</dt><dd>4.8</dd><dt>" + G("服务态度") + "</dt><dd>4.9</dd><dt>" + G("发货速度") +
         "</dt><dd>4.8</dd></dl></div></div>\r\n";
  out += "<div id=\"J_TabBar\" class=\"tb-tabbar\"><ul><li class=\"selected\"><a href=\"#description\">" +
         G("宝贝详情") + "</a></li><li><a href=\"#reviews\">" + G("评价详情") + "</a></li><li><a "
         "href=\"#deal-record\">" + G("成交记录") + "</a></li></ul></div>\r\n";
  static const char* attributes[][2] = {{"品牌", "其他"},      {"货号", ""},        {"材质", "纯棉"},
                                        {"产地", "中国大陆"},  {"上市年份季节", "2012年春季"},
                                        {"风格", "简约"},      {"适用人群", "通用"}, {"包装", "独立包装"}};
  out += "<div id=\"attributes\" class=\"attributes\"><ul class=\"attributes-list\">\r\n";
  for (const auto& a : attributes) {
    // The one attribute with an empty value shows the item id from its seventh character on; an id
    // shorter than six characters makes substr throw.
    const std::string v = a[1][0] ? G(a[1]) : item.id.substr(6);
    out += "<li title=\"" + v + "\">" + G(a[0]) + ":&nbsp;" + v + "</li>\r\n";
  }
  out += "</ul></div>\r\n<div id=\"description\" class=\"J_DetailSection tshop-psm\"><div id=\"J_DivItemDesc\" "
         "class=\"content\">" + G("描述加载中") + "</div></div>\r\n";

  static const char* reviews[] = {"质量很好，和描述的一样，很满意！", "物流很快，包装也很仔细。",
                                  "掌柜服务态度很好，下次还来。", "东西不错，性价比高。",
                                  "颜色和图片有一点色差，总体还可以。", "第二次购买了，一如既往的好。"};
  out += "<div id=\"reviews\" class=\"J_DetailSection\"><div class=\"rate-summary\"><em>4.8</em>" +
         G("分") + "</div><ul class=\"rate-list\">\r\n";
  // 24 reviews, each drawn from the item hash chained with its number; the SKU cell stays empty
  // when the item has no sale values, which also avoids a modulo by zero.
  for (int r = 0; r < 24; ++r) {
    const std::uint64_t rh = hashOf(std::to_string(r), h);
    out += "<li class=\"rate-item\"><div class=\"rate-user\">" + G("买家") + "t***" +
           std::to_string(rh % 100) + "</div><div class=\"rate-content\">" + G(reviews[rh % 6]) +
           "</div><div class=\"rate-date\">2012-0" + std::to_string(1 + rh % 4) + "-" +
           std::to_string(10 + rh % 18) + "</div><div class=\"rate-sku\">" +
           (item.saleValues.empty() ? std::string() : G("颜色分类") + ":" + item.saleValues[rh % item.saleValues.size()].title) +
           "</div></li>\r\n";
  }
  out += "</ul></div>\r\n<div id=\"deal-record\" class=\"J_DetailSection\"><table class=\"tb-deal\"><thead><tr><th>" +
         G("买家") + "</th><th>" + G("拍下价格") + "</th><th>" + G("数量") + "</th><th>" + G("付款时间") +
         "</th></tr></thead><tbody>";
  // 20 deal records on consecutive days from the 10th to the 29th.
  for (int r = 0; r < 20; ++r)
    out += "<tr><td>b***" + std::to_string(hashOf(std::to_string(r), h + 1) % 100) + "</td><td>" + item.price +
           "</td><td>1</td><td>2012-03-" + std::to_string(10 + r) + " 1" + std::to_string(r % 10) + ":2" +
           std::to_string(r % 6) + "</td></tr>";
  out += "</tbody></table></div>\r\n</div>\r\n";
  // Seeds h and h + 1 give the two boxes different items.
  recommendations(out, h, 36, "看了该宝贝的人还看了", H);
  recommendations(out, h + 1, 36, "掌柜推荐", H);
  out += "</div></div>\r\n";
  siteFooter(out, H);
  // The setup script names the description and item-info addresses, which descriptionPage and
  // itemInfoPage answer. The init address keeps a raw '&' as it stands inside a script string.
  out += "<script type=\"text/javascript\">\r\nTShop.Setup({\r\n\t\"api\":{\"descUrl\":\"" +
         descriptionAddress(item, H) + "\",\"fetchDcUrl\":\"" + http(H) + "/json/dc.htm\"},\r\n"
         "\t\"apiItemInfo\":\"" + itemInfoAddress(item, H) + "\",\r\n\t\"apiItemDesc\":\"" +
         descriptionAddress(item, H) + "\",\r\n\t\"initApi\":\"" + http(H) + "/detail/init.htm?itemId=" +
         item.id + "&sellerId=" + shop.sellerId + "&skuPvPairs=" + item.skuPvPairs +
         "&showShopProm=1&callback=onInit\",\r\n\t\"itemDO\":{\"itemId\":\"" + item.id + "\",\"userId\":\"" +
         shop.sellerId + "\",\"categoryId\":\"" + item.catId + "\",\"reservePrice\":\"" + item.price +
         "\",\"quantity\":\"" + item.stock + "\"},\r\n\t\"valItemInfo\":" + valItemInfo(item) +
         ",\r\n\t\"isAutoSelectSku\":false\r\n});\r\n</script>\r\n</body>\r\n</html>\r\n";
  return out;
}

std::string descriptionText(const Item& item, const std::string& H) {
  return text::replaceAll(item.description, "src=\"/", "src=\"" + http(H) + "/");
}

std::string descriptionPage(const Item& item, const std::string& H) {
  // The description is wrapped as a single-quoted script string assigned to desc.
  return "var desc='" + descriptionText(item, H) + "';";
}

std::string itemInfoPage(const Item& item, const std::string& H) {
  // Free shipping gives one fixed text; otherwise each non-empty fee is added, space-separated,
  // and with no fees set carriage stays empty.
  std::string carriage;
  if (item.freeShipping) {
    carriage = G("卖家承担运费");
  } else {
    if (!item.expressFee.empty()) carriage += G("快递:") + item.expressFee + G("元");
    if (!item.emsFee.empty()) carriage += (carriage.empty() ? "" : " ") + G("EMS:") + item.emsFee + G("元");
    if (!item.postFee.empty()) carriage += (carriage.empty() ? "" : " ") + G("平邮:") + item.postFee + G("元");
  }
  const std::uint64_t h = hashOf(item.id);
  // soldTotal is h % 500 on the same hash as the 30-day sold count on the item page, so both show
  // the same number.
  return "var TB=window.TB||{};TB.detailSkip=TB.detailSkip||{};\r\n(function(d){\r\nd.item={\r\n"
         "\titemId:'" + item.id + "',\r\n\tsellerId:'" + shopOf(item).sellerId + "',\r\n\tlocation:'" +
         item.location + "',\r\n\tcarriage:'" + carriage + "',\r\n\tquantity:'" + item.stock +
         "',\r\n\tsoldTotal:'" + std::to_string(h % 500) + "',\r\n\tshopUrl:'" + shopAddress(shopOf(item), H) +
         "',\r\n\tpromotion:''\r\n};\r\nif(window.onItemInfo){window.onItemInfo(d)}\r\n})(TB.detailSkip);\r\n";
}

std::string picture(const Item& item, int k, int size) {
  // The picture index is multiplied by a large odd constant and xored into the item's hash, so
  // each index of an item gets its own picture; k = 0 uses the item hash unchanged.
  return drawPicture(hashOf(item.id) ^ (static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull), size);
}

}  // namespace luxi::market
