// Writes a SpreadsheetML package from the plain model of xlsx_writer.h: the
// style tables are built once with equal entries shared, every text loses
// the characters XML cannot hold, and each part is a string zipped in order.
#include "formats/legacy/xlsx_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/text.h"
#include "formats/zip/zip.h"

namespace tw::legacy::xlsx {
namespace {

// Turns a Book into the bytes of an .xlsx file, with small helpers that each return a piece of XML
// as a string. write() builds the style tables first, then renders the sheets one by one,
// collecting their parts, relationships and content types in the same loop so that part names and
// ids agree. One Strings table is passed through every sheet and grows as text cells are rendered,
// so its part can be produced only after the last sheet. Cells refer to styles by position in
// Book::styles, and that position is kept as the position in cellXfs. Zipping starts once all
// sheets have been rendered.
constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The character ranges XML 1.0 allows: control characters other than tab, line feed and carriage
// return are out, as are surrogates, U+FFFE and U+FFFF. One such character would make the whole
// part unparsable, even when written as a numeric reference.
bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Text for an element or attribute: escaped, with what XML cannot hold left out.
std::string esc(std::string_view utf8) {
  // Printable ASCII without markup characters is copied as it is, with no decoding. A byte of a
  // multi-byte UTF-8 sequence fails this test whether char is signed (negative, below 0x20) or
  // unsigned (above 0x7F), so such text takes the slow path below.
  bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"';
  });
  if (plain) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : from_utf8(utf8)) {
    if (!xml_char(c)) continue;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // An XML parser turns a literal carriage return into a line feed, so it has to be a
      // character reference to survive reading.
      case '\r': out += "&#13;"; break;
      default: append_utf8(out, c);
    }
  }
  return out;
}

// Starts with a space, so calls can be chained straight after an element name or another
// attribute. The value is put in double quotes, which is why esc() replaces those but leaves
// apostrophes alone.
std::string attr(const char* name, std::string_view value) { return std::string(" ") + name + "=\"" + esc(value) + "\""; }

std::string number_text(double v) {
  char buf[64];
  // Whole numbers go through an integer because the shortest form of a double may use an exponent:
  // 100000.0 would come out as "1e+05" instead of "100000". The limit of 10^15 also keeps the cast
  // within long long. NaN and infinity fail the test and reach the second to_chars, so callers
  // have to sort them out first, as cell_xml() does.
  if (std::fabs(v) < 1e15 && v == std::floor(v)) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Points and character widths with at most two decimals.
std::string two_decimals(double v) { return number_text(std::round(v * 100) / 100); }

// Both arguments are 0-based while the text is 1-based: row 2, column 1 gives "B3".
std::string cell_ref(uint32_t row, int col) { return column_letters(col) + std::to_string(row + 1); }

// Quotes every title, so there is no need to decide whether a name could stand bare. An apostrophe
// inside is doubled: It's becomes 'It''s'!.
std::string quoted_sheet(const std::string& title) {
  std::string out = "'";
  for (char c : title) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'!";
}

// Without xml:space="preserve" a reader may drop leading and trailing blanks of the text.
std::string text_run(const std::string& text) {
  return "<t xml:space=\"preserve\">" + esc(text) + "</t>";
}

// The deduplicated style tables and each style's cell format.
class Styles {
 public:
  // The entries at index 0 must be in place before the first xf() call, since xf() uses 0 for a
  // style that has no font, fill or border. Fill 1 is seeded as well, because the format reserves
  // the first two fills; a solid fill therefore starts at index 2.
  explicit Styles(const std::vector<Style>& styles) {
    fonts_.push_back(Font{"Arial"});
    fills_ = {"", "gray125"};
    borders_.push_back(Border{});
    for (const Style& s : styles) xfs_.push_back(xf(s));
  }

  std::string xml() const {
    std::string out = std::string(XML_HEAD) + "<styleSheet xmlns=\"" + MAIN_NS + "\">";
    if (!formats_.empty()) {
      out += "<numFmts count=\"" + std::to_string(formats_.size()) + "\">";
      // The map yields the codes in alphabetical order, not in order of their ids. That is
      // harmless because each entry carries its id.
      for (const auto& [code, id] : formats_)
        out += "<numFmt numFmtId=\"" + std::to_string(id) + "\"" + attr("formatCode", code) + "/>";
      out += "</numFmts>";
    }
    out += "<fonts count=\"" + std::to_string(fonts_.size()) + "\">";
    for (const Font& f : fonts_) out += font_xml(f);
    out += "</fonts><fills count=\"" + std::to_string(fills_.size()) + "\">";
    // The first two fills are written by position, as fixed patterns; from index 2 on the stored
    // string is the ARGB colour of a solid fill. It goes in without escaping, so it must be plain
    // hex digits.
    for (size_t i = 0; i < fills_.size(); ++i) {
      if (i == 0) out += "<fill><patternFill patternType=\"none\"/></fill>";
      else if (i == 1) out += "<fill><patternFill patternType=\"gray125\"/></fill>";
      else out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + fills_[i] + "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    out += "</fills><borders count=\"" + std::to_string(borders_.size()) + "\">";
    for (const Border& b : borders_) out += border_xml(b);
    out += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    out += "<cellXfs count=\"" + std::to_string(xfs_.size()) + "\">";
    for (const std::string& x : xfs_) out += x;
    out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    return out + "</styleSheet>";
  }

 private:
  // Returns the position of an equal entry or appends a new one. Entries are never moved or
  // removed, so positions already written into earlier xf strings stay valid.
  template <class T>
  static size_t index_of(std::vector<T>& table, const T& v) {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i] == v) return i;
    table.push_back(v);
    return table.size() - 1;
  }

  // Registers the parts of one style in the tables and returns its finished xf element. It changes
  // the tables, so it has to run for every style before xml() is called, which the constructor
  // sees to.
  std::string xf(const Style& s) {
    int format = s.builtin_format;
    if (!s.format.empty()) {
      // The new id is computed from the size before insertion, and emplace leaves an existing
      // entry alone. The codes "0.00", "yyyy", "0.00" thus get 164, 165 and 164 again.
      auto [it, fresh] = formats_.emplace(s.format, 164 + static_cast<int>(formats_.size()));
      format = it->second;
    }
    size_t font = s.font ? index_of(fonts_, *s.font) : 0;
    size_t fill = s.fill.empty() ? 0 : index_of(fills_, s.fill);
    size_t border = s.border ? index_of(borders_, *s.border) : 0;
    std::string out = "<xf numFmtId=\"" + std::to_string(format) + "\" fontId=\"" + std::to_string(font) +
                      "\" fillId=\"" + std::to_string(fill) + "\" borderId=\"" + std::to_string(border) + "\" xfId=\"0\"";
    // Index 0 is the default in each table, so a font equal to the seeded one also ends up without
    // an apply flag.
    if (format) out += " applyNumberFormat=\"1\"";
    if (font) out += " applyFont=\"1\"";
    if (fill) out += " applyFill=\"1\"";
    if (border) out += " applyBorder=\"1\"";
    if (!s.alignment) return out + "/>";
    const Alignment& a = *s.alignment;
    out += " applyAlignment=\"1\"><alignment";
    if (!a.horizontal.empty()) out += attr("horizontal", a.horizontal);
    if (!a.vertical.empty()) out += attr("vertical", a.vertical);
    if (a.wrap) out += " wrapText=\"1\"";
    if (a.indent) out += " indent=\"" + std::to_string(a.indent) + "\"";
    if (a.rotation) out += " textRotation=\"" + std::to_string(a.rotation) + "\"";
    return out + "/></xf>";
  }

  // A single underline is the default of the u element and needs no val; other kinds are named in
  // it. An empty colour or name leaves its element out, which makes the colour automatic.
  static std::string font_xml(const Font& f) {
    std::string out = "<font>";
    if (f.bold) out += "<b/>";
    if (f.italic) out += "<i/>";
    if (f.strike) out += "<strike/>";
    if (!f.underline.empty()) out += "<u" + (f.underline == "single" ? std::string() : attr("val", f.underline)) + "/>";
    out += "<sz val=\"" + number_text(f.size) + "\"/>";
    if (!f.color.empty()) out += "<color rgb=\"" + f.color + "\"/>";
    if (!f.name.empty()) out += "<name" + attr("val", f.name) + "/>";
    return out + "</font>";
  }

  // The order of SIDES must match the index order of Border::style and Border::color: left, right,
  // top, bottom. A side without a style is still written as an empty element, and its colour is
  // ignored.
  static std::string border_xml(const Border& b) {
    static const char* SIDES[] = {"left", "right", "top", "bottom"};
    std::string out = "<border>";
    for (int i = 0; i < 4; ++i) {
      if (b.style[i].empty()) {
        out += std::string("<") + SIDES[i] + "/>";
        continue;
      }
      out += std::string("<") + SIDES[i] + attr("style", b.style[i]) + ">";
      if (!b.color[i].empty()) out += "<color rgb=\"" + b.color[i] + "\"/>";
      out += std::string("</") + SIDES[i] + ">";
    }
    return out + "<diagonal/></border>";
  }

  std::map<std::string, int> formats_;
  std::vector<Font> fonts_;
  std::vector<std::string> fills_;
  std::vector<Border> borders_;
  // One finished element per Style, deliberately not merged when two are equal: dropping one would
  // shift the positions that Cell::style refers to.
  std::vector<std::string> xfs_;
};

// The shared strings of all sheets, each once.
class Strings {
 public:
  // The index given is the list's size before the push, so "a", "b", "a" return 0, 1, 0. Nodes of
  // a std::map do not move when others are inserted, which keeps the key pointers in list_ valid.
  // A copy of this object would still point into the original's map, so pass it by reference.
  size_t index(const std::string& s) {
    auto [it, fresh] = index_.emplace(s, list_.size());
    if (fresh) list_.push_back(&it->first);
    return it->second;
  }
  // Writes the strings in the order they were first seen, which is what makes each index handed
  // out by index() correct. Strings added after this call would be missing from the part.
  std::string xml() const {
    std::string out = std::string(XML_HEAD) + "<sst xmlns=\"" + MAIN_NS + "\" uniqueCount=\"" +
                      std::to_string(list_.size()) + "\">";
    for (const std::string* s : list_) out += "<si>" + text_run(*s) + "</si>";
    return out + "</sst>";
  }

 private:
  std::map<std::string, size_t> index_;
  std::vector<const std::string*> list_;
};

// Renders one cell; for a text cell this also enters the string into the shared table. Style 0 is
// the default and needs no attribute.
std::string cell_xml(const Cell& c, Strings& strings) {
  std::string out = "<c r=\"" + cell_ref(c.row, c.col) + "\"";
  if (c.style) out += " s=\"" + std::to_string(c.style) + "\"";
  switch (c.kind) {
    case Kind::text:
      return out + " t=\"s\"><v>" + std::to_string(strings.index(c.text)) + "</v></c>";
    case Kind::number:
      // A numeric cell cannot hold NaN or infinity, so such a value becomes an error cell.
      if (!std::isfinite(c.number)) return out + " t=\"e\"><v>#NUM!</v></c>";
      return out + "><v>" + number_text(c.number) + "</v></c>";
    case Kind::boolean:
      return out + " t=\"b\"><v>" + (c.number != 0 ? "1" : "0") + "</v></c>";
    case Kind::error:
      return out + " t=\"e\"><v>" + esc(c.text) + "</v></c>";
    case Kind::formula:
      // No calculated value is written beside the formula, so the application that opens the file
      // has to work it out.
      return out + "><f>" + esc(c.text) + "</f></c>";
    case Kind::array:
      return out + "><f t=\"array\"" + attr("ref", c.range) + ">" + esc(c.text) + "</f></c>";
    case Kind::blank:
      return out + "/>";
  }
  // Reached only if kind holds a value outside the enum; the cell is then written as blank.
  return out + "/>";
}

// The texts belonging to one worksheet. All but sheet may be empty, and write() takes an empty
// string to mean that the part is not needed.
struct SheetParts {
  std::string sheet, rels, comments, vml;
};

// Builds the drawing part with one hidden note box per comment. Ids restart at 1025 on every
// sheet, which works because each sheet with comments has a drawing part of its own.
std::string vml_xml(const Sheet& s) {
  std::string out =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
      "data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
      "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
      "o:connecttype=\"rect\"/></v:shapetype>";
  int id = 1025;
  for (const Comment& c : s.comments) {
    // The anchor places the box one column to the right of the cell, two columns wide and four
    // rows high. For a comment on B3 (row 2, column 1) it reads "2, 15, 2, 10, 4, 15, 6, 4". The
    // Row and Column elements, both 0-based, tie the box to its comment.
    out += "<v:shape id=\"_x0000_s" + std::to_string(id++) +
           "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
           "height:59.25pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill "
           "color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/>"
           "<v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
           "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
           std::to_string(c.col + 1) + ", 15, " + std::to_string(c.row) + ", 10, " + std::to_string(c.col + 3) +
           ", 15, " + std::to_string(c.row + 4) + ", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" +
           std::to_string(c.row) + "</x:Row><x:Column>" + std::to_string(c.col) + "</x:Column></x:ClientData></v:shape>";
  }
  return out + "</xml>";
}

// Comments name their author by position in a list without duplicates: authors "A", "B", "A" give
// ids 0, 1, 0. The comment list is built first because the authors, known only after the loop,
// must stand before it in the part.
std::string comments_xml(const Sheet& s) {
  std::vector<std::string> authors;
  std::map<std::string, size_t> author_index;
  std::string list;
  for (const Comment& c : s.comments) {
    auto [it, fresh] = author_index.emplace(c.author, authors.size());
    if (fresh) authors.push_back(c.author);
    list += "<comment ref=\"" + cell_ref(c.row, c.col) + "\" authorId=\"" + std::to_string(it->second) +
            "\"><text><r>" + text_run(c.text) + "</r></text></comment>";
  }
  std::string out = std::string(XML_HEAD) + "<comments xmlns=\"" + MAIN_NS + "\"><authors>";
  for (const std::string& a : authors) out += "<author>" + esc(a) + "</author>";
  return out + "</authors><commentList>" + list + "</commentList></comments>";
}

std::string sheet_view(const Sheet& s) {
  std::string out = "<sheetViews><sheetView workbookViewId=\"0\"";
  if (!s.freeze) return out + "/></sheetViews>";
  // The first unfrozen cell doubles as the count of frozen rows and columns. A freeze of (2, 1)
  // gives xSplit 1, ySplit 2, topLeftCell "B3" and the pane bottomRight; with rows alone the pane
  // is bottomLeft, with columns alone topRight.
  auto [row, col] = *s.freeze;
  out += "><pane";
  if (col) out += " xSplit=\"" + std::to_string(col) + "\"";
  if (row) out += " ySplit=\"" + std::to_string(row) + "\"";
  const char* pane = row && col ? "bottomRight" : row ? "bottomLeft" : "topRight";
  out += " topLeftCell=\"" + cell_ref(row, col) + "\" activePane=\"" + pane + "\" state=\"frozen\"/>";
  return out + "<selection pane=\"" + pane + "\"/></sheetView></sheetViews>";
}

std::string sheet_format(const Sheet& s) {
  std::string out = "<sheetFormatPr";
  if (s.base_col_width) out += " baseColWidth=\"" + std::to_string(*s.base_col_width) + "\"";
  if (s.default_col_width) out += " defaultColWidth=\"" + two_decimals(*s.default_col_width) + "\"";
  // The schema requires this attribute, so a height is written even when the sheet sets none.
  out += " defaultRowHeight=\"" + two_decimals(s.default_row_height.value_or(12.75)) + "\"";
  if (s.custom_height) out += " customHeight=\"1\"";
  if (s.zero_height) out += " zeroHeight=\"1\"";
  return out + "/>";
}

// Renders a worksheet and whatever parts hang on it. The schema fixes the order of the child
// elements, so the blocks below cannot be swapped. comments_no matters only for a sheet with
// comments and must be the number write() uses in the part names.
SheetParts sheet_parts(const Sheet& s, Strings& strings, int comments_no) {
  SheetParts p;
  std::string rels;
  int rel = 0;
  // Records a relationship and returns its id for use in the sheet text being built. Ids count
  // from rId1 within this sheet, as each sheet has its own relationships part.
  auto add_rel = [&](const std::string& type, const std::string& target, bool external) {
    std::string id = "rId" + std::to_string(++rel);
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\"" + attr("Target", target) +
            (external ? " TargetMode=\"External\"" : "") + "/>";
    return id;
  };
  std::string& out = p.sheet;
  out = std::string(XML_HEAD) + "<worksheet xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\">";
  out += sheet_view(s) + sheet_format(s);
  // Empty containers are left out here and below, since cols, mergeCells and hyperlinks must each
  // have at least one child.
  if (!s.columns.empty()) {
    out += "<cols>";
    for (const Column& c : s.columns)
      out += "<col min=\"" + std::to_string(c.first + 1) + "\" max=\"" + std::to_string(c.last + 1) + "\" width=\"" +
             two_decimals(c.width) + "\" customWidth=\"1\"" + (c.hidden ? " hidden=\"1\"" : "") + "/>";
    out += "</cols>";
  }
  out.reserve(out.size() + 48 * s.cells.size());
  out += "<sheetData>";
  size_t ri = 0, ci = 0;
  // Merges two lists sorted by row: each pass writes the smaller of the next row entry and the
  // next cell's row. Row entries at 1 and 4 with cells at 1, 1 and 3 give rows 1 (format and two
  // cells), 3 (cell only) and 4 (format only), numbered 2, 4 and 5 in the file. Unsorted input
  // would produce rows out of order or twice.
  while (ri < s.rows.size() || ci < s.cells.size()) {
    // UINT32_MAX stands for an exhausted row list, so that the next cell's row wins the
    // comparison.
    uint32_t row = ri < s.rows.size() ? s.rows[ri].row : UINT32_MAX;
    if (ci < s.cells.size()) row = std::min(row, s.cells[ci].row);
    out += "<row r=\"" + std::to_string(row + 1) + "\"";
    if (ri < s.rows.size() && s.rows[ri].row == row) {
      const Row& r = s.rows[ri++];
      if (r.height) out += " ht=\"" + two_decimals(*r.height) + "\" customHeight=\"1\"";
      if (r.hidden) out += " hidden=\"1\"";
    }
    out += ">";
    for (; ci < s.cells.size() && s.cells[ci].row == row; ++ci) out += cell_xml(s.cells[ci], strings);
    out += "</row>";
  }
  out += "</sheetData>";
  if (!s.merges.empty()) {
    out += "<mergeCells count=\"" + std::to_string(s.merges.size()) + "\">";
    for (const std::string& m : s.merges) out += "<mergeCell" + attr("ref", m) + "/>";
    out += "</mergeCells>";
  }
  if (!s.links.empty()) {
    out += "<hyperlinks>";
    for (const Link& l : s.links) {
      out += "<hyperlink ref=\"" + cell_ref(l.row, l.col) + "\"";
      // A place in the workbook is stored in the link itself: "#Data!A1" becomes the location
      // "Data!A1". Any other target needs a relationship marked external, or it would be looked up
      // as a part of the package.
      if (l.target.starts_with("#")) out += attr("location", l.target.substr(1)) + "/>";
      else out += " r:id=\"" + add_rel("hyperlink", l.target, true) + "\"/>";
    }
    out += "</hyperlinks>";
  }
  out += "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>";
  if (!s.comments.empty()) {
    std::string n = std::to_string(comments_no);
    // Targets are relative to xl/worksheets, so "../comments1.xml" means xl/comments1.xml. The
    // comments part is found through its relationship type alone, whereas the drawing must also be
    // named by legacyDrawing.
    add_rel("comments", "../comments" + n + ".xml", false);
    out += "<legacyDrawing r:id=\"" + add_rel("vmlDrawing", "../drawings/vmlDrawing" + n + ".vml", false) + "\"/>";
    p.comments = comments_xml(s);
    p.vml = vml_xml(s);
  }
  out += "</worksheet>";
  // Has to come last, when every add_rel() call has been made.
  if (rel) p.rels = std::string(XML_HEAD) + "<Relationships xmlns=\"" + PKG_REL_NS + "\">" + rels + "</Relationships>";
  return p;
}

// Writes the names of the book, then the print area and print titles of each sheet as the built-in
// names. A scope is the sheet's 0-based position and a negative one makes the name valid in the
// whole workbook.
std::string defined_names(const Book& book) {
  std::string out;
  auto add = [&](const std::string& name, int scope, const std::string& formula) {
    out += "<definedName" + attr("name", name);
    if (scope >= 0) out += " localSheetId=\"" + std::to_string(scope) + "\"";
    out += ">" + esc(formula) + "</definedName>";
  };
  for (const Name& n : book.names) add(n.name, n.scope, n.formula);
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    const Sheet& s = book.sheets[i];
    std::string prefix = quoted_sheet(s.title);
    // The sheet prefix must be repeated on every area: "A1:B2,D1:E5" on Data becomes
    // 'Data'!A1:B2,'Data'!D1:E5. Empty parts are skipped, so a sheet with title rows but no title
    // columns gets no stray comma.
    auto joined = [&](std::vector<std::string> parts) {
      std::string f;
      for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!f.empty()) f += ",";
        f += prefix + p;
      }
      return f;
    };
    if (!s.print_area.empty()) {
      std::vector<std::string> parts;
      size_t start = 0;
      for (size_t at; (at = s.print_area.find(',', start)) != std::string::npos; start = at + 1)
        parts.push_back(s.print_area.substr(start, at - start));
      parts.push_back(s.print_area.substr(start));
      add("_xlnm.Print_Area", static_cast<int>(i), joined(parts));
    }
    // Turns "1:2" into "$1:$2" and "A:B" into "$A:$B". The span must come without dollar signs, as
    // they would be doubled; text without a colon is passed on unchanged.
    auto absolute = [](const std::string& span) {
      size_t colon = span.find(':');
      return span.empty() || colon == std::string::npos ? span
                                                         : "$" + span.substr(0, colon) + ":$" + span.substr(colon + 1);
    };
    if (!s.title_rows.empty() || !s.title_cols.empty())
      add("_xlnm.Print_Titles", static_cast<int>(i), joined({absolute(s.title_cols), absolute(s.title_rows)}));
  }
  return out.empty() ? out : "<definedNames>" + out + "</definedNames>";
}

}  // namespace

// Base 26 without a zero digit, hence the 1 taken off before each division and remainder. Column
// 27 starts as c = 28: 27 % 26 = 1 gives "B", 27 / 26 = 1 then gives "A", so the result is "AB". A
// negative column gives an empty string.
std::string column_letters(int col) {
  std::string out;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (c - 1) % 26));
  return out;
}

std::string write(const Book& book) {
  Strings strings;
  Styles styles(book.styles);
  std::vector<std::pair<std::string, std::string>> parts;
  std::string types = std::string(XML_HEAD) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                      "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
  std::string wb_rels = std::string(XML_HEAD) + "<Relationships xmlns=\"" + PKG_REL_NS + "\">";
  std::string sheets_xml;
  int comments_no = 0;
  size_t active = 0;  // the first visible sheet opens first
  while (active < book.sheets.size() && !book.sheets[active].state.empty()) ++active;
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    const Sheet& s = book.sheets[i];
    std::string n = std::to_string(i + 1);
    // Comment parts are numbered apart from the sheets: if sheets 1 and 3 have comments, their
    // parts are comments1 and comments2. The pre-increment leaves comments_no at this sheet's
    // number for the part names below.
    SheetParts p = sheet_parts(s, strings, s.comments.empty() ? 0 : ++comments_no);
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", std::move(p.sheet));
    if (!p.rels.empty()) parts.emplace_back("xl/worksheets/_rels/sheet" + n + ".xml.rels", std::move(p.rels));
    if (!p.comments.empty()) {
      std::string c = std::to_string(comments_no);
      parts.emplace_back("xl/comments" + c + ".xml", std::move(p.comments));
      parts.emplace_back("xl/drawings/vmlDrawing" + c + ".vml", std::move(p.vml));
      types += "<Override PartName=\"/xl/comments" + c +
               ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>";
    }
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    // Sheet n has the relationship id rIdn, and the sheet list below uses the same id. The two
    // fixed parts follow: with three sheets the styles get rId4 and the shared strings rId5.
    wb_rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + REL_NS + "/worksheet\" Target=\"worksheets/sheet" + n +
               ".xml\"/>";
    sheets_xml += "<sheet" + attr("name", s.title) + " sheetId=\"" + n + "\"" +
                  (s.state.empty() ? "" : attr("state", s.state)) + " r:id=\"rId" + n + "\"/>";
  }
  wb_rels += "<Relationship Id=\"rId" + std::to_string(book.sheets.size() + 1) + "\" Type=\"" + REL_NS +
             "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId" + std::to_string(book.sheets.size() + 2) +
             "\" Type=\"" + REL_NS + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  // When no sheet is visible the search ran off the end, and the first tab is used so that
  // activeTab stays in range.
  if (active >= book.sheets.size()) active = 0;
  std::string workbook = std::string(XML_HEAD) + "<workbook xmlns=\"" + MAIN_NS + "\" xmlns:r=\"" + REL_NS + "\">" +
                         (book.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>") +
                         "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews><sheets>" +
                         sheets_xml + "</sheets>" + defined_names(book) + "</workbook>";
  types += "</Types>";
  std::string root_rels = std::string(XML_HEAD) + "<Relationships xmlns=\"" + PKG_REL_NS +
                          "\"><Relationship Id=\"rId1\" Type=\"" + REL_NS +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
                          "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                          "Target=\"docProps/core.xml\"/></Relationships>";

  zip::StringSink sink;
  zip::Writer w(sink);
  auto add = [&](const std::string& name, const std::string& data) {
    zip::NewMember m;
    m.raw_name = name;
    w.add(m, data);
  };
  add("[Content_Types].xml", types);
  add("_rels/.rels", root_rels);
  add("docProps/core.xml", word::core_part(book.props, word::PropsFor::workbook));
  add("xl/workbook.xml", workbook);
  add("xl/_rels/workbook.xml.rels", wb_rels);
  add("xl/styles.xml", styles.xml());
  for (const auto& [name, data] : parts) add(name, data);
  // The sheets were rendered before this point, so the table is complete.
  add("xl/sharedStrings.xml", strings.xml());
  // A ZIP archive ends with its central directory, so the bytes are taken only after finish().
  w.finish("");
  return sink.bytes;
}

}  // namespace tw::legacy::xlsx
