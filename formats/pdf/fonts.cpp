// Font traits, the installed-font index and the font choice of overlay text.
#include "formats/pdf/fonts.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include "core/text.h"
#include "formats/pdf/font_info.h"
#include "formats/pdf/font_subset.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/resources.h"
#include "formats/text/codecs.h"

namespace tw::pdf {
namespace {

const std::vector<std::string> SANS = {
    "helvetica", "arial",   "verdana",      "calibri",   "segoe",          "tahoma",   "trebuchet", "roboto",
    "opensans",  "lato",    "inter",        "sfpro",     "sfns",           "gill",     "futura",    "avenir",
    "frutiger",  "myriad",  "univers",      "dejavusans", "liberationsans", "notosans", "sans",      "geneva",
    "lucidagrande", "candara", "corbel",    "aptos",     "franklin"};
// Tested after the sans list, so "MS Sans Serif" counts as sans although it contains "serif".
const std::vector<std::string> SERIF = {"times",     "georgia",  "garamond",   "cambria",         "minion",
                                        "palatino",  "baskerville", "bookman",  "century",         "charter",
                                        "constantia", "didot",   "hoefler",    "liberationserif", "notoserif",
                                        "dejavuserif", "serif",  "roman",      "caslon",          "sabon",
                                        "bembo"};
// Tested before the sans list: "DejaVuSansMono" folds to a name that holds both "sans" and "mono"
// and must come out as mono.
const std::vector<std::string> MONO = {"courier", "mono", "consol", "menlo", "monaco", "lucidaconsole", "inconsolata",
                                       "sourcecode"};
// Words norm_font_key drops when they match whole, so "ArialMT" and "Arial" share the key
// "arial||".
const std::set<std::string> STYLE_WORDS = {"mt", "ps", "pro", "std", "book", "psmt", "plain", "normal", "regular"};
const std::set<std::string> BOLD_WORDS = {"bd", "bold", "demi", "black", "heavy", "demibold", "semibold"};
const std::set<std::string> ITALIC_WORDS = {"it", "italic", "oblique"};

bool contains_any(const std::string& name, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; });
}

// Keeps ASCII letters alone, in lower case, so that "Open Sans" and "Open-Sans" both match the
// list entry "opensans".
std::string folded_letters(std::string_view name) {
  std::string out;
  for (char c : strip_subset(std::string(name))) {
    char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (l >= 'a' && l <= 'z') out += l;
  }
  return out;
}

std::vector<std::filesystem::path>& dir_override() {
  static std::vector<std::filesystem::path> dirs;
  return dirs;
}
// A flag of its own, so that an empty list set by set_font_dirs means no folders rather than the
// default ones.
bool& dirs_overridden() {
  static bool set = false;
  return set;
}

// Whether the program can draw the text. Glyph 0 stands for a missing character; blanks are passed
// over, and with `space` a plain U+0020 must have a glyph too.
bool needs_glyphs(const FontProgram& f, std::u32string_view text, bool space) {
  if (!f.maps_unicode()) return false;
  for (char32_t c : text) {
    if (is_space(c)) continue;
    if (f.glyph(c) == 0) return false;
  }
  if (space && text.find(U' ') != std::u32string_view::npos && f.glyph(U' ') == 0) return false;
  return true;
}

}  // namespace

FontTraits font_traits(const Span& span) {
  std::string name = folded_letters(span.font);
  FontTraits t;
  t.bold = (span.flags & SPAN_BOLD) || name.find("bold") != std::string::npos ||
           name.find("black") != std::string::npos || name.find("heavy") != std::string::npos ||
           name.find("semibold") != std::string::npos || name.find("demi") != std::string::npos;
  t.italic = (span.flags & SPAN_ITALIC) || name.find("italic") != std::string::npos ||
             name.find("oblique") != std::string::npos;
  if (contains_any(name, MONO)) {
    t.mono = true;
  } else if (contains_any(name, SANS)) {
  } else if (contains_any(name, SERIF)) {
    t.serif = true;
  } else {
    // A name in none of the lists leaves the kind to the span's flags, where serif wins over mono.
    t.serif = span.flags & SPAN_SERIF;
    t.mono = !t.serif && (span.flags & SPAN_MONO);
  }
  return t;
}

std::string base14_for(const Span& span) {
  static const char* rows[3][4] = {{"helv", "hebo", "heit", "hebi"},
                                   {"tiro", "tibo", "tiit", "tibi"},
                                   {"cour", "cobo", "coit", "cobi"}};
  FontTraits t = font_traits(span);
  int row = t.mono ? 2 : t.serif ? 1 : 0;
  // The column is 2 for italic plus 1 for bold: a bold italic serif span reads row 1, column 3,
  // "tibi".
  return rows[row][(t.italic ? 2 : 0) + (t.bold ? 1 : 0)];
}

// Splits the name at changes of case and kind, then sorts the words into bold, italic, dropped and
// family. "TimesNewRomanPS-BoldItalicMT" gives "timesnewroman|bold|italic".
std::string norm_font_key(std::string_view raw) {
  std::string name = strip_subset(std::string(raw));
  std::vector<std::string> words;
  size_t i = 0;
  auto up = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto low = [](char c) { return c >= 'a' && c <= 'z'; };
  auto dig = [](char c) { return c >= '0' && c <= '9'; };
  while (i < name.size()) {
    char c = name[i];
    size_t j = i + 1;
    // A run of capitals stops before the capital that opens a capitalised word, so "PSBold" splits
    // into "PS" and "Bold".
    if (up(c) && j < name.size() && low(name[j])) {
      while (j < name.size() && low(name[j])) ++j;
    } else if (up(c)) {
      while (j < name.size() && up(name[j]) && !(j + 1 < name.size() && low(name[j + 1]))) ++j;
    } else if (low(c)) {
      while (j < name.size() && low(name[j])) ++j;
    } else if (dig(c)) {
      while (j < name.size() && dig(name[j])) ++j;
    } else {
      i = j;
      continue;
    }
    std::string w = name.substr(i, j - i);
    for (char& ch : w)
      if (up(ch)) ch = static_cast<char>(ch - 'A' + 'a');
    words.push_back(w);
    i = j;
  }
  bool bold = false, italic = false;
  std::string family;
  for (const auto& w : words) {
    if (BOLD_WORDS.count(w)) bold = true;
    else if (ITALIC_WORDS.count(w)) italic = true;
    else if (!STYLE_WORDS.count(w)) family += w;
  }
  // Both bars are written even for a plain style, and the family holds just letters and digits, so
  // cutting at the first bar gives the family back.
  return family + "|" + (bold ? "bold" : "") + "|" + (italic ? "italic" : "");
}

std::vector<std::filesystem::path> font_dirs() {
  if (dirs_overridden()) return dir_override();
  std::vector<std::filesystem::path> out;
  std::vector<std::filesystem::path> all = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME")) {
    all.push_back(std::filesystem::path(home) / ".fonts");
    all.push_back(std::filesystem::path(home) / ".local/share/fonts");
  }
  std::error_code ec;
  for (const auto& d : all)
    if (std::filesystem::is_directory(d, ec)) out.push_back(d);
  return out;
}

namespace {
std::mutex& index_lock() {
  static std::mutex m;
  return m;
}
bool& index_stale() {
  static bool stale = true;
  return stale;
}
}  // namespace

// Reads no folder itself: it marks the index stale, and the next system_font call rebuilds it
// under the same lock.
void set_font_dirs(std::vector<std::filesystem::path> dirs) {
  const std::lock_guard<std::mutex> hold(index_lock());
  dir_override() = std::move(dirs);
  dirs_overridden() = true;
  index_stale() = true;
}

// Looks the key up exactly, style included: a bold key does not fall back to the regular face. The
// lock is held while the index is built, so other threads wait for a complete one.
std::optional<std::filesystem::path> system_font(const std::string& key) {
  static std::map<std::string, std::filesystem::path> index;
  const std::lock_guard<std::mutex> hold(index_lock());
  if (index_stale()) {
    index_stale() = false;
    index.clear();
    Document scratch = Document::create();
    for (const auto& dir : font_dirs()) {
      std::error_code ec;
      size_t taken = 0;
      std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied,
                                                       ec);
      // The limit of 3000 holds per folder and counts font files by extension, loadable or not. An
      // error while stepping ends that folder and keeps what was indexed.
      for (; !ec && it != std::filesystem::recursive_directory_iterator() && taken < 3000; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
        ++taken;
        auto font = scratch.file_program(it->path().string());
        if (!font) continue;
        // emplace keeps the first file under a key, so a folder earlier in font_dirs wins over a
        // later one.
        index.emplace(norm_font_key(font->name()), it->path());
      }
    }
  }
  auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// Gives back the references held on added font objects through the document's context, so the
// Document must outlive this object.
Fonts::~Fonts() {
  for (auto& [f, obj] : font_objs_)
    if (obj) pdf_drop_obj(doc_.ctx(), obj);
  for (auto& [n, obj] : standard_objs_)
    if (obj) pdf_drop_obj(doc_.ctx(), obj);
}

const FontProgram* Fonts::base(const std::string& code) {
  auto it = base_.find(code);
  if (it != base_.end()) return it->second.get();
  std::unique_ptr<FontProgram> f;
  try {
    f = doc_.base14_program(base14_basefont(code).c_str());
  } catch (const PdfError&) {
  }
  // A failed load is stored as null and not tried again. The program sits behind a unique_ptr, so
  // the returned address stays valid as the map grows.
  return (base_[code] = std::move(f)).get();
}

const FontProgram* Fonts::cjk() {
  if (!cjk_tried_) {
    // Set before the load, so a load that throws is not repeated either.
    cjk_tried_ = true;
    cjk_ = doc_.cjk_program();
  }
  return cjk_.get();
}

const FontProgram* Fonts::extract(int xref) {
  auto it = extracted_.find(xref);
  if (it != extracted_.end()) return it->second.get();
  std::unique_ptr<FontProgram> f;
  try {
    f = doc_.font_program(xref);
  } catch (const PdfError&) {
  }
  return (extracted_[xref] = std::move(f)).get();
}

const FontProgram* Fonts::embedded(int pno, const Span& span) {
  int key = page_key(pno);
  auto it = page_fonts_.find(key);
  if (it == page_fonts_.end()) {
    std::map<std::string, int> names;
    try {
      // Several subsets of one font on a page share the stripped name; the first listed is taken.
      // A page whose fonts cannot be read is remembered with whatever was gathered.
      for (const PageFont& f : page_fonts(doc_, pno)) names.emplace(strip_subset(f.base_font), f.xref);
    } catch (const std::exception&) {
    }
    it = page_fonts_.emplace(key, std::move(names)).first;
  }
  auto f = it->second.find(strip_subset(span.font));
  return f == it->second.end() ? nullptr : extract(f->second);
}

const FontProgram* Fonts::system(const Span& span) {
  std::string name = strip_subset(span.font);
  if (name.empty()) return nullptr;
  auto it = system_.find(name);
  if (it != system_.end()) return it->second.get();
  std::unique_ptr<FontProgram> f;
  std::string key = norm_font_key(name);
  std::string family = key.substr(0, key.find('|'));
  bool standard = family.find("helvetica") != std::string::npos || family.find("arial") != std::string::npos ||
                  family.find("times") != std::string::npos || family.find("courier") != std::string::npos;
  // Families covered by the standard fonts are not looked up among the installed ones, which
  // leaves them to base14_for.
  if (!standard && !family.empty())
    if (auto path = system_font(key)) f = doc_.file_program(path->string());
  return (system_[name] = std::move(f)).get();
}

Fonts::Choice Fonts::choose(int pno, const Span& span, std::u32string_view text) {
  // Adds the program to the document on first use and remembers a failure as null. It stands last
  // in the conditions below so that a program lacking glyphs is not added.
  auto usable = [&](const FontProgram* f) {
    if (!f) return false;
    auto it = font_objs_.find(f);
    if (it == font_objs_.end()) {
      pdf_obj* obj = nullptr;
      try {
        obj = add_program_font(doc_, *f);
      } catch (const PdfError&) {
      }
      it = font_objs_.emplace(f, obj).first;
    }
    return it->second != nullptr;
  };
  const FontProgram* emb = embedded(pno, span);
  if (emb && needs_glyphs(*emb, text, true) && usable(emb)) return {"", emb};
  const FontProgram* sys = system(span);
  if (sys && needs_glyphs(*sys, text, false) && usable(sys)) {
    builtin_used = true;
    return {"", sys};
  }
  std::string code = base14_for(span);
  auto bytes = encode_codec(text, "cp1252");
  // One byte per character is needed, since the standard font is written in single-byte codes. No
  // program is embedded on this road, so builtin_used stays as it was.
  if (bytes && bytes->size() == text.size()) return {code, nullptr};
  builtin_used = true;
  const FontProgram* b = base(code);
  if (b && needs_glyphs(*b, text, false) && usable(b)) return {"", b};
  const FontProgram* c = cjk();
  // The last two roads do not check the glyphs: a character the font lacks is written as glyph 0.
  // With no usable program at all, resource answers "".
  if (c && usable(c)) return {"", c};
  return {"", usable(b) ? b : nullptr};
}

std::string Fonts::resource(int pno, Choice& choice) {
  int key = page_key(pno);
  if (!choice.base14.empty()) {
    auto found = base_res_.find({key, choice.base14});
    if (found != base_res_.end() && page_level_font(doc_, pno, found->second)) return found->second;
    std::string name;
    if (base14_name_free(doc_, pno, choice.base14)) {
      pdf_obj*& obj = standard_objs_[choice.base14];
      if (!obj) obj = add_standard_font(doc_, base14_basefont(choice.base14));
      name = add_page_resource(doc_, pno, "Font", choice.base14, obj, false);
      if (name.empty() && page_level_font(doc_, pno, choice.base14)) name = choice.base14;  // ours already
    }
    if (!name.empty()) {
      base_res_[{key, choice.base14}] = name;
      return name;
    }
    // The page gives the short name to another font: draw the program.
    const FontProgram* b = base(choice.base14);
    // The caller must read `choice` again after this call, as its codes change from single bytes
    // to glyph numbers.
    choice = {"", b};
    builtin_used = true;
  }
  return page_font(pno, choice.program);
}

std::string Fonts::page_font(int pno, const FontProgram* program) {
  if (!program) return "";
  int key = page_key(pno);
  // A name given out earlier holds only while the page still defines it:
  // removing text rewrites the page's resources without the fonts its
  // content does not use yet.
  auto found = page_res_.find({key, program});
  // An empty name records an earlier failure and is returned at once.
  if (found != page_res_.end() && (found->second.empty() || page_level_font(doc_, pno, found->second)))
    return found->second;
  auto obj = font_objs_.find(program);
  pdf_obj* font = obj == font_objs_.end() ? nullptr : obj->second;
  if (!font) {
    try {
      font = add_program_font(doc_, *program);
    } catch (const PdfError&) {
      font = nullptr;
    }
    font_objs_[program] = font;
  }
  std::string name;
  try {
    name = font ? add_page_resource(doc_, pno, "Font", "TWF", font, true) : "";
  } catch (const std::exception&) {
  }
  page_res_[{key, program}] = name;
  return name;
}

std::string Fonts::page_base14(int pno, const std::string& code) {
  auto key = std::make_pair(page_key(pno), code);
  auto found = inline_base_res_.find(key);
  if (found != inline_base_res_.end() && (found->second.empty() || page_level_font(doc_, pno, found->second)))
    return found->second;
  std::string name;
  try {
    // Text already shown under the short name must be shown by this very
    // font with the same codes, or the name cannot be shared.
    bool same = true;
    for (const PageFont& f : page_fonts(doc_, pno))
      if (f.resource == code)
        same = same && f.base_font == base14_basefont(code) && (f.encoding.empty() || f.encoding == "WinAnsiEncoding");
    if (same) {
      pdf_obj*& obj = standard_objs_[code];
      if (!obj) obj = add_standard_font(doc_, base14_basefont(code));
      add_page_resource(doc_, pno, "Font", code, obj, false);
      if (page_level_font(doc_, pno, code)) name = code;
    }
  } catch (const std::exception&) {
    name.clear();
  }
  return inline_base_res_[key] = name;
}

std::optional<Fonts::InlineFont> Fonts::inline_font(int pno, const FInfo& fi, const Span& span,
                                                    std::u32string_view text, StandardFonts& standard) {
  const FontProgram* own = fi.embedded ? extract(fi.xref) : nullptr;
  // The show's own font comes first: the empty resource name tells the caller that no font switch
  // is needed.
  if (auto enc = fi.encode_same(text, own, standard)) {
    const FontProgram* used = own ? own : fi.base14.empty() ? nullptr : base(fi.base14);
    return InlineFont{"", std::move(enc->codes), std::move(enc->advances), false, used,
                      fi.mode == FontMode::winansi};
  }
  auto by_glyph = [&](const FontProgram* f, bool substitute) -> std::optional<InlineFont> {
    if (!f || !needs_glyphs(*f, text, true)) return std::nullopt;
    std::string res = page_font(pno, f);
    if (res.empty()) return std::nullopt;
    builtin_used = true;
    // Word spacing in PDF applies to the single-byte code 32, not to two-byte glyph codes, hence
    // native_ws is false here.
    InlineFont out{res, {}, {}, substitute, f, false};
    for (char32_t c : text) {
      int g = f->glyph(c);
      drawn(f, c, g);
      // High byte first: glyph 0x0142 becomes the bytes 01 42.
      out.codes.push_back(std::string{static_cast<char>((g >> 8) & 0xFF), static_cast<char>(g & 0xFF)});
      out.advances.push_back(f->advance(g));
    }
    return out;
  };
  if (auto f = by_glyph(own, false)) return f;
  if (auto f = by_glyph(system(span), false)) return f;
  std::string code = base14_for(span);
  auto bytes = encode_codec(text, "cp1252");
  const FontProgram* b = base(code);
  // The lengths must agree because byte i is paired with the advance of character i below.
  if (b && bytes && bytes->size() == text.size()) {
    std::string res = page_base14(pno, code);
    if (!res.empty()) {
      InlineFont out{res, {}, {}, true, b, true};
      for (size_t i = 0; i < text.size(); ++i) {
        out.codes.emplace_back(1, (*bytes)[i]);
        out.advances.push_back(b->advance(b->glyph(text[i])));
      }
      return out;
    }
  }
  if (auto f = by_glyph(b, true)) return f;
  return by_glyph(cjk(), true);
}

// Has to be called for each glyph written with an added program. An extra record just keeps an
// outline; a forgotten one would leave the character without its shape after subset_added.
void Fonts::drawn(const FontProgram* program, char32_t c, int gid) {
  auto& [glyphs, chars] = drawn_[program];
  glyphs.insert(gid);
  chars.insert(c);
}

int Fonts::subset_added() {
  int cut = 0;
  for (const auto& [program, font] : font_objs_) {
    if (!font) continue;
    try {
      // The program sits in the descendant font's descriptor: a TrueType
      // file, or an OpenType one (CFF outlines).
      pdf_obj* descendant = doc_.item(doc_.resolve(doc_.get(font, "DescendantFonts")), 0);
      pdf_obj* descriptor = descendant ? doc_.get(descendant, "FontDescriptor") : nullptr;
      if (!descriptor) continue;
      pdf_obj* file = doc_.get(descriptor, "FontFile2");
      if (!file) {
        file = doc_.get(descriptor, "FontFile3");
        if (!file || doc_.name(doc_.get(file, "Subtype")) != "OpenType") continue;
      }
      int xref = doc_.xref_of(file);
      if (!xref) continue;
      std::string whole = doc_.stream(xref);
      // A program added but not drawn with has no record and is cut down to glyph 0.
      auto used = drawn_.find(program);
      std::optional<std::string> part =
          used == drawn_.end() ? subset_program(whole, {}, {})
                               : subset_program(whole, used->second.first, used->second.second);
      if (!part || part->size() >= whole.size()) continue;
      doc_.write_stream(xref, *part);
      // Length1 states the uncompressed size of the font program, so it has to follow the shorter
      // stream.
      if (doc_.get(file, "Length1")) {
        fz_context* ctx = doc_.ctx();
        pdf_obj* stream = doc_.resolve(file);
        guarded(ctx, "a font cannot be cut", [&] {
          pdf_dict_put_int(ctx, stream, PDF_NAME(Length1), static_cast<int64_t>(part->size()));
        });
      }
      ++cut;
    } catch (const std::exception&) {
      // The program stays whole: larger, never broken.
    }
  }
  return cut;
}

}  // namespace tw::pdf
