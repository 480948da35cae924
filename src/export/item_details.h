#pragma once
// The parts of an item that item capture reads beyond the field rules: sale properties, shipping
// fees and the seller's place.

#include <string>
#include <string_view>

namespace luxi::exporting {

// The sale combination text of the item page's valItemInfo object text: for each skuMap member
// (in text order) whose value is an object of exactly three members, its second value, ":", its
// third value, "::" and the member's name. Numbers and other non-strings are written as their JSON
// text. Empty when the text is no JSON object or has no skuMap object.
std::string saleCombinationText(std::string_view objectText);

// "value code:title;" for each sale property value listed on the item page, in page order.
std::string salePropertyAliases(std::string_view itemPage);

struct Shipping {
  std::string bearer;   // 运费承担: "1" the seller pays, "2" the buyer pays
  std::string surface;  // 平邮
  std::string ems;      // EMS
  std::string express;  // 快递
};
// Reads the item-info page. Fees become numbers and back ("8.00" -> "8"); a fee not found is "0".
// Surface-mail fees read either "平邮:12.00元" or "平邮::12.00元".
Shipping readShipping(std::string_view itemInfoPage);

struct Place {
  std::string province;
  std::string city;
};
// Splits a location such as 浙江杭州: the province is the longest name of the place-name list that
// the location starts with, the city the rest. A location that starts with no listed name is all
// province; an empty location gives two empty texts.
Place splitLocation(std::string_view location);

// The place-name list (GBK), 384 names separated by "|".
const std::string& placeNameList();

}  // namespace luxi::exporting
