// Writes a Word 97-2003 document model as WordprocessingML: each story is
// walked once, paragraph marks and cell marks cutting it into paragraphs and
// table cells, and each run's properties are worked out once where the
// character run or the piece changes.
#include "formats/legacy/word_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "formats/legacy/word_model.h"
#include "formats/legacy/word_pictures.h"
#include "formats/legacy/word_tables.h"

namespace tw::legacy::word {
namespace {

// Caps the depth read from a paragraph, so a wild itap value cannot make the story walk build an
// unbounded stack of table levels.
constexpr int MAX_TABLE_DEPTH = 16;
constexpr const char* W_FOOTNOTES_MOVED = "footnotes were moved to the end of the document";
constexpr const char* W_ENDNOTES_MOVED = "endnotes were moved to the end of the document";
constexpr const char* W_TEXTBOXES_MOVED = "text boxes were moved to the end of the document";
constexpr const char* W_PICTURE = "a picture could not be carried over";
constexpr const char* W_PICT = "a PICT picture could not be carried over";
constexpr const char* W_FLOATING = "floating pictures / drawings were not carried over";
constexpr const char* W_COMMENT = "a comment could not be carried over as a comment";

// Written by ppr for a non-zero jc. Several codes share one value (1 and 5 both give center), and
// a code without an entry falls back to left there.
const std::map<int, const char*> JC = {{1, "center"}, {2, "right"}, {3, "both"}, {4, "distribute"},
                                       {5, "center"}, {7, "right"}, {8, "both"}};
const std::map<int, const char*> KUL = {{1, "single"},        {2, "words"},          {3, "double"},
                                        {4, "dotted"},        {6, "thick"},          {7, "dash"},
                                        {9, "dotDash"},       {10, "dotDotDash"},    {11, "wave"},
                                        {20, "dottedHeavy"},  {23, "dashedHeavy"},   {25, "dashDotHeavy"},
                                        {26, "dashDotDotHeavy"}, {27, "wavyHeavy"},  {39, "dashLong"},
                                        {43, "wavyDouble"},   {55, "dashLongHeavy"}};
// Indexed by the low three bits of a tab descriptor. Those bits can reach 7, so ppr checks the
// index against 5 before using it.
const std::array<const char*, 5> TAB_ALIGN = {"left", "center", "right", "decimal", "bar"};
const std::map<int, const char*> TAB_LEADER = {{1, "dot"}, {2, "hyphen"}, {3, "underscore"}, {4, "heavy"},
                                               {5, "middleDot"}};
// Code 2 has no entry on purpose of the lookup in sectpr_xml: no w:type is written then, and
// WordprocessingML takes that as a next-page break.
const std::map<int, const char*> BREAK_TYPE = {{0, "continuous"}, {1, "nextColumn"}, {3, "evenPage"}, {4, "oddPage"}};
// Symbol-font characters that list labels show as ordinary characters.
const std::map<int, char16_t> SYMBOL_CHARS = {{183, u'\u2022'}, {168, u'\u2666'}, {167, u'\u2663'}, {169, u'\u2665'},
                                              {170, u'\u2660'}, {45, u'\u2212'},  {174, u'\u2192'}, {222, u'\u21D2'},
                                              {215, u'\u22C5'}, {176, u'\u00B0'}};

std::string attr(const char* name, const std::string& v) { return std::string(" w:") + name + "=\"" + v + "\""; }
std::string num(int64_t v) { return std::to_string(v); }

// Filters out control characters, most of which XML 1.0 does not allow. The ones kept below 32 are
// those that run_text turns into tab and break elements or into hyphens, so the two lists must
// change together.
bool keeps_char(char16_t c) {
  return c >= 32 || c == 0x09 || c == 0x0B || c == 0x0C || c == 0x0E || c == 0x1E || c == 0x1F;
}

// Used only to compare font names: each non-ASCII unit becomes '?', so the result must not be
// written to the document.
std::string lower_ascii16(std::u16string s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) : '?');
  return out;
}

// One open table while a story is walked. Blocks collect in cell, a finished cell moves to cells,
// and a finished row moves cells into rows. Levels are stacked, so the table at depth n sits at
// index n - 1.
struct TableLevel {
  std::vector<Row> rows;
  std::vector<std::vector<Block>> cells;
  std::vector<Block> cell;
};

// Child order follows the WordprocessingML schema: header and footer references, type, page size,
// margins, columns, titlePg. Sizes are in twips, 1440 to the inch.
std::string sectpr_xml(const Section& s, const std::string& refs) {
  std::string x = "<w:sectPr>" + refs;
  if (auto t = BREAK_TYPE.find(s.bkc.value_or(2)); t != BREAK_TYPE.end()) x += "<w:type" + attr("val", t->second) + "/>";
  // A stored size of 0 counts as unspecified, like an absent one, and gives 12240 by 15840 twips,
  // which is 8.5 by 11 inches.
  int w = s.w.value_or(0) ? *s.w : 12240, h = s.h.value_or(0) ? *s.h : 15840;
  // The orient attribute is written only when the width really exceeds the height, so a landscape
  // flag on a portrait-sized page does not contradict its dimensions.
  x += "<w:pgSz" + attr("w", num(w)) + attr("h", num(h)) + (s.landscape && w > h ? attr("orient", "landscape") : "") + "/>";
  x += "<w:pgMar" + attr("top", num(s.top.value_or(1440))) + attr("right", num(s.right.value_or(1800))) +
       attr("bottom", num(s.bottom.value_or(1440))) + attr("left", num(s.left.value_or(1800))) +
       attr("header", num(s.hdr.value_or(720))) + attr("footer", num(s.ftr.value_or(720))) +
       attr("gutter", num(s.gutter.value_or(0))) + "/>";
  x += "<w:cols" + attr("space", num(s.colspace.value_or(720))) +
       (s.cols.value_or(1) >= 2 ? attr("num", num(*s.cols)) : "") + "/>";
  if (s.titlepg) x += "<w:titlePg/>";
  return x + "</w:sectPr>";
}

// Holds the state of one conversion. List counters, shape ids, hidden characters and comment
// references build up as stories are written, so the order in which run() writes them affects the
// output. The model and package are held by reference and must outlive the writer.
class Writer {
 public:
  Writer(const Model& m, Package& pkg) : m_(m), pkg_(pkg), hidden_(m.text.size(), false) {}

  std::vector<std::string> run();

 private:
  using SectionHook = std::function<std::string(int64_t)>;

  // Keeps each message once, in order of first appearance, so a document with many lost pictures
  // reports one warning.
  void warn(const std::string& w) {
    if (std::find(warnings_.begin(), warnings_.end(), w) == warnings_.end()) warnings_.push_back(w);
  }
  void mark_fields(int64_t a, int64_t b);
  Chp chp_at(int64_t cp, const Chp& st) const;
  std::pair<Pap, int> pap_at(int64_t mark) const;
  const Level* level(int ilfo, int ilvl) const;
  std::optional<std::pair<std::u16string, const Level*>> list_label(const Pap& pap);
  std::string rpr(const Chp& c) const;
  std::string ppr(const Pap& p, const Chp& mark_chp, const std::string& sectpr) const;
  std::string paragraph(int64_t start, int64_t mark, Pap pap, int istd, const std::string& owner,
                        const std::string& sectpr);
  std::string run_text(std::u16string_view text, const Chp& c) const;
  std::string special(char16_t ch, int64_t cp, const Chp& c, const std::string& owner);
  std::string story(int64_t a, int64_t b, const std::string& owner, const std::set<int64_t>& section_marks = {},
                    const SectionHook& hook = nullptr);
  void extra_story(int64_t a, int64_t len, const char* warning, bool need_text);
  void headers(const std::vector<std::pair<int64_t, Section>>& sections,
               std::vector<std::string>& refs, std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>>& todo);
  void comments();

  const Model& m_;
  Package& pkg_;
  std::vector<std::string> warnings_;
  // One flag per character of the whole text, set by mark_fields and read by paragraph. A range
  // must be marked before its paragraphs are written.
  std::vector<bool> hidden_;
  // Maps keyed by absolute character position. The note maps hold numbers counted from 1, while
  // atn_refs_ holds comment indexes counted from 0, which double as comment ids.
  std::map<int64_t, int> ftn_num_, edn_num_, atn_refs_;
  // Comment indexes in the order their references were written; comments() writes bodies for
  // these, so a comment whose reference was dropped gets none.
  std::vector<int> atn_written_;
  // Current number of each level, keyed by list id and not by ilfo, so paragraphs that reach the
  // same list through different lfo entries continue one count. An empty entry means the level has
  // to begin at its start value.
  std::map<int, std::array<std::optional<int>, 9>> counters_;
  // Shared by all stories, so inline pictures in the body, headers and comments get distinct ids.
  int next_shape_id_ = 1001;
};

// Hides field codes and leaves field results visible. The stack has one entry per open field, true
// while its instruction is being read: 0x13 opens it, 0x14 switches to the result, 0x15 closes it.
// For 0x13 PAGE 0x14 7 0x15 only the 7 remains.
void Writer::mark_fields(int64_t a, int64_t b) {
  std::vector<bool> instruction;
  for (int64_t cp = a; cp < b; ++cp) {
    char16_t c = m_.text[static_cast<size_t>(cp)];
    if (c == 0x13) {
      instruction.push_back(true);
      hidden_[cp] = true;
    } else if (c == 0x14 && !instruction.empty()) {
      instruction.back() = false;
      hidden_[cp] = true;
    } else if (c == 0x15 && !instruction.empty()) {
      instruction.pop_back();
      // The whole stack is searched, not just its top, because the result of a field nested in
      // another field's instruction is still part of that instruction. Paragraph and cell marks
      // are left unflagged.
      hidden_[cp] = true;
    } else if (c != 0x0D && c != 0x07 && std::find(instruction.begin(), instruction.end(), true) != instruction.end()) {
      hidden_[cp] = true;
    }
  }
}

// Layers character properties from weakest to strongest: the paragraph style's, then the character
// run's, then those of the piece holding the character. The style is also passed to each apply_chp
// call as the base. A position outside every piece keeps the plain style.
Chp Writer::chp_at(int64_t cp, const Chp& st) const {
  Chp c = st;
  auto fc = m_.fc_at(cp);
  if (!fc) return c;
  int k = m_.chpx_at(fc->first);
  if (k >= 0) m_.apply_chp(c, m_.chpx[k].grpprl, st);
  m_.apply_chp(c, m_.prm_sprms(fc->second), st);
  return c;
}

// Returns the paragraph properties and style index found at a paragraph or cell mark. The style is
// settled first, since its properties are the base on which the run's and then the piece's changes
// are laid.
std::pair<Pap, int> Writer::pap_at(int64_t mark) const {
  std::string run_g, piece_g;
  int istd = 0;
  if (auto fc = m_.fc_at(mark)) {
    if (const Run* r = m_.papx_at(fc->first)) istd = r->istd, run_g = r->grpprl;
    piece_g = m_.prm_sprms(fc->second);
  }
  // A style change inside either group replaces the index from the run; the last one found wins,
  // so the piece beats the run. The argument is two bytes, low byte first.
  for (const std::string* g : {&run_g, &piece_g})
    for (const Sprm& s : sprms(*g))
      if (s.op == 0x4600 && s.arg.size() >= 2)
        istd = static_cast<uint8_t>(s.arg[0]) | static_cast<uint8_t>(s.arg[1]) << 8;
  const Style& st = m_.style(istd);
  Pap p = st.pap;
  m_.apply_pap(p, run_g);
  m_.apply_pap(p, piece_g);
  // The first pass is needed to learn which list and level apply. The properties are then rebuilt
  // with the level's indents and tabs placed above the style but below direct formatting, so an
  // indent set on the paragraph itself still wins.
  if (p.ilfo > 0 && p.ilfo != 2047)
    if (const Level* lv = level(p.ilfo, p.ilvl)) {
      Pap again = st.pap;
      again.left = lv->pap.left;
      again.first = lv->pap.first;
      again.right = lv->pap.right;
      again.tabs = lv->pap.tabs;
      m_.apply_pap(again, run_g);
      m_.apply_pap(again, piece_g);
      p = std::move(again);
    }
  return {p, istd};
}

// Resolves a one-based ilfo to its list level, or null when there is no such list. The level is
// clamped, so ilvl 3 in a list with a single level uses level 0.
const Level* Writer::level(int ilfo, int ilvl) const {
  if (ilfo <= 0 || static_cast<size_t>(ilfo) > m_.lfo.size()) return nullptr;
  auto it = m_.lsts.find(m_.lfo[ilfo - 1]);
  if (it == m_.lsts.end() || it->second.empty()) return nullptr;
  size_t k = std::min(static_cast<size_t>(std::max(ilvl, 0)), it->second.size() - 1);
  return &it->second[k];
}

// Advances the list counters as a side effect, so it must be called exactly once for each written
// paragraph, in document order. The returned level points into the model.
std::optional<std::pair<std::u16string, const Level*>> Writer::list_label(const Pap& pap) {
  if (pap.ilfo <= 0 || pap.ilfo == 2047 || static_cast<size_t>(pap.ilfo) > m_.lfo.size()) return std::nullopt;
  int lsid = m_.lfo[pap.ilfo - 1];
  auto it = m_.lsts.find(lsid);
  if (it == m_.lsts.end() || it->second.empty()) return std::nullopt;
  const std::vector<Level>& levels = it->second;
  size_t k = std::min(static_cast<size_t>(std::max(pap.ilvl, 0)), levels.size() - 1);
  const Level& lv = levels[k];
  auto& counters = counters_[lsid];
  // The first paragraph at a level takes the start value and later ones add one. Deeper levels are
  // then cleared: after 1, 1.1, 1.2 and 2, the next second-level paragraph is 2.1 again, given
  // start values of 1.
  counters[k] = counters[k] ? *counters[k] + 1 : lv.start;
  for (size_t d = k + 1; d < counters.size(); ++d) counters[d].reset();
  std::u16string label;
  // Bullet text is taken literally and not scanned for level placeholders; an empty one becomes a
  // round bullet.
  if (lv.nfc == 23) {
    label = lv.xst.empty() ? u"\u2022" : lv.xst;
  } else {
    // Units below 9 stand for the number of the level with that index, others are literal. A
    // template of 0, '.', 1 with counters 2 and 3 in plain digits gives 2.3.
    for (char16_t c : lv.xst) {
      if (c >= 9) {
        label.push_back(c);
        continue;
      }
      if (c >= levels.size()) {
        label += number_text(1, 0);
        continue;
      }
      const Level& named = levels[c];
      // A level that has not been counted yet shows its start value without storing it, so its own
      // first paragraph still begins at that value.
      label += number_text(counters[c].value_or(named.start), named.nfc);
    }
  }
  if (lv.follow == 0) label.push_back(u'\t');
  if (lv.follow == 1) label.push_back(u' ');
  return std::make_pair(label, &lv);
}

// Elements are appended in the order the schema fixes for w:rPr, so a new property has to go in at
// its place and not at the end.
std::string Writer::rpr(const Chp& c) const {
  std::string x;
  auto ascii = m_.font(c.ftc), fe = m_.font(c.ftc_fe);
  if (ascii || fe) {
    x += "<w:rFonts";
    if (ascii) x += attr("ascii", xml_text(*ascii)) + attr("hAnsi", xml_text(*ascii));
    if (fe) x += attr("eastAsia", xml_text(*fe));
    if (ascii) x += attr("cs", xml_text(*ascii));
    x += "/>";
  }
  const std::pair<bool, const char*> toggles[] = {{c.b, "b"},           {c.i, "i"},           {c.caps, "caps"},
                                                  {c.small_caps, "smallCaps"}, {c.strike, "strike"},
                                                  {c.dstrike, "dstrike"}, {c.outline, "outline"},
                                                  {c.shadow, "shadow"}, {c.vanish, "vanish"}};
  for (const auto& [on, tag] : toggles)
    if (on) x += std::string("<w:") + tag + "/>";
  if (c.color && !c.color->empty()) x += "<w:color" + attr("val", *c.color) + "/>";
  // Always written, so the size never depends on the package defaults. Both w:sz and hps count
  // half-points: 24 is 12 pt.
  x += "<w:sz" + attr("val", num(c.hps)) + "/><w:szCs" + attr("val", num(c.hps)) + "/>";
  if (c.hl) x += "<w:highlight" + attr("val", *c.hl) + "/>";
  if (c.kul) {
    auto u = KUL.find(c.kul);
    x += "<w:u" + attr("val", u == KUL.end() ? "single" : u->second) + "/>";
  }
  if (c.shd && !c.shd->empty()) x += "<w:shd w:val=\"clear\" w:color=\"auto\"" + attr("fill", *c.shd) + "/>";
  if (c.iss == 1) x += "<w:vertAlign w:val=\"superscript\"/>";
  if (c.iss == 2) x += "<w:vertAlign w:val=\"subscript\"/>";
  return x.empty() ? "" : "<w:rPr>" + x + "</w:rPr>";
}

// The same rule of schema order holds here, with the paragraph mark's run properties and then the
// section properties last. A non-empty sectpr makes this paragraph the last one of its section.
std::string Writer::ppr(const Pap& p, const Chp& mark_chp, const std::string& sectpr) const {
  std::string x;
  if (p.keep_next) x += "<w:keepNext/>";
  if (p.keep) x += "<w:keepLines/>";
  if (p.page_break_before) x += "<w:pageBreakBefore/>";
  std::string borders;
  for (const char* side : {"top", "left", "bottom", "right"})
    if (auto b = p.brc.find(side); b != p.brc.end() && b->second && !b->second->none) borders += border_xml(side, b->second);
  if (!borders.empty()) x += "<w:pBdr>" + borders + "</w:pBdr>";
  if (p.shd && !p.shd->empty()) x += "<w:shd w:val=\"clear\" w:color=\"auto\"" + attr("fill", *p.shd) + "/>";
  if (!p.tabs.empty()) {
    x += "<w:tabs>";
    for (const auto& [pos, tbd] : p.tabs) {
      // The low three bits give the alignment and the next three the leader. A descriptor of 10 is
      // 2 + 1 * 8, so it writes a right tab with a dot leader. Alignments 5 to 7 fall back to
      // left.
      x += "<w:tab" + attr("val", (tbd & 7) < 5 ? TAB_ALIGN[tbd & 7] : "left");
      if (auto l = TAB_LEADER.find((tbd >> 3) & 7); l != TAB_LEADER.end()) x += attr("leader", l->second);
      x += attr("pos", num(pos)) + "/>";
    }
    x += "</w:tabs>";
  }
  x += "<w:spacing" + attr("before", num(p.before.value_or(0))) + attr("after", num(p.after.value_or(0)));
  // A non-zero second value marks the first as a multiple in 240ths of a line, so 360 is one and a
  // half lines; a missing or zero height becomes 240, single spacing. With a zero second value the
  // first is a height in twips: -280 is written as exactly 280 and 280 as at least 280.
  if (!p.line || p.line->second != 0) {
    int line = p.line && p.line->first != 0 ? p.line->first : 240;
    x += attr("line", num(line)) + attr("lineRule", "auto");
  } else if (p.line->first != 0) {
    x += attr("line", num(std::abs(p.line->first))) + attr("lineRule", p.line->first < 0 ? "exact" : "atLeast");
  }
  x += "/>";
  if (p.left || p.right || p.first) {
    x += "<w:ind" + attr("left", num(p.left)) + attr("right", num(p.right));
    // A negative first-line indent is written as a positive hanging one: left 720 with first -360
    // puts the first line at 360.
    if (p.first < 0) x += attr("hanging", num(-p.first));
    if (p.first > 0) x += attr("firstLine", num(p.first));
    x += "/>";
  }
  if (p.jc != 0) {
    auto j = JC.find(p.jc);
    x += "<w:jc" + attr("val", j == JC.end() ? "left" : j->second) + "/>";
  }
  if (p.outline && *p.outline >= 0 && *p.outline <= 8) x += "<w:outlineLvl" + attr("val", num(*p.outline)) + "/>";
  x += rpr(mark_chp);
  x += sectpr;
  return "<w:pPr>" + x + "</w:pPr>";
}

// Writes one run whose text all shares the same properties.
std::string Writer::run_text(std::u16string_view text, const Chp& c) const {
  if (text.empty()) return "";
  std::string x = "<w:r>" + rpr(c);
  std::u16string pending;
  // Closes the text gathered so far. It must run before each tab or break element, or that element
  // would land ahead of the characters that precede it. The preserve attribute keeps leading and
  // trailing spaces.
  auto flush = [&] {
    if (!pending.empty()) x += "<w:t xml:space=\"preserve\">" + xml_text(pending) + "</w:t>";
    pending.clear();
  };
  for (char16_t ch : text) {
    switch (ch) {
      case 0x09: flush(); x += "<w:tab/>"; break;
      case 0x0B: flush(); x += "<w:br/>"; break;
      case 0x0C: flush(); x += "<w:br w:type=\"page\"/>"; break;
      case 0x0E: flush(); x += "<w:br w:type=\"column\"/>"; break;
      // The two hyphen controls have plain Unicode equivalents, the non-breaking and the soft
      // hyphen, so they stay in the text and need no flush.
      case 0x1E: pending.push_back(u'\u2011'); break;
      case 0x1F: pending.push_back(u'\u00AD'); break;
      default: pending.push_back(ch);
    }
  }
  flush();
  return x + "</w:r>";
}

// Writes what a placeholder character stands for, given the character's properties. An empty
// result means nothing is shown in its place; the caller has already written the text before it.
std::string Writer::special(char16_t ch, int64_t cp, const Chp& c, const std::string& owner) {
  if (ch == 0x01) {
    // An embedded object without a picture is dropped without a warning.
    if (c.obj && !c.pic) return "";
    std::optional<InlinePicture> pic;
    // Damaged picture data costs only this picture: the exception ends as a warning and the
    // paragraph goes on.
    try {
      if (c.pic) pic = picture_at(m_.data_stream(), *c.pic);
    } catch (const std::exception&) {
      pic.reset();
    }
    if (!pic) {
      warn(W_PICTURE);
      return "";
    }
    if (pic->ext == "pict") {
      warn(W_PICT);
      return "";
    }
    // The picture is registered with the part that owns the story, because relationship ids are
    // resolved within one part. An owner of "" is used for the body and its appended stories.
    std::string rid = pkg_.add_picture(owner, pic->bytes, pic->ext, pic->content_type);
    return "<w:r>" + rpr(c) + inline_drawing(rid, pic->width_twips, pic->height_twips, next_shape_id_++) + "</w:r>";
  }
  if (ch == 0x02) {
    std::u16string n;
    // The same lookup serves the reference in the text and the mark at the start of the note,
    // since run() enters both positions with one number.
    if (auto f = ftn_num_.find(cp); f != ftn_num_.end()) n = number_text(f->second, 0);
    else if (auto e = edn_num_.find(cp); e != edn_num_.end()) n = number_text(e->second, 2);
    if (n.empty()) return "";
    Chp sup = c;
    sup.iss = 1;
    sup.spec = false;
    return run_text(n, sup);
  }
  if (ch == 0x05) {
    auto a = atn_refs_.find(cp);
    if (a == atn_refs_.end()) return "";
    atn_written_.push_back(a->second);
    return "<w:r>" + rpr(c) + "<w:commentReference" + attr("id", num(a->second)) + "/></w:r>";
  }
  if (ch == 0x08) {
    warn(W_FLOATING);
    return "";
  }
  // The parenthesis is only a carrier: the real character and its font come from the sym property.
  if ((ch == u'(' || ch == u')') && c.sym) {
    Chp f = c;
    f.ftc = c.sym->first;
    return run_text(std::u16string(1, static_cast<char16_t>(c.sym->second)), f);
  }
  return "";
}

// Writes the characters from start up to but not including mark. The properties are taken by value
// because a tab stop may be added to them.
std::string Writer::paragraph(int64_t start, int64_t mark, Pap pap, int istd, const std::string& owner,
                              const std::string& sectpr) {
  const Chp& st = m_.style(istd).chp;
  // Text that runs to the very end of the document has no mark character, so the style's
  // properties stand in for it.
  Chp mark_chp = mark < static_cast<int64_t>(m_.text.size()) ? chp_at(mark, st) : st;
  auto label = list_label(pap);
  // With a hanging indent the tab after the label should end at the left indent. For left 720 and
  // first -360 the label starts at 360, and a plain left tab is added at 720 unless one is set
  // there. This has to precede ppr, which writes the tabs.
  if (label && !label->first.empty() && label->first.back() == u'\t' && pap.first < 0 && !pap.tabs.count(pap.left))
    pap.tabs[pap.left] = 0;
  std::string x = "<w:p>" + ppr(pap, mark_chp, sectpr);
  if (label) {
    // The label looks like the paragraph mark, less the effects that belong to the mark alone,
    // such as hidden text or underline. The level's own properties come last, so they can bring
    // any of these back.
    Chp lc = mark_chp;
    lc.vanish = false;
    lc.kul = 0;
    lc.hl.reset();
    lc.shd.reset();
    lc.del = false;
    m_.apply_chp(lc, label->second->chp_grpprl, st);
    std::u16string text = label->first;
    std::string font = lower_ascii16(m_.font(lc.ftc).value_or(u""));
    bool symbol_mapped = false;
    // Symbol fonts place their glyphs from 0xF000 up. For 0xF0B7 the offset is 183, which becomes
    // the bullet U+2022. After a mapping the label uses the paragraph mark's font, since the
    // character is now ordinary Unicode.
    if (font == "symbol")
      for (char16_t& ch : text)
        if (auto s = SYMBOL_CHARS.find(static_cast<int>(ch) - 0xF000); ch >= 0xF000 && s != SYMBOL_CHARS.end())
          ch = s->second, symbol_mapped = true;
    if (symbol_mapped) {
      lc.ftc = mark_chp.ftc;
    } else if (font.find("symbol") == std::string::npos && font.find("wingdings") == std::string::npos &&
               font.find("webdings") == std::string::npos && font.find("dingbat") == std::string::npos) {
      // An ordinary font has no agreed glyph for these private-use codes, so a bullet is shown.
      // Labels in symbol-like fonts keep their codes.
      for (char16_t& ch : text)
        if (ch >= 0xF000 && ch <= 0xF0FF) ch = u'\u2022';
    }
    x += run_text(text, lc);
  }
  std::u16string pending;
  Chp cur = st;
  // Identifies the source of the current properties: character run index and piece modifier. The
  // starting value differs from the (-1, -1) used outside every piece, so even such a first
  // character triggers the lookup.
  std::pair<int, int> key{-2, -1};
  auto flush = [&] {
    x += run_text(pending, cur);
    pending.clear();
  };
  for (int64_t cp = start; cp < mark; ++cp) {
    if (hidden_[cp]) continue;
    auto fc = m_.fc_at(cp);
    std::pair<int, int> k = fc ? std::make_pair(m_.chpx_at(fc->first), static_cast<int>(fc->second))
                               : std::make_pair(-1, -1);
    // Gathered text must be flushed before cur changes, as it still belongs to the old properties.
    if (k != key) {
      flush();
      key = k;
      cur = chp_at(cp, st);
    }
    if (cur.del) continue;
    char16_t ch = m_.text[static_cast<size_t>(cp)];
    // Without the spec property these codes are not placeholders: a parenthesis is then ordinary
    // text, while the control codes are dropped by the filter below.
    if (cur.spec && (ch == 0x01 || ch == 0x02 || ch == 0x05 || ch == 0x08 || ch == u'(' || ch == u')')) {
      flush();
      x += special(ch, cp, cur, owner);
      continue;
    }
    if (!keeps_char(ch) && ch != 0xA0) continue;
    pending.push_back(ch);
  }
  flush();
  return x + "</w:p>";
}

// Turns the characters from a up to b into paragraphs and tables. Each mark ends a block, and its
// table depth decides whether that block goes to the top level or into an open cell. The range is
// clamped to the text, so bad story lengths give less output and no overrun.
std::string Writer::story(int64_t a, int64_t b, const std::string& owner, const std::set<int64_t>& section_marks,
                          const SectionHook& hook) {
  const int64_t size = static_cast<int64_t>(m_.text.size());
  a = std::clamp<int64_t>(a, 0, size);
  b = std::clamp<int64_t>(b, a, size);
  mark_fields(a, b);
  std::vector<Block> blocks;
  std::vector<TableLevel> levels;
  // Ends the innermost table. A cell or row left open is kept, with default row properties, so its
  // text is not lost. The finished table becomes a block of the enclosing cell, or of the story
  // when no table is open around it.
  auto close_level = [&] {
    TableLevel lv = std::move(levels.back());
    levels.pop_back();
    if (!lv.cell.empty()) lv.cells.push_back(std::move(lv.cell));
    if (!lv.cells.empty()) lv.rows.push_back({std::move(lv.cells), RowProps{}});
    if (lv.rows.empty()) return;
    Block t{table_xml(std::move(lv.rows)), false};
    if (levels.empty()) blocks.push_back(std::move(t));
    else levels.back().cell.push_back(std::move(t));
  };
  int64_t pending = a;
  for (int64_t cp = a; cp < b; ++cp) {
    char16_t c = m_.text[static_cast<size_t>(cp)];
    bool section_end = section_marks.count(cp) > 0;
    // A 0x0C that does not end a section is a page break inside a paragraph and is left for
    // run_text.
    if (!(c == 0x0D || c == 0x07 || (c == 0x0C && section_end))) continue;
    auto [pap, istd] = pap_at(cp);
    // An explicit depth wins; otherwise the in_table flag alone means depth 1.
    int depth = pap.itap ? *pap.itap : pap.in_table ? 1 : 0;
    depth = std::clamp(depth, 0, MAX_TABLE_DEPTH);
    if (depth == 0) {
      while (!levels.empty()) close_level();
      std::string sect = section_end && hook ? hook(cp) : "";
      blocks.push_back({paragraph(pending, cp, pap, istd, owner, sect), true});
    } else {
      while (static_cast<int>(levels.size()) > depth) close_level();
      while (static_cast<int>(levels.size()) < depth) levels.emplace_back();
      // Outer tables end cells and rows with 0x07, and the ttp flag tells the two apart. Nested
      // tables are recognised by paragraph flags instead, whatever the mark character is.
      bool row_end = depth == 1 ? (c == 0x07 && pap.ttp) : pap.inner_ttp;
      bool cell_end = depth == 1 ? (c == 0x07 && !row_end) : (pap.inner_cell && !row_end);
      TableLevel& lv = levels.back();
      if (row_end) {
        if (!lv.cell.empty()) lv.cells.push_back(std::move(lv.cell));
        lv.cell.clear();
        // The row-end mark supplies the row's properties and is not written as a paragraph.
        lv.rows.push_back({std::move(lv.cells), row_props(pap.tsprms)});
        lv.cells.clear();
      } else {
        lv.cell.push_back({paragraph(pending, cp, pap, istd, owner, ""), true});
        if (cell_end) {
          lv.cells.push_back(std::move(lv.cell));
          lv.cell.clear();
        }
      }
    }
    pending = cp + 1;
  }
  while (!levels.empty()) close_level();
  // Text after the last mark still becomes a paragraph, with the properties found at its last
  // character. Leftovers made only of paragraph marks and zeros are ignored.
  if (pending < b) {
    bool any = false;
    for (int64_t cp = pending; cp < b && !any; ++cp) any = m_.text[cp] != 0x0D && m_.text[cp] != 0;
    if (any) {
      auto [pap, istd] = pap_at(b - 1);
      blocks.push_back({paragraph(pending, b, pap, istd, owner, ""), true});
    }
  }
  std::string x;
  for (const Block& bl : blocks) x += bl.xml;
  return x;
}

// Numbers and header references are prepared first, because the body needs them while it is
// written. Header text follows the body, and comments come last, when the references that were
// written are known.
std::vector<std::string> Writer::run() {
  const StoryLengths& l = m_.ccp;
  // All stories lie one after another in a single run of character positions, so each starts where
  // the previous one ends.
  const int64_t ftn = l.text, hdd = ftn + l.ftn, atn = hdd + l.hdd, edn = atn + l.atn, txbx = edn + l.edn,
                hdrtxbx = txbx + l.txbx;
  // Records a number for each note twice, at its reference and at the start of its text. The
  // position list has one more entry than there are notes, as its last one only closes the range,
  // hence k + 1 < size.
  auto numbers = [&](size_t ref_pair, size_t ref_size, size_t txt_pair, int64_t story, std::map<int64_t, int>& out) {
    auto refs = m_.plc(ref_pair, ref_size).first;
    for (size_t k = 0; k + 1 < refs.size(); ++k) out[refs[k]] = static_cast<int>(k + 1);
    auto txt = m_.plc(txt_pair, 0).first;
    for (size_t k = 0; k + 1 < txt.size(); ++k) out[story + txt[k]] = static_cast<int>(k + 1);
  };
  numbers(2, 2, 3, ftn, ftn_num_);
  numbers(46, 2, 47, edn, edn_num_);
  auto atn_cps = m_.plc(4, 30).first;
  for (size_t k = 0; k + 1 < atn_cps.size(); ++k) atn_refs_[atn_cps[k]] = static_cast<int>(k);

  auto sections = m_.sections();
  if (sections.empty()) sections.emplace_back(l.text, Section{});
  for (auto& s : sections) s.first = std::min(s.first, l.text);
  std::vector<std::string> refs(sections.size());
  std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> header_todo;
  headers(sections, refs, header_todo);

  std::set<int64_t> marks;
  std::map<int64_t, size_t> section_of;
  // The section's position is its limit, so its last character is one before: a section ending at
  // 500 is marked at 499. The final section is left out, because its properties go into
  // final_sectpr.
  for (size_t k = 0; k + 1 < sections.size(); ++k) {
    marks.insert(sections[k].first - 1);
    section_of[sections[k].first - 1] = k;
  }
  pkg_.body = story(0, l.text, "", marks, [&](int64_t cp) {
    size_t k = section_of.at(cp);
    return sectpr_xml(sections[k].second, refs[k]);
  });
  if (l.ftn > 1 && m_.plc(3, 0).first.size() >= 2) extra_story(ftn, l.ftn, W_FOOTNOTES_MOVED, false);
  if (l.edn > 1 && m_.plc(47, 0).first.size() >= 2) extra_story(edn, l.edn, W_ENDNOTES_MOVED, false);
  if (l.txbx > 1) extra_story(txbx, l.txbx, W_TEXTBOXES_MOVED, true);
  if (l.hdrtxbx > 1) extra_story(hdrtxbx, l.hdrtxbx, W_TEXTBOXES_MOVED, true);
  pkg_.final_sectpr = sectpr_xml(sections.back().second, refs.back());
  for (const auto& [rid, range] : header_todo) {
    std::string blocks = story(range.first, range.second, rid);
    // The part has to end with a paragraph, so an empty paragraph is added after a closing table
    // or when nothing was written.
    if (blocks.size() < 6 || blocks.compare(blocks.size() - 6, 6, "</w:p>") != 0) blocks += "<w:p/>";
    pkg_.set_part(rid, blocks);
  }
  comments();
  (void)atn;
  return warnings_;
}

// Appends a story to the body after an empty paragraph that separates it from what comes before.
// With need_text, a story of only marks, zeros and spaces is skipped and gives no warning.
void Writer::extra_story(int64_t a, int64_t len, const char* warning, bool need_text) {
  if (need_text) {
    int64_t end = std::min<int64_t>(a + len, static_cast<int64_t>(m_.text.size()));
    bool any = false;
    for (int64_t cp = std::max<int64_t>(a, 0); cp < end && !any; ++cp) {
      char16_t c = m_.text[cp];
      any = c != 0x0D && c != 0x07 && c != 0 && c != u' ';
    }
    if (!any) return;
  }
  pkg_.body += "<w:p/>" + story(a, a + len, "");
  warn(warning);
}

// Collects the references of each section and queues the text ranges, which run() writes later
// under the same ids.
void Writer::headers(const std::vector<std::pair<int64_t, Section>>& sections, std::vector<std::string>& refs,
                     std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>>& todo) {
  auto stories = m_.hdd_stories();
  if (stories.empty()) return;
  bool facing = m_.dop_facing();
  pkg_.even_and_odd_headers = facing;
  struct Slot {
    size_t story;
    bool footer;
    const char* type;
  };
  // Story numbers within a section's group of six. The even pair is used only when the document
  // has facing pages.
  std::vector<Slot> slots = {{1, false, "default"}, {3, true, "default"}, {4, false, "first"}, {5, true, "first"}};
  if (facing) slots.insert(slots.end(), {{0, false, "even"}, {2, true, "even"}});
  for (size_t k = 0; k < sections.size(); ++k) {
    // The first six stories belong to no section. For the second section k is 1 and base is 12, so
    // its default footer is story 15.
    size_t base = 6 + 6 * k;
    if (base + 6 > stories.size()) break;
    std::string hdr, ftr;
    for (const Slot& s : slots) {
      auto [a, b] = stories[base + s.story];
      // An empty story gets no reference, and in WordprocessingML the section then inherits that
      // header or footer from the one before.
      if (b <= a) continue;
      std::string rid = pkg_.add_header_footer(s.footer);
      (s.footer ? ftr : hdr) += std::string("<w:") + (s.footer ? "footerReference" : "headerReference") +
                                attr("type", s.type) + " r:id=\"" + rid + "\"/>";
      todo.push_back({rid, {a, b}});
    }
    refs[k] = hdr + ftr;
  }
}

void Writer::comments() {
  if (atn_written_.empty()) return;
  auto [fc, lcb] = m_.fclcb(36);
  std::vector<std::u16string> owners;
  std::string_view table = m_.table_stream();
  if (lcb > 0) {
    std::string_view s = table.substr(fc, lcb);
    size_t at = 0;
    // Each name is a two-byte count of UTF-16 units followed by the units, so a name of 5 units
    // takes 12 bytes. A name cut short keeps the units present, and empty names keep their place,
    // as comments refer to owners by index.
    while (at + 2 <= s.size()) {
      size_t n = static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
      std::u16string name;
      for (size_t k = 0; k < n && at + 2 + 2 * k + 2 <= s.size(); ++k)
        name.push_back(static_cast<char16_t>(static_cast<uint8_t>(s[at + 2 + 2 * k]) |
                                             static_cast<uint8_t>(s[at + 3 + 2 * k]) << 8));
      owners.push_back(std::move(name));
      at += 2 + 2 * n;
    }
  }
  auto [ref_cps, items] = m_.plc(4, 30);
  auto txt = m_.plc(5, 0).first;
  const StoryLengths& l = m_.ccp;
  int64_t atn = l.text + l.ftn + l.hdd;
  std::set<int> done;
  for (int idx : atn_written_) {
    // A comment is written once even if its reference was written several times.
    if (!done.insert(idx).second) continue;
    std::string author = "Author", initials, content;
    try {
      if (static_cast<size_t>(idx) + 1 >= txt.size() || static_cast<size_t>(idx) >= items.size())
        throw std::runtime_error("no comment text");
      std::string_view item = items[idx];
      // The initials are capped at 9 units: starting at byte 2 they end at byte 20, where the
      // owner index begins.
      size_t n = std::min<size_t>(static_cast<uint8_t>(item[0]) | static_cast<uint8_t>(item[1]) << 8, 9);
      std::u16string ini;
      for (size_t k = 0; k < n; ++k)
        ini.push_back(static_cast<char16_t>(static_cast<uint8_t>(item[2 + 2 * k]) |
                                            static_cast<uint8_t>(item[3 + 2 * k]) << 8));
      size_t owner = static_cast<uint8_t>(item[20]) | static_cast<uint8_t>(item[21]) << 8;
      if (owner < owners.size() && !owners[owner].empty()) author = xml_text(owners[owner]);
      initials = xml_text(ini);
      content = story(atn + txt[idx], atn + txt[idx + 1], "");
      if (content.find("<w:p>") == std::string::npos && content.find("<w:p/>") == std::string::npos)
        content += "<w:p/>";
    } catch (const std::exception&) {
      warn(W_COMMENT);
      content = "<w:p/>";
    }
    pkg_.comments.push_back("<w:comment" + attr("id", num(idx)) + attr("author", author) +
                            (initials.empty() ? "" : attr("initials", initials)) + ">" + content + "</w:comment>");
  }
}

}  // namespace

// Fills in the package's default font and size from the model, then writes all parts and returns
// the warnings. The default size is that of style 0.
std::vector<std::string> write_docx(const cfb::Node& root, Package& pkg) {
  Model m(root);
  if (auto f = m.font(m.default_ftc)) pkg.default_font = utf8_of(*f);
  pkg.default_hps = m.style(0).chp.hps;
  Writer w(m, pkg);
  return w.run();
}

}  // namespace tw::legacy::word
