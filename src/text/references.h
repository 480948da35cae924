#pragma once
// HTML character references in the texts the seller reads: item titles, category names and sale
// property values come from pages as HTML writes them ("&lt;包邮&gt;", "&#8220;"), and are shown,
// listed and exported as the characters they stand for.

#include <string>
#include <string_view>

namespace luxi::text {

// Every well-formed reference replaced by its character, in one pass, left to right: a named one
// (HTML's names, case-sensitive, with its ";"), a decimal "&#38;" or a hex "&#x26;". A character
// without a GBK form (ASCII or two bytes) keeps its reference text, and so do unknown names and
// malformed references; the no-break space becomes a plain space. Decoded once: an "&" that a
// reference gave never starts another one.
std::string decodeReferences(std::string_view gbkText);

// The page clean-up's replacements: every "amp;" removed, "&rdquo;" and "&quot;" made a double
// quote.
std::string cleanEscapes(std::string_view gbkText);

// A text of an item page as the seller reads it: cleanEscapes, then decodeReferences.
std::string readableText(std::string_view gbkText);

}  // namespace luxi::text
