#include "text/pattern.h"

#include <cstring>
#include <unordered_map>

#include <boost/regex.hpp>

#include "text/required_parts.h"
#include "text/text.h"

namespace luxi::text {

struct Pattern::Impl {
  boost::regex re;
  // Checked before the engine runs: a text without them cannot match (see required_parts.h).
  std::vector<RequiredPart> parts;
};

struct PatternAccess {
  using Impl = Pattern::Impl;
  static const Impl* impl(const Pattern& p) { return p.impl_.get(); }
};

Pattern::Pattern(std::string_view expression) {
  expression = textOf(expression);
  try {
    // Boost's Perl defaults are the program's rules: the dot takes line breaks, ^ and $ match
    // at them, case counts.
    impl_ = std::make_unique<Impl>(Impl{boost::regex(expression.begin(), expression.end(),
                                                     boost::regex_constants::perl),
                                        requiredParts(expression)});
  } catch (const std::exception&) {
    impl_.reset();
  }
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

namespace {

// Searches [from, end) of `text`; offsets in the result count from text's first byte. Returns
// false when nothing matched or the engine gave up.
bool searchRange(const PatternAccess::Impl& pattern, std::string_view text, std::size_t from,
                 SearchResult& out) {
  out.clear();
  const std::size_t skip = firstMatchStart(pattern.parts, text.substr(from));
  if (skip == std::string_view::npos) return false;
  // The engine starts where the first match can start, not at `from`: on an item page its own
  // scan for a starting byte tries every '<' before the marker. `from` stays the text's start for
  // ^, \b and look-behinds, so the match is the one a search from `from` finds.
  const auto base = text.begin() + static_cast<std::ptrdiff_t>(from);
  const auto first = base + static_cast<std::ptrdiff_t>(skip);
  boost::match_results<std::string_view::const_iterator> m;
  try {
    if (!boost::regex_search(first, text.end(), m, pattern.re,
                             skip > 0 ? boost::match_prev_avail : boost::match_default, base))
      return false;
  } catch (const std::exception&) {
    // The engine's complexity or memory limit on a hostile page: treated as no match.
    return false;
  }
  out.resize(m.size());
  for (std::size_t g = 0; g < m.size(); ++g) {
    if (!m[g].matched) continue;
    out[g].matched = true;
    out[g].offset = static_cast<long>(m[g].first - text.begin());
    out[g].length = static_cast<long>(m[g].second - m[g].first);
  }
  return true;
}

}  // namespace

SearchResult search(const Pattern& pattern, std::string_view text, long start) {
  SearchResult result;
  text = textOf(text);
  const PatternAccess::Impl* impl = PatternAccess::impl(pattern);
  if (!impl || text.empty() || start < 1 || static_cast<std::size_t>(start) > text.size())
    return result;
  searchRange(*impl, text, static_cast<std::size_t>(start - 1), result);
  return result;
}

void forEachMatch(const Pattern& pattern, std::string_view text,
                  const std::function<void(const SearchResult&)>& each) {
  // The text's end is found once here; every search below runs within it.
  text = textOf(text);
  const PatternAccess::Impl* impl = PatternAccess::impl(pattern);
  if (!impl || text.empty()) return;
  std::size_t from = 0;
  SearchResult r;
  while (from <= text.size()) {
    if (!searchRange(*impl, text, from, r)) break;
    const std::size_t end = static_cast<std::size_t>(r[0].offset + r[0].length);
    const bool empty = r[0].length == 0;
    each(r);
    if (empty || end >= text.size()) break;
    from = end;
  }
}

std::vector<SearchResult> searchAll(const Pattern& pattern, std::string_view text) {
  std::vector<SearchResult> all;
  forEachMatch(pattern, text, [&](const SearchResult& r) { all.push_back(r); });
  return all;
}

std::string_view subMatchView(const SearchResult& result, std::string_view text, int group) {
  if (group < 0 || static_cast<std::size_t>(group) >= result.size()) return {};
  const SubMatch& g = result[static_cast<std::size_t>(group)];
  if (!g.matched || g.offset < 0 || g.length < 0 ||
      static_cast<std::size_t>(g.offset + g.length) > text.size())
    return {};
  const std::string_view bytes =
      text.substr(static_cast<std::size_t>(g.offset), static_cast<std::size_t>(g.length));
  // A text other than the one searched may hold a zero byte where the searched one held none.
  if (!bytes.empty() && std::memchr(bytes.data(), 0, bytes.size())) return {};
  return bytes;
}

std::string subMatchText(const SearchResult& result, std::string_view text, int group) {
  return std::string(subMatchView(result, text, group));
}

std::string extract(std::string_view text, std::string_view pattern, int group) {
  // Callers name the same few expressions for every item: each thread compiles each of them once.
  thread_local std::unordered_map<std::string, Pattern> compiled;
  auto found = compiled.find(std::string(pattern));
  if (found == compiled.end()) {
    if (compiled.size() >= 64) compiled.clear();
    found = compiled.emplace(std::string(pattern), Pattern(pattern)).first;
  }
  return subMatchText(search(found->second, text, 1), text, group);
}

}  // namespace luxi::text
