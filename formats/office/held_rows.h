// A worksheet part parsed with its plain rows held as bytes. A sheet's element
// tree costs many times its bytes, and most rows of a large sheet (cells of
// numbers and shared-string indexes) are neither text nor rewritten: each
// such row stands in the tree as one empty element, is parsed into the tree
// only when a reader needs one of its cells, and is written back as the very
// bytes it was read from, which are the bytes its tree would be written as.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/office/xml.h"

namespace tw::office {

// A plain row as written: its attributes and cells, views into the part.
struct PlainAttr {
  std::string_view name, value;
};
struct PlainCell {
  std::vector<PlainAttr> attrs;
  std::optional<std::string_view> value;  // the text of its "v"
};
struct PlainRow {
  std::vector<PlainAttr> attrs;
  std::vector<PlainCell> cells;
  size_t length = 0;  // its bytes, from "<row" to its end
};
std::optional<std::string_view> attr_of(const std::vector<PlainAttr>& attrs, std::string_view name);

// The plain row at the start of `bytes`: an unprefixed "row" of unprefixed
// "c" cells, each empty or holding one non-empty "v" of a number's
// characters; attributes one blank apart, double-quoted, printable ASCII
// without "<", ">" or "&"; no empty element written with an end tag. Such a
// row holds nothing to escape or normalise, so its tree is written as these
// bytes. None for anything else.
std::optional<PlainRow> plain_row(std::string_view bytes);

struct SheetTree;
SheetTree parse_sheet(std::string_view bytes);

// The rows of one sheet's tree that stand as placeholders, numbered in
// document order.
class HeldRows {
 public:
  // The number of the row `node` stands for; none when it stands for none.
  std::optional<size_t> row_at(const xmlNode* node) const;
  // A row's bytes as read, views into the part.
  std::string_view read_bytes(size_t row) const;
  // A held row's bytes as written back, with the values set into it.
  std::string row_bytes(size_t row) const;
  // The row's element: the row is parsed into the tree in its placeholder's
  // place the first time. Raises when it cannot.
  xmlNode* expand(size_t row);
  // The "v" element of the row's `cell`-th cell, the row expanded. Raises
  // when there is none.
  xmlNode* value_element(size_t row, size_t cell);
  // Sets the text of the "v" of the row's `cell`-th cell while the row is
  // still held and the text is a number's characters (so it is written as
  // the tree would write it); false, setting nothing, otherwise.
  bool set_value(size_t row, size_t cell, std::string_view text);
  // The part written as serialize_xml writes it, each held row as its bytes.
  // Raises when a placeholder is missing from the tree.
  std::string serialize(xmlDoc* doc) const;
  // The rows still held.
  size_t size() const { return at_.size(); }

 private:
  friend SheetTree parse_sheet(std::string_view bytes);
  struct Row {
    size_t offset = 0, length = 0;
    xmlNode* stand_in = nullptr;  // null once expanded
    xmlNode* element = nullptr;   // the row's element once expanded
    std::vector<std::pair<size_t, std::string>> values;  // (cell, text of its "v")
  };
  std::string_view bytes_;
  std::vector<Row> rows_;
  std::unordered_map<const xmlNode*, size_t> at_;  // placeholder -> row
};

struct SheetTree {
  Doc doc;
  HeldRows held;
};
// A worksheet part parsed as parse_xml parses it (same refusals, same tree
// but for the held rows); `bytes` must outlive the result. A part that is
// not UTF-8, holds comments, sections or processing instructions, or whose
// rows cannot all be placed beside their sheet's other rows holds none.
SheetTree parse_sheet(std::string_view bytes);

}  // namespace tw::office
