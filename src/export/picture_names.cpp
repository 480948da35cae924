/*
 * Makes and tracks picture file names for an export run. TextSet guards one set with a mutex, so
 * each call is a single locked step. claimPictureName draws random names until addIfAbsent accepts
 * one, so claiming and checking are one step and two workers can't claim the same name.
 * pictureEntry writes a 新图片 entry, and pictureEntryNames reads the names back out of a cell.
 */
#include "export/picture_names.h"

#include <random>

namespace luxi::exporting {

bool TextSet::addIfAbsent(const std::string& t) {
  std::lock_guard lock(mutex_);
  // insert reports false for a text already present, so a repeat is never added twice.
  return texts_.insert(t).second;
}

bool TextSet::remove(const std::string& t) {
  std::lock_guard lock(mutex_);
  return texts_.erase(t) > 0;
}

std::vector<std::string> TextSet::listAll() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, in the set's unspecified order.
  return {texts_.begin(), texts_.end()};
}

std::size_t TextSet::size() const {
  std::lock_guard lock(mutex_);
  return texts_.size();
}

void TextSet::clear() {
  std::lock_guard lock(mutex_);
  texts_.clear();
}

std::string randomPictureName() {
  // One generator per thread, seeded once from the system's entropy: reseeding from the clock
  // for every name would hand two workers of the same tick the same name.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Per character the coin picks digit or letter, so each digit has chance 1/20 and each letter
  // 1/52.
  std::uniform_int_distribution<int> coin(0, 1), digit(0, 9), letter(0, 25);
  std::string name(25, '0');
  for (char& c : name)
    c = coin(generator) ? static_cast<char>('0' + digit(generator))
                        : static_cast<char>('a' + letter(generator));
  return name;
}

std::string claimPictureName(TextSet& used) {
  for (;;) {
    std::string name = randomPictureName();
    if (used.addIfAbsent(name)) return name;
  }
}

std::string pictureEntry(const std::string& name, int index) {
  // pictureEntry("ab3", 2) gives "ab3:0:2:|;".
  return name + ":0:" + std::to_string(index) + ":|;";
}

std::vector<std::string> pictureEntryNames(std::string_view cell) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < cell.size();) {
    std::size_t end = cell.find(';', at);
    if (end == std::string_view::npos) end = cell.size();
    const std::string_view entry = cell.substr(at, end - at);
    // An entry without a colon counts whole as the name; empty entries, as from ";;", are skipped.
    if (const std::string_view name = entry.substr(0, entry.find(':')); !name.empty()) names.emplace_back(name);
    // "a:0:0:|;b:0:1:|;" gives {"a","b"}; a trailing ";" moves at to the end and closes the loop.
    at = end + 1;
  }
  return names;
}

}  // namespace luxi::exporting
