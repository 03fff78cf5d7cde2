// HTML out of RTF mail bodies: the encapsulated-HTML reader and the
// rich-text renderer, both over the RTF tokenizer and its shared word tables.
#include "formats/legacy/rtf_html.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "formats/legacy/codepages.h"
#include "formats/legacy/rtf.h"

namespace tw::legacy {
namespace {

// rtf_says searches this many leading bytes, so a word that begins or ends past byte 400 does not
// count as present.
constexpr size_t MARK_WINDOW = 400;

std::string_view raw_of(std::string_view rtf, const Token& t) { return rtf.substr(t.start, t.size); }

// A backslash right before a line end counts as a paragraph break in both readers, while a newline
// token adds nothing to the text.
bool is_break_symbol(const Token& t) { return t.kind == TokenKind::symbol && (t.name() == "\n" || t.name() == "\r"); }

char32_t unicode_param(long long n) { return static_cast<char32_t>(n < 0 ? n + 65536 : n) & 0xFFFF; }

// Appends a character, joining a surrogate pair written as two "\u" words.
void add_char(std::u32string& out, char32_t c) {
  // Joining needs the high half to be the last character of `out`. With 0xD83D there and 0xDE00
  // arriving, the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which replaces the high half.
  if (c >= 0xDC00 && c <= 0xDFFF && !out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) {
    out.back() = 0x10000 + ((out.back() - 0xD800) << 10) + (c - 0xDC00);
    return;
  }
  out += c;
}

// Lone surrogates left over become U+FFFD.
std::string utf8_of(std::u32string s) {
  for (char32_t& c : s)
    if (c >= 0xD800 && c <= 0xDFFF) c = U'\uFFFD';
  return to_utf8(s);
}

// Passes over the fallback characters after "\u": a text run counts its
// characters, a hex escape, control word or symbol one each. Returns false
// when the token is swallowed whole; `raw` keeps the rest of a text run.
bool pass_fallback(int& left, const Token& t, std::string_view& raw) {
  if (left <= 0) return true;
  if (t.kind == TokenKind::text) {
    size_t n = std::min<size_t>(static_cast<size_t>(left), raw.size());
    left -= static_cast<int>(n);
    raw.remove_prefix(n);
    return !raw.empty();
  }
  if (t.kind == TokenKind::hex || t.kind == TokenKind::word || t.kind == TokenKind::symbol) {
    --left;
    return false;
  }
  return true;
}

// Going through unsigned char matters: where char is signed, byte 0xE9 would otherwise widen to a
// huge value instead of U+00E9.
std::u32string latin1(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (unsigned char c : s) out += c;
  return out;
}

// ---- Encapsulated HTML --------------------------------------------------

struct HtmlGroup {
  // Opening a group copies the outer one, so `skip`, `rtf_only`, `tag` and `uc` are inherited and
  // fall back to the outer values at the closing brace. `starred` and `deciding` start afresh,
  // since they concern the group's own first tokens.
  bool skip = false, rtf_only = false, tag = false, starred = false, deciding = true;
  int uc = 1;
};


// ---- Rich text rendered as HTML ------------------------------------------

// Destinations whose text is never shown in the rendering: the shared skip
// set without the list numbers, plus document parts a mail body does not show.
bool render_skips(std::string_view w) {
  static const std::unordered_set<std::string_view> extra = {
      "do", "tc", "xe", "shp", "txe", "info", "ftncn", "title", "aftncn", "author", "docvar", "footer", "ftnsep",
      "header", "object", "result", "revtbl", "aftnsep", "comment", "company", "doccomm", "footerf", "footerl",
      "footerr", "ftnsepc", "headerf", "headerl", "headerr", "manager", "shpinst", "subject", "aftnsepc",
      "category", "footnote", "keywords", "operator", "template", "atnauthor", "hlinkbase", "userprops",
      "annotation", "nonshppict", "protusertbl"};
  if (w == "pntext" || w == "listtext") return false;
  return rtf_skipped_destination(w) || extra.count(w) > 0;
}

// Where a group's text goes: `none` is the visible page, the others feed the font table, the
// colour table or the field instruction being collected.
enum class Dest : uint8_t { none, fonts, colours, instruction };

// Two pieces of text share a run only if their formats compare equal. The link is part of that
// comparison, so neighbouring links that look alike stay apart.
struct Format {
  bool bold = false, italic = false, underline = false, strike = false;
  int vpos = 0;  // 1 superscript, 2 subscript
  // `size` counts half points; `colour` and `highlight` are positions in the colour table. Zero
  // means that no style is written for them.
  long long size = 0, colour = 0, highlight = 0;
  std::optional<long long> font;
  std::optional<std::string> link;
  bool operator==(const Format&) const = default;
};

// Each opening brace pushes a copy of the outer group, so formatting is inherited inward, and a
// change made inside a group is gone once it closes.
struct RenderGroup {
  bool skip = false, starred = false, deciding = true;
  Dest dest = Dest::none;
  bool outer_instruction = false;  // the group that began the field instruction
  Format fmt;
  int uc = 1;
  std::optional<std::string> field_target;  // of a field group, from its instruction
};

// Holds font and colour numbers unresolved; render_run looks them up when the paragraph ends.
struct Run {
  std::u32string text;
  Format fmt;
};

// The name gathers piece by piece from the font table's text, closing semicolon included. Without
// a codec the font does not settle how hex bytes are read, and current_codec looks further.
struct Font {
  std::u32string name;
  std::optional<std::string> codec;
};

// `quotes` is set for attribute values, where a quote mark must not end the attribute and a line
// break turns into a space. In body text quotes stay as they are and a line break becomes a br
// element.
std::string escape_html(std::u32string_view text, bool quotes) {
  std::string out;
  for (char32_t c : text) {
    switch (c) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += quotes ? "&quot;" : "\""; break;
      case U'\'': out += quotes ? "&#x27;" : "'"; break;
      case U'\n': out += quotes ? " " : "<br>"; break;
      default: out += utf8_of(std::u32string(1, c));
    }
  }
  return out;
}

// Clamping keeps both digit lookups inside the table: 10 gives "0a", 300 gives "ff".
std::string hex2(long long v) {
  static const char* digits = "0123456789abcdef";
  v = std::clamp<long long>(v, 0, 255);
  return {digits[v >> 4], digits[v & 15]};
}

// The target of a HYPERLINK field instruction: quoted after an optional \l
// switch, else the first word.
std::optional<std::string> hyperlink_target(std::u32string_view inst) {
  // Works on the collected instruction text. `HYPERLINK "a b"` gives `a b`, and `HYPERLINK a b`
  // gives `a`. No keyword, no blank after it or nothing behind the blank gives no target.
  size_t at = inst.find(U"HYPERLINK");
  if (at == std::u32string_view::npos) return std::nullopt;
  size_t i = at + 9;
  auto blanks = [&] {
    size_t from = i;
    while (i < inst.size() && (inst[i] == U' ' || inst[i] == U'\t' || inst[i] == U'\r' || inst[i] == U'\n')) ++i;
    return i > from;
  };
  if (!blanks()) return std::nullopt;
  size_t mark = i;
  if (inst.substr(i, 2) == U"\\l") {
    i += 2;
    blanks();
  }
  if (i < inst.size() && inst[i] == U'"') {
    size_t end = inst.find(U'"', i + 1);
    if (end != std::u32string_view::npos) return utf8_of(std::u32string(inst.substr(i + 1, end - i - 1)));
  }
  // Without a complete quoted target the scan starts again right after the first blanks. An
  // unclosed quote thus still yields a target: `HYPERLINK "abc` gives `abc`, as quote marks are
  // dropped from the word.
  i = mark;
  size_t end = i;
  while (end < inst.size() && inst[end] != U' ' && inst[end] != U'\t' && inst[end] != U'\r' && inst[end] != U'\n')
    ++end;
  if (end == i) return std::nullopt;
  std::u32string word(inst.substr(i, end - i));
  word.erase(std::remove(word.begin(), word.end(), U'"'), word.end());
  if (word.empty()) return std::nullopt;
  return utf8_of(word);
}

// Renders a document in one pass over its tokens, for a single call of run(). The group stack
// holds the state in force; text gathers in runs, runs become a paragraph, and paragraphs go
// either straight to the output blocks or through cell, row and table first. Font and colour
// tables are filled on the way, so they have to come before the text that uses them.
class Renderer {
 public:
  explicit Renderer(std::string_view rtf) : rtf_(rtf), codec_(rtf_codepage_codec(1252)) {}

  std::optional<std::string> run() {
    std::vector<Token> toks = rtf_tokenize(rtf_);
    for (const Token& t : toks) step(t);
    // The input may stop in the middle of anything, so what is pending is closed from the inside
    // out: bytes into text, text into a paragraph, cells into a row, rows into a table. Another
    // order would lose the inner parts.
    flush_hex();
    if (!runs_.empty()) end_paragraph();
    if (!cell_.empty() || !row_.empty()) end_row();
    write_table();
    if (blocks_.empty()) return std::nullopt;
    std::string out = "<html><head><meta charset=\"utf-8\"></head><body>\n";
    for (size_t k = 0; k < blocks_.size(); ++k) out += (k ? "\n" : "") + blocks_[k];
    return out + "\n</body></html>\n";
  }

 private:
  void step(const Token& t) {
    // Hex bytes are held back until another kind of token comes, because one character may span
    // two escapes: 0x82 0xA0 is a single character in Shift-JIS. This has to happen before a brace
    // changes the stack, so that the text lands in the group it was written in.
    if (t.kind != TokenKind::hex) flush_hex();
    if (t.kind == TokenKind::open) return open();
    if (t.kind == TokenKind::close) return close();
    RenderGroup& g = stack_.back();
    if (g.deciding && !decide(g, t)) return;
    // Leaving here, before the fallback count, means that skipped groups, binary data and raw line
    // ends do not use up fallback characters.
    if (g.skip || t.kind == TokenKind::bin || t.kind == TokenKind::newline) return;
    std::string_view raw = raw_of(rtf_, t);
    if (!pass_fallback(fallback_, t, raw)) return;
    switch (t.kind) {
      case TokenKind::word: return word(g, t);
      case TokenKind::symbol:
        if (is_break_symbol(t)) return end_paragraph();
        if (auto c = rtf_symbol_char(t.name())) text(g, std::u32string(1, *c));
        return;
      case TokenKind::hex:
        // The first byte of a sequence picks the codec for the whole sequence.
        if (hex_.empty()) hex_codec_ = current_codec(g);
        hex_ += static_cast<char>(*t.param());
        return;
      case TokenKind::text: return text(g, latin1(raw));
      default: return;
    }
  }

  void open() {
    // The stack has one entry below the outermost group, so exactly MAX_GROUP_DEPTH groups can be
    // open; opening one more throws.
    if (stack_.size() > MAX_GROUP_DEPTH) throw Error("the RTF body nests too deeply");
    fallback_ = 0;
    RenderGroup g = stack_.back();
    g.starred = false;
    g.deciding = true;
    g.outer_instruction = false;
    // A target belongs to the field group itself. Copied inward, it could turn up as the link of a
    // nested field that has none.
    g.field_target.reset();
    stack_.push_back(g);
  }

  void close() {
    // A surplus closing brace is ignored. The bottom entry has to stay, because step, text and
    // flush_hex use the top of the stack unchecked.
    if (stack_.size() <= 1) return;
    RenderGroup done = stack_.back();
    stack_.pop_back();
    // The target goes to the enclosing field group, where decide picks it up for the result group
    // beside it. The instruction therefore has to come before the result. Clearing the buffer
    // keeps one field's text out of the next.
    if (done.outer_instruction) {
      if (auto target = hyperlink_target(instruction_)) stack_.back().field_target = target;
      instruction_.clear();
    }
    // Only leaving the font table as a whole forgets the current entry; closing an entry's own
    // inner group does not.
    if (done.dest == Dest::fonts && stack_.back().dest != Dest::fonts) font_ = std::nullopt;
  }

  // The first token of a group; false when it only marked the group.
  bool decide(RenderGroup& g, const Token& t) {
    // The star leaves `deciding` set, so the word after it is the one that names the destination.
    if (t.kind == TokenKind::symbol && t.name() == "*") {
      g.starred = true;
      return false;
    }
    g.deciding = false;
    if (t.kind != TokenKind::word) return true;
    // There is an outer group here: the bottom entry starts with `deciding` off, so only a group
    // pushed by open() gets this far.
    const RenderGroup& outer = stack_[stack_.size() - 2];
    if (t.name() == "fonttbl") {
      g.dest = Dest::fonts;
    } else if (t.name() == "colortbl") {
      g.dest = Dest::colours;
    } else if (t.name() == "fldinst") {
      // An instruction nested in another adds to the same buffer; only the outermost one resolves
      // and clears it.
      g.outer_instruction = outer.dest != Dest::instruction;
      g.dest = Dest::instruction;
    } else if (t.name() == "fldrslt") {
      // Groups inside the result copy this link with the rest of the format. A field without a
      // target sets no link, which also drops one inherited from outside.
      g.fmt.link = outer.field_target;
    } else if (t.name() == "field" || t.name() == "pntext" || t.name() == "listtext") {
    } else if (g.starred || render_skips(t.name())) {
      // The destinations handled above are tested first, so a starred field instruction is still
      // read; other starred groups are dropped.
      g.skip = true;
    }
    // The deciding word is still carried out by step, so in a group that opens with "\b" the bold
    // takes effect.
    return true;
  }

  void word(RenderGroup& g, const Token& t) {
    const std::string_view w = t.name();
    const long long p = t.param().value_or(0);
    // A switch without a number, or with any number but 0, turns on: "\b" and "\b1" set bold,
    // "\b0" ends it.
    const bool on = !(t.param() && *t.param() == 0);
    if (w == "u" && t.param()) {
      std::u32string one;
      add_char(one, unicode_param(*t.param()));
      text(g, one);
      // Set after the character is written, so that the next `uc` characters, which stand in for
      // it in older readers, are passed over.
      fallback_ = g.uc;
      return;
    }
    if (w == "uc") {
      // The clamp turns a negative count into 0 and keeps a huge one within int.
      g.uc = static_cast<int>(std::clamp<long long>(p, 0, 1 << 20));
      return;
    }
    if (w == "ansicpg" && t.param() && p != 0) {
      codec_ = rtf_codepage_codec(p);
      return;
    }
    // In the font table "\f" selects the entry that the following charset and name belong to.
    // Returning for every word keeps the table from changing the page's formatting.
    if (g.dest == Dest::fonts) {
      if (w == "f" && t.param()) font_ = p;
      if (w == "fcharset" && font_) {
        long long cp = rtf_charset_codepage(p);
        fonts_[*font_].codec = cp ? std::optional<std::string>(rtf_codepage_codec(cp)) : std::nullopt;
      }
      return;
    }
    // Components wait in `rgb_` until the semicolon in the table's text completes the entry.
    if (g.dest == Dest::colours) {
      if (w == "red") rgb_[0] = p;
      if (w == "green") rgb_[1] = p;
      if (w == "blue") rgb_[2] = p;
      return;
    }
    if (g.dest == Dest::instruction) return;
    Format& f = g.fmt;
    if (w == "deff" && t.param()) default_font_ = p;
    else if (w == "par" || w == "sect" || w == "page") end_paragraph();
    else if (w == "cell" || w == "nestcell") end_cell();
    else if (w == "row" || w == "nestrow") end_row();
    else if (w == "lbr" || w == "line" || w == "softline") text(g, U"\n");
    else if (auto c = rtf_word_char(w)) text(g, std::u32string(1, *c));
    else if (w == "pard") align_.clear(), in_table_ = false;
    else if (w == "intbl") in_table_ = true;
    else if (w == "qc") align_ = "center";
    else if (w == "qr") align_ = "right";
    else if (w == "qj") align_ = "justify";
    else if (w == "ql") align_.clear();
    else if (w.substr(0, 6) == "clbrdr" || w.substr(0, 6) == "trbrdr") border_ = true;
    else if (w == "plain") {
      // "\plain" resets character formatting, but the link comes from the enclosing field and has
      // to survive it.
      std::optional<std::string> link = f.link;
      f = Format{};
      f.link = link;
    } else if (w == "b") f.bold = on;
    else if (w == "i") f.italic = on;
    else if (w == "strike") f.strike = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" || w == "uldash") f.underline = on;
    else if (w == "ulnone") f.underline = false;
    else if (w == "super") f.vpos = 1;
    else if (w == "sub") f.vpos = 2;
    else if (w == "nosupersub") f.vpos = 0;
    else if (w == "fs") f.size = p;
    else if (w == "cf") f.colour = p;
    else if (w == "highlight" || w == "cb" || w == "chcbpat") f.highlight = p;
    else if (w == "f" && t.param()) f.font = p;
  }

  // Tries the group's font, then the default font, then the document's code page. A font that is
  // unknown or has no codec of its own passes the question on.
  std::string current_codec(const RenderGroup& g) const {
    for (auto font : {g.fmt.font, default_font_}) {
      if (!font) continue;
      auto it = fonts_.find(*font);
      if (it != fonts_.end() && it->second.codec) return *it->second.codec;
    }
    return codec_;
  }

  void flush_hex() {
    if (hex_.empty()) return;
    std::u32string decoded = decode_replacing(hex_, hex_codec_);
    hex_.clear();
    text(stack_.back(), decoded);
  }

  void text(const RenderGroup& g, const std::u32string& s) {
    if (s.empty()) return;
    switch (g.dest) {
      case Dest::fonts:
        if (font_) fonts_[*font_].name += s;
        return;
      case Dest::instruction: instruction_ += s; return;
      case Dest::colours:
        for (char32_t c : s)
          if (c == U';') end_colour();
        return;
      case Dest::none: break;
    }
    // Extending the last run keeps text that was split over several tokens in one element instead
    // of many.
    if (!runs_.empty() && runs_.back().fmt == g.fmt) {
      runs_.back().text += s;
      return;
    }
    runs_.push_back({s, g.fmt});
  }

  // An entry with no component at all is stored as having no colour, but still takes a place,
  // since colours are used by position. `;\red255\green0\blue0;` gives no colour at 0 and
  // "#ff0000" at 1.
  void end_colour() {
    if (rgb_[0] || rgb_[1] || rgb_[2])
      colours_.push_back("#" + hex2(rgb_[0].value_or(0)) + hex2(rgb_[1].value_or(0)) + hex2(rgb_[2].value_or(0)));
    else
      colours_.push_back(std::nullopt);
    rgb_ = {};
  }

  std::optional<std::string> colour(long long index) const {
    // Position 0 and positions past the table give no colour. Negative numbers are ruled out
    // before the cast, which would make them huge.
    if (index <= 0 || static_cast<size_t>(index) >= colours_.size()) return std::nullopt;
    return colours_[static_cast<size_t>(index)];
  }

  // Wraps from the inside out: the styled span sits next to the text and the link goes around
  // everything else.
  std::string render_run(const Run& r) const {
    std::string html = escape_html(r.text, false);
    const Format& f = r.fmt;
    std::string style;
    // The default font is not written out, so only text that departs from it carries a
    // font-family.
    if (f.font && f.font != default_font_) {
      auto it = fonts_.find(*f.font);
      if (it != fonts_.end()) {
        std::u32string name = it->second.name;
        // The name is put between single quotes in the style, and a quote mark inside it would end
        // the CSS string early. The trimming that follows turns "Arial;" into "Arial".
        name.erase(std::remove(name.begin(), name.end(), U'\''), name.end());
        while (!name.empty() && (name.back() == U' ' || name.back() == U';')) name.pop_back();
        while (!name.empty() && (name.front() == U' ' || name.front() == U';')) name.erase(0, 1);
        if (!name.empty()) style += "font-family:'" + escape_html(name, true) + "';";
      }
    }
    // Half points to points: 24 gives 12pt, 21 gives 10.5pt.
    if (f.size > 0) style += "font-size:" + std::to_string(f.size / 2) + (f.size % 2 ? ".5" : "") + "pt;";
    if (auto c = colour(f.colour)) style += "color:" + *c + ";";
    if (auto c = colour(f.highlight)) style += "background-color:" + *c + ";";
    if (!style.empty()) {
      style.pop_back();
      html = "<span style=\"" + style + "\">" + html + "</span>";
    }
    if (f.bold) html = "<b>" + html + "</b>";
    if (f.italic) html = "<i>" + html + "</i>";
    if (f.underline) html = "<u>" + html + "</u>";
    if (f.strike) html = "<s>" + html + "</s>";
    if (f.vpos == 1) html = "<sup>" + html + "</sup>";
    if (f.vpos == 2) html = "<sub>" + html + "</sub>";
    if (f.link) html = "<a href=\"" + escape_html(from_utf8(*f.link), true) + "\">" + html + "</a>";
    return html;
  }

  // Hands over the pending runs and empties them, so the next paragraph starts clean. Alignment is
  // left alone, as it holds until the document changes it.
  std::string take_paragraph() {
    std::string html = "<p style=\"margin:0;white-space:pre-wrap" + (align_.empty() ? "" : ";text-align:" + align_) +
                       "\">";
    // A paragraph without content would collapse to no height, and blank lines would vanish.
    if (runs_.empty()) html += "&nbsp;";
    for (const Run& r : runs_) html += render_run(r);
    runs_.clear();
    return html + "</p>";
  }

  // Inside a table the paragraph joins the open cell. Outside, finished rows are written first, so
  // that the table stays ahead of the paragraph that follows it.
  void end_paragraph() {
    if (in_table_) {
      cell_.push_back(take_paragraph());
      return;
    }
    write_table();
    blocks_.push_back(take_paragraph());
  }

  void end_cell() {
    // The last paragraph of a cell is often ended by the cell mark alone, so leftover runs are
    // taken in here. An empty cell gets one blank paragraph.
    if (!runs_.empty() || cell_.empty()) cell_.push_back(take_paragraph());
    row_.push_back(std::move(cell_));
    cell_.clear();
  }

  void end_row() {
    // Content not yet closed by a cell mark becomes the row's last cell rather than leaking into
    // the next row.
    if (!cell_.empty() || !runs_.empty()) end_cell();
    rows_.push_back(std::move(row_));
    row_.clear();
  }

  // Rows pile up until a paragraph outside the table or the end of input, so consecutive rows make
  // one table. A border word seen anywhere in between gives the whole table borders, and the flag
  // is then reset for the next one.
  void write_table() {
    if (rows_.empty()) return;
    std::string html = border_ ? "<table border=\"1\" style=\"border-collapse:collapse\">" : "<table>";
    for (const auto& row : rows_) {
      html += "<tr>";
      for (const auto& cell : row) {
        html += "<td style=\"padding:2px 6px;vertical-align:top\">";
        for (const auto& p : cell) html += p;
        html += "</td>";
      }
      html += "</tr>";
    }
    blocks_.push_back(html + "</table>");
    rows_.clear();
    border_ = false;
  }

  // A view only: the source has to outlive the renderer, as tokens are read back from it by
  // position.
  std::string_view rtf_;
  std::string codec_;
  // Outside every group there is no first word that opens a destination:
  // what follows the close of the outer group is read as it stands.
  std::vector<RenderGroup> stack_ = {RenderGroup{.deciding = false}};
  int fallback_ = 0;
  // `font_` is the font table entry being read and is empty outside the table; the font in force
  // for text is kept in the group's format.
  std::optional<long long> default_font_, font_;
  std::map<long long, Font> fonts_;
  std::array<std::optional<long long>, 3> rgb_{};
  std::vector<std::optional<std::string>> colours_;
  std::string hex_, hex_codec_;
  std::u32string instruction_;
  std::string align_;
  bool in_table_ = false, border_ = false;
  std::vector<Run> runs_;
  // Three levels of nesting: a cell is a list of finished paragraphs, a row a list of cells, and
  // `rows_` the rows of the table not yet written.
  std::vector<std::string> cell_;
  std::vector<std::vector<std::string>> row_;
  std::vector<std::vector<std::vector<std::string>>> rows_;
  std::vector<std::string> blocks_;
};

}  // namespace

// Gives nothing when the input, after leading blanks, does not begin as RTF, or when rendering
// leaves no block at all.
std::optional<std::string> rtf_to_html(std::string_view rtf) {
  size_t lead = 0;
  while (lead < rtf.size() && (rtf[lead] == ' ' || rtf[lead] == '\t' || rtf[lead] == '\r' || rtf[lead] == '\n'))
    ++lead;
  if (rtf.substr(lead, 5) != "{\\rtf") return std::nullopt;
  return Renderer(rtf).run();
}

bool rtf_says(std::string_view rtf, std::string_view word) {
  return rtf.substr(0, MARK_WINDOW).find(word) != std::string_view::npos;
}

// Recovers HTML that was wrapped in RTF: text and markup are written out, while stretches between
// "\htmlrtf" and "\htmlrtf0" are left out because they serve RTF readers alone. Gives nothing when
// the mark is not near the start or the result holds no "<".
std::optional<std::string> rtf_html(std::string_view rtf) {
  if (!rtf_says(rtf, "\\fromhtml")) return std::nullopt;
  std::vector<Token> toks = rtf_tokenize(rtf);
  std::vector<HtmlGroup> stack(1);
  std::string codec = rtf_codepage_codec(1252);
  std::u32string out;
  std::string hex;
  int fallback = 0;
  for (const Token& t : toks) {
    // Collected hex bytes are decoded before the next token acts, so they keep their place in the
    // output and a code page change does not reach back to them.
    if (t.kind != TokenKind::hex && !hex.empty()) {
      out += decode_replacing(hex, codec);
      hex.clear();
    }
    if (t.kind == TokenKind::open) {
      if (stack.size() > MAX_GROUP_DEPTH) throw Error("the RTF body nests too deeply");
      HtmlGroup g = stack.back();
      g.starred = false;
      g.deciding = true;
      stack.push_back(g);
      continue;
    }
    if (t.kind == TokenKind::close) {
      if (stack.size() > 1) stack.pop_back();
      // The end of a group also ends a fallback, so missing substitutes do not cost text after the
      // brace.
      fallback = 0;
      continue;
    }
    HtmlGroup& g = stack.back();
    if (g.deciding) {
      if (t.kind == TokenKind::symbol && t.name() == "*") {
        g.starred = true;
        continue;
      }
      g.deciding = false;
      if (t.kind == TokenKind::word) {
        if (t.name() == "htmltag")
          g.tag = true;
        else if (g.starred || rtf_skipped_destination(t.name()) || t.name() == "fonttbl" || t.name() == "colortbl")
          g.skip = true;
      }
    }
    if (g.skip) continue;
    std::string_view raw = raw_of(rtf, t);
    // Comes before the words are interpreted: a control word that counts as a fallback character
    // is dropped without taking effect.
    if (!pass_fallback(fallback, t, raw)) continue;
    if (t.kind == TokenKind::word) {
      if (t.name() == "htmlrtf") {
        // The switch belongs to the group, so closing it restores the outer state even without an
        // "\htmlrtf0".
        g.rtf_only = !(t.param() && *t.param() == 0);
        continue;
      }
      // Fallback count and code page are handled ahead of the test below, so they also apply when
      // set in a stretch whose text is left out.
      if (t.name() == "uc") {
        g.uc = static_cast<int>(std::clamp<long long>(t.param().value_or(0), 0, 1 << 20));
        continue;
      }
      if (t.name() == "ansicpg" && t.param() && *t.param() != 0) {
        codec = rtf_codepage_codec(*t.param());
        continue;
      }
    }
    // Tag groups hold the original markup and are written even while RTF-only content is being
    // left out.
    if (!g.tag && g.rtf_only) continue;
    switch (t.kind) {
      case TokenKind::word:
        if (t.name() == "par" || t.name() == "line") {
          out += U"\r\n";
        } else if (t.name() == "u" && t.param()) {
          add_char(out, unicode_param(*t.param()));
          fallback = g.uc;
        } else if (auto c = rtf_word_char(t.name())) {
          out += *c;
        }
        break;
      case TokenKind::symbol:
        if (is_break_symbol(t))
          out += U"\r\n";
        else if (auto c = rtf_symbol_char(t.name()))
          out += *c;
        break;
      case TokenKind::hex: hex += static_cast<char>(*t.param()); break;
      case TokenKind::text: out += latin1(raw); break;
      default: break;
    }
  }
  // Hex bytes at the very end have no following token to trigger their decoding.
  if (!hex.empty()) out += decode_replacing(hex, codec);
  if (out.find(U'<') == std::u32string::npos) return std::nullopt;
  return utf8_of(std::move(out));
}

}  // namespace tw::legacy
