// Converts a read PowerPoint 97-2003 presentation into a presentation
// package: per slide its background, the master's objects it shows, the
// footers its settings switch on, its shapes (positions in master units ×
// 1587.5), text in standard boxes where no position was stored, and its notes
// and comments in the notes page. A presentation whose structure cannot be
// followed keeps its slide text and comments through a plain walk of records.
#include "formats/legacy/ppt_convert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>

#include "core/errors.h"
#include "formats/legacy/files.h"
#include "formats/legacy/ppt_geometry.h"
#include "formats/legacy/ppt_reader.h"
#include "formats/legacy/ppt_text.h"
#include "formats/legacy/pptx_writer.h"
#include "formats/legacy/word_convert.h"
#include "formats/legacy/word_package.h"
#include "formats/legacy/word_pictures.h"

namespace fs = std::filesystem;

namespace tw::legacy::ppt {
namespace {

// A master unit is 1/576 inch and an inch has 914400 EMU, which gives 1587.5. Dividing EMU by this
// constant and then by 8 gives points, since 576 / 72 = 8; word_art() relies on that.
constexpr double EMU = 1587.5;
constexpr const char* NO_SLIDES = "no slides could be read from this presentation";
constexpr const char* FALLBACK_WARNING =
    "the presentation's structure could not be read: slide text and comments kept, layout, pictures and notes were "
    "not carried over";

// Placeholder types.
const std::set<int> TITLE_PH = {1, 3, 13, 15, 17};
// Every type accepted here must have an entry in HF_FLAG, because slide() looks the flag up with
// at(), which throws for a missing key.
bool footer_ph(std::optional<int> ph) { return ph && *ph >= 7 && *ph <= 10; }
// Maps a slide's placeholder type to the type under which a master holds its counterpart, for
// instance 15 to 3. Types outside the table stand for themselves.
int master_ph_for(int ph) {
  static const std::map<int, int> FOR = {{13, 1}, {15, 3}, {17, 1}, {14, 2}, {16, 4},
                                         {18, 2}, {19, 2}, {12, 6}, {11, 5}};
  auto it = FOR.find(ph);
  return it == FOR.end() ? ph : it->second;
}
// Second choices, keyed by the already mapped type, for masters that lack the direct counterpart.
// A slide placeholder of type 15 maps to 3 and may therefore end up with the master's type 1.
const std::map<int, std::vector<int>> FURTHER_PH = {{3, {1}}, {4, {2}}, {6, {2}}};
// The headers-and-footers flag that switches a footer placeholder on.
const std::map<int, uint16_t> HF_FLAG = {{7, 0x1}, {8, 0x8}, {9, 0x20}, {10, 0x10}};

// Drawing property ids.
enum : uint16_t {
  ROTATION = 0x0004, TEXT_LEFT = 0x0081, TEXT_TOP = 0x0082, TEXT_RIGHT = 0x0083, TEXT_BOTTOM = 0x0084,
  WRAP_TEXT = 0x0085, ANCHOR_TEXT = 0x0087, TEXT_FLOW = 0x0088, TEXT_BOOLS = 0x00BF, GTEXT = 0x00C0,
  GTEXT_FONT = 0x00C5, GTEXT_BOOLS = 0x00FF, CROP_TOP = 0x0100, CROP_BOTTOM = 0x0101, CROP_LEFT = 0x0102,
  CROP_RIGHT = 0x0103, PIB = 0x0104, FILL_TYPE = 0x0180, FILL_COLOR = 0x0181, FILL_OPACITY = 0x0182,
  FILL_BACK_COLOR = 0x0183, FILL_BACK_OPACITY = 0x0184, FILL_ANGLE = 0x018B, FILL_BOOLS = 0x01BF,
  LINE_COLOR = 0x01C0, LINE_OPACITY = 0x01C1, LINE_WIDTH = 0x01CB, LINE_DASHING = 0x01CE, LINE_START = 0x01D0,
  LINE_END = 0x01D1, LINE_BOOLS = 0x01FF, GROUP_BOOLS = 0x03BF
};
// Combined with an index, as in SCHEME_COLOUR | 4, this forms a colour value that rgb() resolves
// with the sheet's scheme, so defaults follow the presentation's own colours instead of a fixed
// RGB.
constexpr uint32_t SCHEME_COLOUR = 0x08000000;

using Chain = std::vector<const Opts*>;

// The cast cuts the fraction off: 1 master unit becomes 1587, 2 become 3175. Widths are therefore
// taken as the difference of two converted edges, so that neighbouring shapes still meet.
int64_t emu(double master_units) { return static_cast<int64_t>(master_units * EMU); }

std::string hex(const Rgb& c) {
  static const char* D = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : c) s += D[v >> 4], s += D[v & 15];
  return s;
}

// Also true for an empty text, so callers need no separate check for emptiness.
bool only_filler(std::u16string_view t, std::u16string_view filler) {
  return std::all_of(t.begin(), t.end(), [&](char16_t c) { return filler.find(c) != std::u16string_view::npos; });
}
bool blank(std::u16string_view t) { return only_filler(t, u" \t\r\n\x0B"); }

std::u16string replace_all(std::u16string s, char16_t from, char16_t to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

std::u16string trim(std::u16string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t' || s[a] == u'\r' || s[a] == u'\n' || s[a] == u'\x0B')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t' || s[b - 1] == u'\r' || s[b - 1] == u'\n' ||
                   s[b - 1] == u'\x0B'))
    --b;
  return std::u16string(s.substr(a, b - a));
}

// Takes whole degrees and writes 60000ths of a degree, so 45 becomes 2700000. A negative width or
// height is written as 0, because the format allows no negative extent.
std::string xfrm(int64_t x, int64_t y, int64_t w, int64_t h, int rot, bool flip_h, bool flip_v) {
  std::string a = "<a:xfrm";
  if (rot) a += " rot=\"" + std::to_string(static_cast<int64_t>(rot) * 60000) + "\"";
  if (flip_h) a += " flipH=\"1\"";
  if (flip_v) a += " flipV=\"1\"";
  return a + "><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(std::max<int64_t>(w, 0)) + "\" cy=\"" + std::to_string(std::max<int64_t>(h, 0)) + "\"/></a:xfrm>";
}

// Turns a 16.16 fixed-point opacity into 1000ths of a percent: 32768 gives 50000, that is 50 %. A
// missing value, or 65536 and above, yields no element, which means fully opaque.
std::string alpha(std::optional<uint32_t> v) {
  if (!v || *v > 65535) return {};
  return "<a:alpha val=\"" + std::to_string(static_cast<int64_t>(*v) * 100000 / 65536) + "\"/>";
}

std::string srgb(const Rgb& c, const std::string& inner = {}) {
  return "<a:srgbClr val=\"" + hex(c) + "\"" + (inner.empty() ? "/>" : ">" + inner + "</a:srgbClr>");
}

struct Box {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

// The texts of one slide without a stored position, sorted into the
// standard title, body and footer boxes.
struct Flow {
  // Full texts already accepted or already shown by a placed shape. It keeps a text that is stored
  // both in a shape and in the outline from appearing twice.
  std::set<std::u16string> seen;
  std::vector<std::u16string> title, body, footer;
  bool any = false;
  void add(const std::u16string& t, std::optional<int> ph, int type) {
    // The blank test comes first so that blank texts do not enter `seen`; the insert both records
    // the text and tells whether it is new.
    if (blank(t) || !seen.insert(t).second) return;
    any = true;
    std::u16string bare = trim(t);
    // The line break test uses the trimmed text, so a closing paragraph mark does not make a
    // one-line text long. The length limit counts the untrimmed text.
    bool short_text = t.size() <= 100 && bare.find_first_of(u"\r\n\x0B") == std::u16string::npos;
    // Placeholder type decides first, text type second. A text of type 0 or 6 becomes the title
    // while there is none yet and goes to the body afterwards, whereas a title placeholder joins
    // the title even when one exists.
    if (footer_ph(ph) || (!ph && type == 4 && short_text)) footer.push_back(t);
    else if ((ph && TITLE_PH.count(*ph)) || ((type == 0 || type == 6) && title.empty())) title.push_back(t);
    else body.push_back(t);
  }
};

class Converter {
 public:
  // Keeps a reference to the reader, which must outlive the converter; the date is copied.
  Converter(Reader& rd, const std::string& today) : rd_(rd), today_(today) {}

  // Moves the finished presentation out of the converter, so it can be called once per object.
  pptx::Presentation run(std::vector<std::string>& warnings) {
    prs_.props = word::summary_props(rd_.root());
    // A missing or non-positive size leaves the presentation's default dimensions in place, on
    // which the background picture and the standard boxes are also based.
    if (rd_.size && rd_.size->first > 0 && rd_.size->second > 0) {
      prs_.cx = emu(rd_.size->first);
      prs_.cy = emu(rd_.size->second);
    }
    std::vector<SlideRef> slides = rd_.slides();
    // fallback() throws when it finds no text either, so its warning is added only when something
    // was kept.
    if (slides.empty()) {
      fallback();
      warnings.push_back(FALLBACK_WARNING);
      return std::move(prs_);
    }
    prs_.first_slide = rd_.first_slide;
    int number = rd_.first_slide;
    // Numbers run on from the stored first number: with a first slide of 5, the third slide shows
    // 7 in its number field.
    for (const SlideRef& s : slides) slide(s, number++);
    warnings.push_back(warning());
    return std::move(prs_);
  }

 private:
  // --- slides ---------------------------------------------------------

  void slide(const SlideRef& ref, int number) {
    const Sheet& sheet = *ref.sheet;
    pptx::Slide& out = prs_.add_slide();
    // The slide's own settings win over the presentation-wide ones. With neither, the pointer
    // stays null: no footer is fetched from the master, and the slide's own footer placeholders
    // are not filtered.
    const HeadersFooters* hf = sheet.hf ? &*sheet.hf : rd_.hf_slide ? &*rd_.hf_slide : nullptr;
    background(out, sheet);
    const Sheet* master = rd_.master_of(sheet);
    bool placed = false;
    if (master && (sheet.flags & 0x1)) {
      // The slide's master can itself be a slide record with a master above it. Those upper
      // objects are drawn first so that they lie beneath, and only if this master has the same
      // flag set.
      if (master->rt == RT_SLIDE && (master->flags & 0x1))
        if (const Sheet* main = rd_.master_of(*master)) master_objects(out, *main, number, hf);
      master_objects(out, *master, number, hf);
    }
    if (hf && master) {
      for (int ph : {7, 8, 9}) {
        if (!(hf->flags & HF_FLAG.at(ph))) continue;
        // A footer the slide holds itself suppresses the master's copy; it is drawn with the
        // slide's other shapes further down.
        bool own = std::any_of(sheet.shapes.begin(), sheet.shapes.end(), [&](const Shape& s) { return s.ph == ph; });
        if (own) continue;
        const Shape* m = placeholder_of(*master, ph);
        if (!m && master->rt == RT_SLIDE)
          if (const Sheet* main = rd_.master_of(*master)) m = placeholder_of(*main, ph);
        // The shape comes from the master, but the slide is passed as its sheet, so colours and
        // text styles are the slide's. Inheritance is off because the master's shape already
        // carries its position.
        if (m) add_shape(out, *m, sheet, number, hf, false);
      }
    }
    Flow flow;
    for (const Shape& s : sheet.shapes) {
      // Footer placeholders on the slide remain stored when the setting is switched off, so the
      // flag has to be checked here too.
      if (footer_ph(s.ph) && hf && !(hf->flags & HF_FLAG.at(*s.ph))) continue;
      std::optional<bool> got = add_shape(out, s, sheet, number, hf, true);
      // No position: the text goes to the standard boxes. A result of false is different, for a
      // hidden shape or failed picture, and its text is not moved elsewhere.
      if (!got) {
        if (s.text) flow.add(s.text->text, s.ph, s.text->type);
        continue;
      }
      if (*got) {
        placed = true;
        // Marks the text as shown, so the same text in the outline below is not added a second
        // time.
        if (s.text) flow.seen.insert(s.text->text);
      }
    }
    for (const TextBlock& t : sheet.outline)
      if (!t.used) flow.add(t.text, std::nullopt, t.type);
    if (flow.any && !placed) flowed_ = true;
    // Without any placed shape and without a title, the first body text moves up into the title
    // box. Once a shape was placed, the texts stay as sorted.
    if (!placed && flow.title.empty() && !flow.body.empty()) {
      flow.title.push_back(flow.body.front());
      flow.body.erase(flow.body.begin());
    }
    standard_boxes(out, flow);

    std::vector<std::u16string> notes;
    if (ref.notes) {
      notes = notes_texts(*ref.notes);
      // When the notes page's shapes yield no text, its record is looked up through the persist
      // table and its raw text atoms are read instead. Type 0x0FBA is left out, as fallback()
      // treats such atoms as comments, and so are texts made of blanks and asterisks.
      if (notes.empty())
        if (auto off = rd_.persist().find(ref.notes->persist); off != rd_.persist().end())
          if (auto rec = rd_.container(off->second))
            for (const TextAtom& a : texts(rd_.doc(), rec->body, rec->end()))
              if (a.type != 0x0FBA && !only_filler(a.text, u" *")) notes.push_back(a.text);
    }
    finish(out, notes, sheet.comments);
  }

  // Placeholders on a master are patterns for the slides, and their prompt text must not appear,
  // so they are skipped. Footers are brought in separately by slide().
  void master_objects(pptx::Slide& out, const Sheet& master, int number, const HeadersFooters* hf) {
    for (const Shape& s : master.shapes)
      if (!s.ph) add_shape(out, s, master, number, hf, false);
  }

  // Returns the first match in stored order. The pointer refers into the sheet and lives no longer
  // than it.
  const Shape* placeholder_of(const Sheet& sheet, int ph) const {
    for (const Shape& s : sheet.shapes)
      if (s.ph == ph) return &s;
    return nullptr;
  }

  void standard_boxes(pptx::Slide& out, const Flow& flow) {
    // Position and size are fractions of the slide, with a floor of 91440 EMU (0.1 inch) for the
    // size. The font size is in points and written in hundredths, so 28 becomes 2800.
    auto box = [&](const std::vector<std::u16string>& texts, double x, double y, double w, double h, int size) {
      if (texts.empty()) return;
      std::string paras;
      // A vertical tab is a line break within a paragraph; here it is turned into a line feed
      // first, so each line becomes a paragraph of its own.
      for (const auto& t : texts)
        for (const std::u16string& line : lines(replace_all(t, u'\x0B', u'\n')))
          paras += "<a:p><a:r><a:rPr lang=\"en-US\" sz=\"" + std::to_string(size * 100) + "\"/><a:t>" +
                   word::xml_text(line) + "</a:t></a:r></a:p>";
      int id = out.next_id++;
      out.shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"TextBox " +
                    std::to_string(id - 1) + "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" +
                    xfrm(static_cast<int64_t>(prs_.cx * x), static_cast<int64_t>(prs_.cy * y),
                         std::max<int64_t>(91440, static_cast<int64_t>(prs_.cx * w)),
                         std::max<int64_t>(91440, static_cast<int64_t>(prs_.cy * h)), 0, false, false) +
                    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr><p:txBody>"
                    "<a:bodyPr wrap=\"square\"/><a:lstStyle/>" +
                    paras + "</p:txBody></p:sp>";
    };
    box(flow.title, 0.06, 0.05, 0.88, 0.18, 28);
    box(flow.body, 0.06, 0.25, 0.88, 0.60, 18);
    std::u16string joined;
    // Footer texts share one line: paragraph marks become blanks and the texts are parted by a
    // bar, because the box has just 8 % of the slide's height.
    for (const auto& t : flow.footer) joined += (joined.empty() ? u"" : u" | ") + replace_all(t, u'\r', u' ');
    if (!joined.empty()) box({joined}, 0.06, 0.88, 0.88, 0.08, 12);
  }

  // Splits at each CR and each LF, so the result has at least one entry, even for an empty text. A
  // CR LF pair yields an extra empty line; a caller that may hold such pairs must join them first,
  // as word_art() does.
  static std::vector<std::u16string> lines(const std::u16string& t) {
    std::vector<std::u16string> out;
    size_t from = 0;
    for (;;) {
      size_t to = t.find_first_of(u"\r\n", from);
      out.push_back(t.substr(from, to == std::u16string::npos ? to : to - from));
      if (to == std::u16string::npos) return out;
      from = to + 1;
    }
  }

  std::vector<std::u16string> notes_texts(const Sheet& notes) {
    std::vector<std::u16string> out;
    for (const Shape& s : notes.shapes) {
      // Leaves out the types 5 and 11 and the footer placeholders of the notes page. Text shapes
      // without a placeholder are kept, since speakers can add their own.
      if (!s.text || (s.ph && (*s.ph == 5 || *s.ph == 11 || footer_ph(s.ph)))) continue;
      std::u16string t = s.text->text;
      while (!t.empty() && t.back() == u'\r') t.pop_back();
      size_t a = t.find_first_not_of(u'\r');
      t = a == std::u16string::npos ? std::u16string() : t.substr(a);
      if (!only_filler(t, u" *\t\r\x0B")) out.push_back(t);
    }
    return out;
  }

  void finish(pptx::Slide& out, const std::vector<std::u16string>& notes, const std::vector<std::u16string>& comments) {
    std::vector<std::u16string> entries;
    for (const auto& n : notes)
      if (!blank(n)) entries.push_back(replace_all(n, u'\x0B', u'\n'));
    // Set before the comments are appended, so the warning mentions speaker notes only when there
    // were some, not when the notes page holds comments alone.
    if (!notes.empty() && !entries.empty()) notes_ = true;
    if (!comments.empty()) {
      comments_ = true;
      std::u16string c = u"Comments: ";
      bool first = true;
      for (const auto& t : comments) {
        if (blank(t)) continue;
        c += (first ? u"" : u" / ") + t;
        first = false;
      }
      entries.push_back(c);
    }
    // Returning here leaves has_notes unset, so a slide with neither notes nor comments gets no
    // notes page.
    if (entries.empty()) return;
    std::u16string all;
    for (const auto& e : entries) all += (all.empty() ? u"" : u"\n") + e;
    out.has_notes = true;
    // Paragraph marks become line feeds as the last step, once all entries are joined, so notes
    // and comments end up with the same kind of line break.
    out.notes = word::utf8_of(replace_all(all, u'\r', u'\n'));
  }

  std::string warning() const {
    std::string kept = "slide text with its fonts, colours and layout";
    if (notes_) kept += ", speaker notes";
    if (comments_) kept += ", comments (moved into the notes)";
    std::string w = kept + " kept";
    std::vector<std::string> losses;
    if (lost_pictures_) losses.push_back(std::to_string(lost_pictures_) + " picture(s) in a format that could not be carried over");
    if (simplified_) losses.push_back(std::to_string(simplified_) + " freeform drawing(s) simplified to rectangles");
    if (flowed_) losses.push_back("text without a stored position was placed in standard title / body boxes");
    for (size_t k = 0; k < losses.size(); ++k) w += (k ? "; " : "; ") + losses[k];
    return w;
  }

  // --- backgrounds ------------------------------------------------------

  void background(pptx::Slide& out, const Sheet& slide) {
    const Sheet* at = &slide;
    const Shape* bg = nullptr;
    const Sheet* owner = nullptr;
    // Climbs from the slide through at most three masters and stops at the first background in
    // force. The limit also ends the walk if masters refer to one another in a circle.
    for (int step = 0; at && step <= 3 && !bg; ++step) {
      const Sheet* up = rd_.master_of(*at);
      // A slide record with this flag uses its master's background even if it stores one itself.
      // Without a master to follow, its own is used.
      bool follows = at->rt == RT_SLIDE && (at->flags & 0x4) && up;
      if (at->bg && !follows) bg = &*at->bg, owner = at;
      at = up;
    }
    if (!bg) return;
    Chain own = {&bg->opts};
    // Scheme colours must be resolved with the scheme of the sheet that owns the background; the
    // slide's scheme may differ from it.
    Scheme scheme = rd_.scheme_of(*owner);
    uint32_t type = opt(own, FILL_TYPE).value_or(0);
    if (type == 2 || type == 3) {
      // Metafiles and PICT data are not used as a background picture; in that case the code goes
      // on to the plain colour below.
      if (auto pic = rd_.fill_blip(own); pic && !is_metafile(pic->ext) && pic->ext != "pict") {
        std::string rid = prs_.add_image(out, std::move(pic->bytes), pic->ext);
        int id = out.next_id++;
        // Put in front of the existing shapes so the picture lies behind everything else. It
        // covers the whole slide.
        out.shapes = picture_xml(id, "Background", rid, {0, 0, prs_.cx, prs_.cy}, "", 0) + out.shapes;
        return;
      }
    }
    auto colour = rgb(opt(own, FILL_COLOR).value_or(SCHEME_COLOUR), scheme);
    // Comparing the optional with false matches only a fill that is explicitly switched off; a
    // missing flag still gives a background.
    if (!colour || opt_bool(own, FILL_BOOLS, 0x10) == false) return;
    std::string fill;
    auto back = opt(own, FILL_BACK_COLOR);
    auto back_rgb = back ? rgb(*back, scheme) : std::nullopt;
    if (type >= 4 && type <= 7 && back_rgb)
      fill = "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\">" + srgb(*colour) + "</a:gs><a:gs pos=\"100000\">" +
             srgb(*back_rgb) + "</a:gs></a:gsLst><a:lin ang=\"5400000\" scaled=\"0\"/></a:gradFill>";
    else
      fill = "<a:solidFill>" + srgb(*colour) + "</a:solidFill>";
    out.background = "<p:bg><p:bgPr>" + fill + "<a:effectLst/></p:bgPr></p:bg>";
  }

  // --- shapes ----------------------------------------------------------

  static bool is_metafile(const std::string& ext) { return ext == "emf" || ext == "wmf"; }

  // The crop must come between the blip and the stretch element, as the schema fixes that order.
  // An empty crop shows the whole picture.
  std::string picture_xml(int id, const std::string& name, const std::string& rid, const Box& b, const std::string& crop,
                          int rot) {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name + " " + std::to_string(id) +
           "\" descr=\"\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
           "<p:blipFill><a:blip r:embed=\"" + rid + "\"/>" + crop + "<a:stretch><a:fillRect/></a:stretch></p:blipFill>"
           "<p:spPr>" + xfrm(b.x, b.y, b.w, b.h, rot, false, false) +
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
  }

  const Shape* master_shape(const Sheet& sheet, int ph) {
    // For a slide placeholder of type 15 the candidates are 3, 15 and then 1.
    std::vector<int> candidates = {master_ph_for(ph), ph};
    if (auto it = FURTHER_PH.find(master_ph_for(ph)); it != FURTHER_PH.end())
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    const Sheet* m = rd_.master_of(sheet);
    // Tries all candidates on one master before climbing to the next, so a second choice on the
    // nearer master beats an exact match further up.
    for (int step = 0; m && step < 3; ++step, m = rd_.master_of(*m))
      for (int c : candidates)
        if (const Shape* s = placeholder_of(*m, c)) return s;
    return nullptr;
  }

  // Places one shape: true when placed, false when it is not to be placed
  // (or its picture failed), nullopt when it has no position.
  std::optional<bool> add_shape(pptx::Slide& out, const Shape& s, const Sheet& sheet, int slide_no,
                                const HeadersFooters* hf, bool inherit) {
    // Masters' own shapes are added with `inherit` off and so look nothing up.
    const Shape* mph = inherit && s.ph ? master_shape(sheet, *s.ph) : nullptr;
    bool textual = s.spt == 202 || s.ph.has_value();
    Chain own = {&s.opts};
    // The order is the priority: the shape's own options, then the master placeholder's, then the
    // document defaults. The second link is null when there is no master placeholder.
    Chain chain = {&s.opts, mph ? &mph->opts : nullptr};
    // Text shapes get no document defaults here; otherwise plain text boxes would take on the
    // default fill and outline. Their missing flags count as off further down.
    if (!textual) chain.push_back(&rd_.dgg_opts);
    // Read from the shape's own options, so a flag on the master's placeholder has no effect on
    // the slide. The result is false rather than nullopt, which keeps the text out of the standard
    // boxes.
    if (opt_bool(own, GROUP_BOOLS, 0x2).value_or(false)) return false;
    std::optional<Rect> r = s.rect ? s.rect : mph ? mph->rect : std::nullopt;
    if (!r) return std::nullopt;

    int rot = 0;
    // The angle is signed 16.16 fixed point. A stored -90 degrees stays -90 after the division and
    // the first remainder, and adding 360 makes it 270.
    if (auto v = opt(own, ROTATION)) rot = ((static_cast<int32_t>(*v) / 65536) % 360 + 360) % 360;
    Box b{emu(r->l), emu(r->t), emu(r->r) - emu(r->l), emu(r->b) - emu(r->t)};
    // For a shape lying on its side the file stores the turned rectangle, while the package wants
    // the unturned one, so the sides swap around the centre. With x 0, y 0, 400 wide and 200 high,
    // the result is x 100, y -100, 200 wide and 400 high.
    if ((rot >= 45 && rot < 135) || (rot >= 225 && rot < 315)) {
      int64_t cx = b.x + b.w / 2, cy = b.y + b.h / 2;
      std::swap(b.w, b.h);
      b.x = cx - b.w / 2;
      b.y = cy - b.h / 2;
    }
    // Text of nothing but blanks and asterisks counts as none, unless it has fields: a slide
    // number may be stored as a single asterisk.
    const TextBlock* text = s.text && !(only_filler(s.text->text, u"\r\x0B *\t") && s.text->fields.empty())
                                ? &*s.text
                                : nullptr;
    Scheme scheme = rd_.scheme_of(sheet);

    // Pictures leave before fill, line and text are worked out, and only the shape's own picture
    // counts, not one from the master's placeholder.
    if (auto pib = opt(own, PIB)) return picture(out, *pib, s, b, rot);

    bool filled = opt_bool(chain, FILL_BOOLS, 0x10).value_or(!textual);
    bool lined = opt_bool(chain, LINE_BOOLS, 0x8).value_or(!textual);
    std::optional<Rgb> fill_rgb = rgb(opt(chain, FILL_COLOR).value_or(SCHEME_COLOUR | 4), scheme);
    // Text shapes skipped the document defaults in the chain, but a line that is switched on still
    // takes its default colour from there, or black. Other shapes fall back to scheme entry 1.
    uint32_t default_line = textual ? opt({&rd_.dgg_opts}, LINE_COLOR).value_or(0) : (SCHEME_COLOUR | 1);
    std::optional<Rgb> line_rgb = rgb(opt(chain, LINE_COLOR).value_or(default_line), scheme);
    uint32_t fill_type = opt(chain, FILL_TYPE).value_or(0);
    // 9525 EMU is 0.75 point.
    uint32_t line_width = opt(chain, LINE_WIDTH).value_or(9525);
    bool flip_h = s.flags & 0x40, flip_v = s.flags & 0x80;

    // Besides the line and connector types, a shape of type 0 counts as a line when it is flat in
    // one direction, outlined, unfilled and without text.
    bool connector = s.spt == 20 || (s.spt >= 32 && s.spt <= 40) ||
                     (s.spt == 0 && !text && lined && !filled && (b.w == 0 || b.h == 0));
    if (connector) {
      if (!lined) return false;
      int id = out.next_id++;
      out.shapes += "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Connector " +
                    std::to_string(id - 1) + "\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr>" +
                    xfrm(b.x, b.y, b.w, b.h, 0, flip_h, flip_v) + "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom>" +
                    line_xml(line_rgb, line_width, chain) + "</p:spPr></p:cxnSp>";
      return true;
    }

    if (auto g = s.opts.cx.find(GTEXT); g != s.opts.cx.end()) return word_art(out, s, g->second, b, rot, scheme, chain);

    std::string geometry;
    if (const char* p = preset_geometry(s.spt)) geometry = std::string("<a:prstGeom prst=\"") + p + "\"><a:avLst/></a:prstGeom>";
    else if (filled || lined) geometry = custom_geometry(s.opts);
    bool rect = geometry.empty() || geometry.find("prst=\"rect\"") != std::string::npos;
    // No outline is known and there is no text to show. An invisible shape is dropped; a visible
    // one becomes a rectangle and is counted for the warning. A shape with text becomes a
    // rectangle without being counted.
    if (geometry.empty() && !text) {
      // A drawing we cannot outline still shows where it was.
      if (!filled && !lined) return false;
      ++simplified_;
    }
    if (geometry.empty()) geometry = "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
    bool text_box = rect && geometry.find("custGeom") == std::string::npos && !filled && !lined;

    std::string sp_pr = xfrm(b.x, b.y, b.w, b.h, rot, flip_h, flip_v) + geometry;
    if (text_box) {
      sp_pr += "<a:noFill/>";
    } else {
      // Fill comes before line, and both after the geometry, as the schema requires.
      sp_pr += filled ? fill_xml(out, chain, fill_rgb, fill_type, scheme) : "<a:noFill/>";
      sp_pr += lined && line_rgb ? line_xml(line_rgb, line_width, chain) : "<a:ln><a:noFill/></a:ln>";
    }
    int id = out.next_id++;
    bool title = s.ph && TITLE_PH.count(*s.ph);
    std::string name = std::string(title ? "Title" : text ? "TextBox" : "Shape") + " " + std::to_string(id - 1);
    std::string x = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"" + name + "\"/><p:cNvSpPr" +
                    (text_box ? " txBox=\"1\"" : "") + "/><p:nvPr/></p:nvSpPr><p:spPr>" + sp_pr + "</p:spPr>";
    x += "<p:txBody>" + body_props(chain) + "<a:lstStyle/>";
    if (text) {
      TextScope scope = text_scope(out, sheet, slide_no, hf, scheme);
      x += text_paragraphs(*text, scope);
    } else {
      // A text body needs at least one paragraph, even in a shape without text.
      x += "<a:p/>";
    }
    out.shapes += x + "</p:txBody></p:sp>";
    return true;
  }

  // The scope points into the reader, and its link callback holds a reference to the slide, so it
  // must not outlive the writing of this shape. Links are registered on the slide that shows the
  // text.
  TextScope text_scope(pptx::Slide& out, const Sheet& sheet, int slide_no, const HeadersFooters* hf,
                       const Scheme& scheme) {
    TextScope scope;
    scope.styles = &rd_.styles_of(sheet);
    scope.env = &rd_.env_styles;
    scope.scheme = scheme;
    scope.fonts = &rd_.fonts;
    scope.links = &rd_.links;
    scope.slide_no = slide_no;
    scope.hf = hf;
    scope.today = today_;
    scope.link_rid = [this, &out](const std::string& url) { return prs_.add_link(out, url); };
    return scope;
  }

  std::string body_props(const Chain& chain) {
    auto v = [&](uint16_t id, uint32_t fallback) { return opt(chain, id).value_or(fallback); };
    // Indexed by the stored anchor value. Values 3, 4, 5, 8 and 9 share the vertical position of
    // another value but also centre the text sideways: 4 gives "ctr" plus anchorCtr. Values of 10
    // and more count as top.
    static const char* ANCHOR[] = {"t", "ctr", "b", "t", "ctr", "b", "t", "b", "t", "b"};
    uint32_t anchor = v(ANCHOR_TEXT, 0), flow = v(TEXT_FLOW, 0);
    // The default insets are 91440 EMU (0.1 inch) left and right and 45720 EMU (0.05 inch) top and
    // bottom.
    std::string x = std::string("<a:bodyPr wrap=\"") + (v(WRAP_TEXT, 0) == 2 ? "none" : "square") + "\" lIns=\"" +
                    std::to_string(v(TEXT_LEFT, 91440)) + "\" tIns=\"" + std::to_string(v(TEXT_TOP, 45720)) +
                    "\" rIns=\"" + std::to_string(v(TEXT_RIGHT, 91440)) + "\" bIns=\"" +
                    std::to_string(v(TEXT_BOTTOM, 45720)) + "\" anchor=\"" + (anchor < 10 ? ANCHOR[anchor] : "t") + "\"";
    if (anchor == 3 || anchor == 4 || anchor == 5 || anchor == 8 || anchor == 9) x += " anchorCtr=\"1\"";
    if (flow == 1 || flow == 3) x += " vert=\"vert\"";
    if (flow == 2) x += " vert=\"vert270\"";
    if (flow == 5) x += " vert=\"eaVert\"";
    x += " rtlCol=\"0\">";
    x += opt_bool(chain, TEXT_BOOLS, 0x2).value_or(false) ? "<a:spAutoFit/>" : "<a:noAutofit/>";
    return x + "</a:bodyPr>";
  }

  std::string fill_xml(pptx::Slide& out, const Chain& chain, const std::optional<Rgb>& colour, uint32_t type,
                       const Scheme& scheme) {
    // Type 2 tiles the picture and type 3 stretches it. A picture that is missing or in an
    // unsupported format falls through to the fill colour.
    if (type == 2 || type == 3) {
      if (auto pic = rd_.fill_blip(chain); pic && !is_metafile(pic->ext) && pic->ext != "pict") {
        std::string rid = prs_.add_image(out, std::move(pic->bytes), pic->ext);
        return "<a:blipFill rotWithShape=\"1\"><a:blip r:embed=\"" + rid + "\"/>" +
               (type == 2 ? "<a:tile tx=\"0\" ty=\"0\" sx=\"100000\" sy=\"100000\" flip=\"none\" algn=\"tl\"/>"
                          : "<a:stretch><a:fillRect/></a:stretch>") +
               "</a:blipFill>";
      }
    }
    if (!colour) return "<a:noFill/>";
    auto back = opt(chain, FILL_BACK_COLOR);
    auto back_rgb = back ? rgb(*back, scheme) : std::nullopt;
    if (type >= 4 && type <= 7 && back_rgb) {
      // A stored angle of 0 means top to bottom, which is 90 degrees in the package. A stored -135
      // gives -45, which wraps to 315 and is written as 18900000.
      int angle = ((90 + static_cast<int32_t>(opt(chain, FILL_ANGLE).value_or(0)) / 65536) % 360 + 360) % 360;
      // The second colour takes the first one's opacity when it has none of its own.
      return "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\">" + srgb(*colour, alpha(opt(chain, FILL_OPACITY))) +
             "</a:gs><a:gs pos=\"100000\">" +
             srgb(*back_rgb, alpha(opt(chain, FILL_BACK_OPACITY) ? opt(chain, FILL_BACK_OPACITY) : opt(chain, FILL_OPACITY))) +
             "</a:gs></a:gsLst><a:lin ang=\"" + std::to_string(angle * 60000) + "\" scaled=\"0\"/></a:gradFill>";
    }
    return "<a:solidFill>" + srgb(*colour, alpha(opt(chain, FILL_OPACITY))) + "</a:solidFill>";
  }

  // The children keep the order the schema asks for: fill, dash, start arrow, end arrow. The width
  // is already in EMU and needs no conversion.
  std::string line_xml(const std::optional<Rgb>& colour, uint32_t width, const Chain& chain) {
    if (!colour) return "<a:ln><a:noFill/></a:ln>";
    std::string x = "<a:ln w=\"" + std::to_string(width) + "\"><a:solidFill>" +
                    srgb(*colour, alpha(opt(chain, LINE_OPACITY))) + "</a:solidFill>";
    if (const char* d = dash_name(opt(chain, LINE_DASHING).value_or(0))) x += std::string("<a:prstDash val=\"") + d + "\"/>";
    if (const char* a = arrow_name(opt(chain, LINE_START).value_or(0))) x += std::string("<a:headEnd type=\"") + a + "\"/>";
    if (const char* a = arrow_name(opt(chain, LINE_END).value_or(0))) x += std::string("<a:tailEnd type=\"") + a + "\"/>";
    return x + "</a:ln>";
  }

  bool picture(pptx::Slide& out, uint32_t pib, const Shape& s, const Box& b, int rot) {
    auto pic = rd_.blip(pib);
    if (!pic || pic->ext == "pict" || pic->ext == "dib") {
      ++lost_pictures_;
      return false;
    }
    std::string bytes = std::move(pic->bytes);
    // A WMF without the placeable header does not state its size, so a header is added from the
    // shape's box. 635 EMU are one twip: a box one inch wide passes 914400 / 635 = 1440.
    if (pic->ext == "wmf" && !bytes.starts_with("\xD7\xCD\xC6\x9A")) {
      auto placed = word::wmf_placeable(bytes, b.w / 635.0, b.h / 635.0);
      if (!placed) {
        ++lost_pictures_;
        return false;
      }
      bytes = std::move(*placed);
    }
    std::string crop;
    Chain own = {&s.opts};
    // Crops are signed 16.16 fractions of the picture, written in 1000ths of a percent: 16384
    // becomes 25000, a quarter cut off. Zero crops are left out.
    const std::pair<uint16_t, const char*> CROPS[] = {{CROP_TOP, "t"}, {CROP_BOTTOM, "b"}, {CROP_LEFT, "l"}, {CROP_RIGHT, "r"}};
    for (auto [id, side] : CROPS)
      if (auto v = opt(own, id); v && *v)
        crop += std::string(" ") + side + "=\"" +
                std::to_string(static_cast<int64_t>(static_cast<int32_t>(*v)) * 100000 / 65536) + "\"";
    if (!crop.empty()) crop = "<a:srcRect" + crop + "/>";
    std::string rid = prs_.add_image(out, std::move(bytes), pic->ext);
    int id = out.next_id++;
    out.shapes += picture_xml(id, "Picture", rid, b, crop, rot);
    return true;
  }

  bool word_art(pptx::Slide& out, const Shape& s, std::string_view raw, const Box& b, int rot, const Scheme& scheme,
                const Chain& chain) {
    std::u16string t;
    // Reads UTF-16 little-endian up to the first zero unit; an odd last byte is ignored.
    for (size_t k = 0; k + 1 < raw.size(); k += 2) {
      char16_t c = static_cast<char16_t>(static_cast<uint8_t>(raw[k]) | static_cast<uint8_t>(raw[k + 1]) << 8);
      if (!c) break;
      t.push_back(c);
    }
    if (t.empty()) return false;
    // Drops the CR of a CR LF pair, as lines() would otherwise turn it into an empty row.
    std::u16string flat;
    for (size_t k = 0; k < t.size(); ++k)
      if (!(t[k] == u'\r' && k + 1 < t.size() && t[k + 1] == u'\n')) flat.push_back(t[k]);
    std::vector<std::u16string> rows = lines(flat);
    size_t longest = 1;
    for (const auto& r : rows) longest = std::max(longest, r.size());
    double h_pt = b.h / EMU / 8.0, w_pt = b.w / EMU / 8.0;
    // Picks the largest size that fits both ways, taking a character as 0.55 of the size wide. A
    // box of 400 x 100 points with 2 rows of at most 10 characters allows 72.7 by width and 42.5
    // by height, so 42 is used.
    double size = std::min(h_pt / rows.size() * 0.85, w_pt / std::max<double>(longest * 0.55, 1.0));
    int pt = std::clamp(static_cast<int>(size), 6, 400);
    std::u16string face;
    if (auto f = s.opts.cx.find(GTEXT_FONT); f != s.opts.cx.end())
      for (size_t k = 0; k + 1 < f->second.size(); k += 2) {
        char16_t c = static_cast<char16_t>(static_cast<uint8_t>(f->second[k]) | static_cast<uint8_t>(f->second[k + 1]) << 8);
        if (!c) break;
        face.push_back(c);
      }
    std::optional<Rgb> colour = rgb(opt(chain, FILL_COLOR).value_or(SCHEME_COLOUR | 4), scheme);
    // When the fill colour cannot be resolved the line colour is tried, and black is the last
    // resort below.
    if (!colour) colour = rgb(opt(chain, LINE_COLOR).value_or(0), scheme);
    uint32_t bools = opt({&s.opts}, GTEXT_BOOLS).value_or(0);
    std::u16string joined;
    for (size_t k = 0; k < rows.size(); ++k) joined += (k ? u"\n" : u"") + rows[k];
    std::string run_props = "<a:rPr sz=\"" + std::to_string(pt * 100) + "\" b=\"" + ((bools & 0x20) ? "1" : "0") +
                            "\" i=\"" + ((bools & 0x10) ? "1" : "0") + "\"><a:solidFill>" +
                            srgb(colour.value_or(Rgb{0, 0, 0})) + "</a:solidFill>" +
                            (face.empty() ? "" : "<a:latin typeface=\"" + word::xml_text(face) + "\"/>") + "</a:rPr>";
    std::string paras;
    // All rows stay in one centred paragraph, parted by breaks that carry the same run properties,
    // so empty rows keep their height.
    for (size_t k = 0; k < rows.size(); ++k)
      paras += (k ? "<a:br>" + run_props + "</a:br>" : "") + "<a:r>" + run_props + "<a:t>" + word::xml_text(rows[k]) + "</a:t></a:r>";
    int id = out.next_id++;
    out.shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"TextBox " + std::to_string(id - 1) +
                  "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>" + xfrm(b.x, b.y, b.w, b.h, rot, false, false) +
                  "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr><p:txBody>"
                  "<a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/>" +
                  paras + "</a:p></p:txBody></p:sp>";
    return true;
  }

  // --- the text-only road ----------------------------------------------

  void fallback() {
    std::string_view d = rd_.doc();
    struct Loose {
      std::vector<std::u16string> texts, comments;
    };
    std::vector<Loose> found;
    for (const Rec& r : records(d, 0, d.size())) {
      // A slide record counts as a slide even without text, which keeps the number of slides; a
      // text list further down is added only when it holds text.
      if (r.type == RT_SLIDE) {
        Loose l;
        for (TextAtom& a : texts(d, r.body, r.end()))
          (a.type == 0x0FBA ? l.comments : l.texts).push_back(std::move(a.text));
        found.push_back(std::move(l));
      } else if (r.type == 0x03E8) {
        // Each such list holds the texts of many slides with no division used here, so it becomes
        // one slide.
        for (const Rec& k : records(d, r.body, r.end())) {
          if (k.type != 0x0FF0 || k.inst != 0) continue;
          Loose l;
          for (TextAtom& a : texts(d, k.body, k.end()))
            if (a.type != 0x0FBA) l.texts.push_back(std::move(a.text));
          if (!l.texts.empty()) found.push_back(std::move(l));
        }
      }
    }
    if (found.empty()) throw Error(NO_SLIDES);
    for (const Loose& l : found) {
      pptx::Slide& out = prs_.add_slide();
      // The texts are put in directly, without add(), so repeated texts are kept: the first one
      // that is not blank is the title, the rest the body.
      Flow f;
      for (const auto& t : l.texts) {
        if (blank(t)) continue;
        (f.title.empty() ? f.title : f.body).push_back(t);
      }
      standard_boxes(out, f);
      // No notes are passed, so the final notes page can hold comments only.
      finish(out, {}, l.comments);
    }
  }

  Reader& rd_;
  std::string today_;
  pptx::Presentation prs_;
  // Counted over all slides and reported once by warning().
  int lost_pictures_ = 0, simplified_ = 0;
  bool notes_ = false, comments_ = false, flowed_ = false;
};

// The system clock counts in UTC, so near midnight the date can differ from the local one.
std::string today_text() {
  auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::chrono::year_month_day ymd{now};
  return us_date(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())));
}

}  // namespace

// The date is a parameter, so a caller can get the same date fields on any day. The reader is
// declared before the converter, which refers to it.
std::string pptx_bytes(std::string_view file, const std::string& today, std::vector<std::string>& warnings) {
  Reader rd(file);
  Converter c(rd, today);
  return c.run(warnings).bytes();
}

void convert_ppt(const fs::path& src, const fs::path& out, std::vector<std::string>& warnings) {
  std::string file = read_all(src);
  std::string bytes = pptx_bytes(file, today_text(), warnings);
  // Written after the whole conversion has succeeded; an error thrown earlier leaves the target
  // path untouched.
  atomic_write(out, bytes);
}

}  // namespace tw::legacy::ppt
