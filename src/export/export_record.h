#pragma once
// The export record: beside the CSV, in its picture folder, the links of the items whose lines are
// in the CSV, in the order of the lines. It lets an export that was stopped, closed or killed go on
// into the same file, every item in it exactly once.
//
// The record also knows its work: the keys of the items of the list it was started (or last
// continued) for, and a finished mark once every row of that list was settled. A record without the
// mark is unfinished; one from an earlier Luxi knows neither and counts as unfinished.
//
// Each entry holds the length and a checksum of its item's line as well as the link, so the record
// can be checked against the CSV: an item counts as written only when both hold it. An item written
// without some of its pictures has a line for each of them after its entry. A line is
// appended before its entry, both under the export file lock, so after any interruption the files
// differ at most by a trailing line without its entry (or a torn entry); continuing cuts that away.
// A record that is damaged, or whose entries do not describe this CSV's lines, is never continued.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "export/export_rules.h"
#include "export/picture_names.h"
#include "model/item_list.h"

namespace luxi::exporting {

// The record of the export whose pictures go into `pictureFolder` (a file system path). Its name
// is no picture's: pictures are 25 letters or digits and ".tbi".
std::string recordPath(const std::string& pictureFolder);

// What identifies an item across lists and files: the id its link names, or the link itself when
// it names none.
std::string itemKey(const std::string& link);

// A picture an item was written without, after its own tries.
struct MissingPicture {
  std::string itemKey;
  int position = 0;     // 1 for the item's first picture
  std::string address;  // GBK, as the run log names it
  std::string why;      // GBK
};

// What the CSV and its record agree has been written.
struct WrittenItems {
  std::vector<std::string> links;  // in the order of the lines; a link twice when written twice
  std::vector<std::string> work;   // the keys of the list the record is for; empty when unknown
  ExportRules rules;               // the rules its lines were written with (none in an older record)
  bool finished = false;           // the finished mark is the record's last line
  std::vector<MissingPicture> missing;  // of the written items
  std::size_t csvLength = 0;       // the header and those lines
  std::size_t entriesStart = 0;    // where the entries start in the record
  std::size_t recordLength = 0;    // the record's first lines and those entries, without the mark
};

// Whether continuing the record into a run over the items of `listKeys` goes on with the same
// work: every item in the file is one of the list's.
bool sameWork(const WrittenItems& written, const std::unordered_set<std::string>& listKeys);

// What is in the export file `csvPath` and its record; nothing when there is no usable record of
// it (no file, no record, a damaged record or one of another file). Reads only.
std::optional<WrittenItems> readRecord(const std::string& csvPath, const std::string& pictureFolder,
                                       const std::string& header);

// The record a rewrite of the export file's lines leaves beside the record until it replaces it:
// the CSV is replaced first, so a stop between the two leaves the new CSV with this record.
std::string pendingRecordPath(const std::string& pictureFolder);

// The text of the record of `pictureFolder` that describes `csv` (bytes): the record, or the
// pending one when only that describes it. Otherwise the record as it is (nothing when it cannot
// be read), for the caller to judge. Reads only.
std::optional<std::string> readRecordFor(std::string_view csv, const std::string& pictureFolder);

// Checks a record against the CSV whose lines it lists (both as bytes), the CSV starting with
// `header`. A trailing line without its entry, a torn last entry and an entry whose line was never
// written are left out. Nothing when the record is damaged, the CSV lacks the header, or an entry
// does not describe the line at its place (a record of another file).
std::optional<WrittenItems> matchRecord(std::string_view csv, std::string_view record,
                                        std::string_view header);

// A line of the export file whose item lacks pictures, passed through a rewrite: the new line
// (CR LF included) and the pictures it still lacks.
struct RewrittenLine {
  std::string line;
  std::vector<MissingPicture> missing;
};
using LineRewrite =
    std::function<RewrittenLine(std::string_view line, const std::vector<MissingPicture>& missing)>;
// The CSV and the record after every line with pictures left out went through `rewrite`; all else
// (other lines, the work, the finished mark, a trailing line without its entry) as it was.
struct RewrittenFiles {
  std::string csv, record;
  int changedLines = 0;
};
// Nothing when the record does not describe the CSV (see matchRecord).
std::optional<RewrittenFiles> rewriteLines(std::string_view csv, std::string_view record,
                                           const LineRewrite& rewrite);

// The links of the items an earlier export left in `csvPath` to go on from, in the order of their
// lines; empty when there is nothing to continue. Reads only.
std::vector<std::string> writtenLinks(const std::string& csvPath, const std::string& pictureFolder,
                                      const std::string& header);

// What continuing an export found.
struct Continued {
  std::optional<std::vector<std::string>> links;  // the written links; nothing: start afresh
  std::string uncut;  // a file that holds items to go on from but could not be cut back
  bool rejected = false;  // the CSV is there, but its record is missing or does not describe it
};

// Makes the files ready to go on: cuts the CSV and the record back to what both hold (the finished
// mark goes too), makes the record's work `listKeys` (the old work when empty) and its rules
// `rules`, removes the
// pictures no kept line lists and adds the kept ones to `usedPictureNames`, so that new names never
// replace them. No links, and no file changed, when there is nothing to continue; no links and
// `uncut` named when a file could not be cut (the user wanted to go on: nothing may be replaced).
Continued continueRecord(const std::string& csvPath, const std::string& pictureFolder,
                         const std::string& header, exporting::TextSet& usedPictureNames,
                         const std::vector<std::string>& listKeys = {},
                         const ExportRules& rules = {});

// Starts an empty record of the work `listKeys` and its `rules` for a run that writes the CSV
// afresh. False when it cannot be written.
bool startRecord(const std::string& pictureFolder, const std::vector<std::string>& listKeys = {},
                 const ExportRules& rules = {});

// Appends the finished mark: every row of the record's work is settled. False when it cannot.
bool finishRecord(const std::string& pictureFolder);

// Appends the item's line to the CSV and its entry to the record, with the pictures it lacks; the
// caller holds the export file lock. False when either could not be written; the files are then
// left as they were.
bool appendWrittenItem(const std::string& csvPath, const std::string& pictureFolder,
                       const std::string& line, const std::string& link,
                       const std::vector<MissingPicture>& missing = {});

// Marks the rows whose item is among the `written` links as written (row value 1): an item is in
// the file once, whichever rows list it.
struct MarkedRows {
  int count = 0;
  int highestRow = -1;  // -1 when none was marked
};
MarkedRows markWrittenRows(model::ItemList& items, const std::vector<std::string>& written);

}  // namespace luxi::exporting
