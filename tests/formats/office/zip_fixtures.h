// Small zip and workbook builders the Office tests share.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/zip/zip.h"

namespace tw::test {

// The zip bytes of the given members, in the order given (any range of
// name/bytes pairs).
template <typename Files>
std::string zip_of(const Files& files) {
  zip::StringSink sink;
  zip::Writer w(sink);
  for (const auto& [name, data] : files) {
    zip::NewMember m;
    m.raw_name = name;
    w.add(m, data);
  }
  w.finish("");
  return sink.bytes;
}

inline std::string zip_of(const std::map<std::string, std::string>& files) {
  return zip_of<std::map<std::string, std::string>>(files);
}

// The zip bytes of members written in the order listed.
inline std::string zip_in_order(const std::vector<std::pair<std::string, std::string>>& files) {
  return zip_of<std::vector<std::pair<std::string, std::string>>>(files);
}

// The parts of a workbook with one sheet named "List", all but the sheet
// itself ("xl/worksheets/sheet1.xml").
inline std::map<std::string, std::string> one_sheet_book_parts() {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"" + rel + "\"><sheets><sheet name=\"List\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                     "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
  };
}

}  // namespace tw::test
