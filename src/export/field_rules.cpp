#include "export/field_rules.h"

#include <mutex>
#include <string_view>

#include "text/gbk.h"
#include "text/text.h"

namespace luxi::exporting {
namespace {

// Column name and pattern, in CSV column order. A pattern stands as stored: one backslash is one
// backslash byte.
constexpr std::string_view kRules[kColumnCount][2] = {
    {"宝贝名称", kTitlePattern},
    {"宝贝类目", R"~(<div id="J_itemViewed" catId="(.*?)")~"},
    {"店铺类目", R"~(rstShopcatlist:"(.*?)")~"},
    {"新旧程度", R"~(<span>宝贝类型：<\/span><em>(.*?)<\/em>)~"},
    {"省", R"~("apiItemInfo":"(.*?)")~"},
    {"城市", ""},
    {"出售方式", ""},
    {"宝贝价格", R"~(name="current_price".*?value= "(.*?)")~"},
    {"加价幅度", ""},
    {"宝贝数量", R"~(<span id="J_SpanStock" class="tb-count">(.*?)<\/span>)~"},
    {"有效期", ""},
    {"运费承担", ""},
    {"平邮", ""},
    {"EMS", ""},
    {"快递", ""},
    {"付款方式", ""},
    {"支付宝", ""},
    {"发票", ""},
    {"保修", ""},
    {"自动重发", ""},
    {"放入仓库", ""},
    {"橱窗推荐", ""},
    {"发布时间", ""},
    {"心情故事", ""},
    {"宝贝描述", R"~("apiItemDesc":"(.*?)")~"},
    {"宝贝图片", ""},
    {"宝贝属性", ""},
    {"团购价", ""},
    {"最小团购件数", ""},
    {"邮费模版ID", ""},
    {"会员打折", ""},
    {"修改时间", ""},
    {"上传状态", ""},
    {"图片状态", ""},
    {"返点比例", ""},
    {"新图片", ""},
    {"销售属性组合", ""},
    {"用户输入ID串", ""},
    {"用户输入名-值对", ""},
    {"销售属性别名", ""},
};

std::string headerText() {
  std::string header;
  for (int i = 0; i < kColumnCount; ++i) {
    if (i) header += ',';
    header += kRules[i][0];
  }
  return text::gbk(header + "\r\n");
}

}  // namespace

const std::string& fieldRuleTable() {
  static const std::string table = [] {
    std::string utf8;
    for (int i = 0; i < kColumnCount; ++i) {
      if (i) utf8 += "\r\n";
      utf8 += kRules[i][0];
      utf8 += '=';
      utf8 += kRules[i][1];
    }
    return text::gbk(utf8);
  }();
  return table;
}

FieldRules buildFieldRules() {
  FieldRules rules;
  rules.csvHeader = headerText();
  // Columns and patterns are tied by position only: the name before the first "=" is dropped.
  for (const std::string& line : text::split(fieldRuleTable(), "\r\n")) {
    const long eq = text::find(line, "=");
    rules.patterns.push_back(eq > 0 ? line.substr(static_cast<std::size_t>(eq)) : line);
  }
  return rules;
}

namespace {

std::mutex fieldRulesMutex;
// Never deleted: an export may still read the rules while the process ends.
std::shared_ptr<const FieldRules>& programFieldRules() {
  static auto* rules = new std::shared_ptr<const FieldRules>(std::make_shared<const FieldRules>());
  return *rules;
}

}  // namespace

std::shared_ptr<const FieldRules> fieldRules() {
  std::lock_guard lock(fieldRulesMutex);
  return programFieldRules();
}

void setUpFieldRules() {
  auto next = std::make_shared<const FieldRules>(buildFieldRules());
  std::lock_guard lock(fieldRulesMutex);
  programFieldRules() = std::move(next);
}

}  // namespace luxi::exporting
