#pragma once
// What an export file holds as a whole, the parts an earlier run wrote included: read from the CSV
// and its record, never from the counters of the run that wrote last, so that the end of every run
// tells the file the seller will upload.

#include <string>
#include <string_view>
#include <vector>

#include "export/export_record.h"

namespace luxi::exporting {

struct FileSummary {
  bool known = false;  // a record describes the file; the counts below are empty otherwise
  int items = 0;       // items in the file
  std::vector<std::string> withoutPictures;  // links of the items written without any picture
  std::vector<std::string> missingSome;      // links of the items written with some pictures left out
  std::vector<MissingPicture> missing;       // the pictures left out of the items in the file
  std::vector<std::string> notInFile;        // keys of the list's items that are not in the file
};

// The file `csvPath` with its record in `pictureFolder`, against the items of the list `listKeys`
// (itemKey). Reads only.
FileSummary summarizeFile(const std::string& csvPath, const std::string& pictureFolder,
                          const std::string& header, const std::vector<std::string>& listKeys);

// The 新图片 cell of one of the export's own lines (its cells never hold a line break); empty when
// the line has fewer cells.
std::string picturesCell(std::string_view line);

}  // namespace luxi::exporting
