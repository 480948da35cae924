#pragma once
// What every match of a pattern must hold, in order: its fixed-width parts (runs of literal bytes
// and byte classes) between the stretches that may match anything. A text that lacks them, from
// the searched position on, holds no match, and the engine need not be asked.
//
// This is what bounds a search on a hostile page. A backtracking engine that misses a closing
// marker tries every pair of earlier markers before it gives up, which costs seconds on a page of a
// megabyte; the check finds the missing part in one pass. For patterns made of parts between lazy
// stretches, with at most a greedy stretch before the last part (every pattern the program runs),
// a text that passes also lets the engine's first try succeed, so the search costs one pass either
// way.
//
// The check never rejects a text that holds a match: whatever the reader of a pattern does not
// understand counts as a stretch that may match anything, and a pattern it cannot read at all
// (alternatives at its top, inline options) has no parts and passes every text.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace luxi::text {

// One fixed-width part: the bytes each position accepts. `anchor` is its longest run of single
// literal bytes, found first with a plain text search; it starts at atom `anchorAt`. `leads` is
// set on a first part that opens the pattern: every match then starts where it stands.
struct RequiredPart {
  std::vector<std::bitset<256>> atoms;
  std::string anchor;
  std::size_t anchorAt = 0;
  bool leads = false;
};

// The parts of a pattern in the program's dialect, in the order a match holds them.
std::vector<RequiredPart> requiredParts(std::string_view expression);

// True when `text` holds every part, each after the end of the one before.
bool holdsRequiredParts(const std::vector<RequiredPart>& parts, std::string_view text);

// Where in `text` the engine's first try can start without passing over a match: the first
// place of a leading part (no match starts before it), else 0; npos when `text` lacks a part.
// The check's own finding, so a search pays the pass over the text once.
std::size_t firstMatchStart(const std::vector<RequiredPart>& parts, std::string_view text);

}  // namespace luxi::text
