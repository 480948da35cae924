#pragma once
// The one pattern dialect of the program: Perl syntax on Boost.Regex, bytes as characters, case
// significant, the dot matching every byte (CR and LF included), ^ and $ also at line breaks.
// Every searched text ends at its first zero byte.
//
// Failure is a value: a pattern that does not compile, and a search the engine gives up on (too
// complex for its limits), both find nothing. Nothing here throws.
//
// Work is bounded on any page: before the engine runs, the text is checked for the fixed parts
// every match must hold, in order, so a page that lacks a closing marker costs one pass instead of
// the engine's backtracking over every pair of earlier markers. Results are those of the engine
// alone.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::text {

class Pattern {
 public:
  explicit Pattern(std::string_view expression);
  ~Pattern();
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;

  // False when the expression did not compile; every search with it then finds nothing.
  bool ok() const { return impl_ != nullptr; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct PatternAccess;
};

struct SubMatch {
  long offset = 0;  // byte offset from the first byte of the whole searched text
  long length = 0;
  bool matched = false;
};

// Empty: no match. Otherwise entry 0 is the whole match, entry N the N-th capturing group.
using SearchResult = std::vector<SubMatch>;

// The first match from position `start` (1-based) to the end; `start` counts as the start of the
// text for ^. Empty when the text is empty, start is outside it, or the pattern failed.
SearchResult search(const Pattern& pattern, std::string_view text, long start = 1);

// Every non-overlapping match in text order; a zero-length match ends the list after it.
std::vector<SearchResult> searchAll(const Pattern& pattern, std::string_view text);
// The same matches handed to `each` one at a time as they are found, none of them kept: a page of
// a hundred thousand items costs no list of a hundred thousand results.
void forEachMatch(const Pattern& pattern, std::string_view text,
                  const std::function<void(const SearchResult&)>& each);

// The bytes of group `group` copied out of the text that was searched; empty when there was no
// match or the group did not take part. Costs the group's length, not the text's: the result
// already lies before the text's end, so only the group's own bytes are looked at.
std::string subMatchText(const SearchResult& result, std::string_view text, int group);
// The same bytes without a copy, valid as long as the text is.
std::string_view subMatchView(const SearchResult& result, std::string_view text, int group);
inline std::string matchText(const SearchResult& result, std::string_view text) {
  return subMatchText(result, text, 0);
}

// Group `group` of the first match of `pattern` in `text`, or the empty text.
std::string extract(std::string_view text, std::string_view pattern, int group);

}  // namespace luxi::text
