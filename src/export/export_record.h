#pragma once
// The export record: beside the CSV, in its picture folder, the links of the items whose lines are
// in the CSV, in the order of the lines. It lets an export that was stopped, closed or killed go on
// into the same file, every item in it exactly once.
//
// Each entry holds the length and a checksum of its item's line as well as the link, so the record
// can be checked against the CSV: an item counts as written only when both hold it. A line is
// appended before its entry, both under the export file lock, so after any interruption the files
// differ at most by a trailing line without its entry (or a torn entry); continuing cuts that away.
// A record that is damaged, or whose entries do not describe this CSV's lines, is never continued.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/item_list.h"
#include "shell/shared_state.h"

namespace luxi::exporting {

// The record of the export whose pictures go into `pictureFolder` (a file system path). Its name
// is no picture's: pictures are 25 letters or digits and ".tbi".
std::string recordPath(const std::string& pictureFolder);

// What the CSV and its record agree has been written.
struct WrittenItems {
  std::vector<std::string> links;  // in the order of the lines; a link twice when written twice
  std::size_t csvLength = 0;       // the header and those lines
  std::size_t recordLength = 0;    // the record's first line and those entries
};

// Checks a record against the CSV whose lines it lists (both as bytes), the CSV starting with
// `header`. A trailing line without its entry, a torn last entry and an entry whose line was never
// written are left out. Nothing when the record is damaged, the CSV lacks the header, or an entry
// does not describe the line at its place (a record of another file).
std::optional<WrittenItems> matchRecord(std::string_view csv, std::string_view record,
                                        std::string_view header);

// The links of the items an earlier export left in `csvPath` to go on from, in the order of their
// lines; empty when there is nothing to continue. Reads only.
std::vector<std::string> writtenLinks(const std::string& csvPath, const std::string& pictureFolder,
                                      const std::string& header);
// The number of items an earlier export left in `csvPath` to go on from; 0 when there is nothing
// to continue (no file, no record, a record of another file, or nothing written). Reads only.
int writtenItemCount(const std::string& csvPath, const std::string& pictureFolder,
                     const std::string& header);

// What continuing an export found.
struct Continued {
  std::optional<std::vector<std::string>> links;  // the written links; nothing: start afresh
  std::string uncut;  // a file that holds items to go on from but could not be cut back
};

// Makes the files ready to go on: cuts the CSV and the record back to what both hold, removes the
// pictures no kept line lists and adds the kept ones to `usedPictureNames`, so that new names never
// replace them. No links, and no file changed, when there is nothing to continue; no links and
// `uncut` named when a file could not be cut (the user wanted to go on: nothing may be replaced).
Continued continueRecord(const std::string& csvPath, const std::string& pictureFolder,
                         const std::string& header, shell::TextSet& usedPictureNames);

// Starts an empty record for a run that writes the CSV afresh. False when it cannot be written.
bool startRecord(const std::string& pictureFolder);

// Appends the item's line to the CSV and its entry to the record; the caller holds the export file
// lock. False when either could not be written; the files are then left as they were.
bool appendWrittenItem(const std::string& csvPath, const std::string& pictureFolder,
                       const std::string& line, const std::string& link);

// Marks the rows of `written` links as written (row value 1), from the top, each entry for one
// row: a link written once and listed twice leaves its second row waiting.
struct MarkedRows {
  int count = 0;
  int highestRow = -1;  // -1 when none was marked
};
MarkedRows markWrittenRows(shell::ItemList& items, const std::vector<std::string>& written);

}  // namespace luxi::exporting
