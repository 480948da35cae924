/*
 * Reads the item's extra export fields from page text. Sale combinations come from a JSON object,
 * sale property aliases from list tags of the item page, and fees from the item-info text. A
 * location is split into province and city by the longest prefix found in one fixed place-name
 * list. Each function is independent and keeps no state beyond its compiled patterns and the name
 * list, built once.
 */
#include "export/item_details.h"

#include <json-c/json.h>

#include "text/gbk.h"
#include "text/pattern.h"
#include "text/references.h"
#include "text/text.h"

namespace luxi::exporting {
namespace {

// A member's value as text: strings as they are, anything else as its plain JSON text.
std::string valueText(json_object* value) {
  // A JSON null passes this check and the one below gives it "null"; the length is taken so that
  // embedded zero bytes stay in the text.
  if (json_object_is_type(value, json_type_string))
    return std::string(json_object_get_string(value),
                       static_cast<std::size_t>(json_object_get_string_len(value)));
  if (!value) return "null";
  return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
}

}  // namespace

std::string saleCombinationText(std::string_view objectText) {
  objectText = text::textOf(objectText);
  if (objectText.empty()) return {};
  json_tokener* tokener = json_tokener_new();
  if (!tokener) return {};
  json_object* root =
      json_tokener_parse_ex(tokener, objectText.data(), static_cast<int>(objectText.size()));
  // A cut or malformed text leaves the tokener short of success, so such text counts as unparsed
  // even when a partial root came back.
  const bool parsed = json_tokener_get_error(tokener) == json_tokener_success;
  json_tokener_free(tokener);

  std::string out;
  json_object* skuMap = nullptr;
  if (parsed && json_object_is_type(root, json_type_object) &&
      json_object_object_get_ex(root, "skuMap", &skuMap) &&
      json_object_is_type(skuMap, json_type_object)) {
    // json-c keeps an object's members in the order they stand in the text.
    json_object_object_foreach(skuMap, name, sku) {
      // Only members of exactly three members are used, which also keeps the loop below within the
      // three slots of values.
      if (!json_object_is_type(sku, json_type_object) || json_object_object_length(sku) != 3)
        continue;
      json_object* values[3] = {};
      int k = 0;
      json_object_object_foreach(sku, key, value) {
        (void)key;
        values[k++] = value;
      }
      // Entries are joined with nothing between them, e.g. {"p":"9.90","n":5,"id":"x7"} under
      // ";1:2;" gives "5:x7::;1:2;".
      out += valueText(values[1]) + ":" + valueText(values[2]) + "::" + name;
    }
  }
  // The root is released on every path past the parse, whatever its outcome.
  json_object_put(root);
  return out;
}

std::string salePropertyAliases(std::string_view itemPage) {
  static const text::Pattern pattern(R"~(<li data-value="(.*?)" title="(.*?)" class="tb-txt">)~");
  std::string out;
  for (const auto& m : text::searchAll(pattern, itemPage))
    out += text::subMatchText(m, itemPage, 1) + ":" + text::readableText(text::subMatchText(m, itemPage, 2)) + ";";
  return out;
}

Shipping readShipping(std::string_view itemInfoPage) {
  static const std::string kSellerPays = text::gbk("卖家承担运费");
  static const std::string kExpress = text::gbk("快递:(.*?)元");
  static const std::string kEms = text::gbk("EMS:(.*?)元");
  // Replies read "平邮:100.00元" with one colon; two are accepted as well.
  static const std::string kSurface = text::gbk("平邮::?(.*?)元");
  // Seller-pays is checked before any fee, so its fees are all "0" even when fee texts are present
  // too.
  if (text::contains(itemInfoPage, kSellerPays)) return {"1", "0", "0", "0"};
  const auto fee = [&](const std::string& pattern) {
    return text::numberToText(text::toNumber(text::extract(itemInfoPage, pattern, 1)));
  };
  // The order surface, EMS, express follows the Shipping members, not the pattern declarations.
  return {"2", fee(kSurface), fee(kEms), fee(kExpress)};
}

const std::string& placeNameList() {
  static const std::string list = text::gbk(
      "直辖市|河北|山西|内蒙古|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|湖南|广东|广西|海南|四川|贵州|云南|西藏|陕西|"
      "甘肃|青海|宁夏|新疆|台湾|香港|澳门|海外|北京|重庆|天津|上海|芜湖|阜阳|蚌埠|合肥|铜陵|宿州|亳州|淮南|池州|六安|安庆|滁州|"
      "宣城|巢湖|黄山|淮北|马鞍山|澳门半岛|离岛|泉州|福州|南平|宁德|漳州|厦门|三明|龙岩|莆田|白银|平凉|庆阳|嘉峪关|天水|张掖|定西|临夏|"
      "甘南|陇南|酒泉|武威|金昌|兰州|汕尾|揭阳|云浮|佛山|汕头|深圳|韶关|广州|潮州|河源|茂名|珠海|梅州|惠州|肇庆|湛江|江门|中山|"
      "阳江|清远|东莞|南宁|贵港|百色|来宾|河池|钦州|桂林|崇左|北海|贺州|玉林|防城港|柳州|梧州|黔西南|贵阳|安顺|遵义|黔南|黔东南|毕节|"
      "铜仁|六盘水|海口|三亚|承德|石家庄|唐山|邢台|张家口|廊坊|秦皇岛|衡水|沧州|保定|邯郸|洛阳|新乡|三门峡|周口|信阳|商丘|南阳|漯河|许昌|"
      "濮阳|焦作|鹤壁|安阳|平顶山|开封|驻马店|郑州|双鸭山|大兴安岭|绥化|牡丹江|七台河|哈尔滨|佳木斯|伊春|大庆|鹤岗|鸡西|齐齐哈尔|黑河|武汉|宜昌|襄阳|"
      "十堰|黄石|荆门|荆州|黄冈|鄂州|恩施|随州|咸宁|孝感|娄底|长沙|衡阳|岳阳|张家界|湘潭|湘西|怀化|永州|郴州|益阳|常德|邵阳|株洲|"
      "通化|长春|白山|白城|松原|辽源|四平|吉林|延边朝鲜族|苏州|宿迁|泰州|镇江|扬州|淮安|连云港|南通|常州|盐城|无锡|徐州|南京|新余|景德镇|"
      "赣州|宜春|鹰潭|抚州|吉安|萍乡|南昌|九江|上饶|本溪|盘锦|辽阳|营口|锦州|丹东|抚顺|鞍山|大连|沈阳|朝阳|铁岭|阜新|葫芦岛|锡林郭勒|"
      "乌海|呼伦贝尔|呼和浩特|赤峰|鄂尔多斯|阿拉善|兴安|乌兰察布|巴彦淖尔|通辽|包头|银川|固原|中卫|石嘴山|吴忠|海东|玉树|果洛|海南藏族|黄南|海北|西宁|海西|"
      "烟台|聊城|威海|淄博|莱芜|德州|东营|泰安|济宁|潍坊|枣庄|青岛|济南|菏泽|滨州|临沂|日照|太原|长治|晋中|忻州|临汾|运城|晋城|"
      "阳泉|吕梁|大同|朔州|铜川|商洛|安康|汉中|渭南|咸阳|西安|宝鸡|榆林|延安|凉山|自贡|泸州|遂宁|甘孜|阿坝|资阳|巴中|雅安|广安|"
      "眉山|南充|内江|宜宾|绵阳|广元|攀枝花|成都|达州|乐山|德阳|台北|高雄|嘉义|新竹|基隆|南投|台中|金门|台南|山南|日喀则|林芝|那曲|"
      "昌都|阿里|拉萨|香港岛|新界|九龙|乌鲁木齐|阿勒泰|昌吉|克拉玛依|吐鲁番|哈密|博尔塔拉|阿克苏|喀什|和田|塔城|伊犁|巴音郭楞|克孜勒苏柯尔克孜|昆明|玉溪|保山|曲靖|"
      "丽江|临沧|红河|西双版纳|迪庆|怒江|大理|昭通|德宏|文山|楚雄|普洱|嘉兴|丽水|绍兴|杭州|湖州|金华|温州|衢州|舟山|宁波|台州|海外"  );
  return list;
}

Place splitLocation(std::string_view location) {
  location = text::textOf(location);
  // Split once and kept; a name listed twice changes nothing.
  static const std::vector<std::string> names = text::split(placeNameList(), "|");
  std::size_t best = 0;
  for (const std::string& name : names)
    if (name.size() > best && location.substr(0, name.size()) == name) best = name.size();
  // No listed prefix: the whole location becomes the province and the city stays empty.
  if (best == 0) return {std::string(location), {}};
  return {std::string(location.substr(0, best)), std::string(location.substr(best))};
}

}  // namespace luxi::exporting
