#pragma once
// Names of the picture files of an export run: 25 characters of "0"-"9" and "a"-"z", a digit as
// likely as a letter, unique within the run.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace luxi::exporting {

// An unordered set of texts (a run's picture names); each operation is one atomic step.
class TextSet {
 public:
  // Adds t unless present; true when it was added.
  bool addIfAbsent(const std::string& t);
  bool remove(const std::string& t);
  std::vector<std::string> listAll() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> texts_;
};

std::string randomPictureName();

// Draws names until one is new to `used`, adds it there and returns it.
std::string claimPictureName(TextSet& used);

// The 新图片 entry of the picture `name` (its file is name + ".tbi") kept as the item's picture
// `index` (0 for the first, the main picture).
std::string pictureEntry(const std::string& name, int index);

// The picture names of a 新图片 cell, in order: the name before the first colon of each entry.
std::vector<std::string> pictureEntryNames(std::string_view cell);

}  // namespace luxi::exporting
