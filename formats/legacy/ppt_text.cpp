// Writes a PowerPoint 97-2003 text block as DrawingML paragraphs: paragraph
// alignment, level, margins, spacing, bullets and numbering; runs with their
// size, emphasis, colour, shadow and fonts; line breaks, links and fields.
#include "formats/legacy/ppt_text.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "formats/legacy/word_package.h"

namespace tw::legacy::ppt {
namespace {

// EMUs in one unit of "marl" and "indent". With 914400 EMU to the inch that unit is 1/576 inch, so
// a margin of 288 is written as 457200.
constexpr double EMU = 1587.5;

// Indexed by the "align" value. The bound of 7 in paragraph_props has to follow the length of this
// table.
const char* const ALIGN[] = {"l", "ctr", "r", "just", "dist", "thaiDist", "justLow"};
// Indexed by the numbering scheme. The bound of 16 in bullets has to follow the length of this
// table.
const char* const AUTONUM[] = {"alphaLcPeriod",    "alphaUcPeriod",   "arabicParenR",     "arabicPeriod",
                               "romanLcParenBoth", "romanLcParenR",   "romanLcPeriod",    "romanUcPeriod",
                               "alphaLcParenBoth", "alphaLcParenR",   "alphaUcParenBoth", "alphaUcParenR",
                               "arabicParenBoth",  "arabicPlain",     "romanUcParenBoth", "romanUcParenR"};
constexpr const char* SLIDENUM_ID = "{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}";
constexpr const char* DATE_ID = "{B6F15528-21DE-4FAA-801E-634DDDAF4B2C}";

// Start positions and properties of a list of runs.
struct RunIndex {
  std::vector<size_t> starts;
  // These point into the Runs given to the constructor, so that list must outlive the index and
  // must not be changed meanwhile.
  std::vector<const Props*> props;
  // Turns character counts into start positions: counts 5 and 3 give starts 0 and 5. The starts
  // never decrease, which both upper_bound here and binary_search in Writer::paragraph rely on.
  explicit RunIndex(const Runs& runs) {
    size_t at = 0;
    for (const auto& [count, p] : runs) {
      starts.push_back(at);
      props.push_back(&p);
      at += count;
    }
  }
  // Takes the last run that starts at or before the position: with starts 0 and 5, position 4
  // finds the first run and position 5 the second. A position beyond the counted characters keeps
  // the last run's properties, and a block without runs gets an empty map.
  const Props& at(size_t pos) const {
    static const Props NONE;
    if (props.empty()) return NONE;
    auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    return *props[it == starts.begin() ? 0 : (it - starts.begin()) - 1];
  }
};

// Keeps an absent key apart from a stored 0, so that an explicit 0 stops the search through the
// styles.
std::optional<int64_t> get(const Props& p, const std::string& key) {
  auto it = p.find(key);
  return it == p.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

std::string hex(const Rgb& c) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X%02X%02X", c[0], c[1], c[2]);
  return b;
}

// The nearest level at or below the asked one that holds the key wins, so a level 3 lacking "size"
// takes it from level 2, then 1, then 0.
std::optional<int64_t> by_level(const LevelStyles& levels, int level, const std::string& key, bool character) {
  for (int l = level; l >= 0; --l) {
    auto it = levels.find(l);
    if (it == levels.end()) continue;
    if (auto v = get(character ? it->second.second : it->second.first, key)) return v;
  }
  return std::nullopt;
}

// Also true for an empty string, which is how empty paragraphs lose their bullet in bullets().
bool blank(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\x0B' || c == u'\r' || c == u'\n'; });
}

class Writer {
 public:
  // A type outside the listed ones is handled as 4. Only links whose id is in the scope's map are
  // kept, so the lookup by id in paragraph() finds its entry. Their two ends become cuts, where a
  // run must be split.
  Writer(const TextBlock& b, const TextScope& s) : b_(b), s_(s), pf_(b.pf), cf_(b.cf) {
    type_ = std::set<int>{0, 1, 2, 4, 5, 6, 7, 8}.count(b.type) ? b.type : 4;
    for (const Link& l : b.links)
      if (s.links && s.links->count(l.id)) {
        links_.push_back(l);
        cuts_.insert(l.begin);
        cuts_.insert(l.end);
      }
  }

  // A final carriage return ends the last paragraph instead of opening another: "a\rb\r" gives two
  // paragraphs, and "a\r\r" gives "a" and an empty one. Each paragraph is passed with its offset
  // in the whole text, because runs, fields and links are all keyed by block position.
  std::string paragraphs() {
    std::u16string text = b_.text;
    if (!text.empty() && text.back() == u'\r') text.pop_back();
    std::string out;
    size_t pos = 0;
    for (;;) {
      size_t end = text.find(u'\r', pos);
      if (end == std::u16string::npos) end = text.size();
      out += paragraph(std::u16string_view(text).substr(pos, end - pos), pos);
      if (end >= text.size()) break;
      pos = end + 1;
    }
    return out.empty() ? "<a:p/>" : out;
  }

 private:
  // Search order is the paragraph's own run, then the block's ruler for the two margins, then the
  // styles. The ruler counts only for the exact level; it has no step down to lower levels as
  // by_level has.
  std::optional<int64_t> para(const std::string& key, size_t pos, int level) {
    if (auto v = get(pf_.at(pos), key)) return v;
    if (key == "marl" || key == "indent") {
      if (auto it = b_.ruler.find(level); it != b_.ruler.end()) {
        auto v = key == "marl" ? it->second.first : it->second.second;
        if (v) return v;
      }
    }
    return resolve(s_, type_, level, key, false);
  }
  // Reads level_, so paragraph() must have set it for the current paragraph first.
  std::optional<int64_t> chr(const std::string& key, size_t pos) {
    if (auto v = get(cf_.at(pos), key)) return v;
    return resolve(s_, type_, level_, key, true);
  }

  // Gives an escaped name, or an empty string for a missing or out-of-range index, which callers
  // take as "write no typeface".
  std::string font_name(std::optional<int64_t> idx) const {
    if (!idx || !s_.fonts || *idx < 0 || static_cast<size_t>(*idx) >= s_.fonts->size()) return {};
    return word::xml_text((*s_.fonts)[*idx]);
  }

  // Serves both runs and the end-of-paragraph mark, which differ only in the tag. The children
  // must stay in schema order: fill, effects, latin, ea, cs, link. Bold and italic are written
  // even when 0, so that an inherited setting cannot show through.
  std::string run_props(const char* tag, size_t pos, const std::string& link_rid = {}) {
    std::string x = std::string("<") + tag;
    // Points become hundredths of a point: 24 is written as 2400.
    if (auto sz = chr("size", pos); sz && *sz) x += " sz=\"" + std::to_string(*sz * 100) + "\"";
    x += std::string(" b=\"") + (chr("b", pos).value_or(0) ? "1" : "0") + "\"";
    x += std::string(" i=\"") + (chr("i", pos).value_or(0) ? "1" : "0") + "\"";
    if (chr("u", pos).value_or(0)) x += " u=\"sng\"";
    // A percentage becomes thousandths of a percent, with its sign kept: -25 is written as -25000,
    // a subscript.
    if (auto p = chr("pos", pos); p && *p) x += " baseline=\"" + std::to_string(*p * 1000) + "\"";
    x += ">";
    std::optional<Rgb> colour;
    if (auto c = chr("color", pos)) colour = text_rgb(static_cast<uint32_t>(*c), s_.scheme);
    // A colour that is absent or that text_rgb cannot resolve is written as black.
    x += "<a:solidFill><a:srgbClr val=\"" + hex(colour.value_or(Rgb{0, 0, 0})) + "\"/></a:solidFill>";
    if (chr("shadow", pos).value_or(0))
      x += "<a:effectLst><a:outerShdw blurRad=\"38100\" dist=\"38100\" dir=\"2700000\" algn=\"tl\"><a:srgbClr "
           "val=\"000000\"><a:alpha val=\"43137\"/></a:srgbClr></a:outerShdw></a:effectLst>";
    if (std::string face = font_name(chr("font", pos)); !face.empty()) {
      x += "<a:latin typeface=\"" + face + "\"/>";
      if (std::string ea = font_name(chr("eafont", pos)); !ea.empty()) x += "<a:ea typeface=\"" + ea + "\"/>";
      x += "<a:cs typeface=\"" + face + "\"/>";
    } else if (s_.fonts && !s_.fonts->empty()) {
      x += "<a:latin typeface=\"" + word::xml_text(s_.fonts->front()) + "\"/>";
    }
    if (!link_rid.empty()) x += "<a:hlinkClick r:id=\"" + link_rid + "\"/>";
    return x + "</" + tag + ">";
  }

  // Zero and above is a percentage, below zero a distance in eighths of a point: 90 becomes 90000
  // and -48 becomes 600, that is 6 pt. With zero_counts false, a zero is left out like a missing
  // value.
  std::string spacing(const char* tag, std::optional<int64_t> v, bool zero_counts) {
    if (!v || (!zero_counts && *v == 0)) return {};
    std::string inner = *v >= 0 ? "<a:spcPct val=\"" + std::to_string(*v * 1000) + "\"/>"
                                : "<a:spcPts val=\"" + std::to_string(-*v * 100 / 8) + "\"/>";
    return std::string("<") + tag + ">" + inner + "</" + tag + ">";
  }

  // The schema fixes the order of colour, size, font and then numbering or character, so the
  // numbering branch returns only after the first three are written.
  std::string bullets(size_t pos, int level, std::u16string_view text) {
    if (!para("bullet", pos, level).value_or(0) || blank(text)) return "<a:buNone/>";
    std::string x;
    // The bHas... values gate their partners: a colour, size or font found in the styles is
    // ignored unless its flag resolves to non-zero.
    if (para("bHasColor", pos, level).value_or(0))
      if (auto c = para("bcolor", pos, level))
        if (auto rgb = text_rgb(static_cast<uint32_t>(*c), s_.scheme))
          x += "<a:buClr><a:srgbClr val=\"" + hex(*rgb) + "\"/></a:buClr>";
    if (para("bHasSize", pos, level).value_or(0))
      if (auto sz = para("bsize", pos, level); sz && *sz > 0) x += "<a:buSzPct val=\"" + std::to_string(*sz * 1000) + "\"/>";
    // Without a bullet font of its own, the bullet takes the font set directly on the paragraph's
    // first character; fonts from the styles are not consulted here.
    std::string face = para("bHasFont", pos, level).value_or(0) ? font_name(para("bfont", pos, level))
                                                                : font_name(get(cf_.at(pos), "font"));
    if (!face.empty()) x += "<a:buFont typeface=\"" + face + "\"/>";
    if (!b_.pp9.empty()) {
      size_t idx = 0;
      // The entry named by the character run comes first; otherwise a list of several entries is
      // indexed by level, and a single entry serves every level. A negative index turns into a
      // huge size_t and fails the bounds test below.
      if (auto rt = get(cf_.at(pos), "pp9rt")) idx = static_cast<size_t>(*rt);
      else if (b_.pp9.size() > 1) idx = static_cast<size_t>(level);
      if (idx < b_.pp9.size() && b_.pp9[idx].automatic.value_or(false) && b_.pp9[idx].scheme) {
        int scheme = *b_.pp9[idx].scheme;
        x += std::string("<a:buAutoNum type=\"") + (scheme >= 0 && scheme < 16 ? AUTONUM[scheme] : "arabicPeriod") + "\"";
        // A start of 1 is the DrawingML default, so only larger values are written.
        if (b_.pp9[idx].start.value_or(0) > 1) x += " startAt=\"" + std::to_string(*b_.pp9[idx].start) + "\"";
        return x + "/>";
      }
    }
    auto ch = para("bchar", pos, level);
    // A missing code or a control code below 32 becomes the round bullet, as does a character for
    // which xml_text returns nothing.
    std::u16string c = ch && *ch >= 32 ? std::u16string(1, static_cast<char16_t>(*ch)) : u"\u2022";
    std::string safe = word::xml_text(c);
    return x + "<a:buChar char=\"" + (safe.empty() ? "\xE2\x80\xA2" : safe) + "\"/>";
  }

  std::string paragraph_props(size_t pos, std::u16string_view text) {
    std::string x = "<a:pPr";
    if (auto a = para("align", pos, level_); a && *a >= 0 && *a < 7) x += std::string(" algn=\"") + ALIGN[*a] + "\"";
    if (level_ > 0) x += " lvl=\"" + std::to_string(level_) + "\"";
    // DrawingML measures the first-line indent from marL, while the stored indent shares marl's
    // origin, hence the subtraction: marl 216 with indent 0 gives marL 342900 and indent -342900,
    // a hanging bullet.
    auto marl = para("marl", pos, level_);
    if (marl) x += " marL=\"" + std::to_string(static_cast<int64_t>(*marl * EMU)) + "\"";
    if (auto ind = para("indent", pos, level_))
      x += " indent=\"" + std::to_string(static_cast<int64_t>((*ind - marl.value_or(0)) * EMU)) + "\"";
    x += ">";
    x += spacing("a:lnSpc", para("lnspc", pos, level_), true);
    x += spacing("a:spcBef", para("spcbef", pos, level_), false);
    x += spacing("a:spcAft", para("spcaft", pos, level_), false);
    return x + bullets(pos, level_, text) + "</a:pPr>";
  }

  // The end is exclusive, and where links overlap the first in the list wins.
  const Link* link_at(size_t pos) const {
    for (const Link& l : links_)
      if (l.begin <= pos && pos < l.end) return &l;
    return nullptr;
  }

  // Produces what replaces the placeholder character. The slide number needs no header and footer
  // settings; the other kinds yield nothing without them. Any kind besides the three named ones is
  // treated as a date.
  std::string field(const std::string& kind, size_t pos) {
    auto plain = [&](const std::u16string& t) {
      return t.empty() ? std::string() : "<a:r>" + run_props("a:rPr", pos) + "<a:t>" + word::xml_text(t) + "</a:t></a:r>";
    };
    if (kind == "slidenum")
      return std::string("<a:fld id=\"") + SLIDENUM_ID + "\" type=\"slidenum\">" + run_props("a:rPr", pos) + "<a:t>" +
             std::to_string(s_.slide_no) + "</a:t></a:fld>";
    if (!s_.hf) return {};
    if (kind == "header") return plain(s_.hf->header);
    if (kind == "footer") return plain(s_.hf->footer);
    // A non-empty fixed date under flag 0x4 goes before the automatic one under 0x2. With neither,
    // the placeholder disappears from the output.
    if ((s_.hf->flags & 0x4) && !s_.hf->date.empty()) return plain(s_.hf->date);
    if (s_.hf->flags & 0x2)
      return std::string("<a:fld id=\"") + DATE_ID + "\" type=\"datetime1\">" + run_props("a:rPr", pos) + "<a:t>" +
             s_.today + "</a:t></a:fld>";
    return {};
  }

  std::string paragraph(std::u16string_view text, size_t start) {
    // Must come before any property lookup below, since chr() and paragraph_props() use level_.
    // Levels are held to 0 to 4.
    level_ = static_cast<int>(std::clamp<int64_t>(get(pf_.at(start), "level").value_or(0), 0, 4));
    std::string x = "<a:p>" + paragraph_props(start, text);
    // Follows the last character handled, so the end mark takes its formatting; in an empty
    // paragraph it stays at the start position.
    size_t last = start;
    for (size_t k = 0; k < text.size();) {
      size_t pos = start + k;
      last = pos;
      if (text[k] == u'\x0B') {
        x += "<a:br>" + run_props("a:rPr", pos) + "</a:br>";
        ++k;
        continue;
      }
      // An asterisk is a placeholder only where the block lists a field at that position;
      // otherwise it is ordinary text.
      if (text[k] == u'*') {
        if (auto f = b_.fields.find(pos); f != b_.fields.end()) {
          x += field(f->second, pos);
          ++k;
          continue;
        }
      }
      // Starting one past k ensures progress even when k itself is a cut. The run grows until a
      // format change, a link edge, a line break or a field: "Hello world" with formats starting
      // at 0 and 5 and a link over 6 to 11 splits into "Hello", " " and "world".
      size_t e = k + 1;
      while (e < text.size()) {
        size_t p = start + e;
        bool run_start = std::binary_search(cf_.starts.begin(), cf_.starts.end(), p);
        if (run_start || cuts_.count(p) || text[e] == u'\x0B' || (text[e] == u'*' && b_.fields.count(p))) break;
        ++e;
      }
      std::string rid;
      // Asked once per run, so a link that spans several formats calls link_rid several times for
      // the same target.
      if (const Link* l = link_at(pos); l && s_.link_rid) rid = s_.link_rid(s_.links->at(l->id));
      x += "<a:r>" + run_props("a:rPr", pos, rid) + "<a:t>" + word::xml_text(text.substr(k, e - k)) + "</a:t></a:r>";
      last = start + e - 1;
      k = e;
    }
    return x + run_props("a:endParaRPr", last) + "</a:p>";
  }

  // Both are references, so the block and scope must outlive the writer; text_paragraphs uses it
  // only as a temporary within one call.
  const TextBlock& b_;
  const TextScope& s_;
  RunIndex pf_, cf_;
  int type_ = 4, level_ = 0;
  std::vector<Link> links_;
  std::set<size_t> cuts_;
};

}  // namespace

// Every level of the text's own type is tried before its base type, and the environment's defaults
// come last. For type 5 at level 1 the order is type 5 levels 1 and 0, type 1 levels 1 and 0, then
// the defaults at 1 and 0. Null styles or defaults are skipped.
std::optional<int64_t> resolve(const TextScope& scope, int type, int level, const std::string& key, bool character) {
  std::vector<int> types = {type};
  if (type == 5 || type == 7 || type == 8) types.push_back(1);
  if (type == 6) types.push_back(0);
  if (scope.styles)
    for (int t : types)
      if (auto it = scope.styles->find(t); it != scope.styles->end())
        if (auto v = by_level(it->second, level, key, character)) return v;
  if (scope.env) return by_level(*scope.env, level, key, character);
  return std::nullopt;
}

std::string text_paragraphs(const TextBlock& block, const TextScope& scope) { return Writer(block, scope).paragraphs(); }

// Pads month and day to two digits and the year to four: 2024, 3, 5 gives "03/05/2024".
std::string us_date(int year, int month, int day) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", month, day, year);
  return b;
}

}  // namespace tw::legacy::ppt
