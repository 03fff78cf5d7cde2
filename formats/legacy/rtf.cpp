// RTF in place: the tokenizer, the reading of groups into channels, the
// planning of each channel's text, the payloads of pictures, objects and data
// stores, and the re-joining of the tokens with only the edited ones changed.
#include "formats/legacy/rtf.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/errors.h"
#include "core/text.h"
#include "formats/legacy/files.h"
#include "formats/legacy/objects.h"
#include "formats/legacy/pictures.h"
#include "formats/office/address_lines.h"
#include "formats/text/codecs.h"

namespace fs = std::filesystem;

namespace tw::legacy {
namespace {

using Set = std::unordered_set<std::string_view>;

const Set& skip_names() {
  static const Set s = {
      "pn", "sn", "bin", "tcn", "falt", "pict", "atnid", "fname", "atnref", "buptim", "fchars", "ffname", "lchars",
      "panose", "pntext", "pntxta", "pntxtb", "revtim", "atndate", "atrfend", "blipuid", "creatim", "filetbl",
      "fontemb", "fonttbl", "keycode", "mmathPr", "objdata", "objname", "picprop", "printim", "rsidtbl", "xmlname",
      "colortbl", "fontfile", "listtext", "mhtmltag", "objclass", "password", "pgdsctbl", "pnseclvl", "propname",
      "xmlnstbl", "atrfstart", "datafield", "datastore", "generator", "listtable", "oldcprops", "oldpprops",
      "oldsprops", "oldtprops", "themedata", "xmlattrns", "stylesheet", "listpicture", "xmlattrname", "latentstyles",
      "passwordhash", "wgrffmtfilter", "nesttableprops", "expandedcolortbl", "listoverridetable",
      "colorschememapping"};
  return s;
}

const Set& force_names() {
  static const Set s = {"author", "ffowner", "operator", "atnauthor"};
  return s;
}

const Set& other_dests() {
  static const Set s = {
      "do", "sp", "sv", "tc", "ud", "xe", "txe", "upr", "info", "field", "ftncn", "title", "aftncn", "docvar",
      "dptxbx", "footer", "ftnsep", "header", "result", "revtbl", "shptxt", "aftnsep", "comment", "company", "doccomm",
      "fldinst", "fldrslt", "footerf", "footerl", "footerr", "ftnsepc", "headerf", "headerl", "headerr", "manager",
      "subject", "aftnsepc", "category", "ffformat", "footnote", "keywords", "template", "ffdeftext", "ffexitmcr",
      "hlinkbase", "staticval", "userprops", "annotation", "ffentrymcr", "ffhelptext", "ffstattext", "protusertbl"};
  return s;
}

bool is_dest(std::string_view n) { return skip_names().count(n) || force_names().count(n) || other_dests().count(n); }

const Set& break_names() {
  static const Set s = {"par",  "row",  "cell",     "page",     "sect",    "column",
                        "nestrow", "sbkpage", "softcol", "nestcell", "softpage"};
  return s;
}
const Set& new_story_breaks() {
  static const Set s = {"cell", "nestcell", "row", "nestrow", "sect", "page"};
  return s;
}
const Set& inline_breaks() {
  static const Set s = {"lbr", "line", "softline"};
  return s;
}
const Set& sweep_names() {
  static const Set s = {"filetbl", "pgdsctbl", "listtable", "stylesheet"};
  return s;
}
const Set& text_sn() {
  static const Set s = {"wzname", "pihlshape", "wztooltip", "wzhyperlink", "gtextunicode", "wzdescription",
                        "wzsigsetupsuggsigner", "wzsigsetupsuggsigner2", "wzsigsetupsuggsigneremail"};
  return s;
}

const std::map<std::string_view, char32_t>& char_words() {
  static const std::map<std::string_view, char32_t> m = {
      {"tab", U'\t'},          {"emdash", U'\u2014'},    {"endash", U'\u2013'},    {"bullet", U'\u2022'},
      {"lquote", U'\u2018'},   {"rquote", U'\u2019'},    {"ldblquote", U'\u201C'}, {"rdblquote", U'\u201D'},
      {"emspace", U'\u2003'},  {"enspace", U'\u2002'},   {"qmspace", U'\u2005'},   {"zwj", U'\u200D'},
      {"zwnj", U'\u200C'},     {"ltrmark", U'\u200E'},   {"rtlmark", U'\u200F'}};
  return m;
}

std::optional<char32_t> symbol_char(std::string_view n) {
  if (n == "~") return U'\u00A0';
  if (n == "_") return U'\u2011';
  if (n == "\\" || n == "{" || n == "}") return static_cast<char32_t>(n[0]);
  return std::nullopt;
}

// What a control word does to the reading, found with one look-up.
struct WordRole {
  enum Kind : uint8_t {
    other, character, inline_break, paragraph_break, story_break, uc, u, font, charset, codepage, ansi_codepage,
    doc_codepage, default_font
  } kind = other;
  char32_t ch = 0;         // of a character word
  long long page = 0;  // of \mac, \pc and \pca
  // Character words, inline breaks, \u and \uc stay in the run of the
  // text around them; every other word starts a new one.
  bool keeps_run() const { return kind == character || kind == inline_break || kind == u || kind == uc; }
};
const WordRole NO_ROLE{};

const WordRole& role_of(std::string_view name) {
  static const std::unordered_map<std::string_view, WordRole> roles = [] {
    std::unordered_map<std::string_view, WordRole> m;
    for (const auto& [w, c] : char_words()) m[w] = {WordRole::character, c, 0};
    for (std::string_view w : inline_breaks()) m[w] = {WordRole::inline_break, 0, 0};
    for (std::string_view w : break_names())
      m[w] = {new_story_breaks().count(w) ? WordRole::story_break : WordRole::paragraph_break, 0, 0};
    m["uc"] = {WordRole::uc, 0, 0};
    m["u"] = {WordRole::u, 0, 0};
    m["f"] = {WordRole::font, 0, 0};
    m["fcharset"] = {WordRole::charset, 0, 0};
    m["cpg"] = {WordRole::codepage, 0, 0};
    m["ansicpg"] = {WordRole::ansi_codepage, 0, 0};
    m["mac"] = {WordRole::doc_codepage, 0, 10000};
    m["pc"] = {WordRole::doc_codepage, 0, 437};
    m["pca"] = {WordRole::doc_codepage, 0, 850};
    m["deff"] = {WordRole::default_font, 0, 0};
    return m;
  }();
  auto it = roles.find(name);
  return it == roles.end() ? NO_ROLE : it->second;
}

// The codec of a Windows code page number; Windows-1252 for one unknown.
std::string codec_of(long long cp) {
  std::string label;
  switch (cp) {
    case 10000: label = "macintosh"; break;
    case 437: label = "ibm437"; break;
    case 850: label = "ibm850"; break;
    case 1361: label = "johab"; break;
    default: label = "cp" + std::to_string(cp);
  }
  auto known = known_codec(label);
  return known ? *known : "cp1252";
}

long long charset_cp(long long charset) {
  switch (charset) {
    case 77: return 10000;
    case 78: case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
  }
}

// Each byte read alone in a code page (none for a lead byte or a byte the
// page does not define), made once per code page and thread.
using ByteTable = std::array<std::optional<char32_t>, 256>;
const ByteTable& byte_table(const std::string& codec) {
  static thread_local std::map<std::string, ByteTable> tables;
  auto it = tables.find(codec);
  if (it == tables.end()) {
    ByteTable t{};
    for (int k = 0; k < 256; ++k) {
      auto out = decode_codec(std::string(1, static_cast<char>(k)), codec);
      if (out && !out->empty()) t[k] = (*out)[0];
    }
    it = tables.emplace(codec, t).first;
  }
  return it->second;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_dig(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_dig(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_val(char c) { return is_dig(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

struct Ref {
  size_t token = 0;
  size_t offset = SIZE_MAX;  // SIZE_MAX: the whole token
  bool operator<(const Ref& o) const { return token != o.token ? token < o.token : offset < o.offset; }
};

// Offsets inside a text token fit 32 bits: the tokenizer cuts longer runs.
constexpr uint32_t WHOLE_TOKEN = UINT32_MAX;
constexpr size_t MAX_TEXT_TOKEN = WHOLE_TOKEN - 1;

// Where collected characters came from: `count` characters from `at` on,
// taken one after the other from a text token from `offset` on, or a single
// character standing for a whole token (a hex escape, a \u, a character
// word); with the fallback count in force, the formatting run and whether
// they can take text. A document holds about one per token, not one per
// character; the rare fallbacks are kept apart.
struct Piece {
  size_t at = 0;
  size_t token = 0;
  uint32_t offset = WHOLE_TOKEN;
  uint32_t count = 1;
  uint32_t run = 0;
  int32_t uc = 1;
  bool fixed = false;

  Ref ref(size_t i) const { return {token, offset == WHOLE_TOKEN ? SIZE_MAX : offset + (i - at)}; }
  // Whether the next character of a text token continues this piece.
  bool continues(size_t tok, uint32_t off, uint32_t r, int32_t u, bool f) const {
    return offset != WHOLE_TOKEN && tok == token && off == offset + count && r == run && u == uc && f == fixed &&
           count < UINT32_MAX;
  }
};

// A token skipped as a fallback of the character at `at`, or joined into it
// (the second half of a double-byte character or of a surrogate pair).
struct Fallback {
  size_t at;
  Ref ref;
};

enum class Kind { text, force, initials, slug, value, sv, name };

// One flushed text: its characters, pieces and fallbacks lie in the
// collected buffers from `begin`, `piece_begin` and `fb_begin`.
struct Segment {
  Kind kind;
  size_t begin, end;
  size_t piece_begin, piece_end;
  size_t fb_begin, fb_end;
  uint64_t serial;
  std::u32string label;
};

// Every segment's characters one after the other, so that a document's
// text is held in a few large buffers instead of one pair per paragraph.
struct Collected {
  std::u32string text;
  std::vector<Piece> pieces;        // ordered by `at`
  std::vector<Fallback> fallbacks;  // ordered by `at`
  std::vector<Segment> segments;

  // The piece that holds character `i` of a segment.
  const Piece& piece_of(const Segment& s, size_t i) const {
    auto first = pieces.begin() + static_cast<std::ptrdiff_t>(s.piece_begin);
    auto last = pieces.begin() + static_cast<std::ptrdiff_t>(s.piece_end);
    auto it = std::upper_bound(first, last, s.begin + i, [](size_t at, const Piece& p) { return at < p.at; });
    return *(it - 1);
  }

  std::u32string_view text_of(const Segment& s) const {
    return std::u32string_view(text).substr(s.begin, s.end - s.begin);
  }
  // The fallbacks of character `i` of a segment.
  template <typename Fn>
  void each_fallback(const Segment& s, size_t i, Fn fn) const {
    auto first = fallbacks.begin() + static_cast<std::ptrdiff_t>(s.fb_begin);
    auto last = fallbacks.begin() + static_cast<std::ptrdiff_t>(s.fb_end);
    auto it = std::lower_bound(first, last, s.begin + i, [](const Fallback& f, size_t at) { return f.at < at; });
    for (; it != last && it->at == s.begin + i; ++it) fn(it->ref);
  }
};

uint64_t& serial_counter() {
  static thread_local uint64_t counter = 0;
  return counter;
}

struct Channel {
  Kind kind;
  std::u32string text;
  std::vector<Piece> pieces;        // `at` counts in `text`
  std::vector<Fallback> fallbacks;  // `at` counts in `text`
  uint64_t serial = ++serial_counter();
  std::u32string label;

  // Moves the text collected so far into the document's buffers; the
  // channel keeps its room for the next paragraph.
  void flush(Collected& into) {
    if (text.empty()) return;
    Segment s{kind, into.text.size(), 0, into.pieces.size(), 0, into.fallbacks.size(), 0, serial, label};
    into.text += text;
    size_t first = into.pieces.size();
    into.pieces.insert(into.pieces.end(), pieces.begin(), pieces.end());
    for (size_t k = first; k < into.pieces.size(); ++k) into.pieces[k].at += s.begin;
    for (const Fallback& f : fallbacks) into.fallbacks.push_back({f.at + s.begin, f.ref});
    s.end = into.text.size();
    s.piece_end = into.pieces.size();
    s.fb_end = into.fallbacks.size();
    into.segments.push_back(std::move(s));
    text.clear();
    pieces.clear();
    fallbacks.clear();
  }
};

enum class Mode { text, force, name, skip, sweep, docvar, revtbl, sp };

struct Payload {
  std::string_view dest;
  size_t open = 0, close = SIZE_MAX;
  std::vector<size_t> data;  // direct txt and bin tokens
  std::vector<std::string_view> words;
  std::optional<size_t> obj;
};

struct Object {
  size_t open = 0, close = SIZE_MAX;
  std::optional<size_t> data;
  std::optional<size_t> result_word;
  size_t result_close = SIZE_MAX;
};

struct State {
  Mode mode = Mode::text;
  int uc = 1;
  std::optional<long long> font;
  Channel* channel = nullptr;
  bool owns = false;
  bool first = true, star = false;
  std::u32string sn;
  long long skipn = 0;
  size_t open = 0;
  std::optional<size_t> blob, obj, res;
  int kids = 0;
  std::u32string label;

  State child(size_t at) const {
    State s;
    s.mode = mode;
    s.uc = uc;
    s.font = font;
    s.channel = channel;
    s.open = at;
    return s;
  }
};

bool collects(Mode m) { return m == Mode::text || m == Mode::force || m == Mode::name; }

// The reading of one document: tokens, channels, segments and payloads.
class Reader {
 public:
  Reader(std::string_view src, const std::vector<Token>& toks) : src_(src), toks_(toks) {}

  void run();

  Collected collected;
  std::vector<Payload> payloads;
  std::vector<Object> objects;

 private:
  Channel* new_channel(Kind kind, std::u32string label = {}) {
    channels_.push_back(std::make_unique<Channel>());
    channels_.back()->kind = kind;
    channels_.back()->label = std::move(label);
    return channels_.back().get();
  }
  State& top() { return stack_.back(); }
  void open_group(size_t i);
  void close_group(size_t i);
  void set_dest(size_t i, std::string_view name);
  void word(size_t i, const WordRole& role);
  void add_char(char32_t c, Ref ref, bool fixed = false);
  void attach_fallback(Ref ref) {
    Channel* ch = top().channel;
    if (ch && !ch->text.empty() && collects(top().mode)) ch->fallbacks.push_back({ch->text.size() - 1, ref});
  }
  void hex(size_t i);
  void text(size_t i, size_t from = 0);
  // The codec of the text read now, and its table of single bytes.
  const std::string& current_codec();
  const ByteTable& current_table() {
    current_codec();
    return *table_;
  }

  std::string_view src_;
  const std::vector<Token>& toks_;
  std::vector<State> stack_;
  std::vector<std::unique_ptr<Channel>> channels_;
  size_t run_ = 0;
  long long doc_cp_ = 1252;
  std::map<long long, long long> font_cp_;
  std::optional<long long> deff_;
  // A multi-byte character written as several hex escapes.
  std::string pending_;
  std::vector<Ref> pending_refs_;
  std::string pending_codec_;
  // The codec last asked for, by code page; each code page's codec and
  // table are looked up once, as fonts of two pages often take turns.
  long long codec_cp_ = -1;
  const std::string* codec_ = nullptr;
  const ByteTable* table_ = nullptr;
  std::map<long long, std::pair<std::string, const ByteTable*>> codecs_;
};

const std::string& Reader::current_codec() {
  std::optional<long long> f = top().font ? top().font : deff_;
  long long cp = doc_cp_;
  if (f) {
    auto it = font_cp_.find(*f);
    if (it != font_cp_.end()) cp = it->second;
  }
  if (cp != codec_cp_ || !table_) {
    auto it = codecs_.find(cp);
    if (it == codecs_.end()) {
      std::string codec = codec_of(cp);
      const ByteTable* table = &byte_table(codec);
      it = codecs_.emplace(cp, std::make_pair(std::move(codec), table)).first;
    }
    codec_ = &it->second.first;
    table_ = it->second.second;
    codec_cp_ = cp;
  }
  return *codec_;
}

void Reader::add_char(char32_t c, Ref ref, bool fixed) {
  State& st = top();
  if (!collects(st.mode) || !st.channel) return;
  Channel& ch = *st.channel;
  if (c >= 0xDC00 && c <= 0xDFFF && !ch.text.empty() && ch.text.back() >= 0xD800 && ch.text.back() <= 0xDBFF) {
    ch.text.back() = 0x10000 + ((ch.text.back() - 0xD800) << 10) + (c - 0xDC00);
    ch.fallbacks.push_back({ch.text.size() - 1, ref});
    return;
  }
  uint32_t offset = ref.offset == SIZE_MAX ? WHOLE_TOKEN : static_cast<uint32_t>(ref.offset);
  uint32_t run = static_cast<uint32_t>(run_);
  if (!ch.pieces.empty() && ch.pieces.back().continues(ref.token, offset, run, st.uc, fixed))
    ++ch.pieces.back().count;
  else
    ch.pieces.push_back({ch.text.size(), ref.token, offset, 1, run, st.uc, fixed});
  ch.text += c;
}

void Reader::open_group(size_t i) {
  if (stack_.size() >= MAX_GROUP_DEPTH) throw Error("damaged file: groups nested too deeply", ErrorKind::damaged);
  State s = top().child(i);
  State& parent = top();
  if (parent.mode == Mode::revtbl) {
    s.mode = Mode::force;
    s.channel = new_channel(Kind::force);
    s.owns = true;
  } else if (parent.mode == Mode::sweep) {
    s.mode = Mode::text;
    s.channel = new_channel(Kind::text);
    s.owns = true;
  } else if (parent.mode == Mode::docvar) {
    if (parent.kids++ == 0) {
      s.mode = Mode::force;
      s.channel = new_channel(Kind::slug);
    } else {
      s.mode = Mode::text;
      s.channel = new_channel(Kind::value, parent.label);
    }
    s.owns = true;
  }
  stack_.push_back(std::move(s));
}

void Reader::close_group(size_t i) {
  if (stack_.size() <= 1) return;
  State s = std::move(stack_.back());
  stack_.pop_back();
  if (s.blob) payloads[*s.blob].close = i;
  if (s.obj) objects[*s.obj].close = i;
  if (s.res && objects[*s.res].result_close == SIZE_MAX) objects[*s.res].result_close = i;
  if (!s.owns || !s.channel) return;
  if (s.channel->kind == Kind::name) {
    top().sn = s.channel->text;
    return;
  }
  if (s.channel->kind == Kind::slug) top().label = std::u32string(trim(s.channel->text));
  s.channel->flush(collected);
}

void Reader::set_dest(size_t i, std::string_view n) {
  State& st = top();
  State& parent = stack_[stack_.size() - 2];
  auto nearest_obj = [&]() -> std::optional<size_t> {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (it->obj) return it->obj;
    return std::nullopt;
  };
  if (n == "pict" || n == "objdata" || n == "datastore" || n == "objclass") {
    Payload p;
    p.dest = n;
    p.open = st.open;
    p.obj = nearest_obj();
    payloads.push_back(p);
    st.blob = payloads.size() - 1;
    if (n == "objdata" && p.obj && !objects[*p.obj].data) objects[*p.obj].data = payloads.size() - 1;
  }
  if (n == "result") {
    auto o = nearest_obj();
    if (o && !objects[*o].result_word) {
      objects[*o].result_word = i;
      st.res = o;
    }
  }
  if (n == "propname" || n == "objname") {
    st.mode = Mode::force;
    st.channel = new_channel(Kind::slug);
    st.owns = true;
  } else if (n == "staticval") {
    st.mode = Mode::text;
    st.channel = new_channel(Kind::value, parent.label);
    st.owns = true;
  } else if (n == "docvar") {
    st.mode = Mode::docvar;
    st.channel = nullptr;
  } else if (sweep_names().count(n)) {
    st.mode = Mode::sweep;
    st.channel = nullptr;
  } else if (n == "atnid" && st.mode != Mode::skip) {
    st.mode = Mode::force;
    st.channel = new_channel(Kind::initials);
    st.owns = true;
  } else if (st.mode == Mode::skip || skip_names().count(n)) {
    if (n == "sn" && st.mode != Mode::skip) {
      st.mode = Mode::name;
      st.channel = new_channel(Kind::name);
      st.owns = true;
    } else {
      st.mode = Mode::skip;
      st.channel = nullptr;
    }
  } else if (n == "field" || n == "fldrslt" || n == "upr" || n == "ud") {
  } else if (force_names().count(n)) {
    st.mode = Mode::force;
    st.channel = new_channel(Kind::force);
    st.owns = true;
  } else if (n == "bkmkstart" || n == "bkmkend") {
    st.mode = Mode::force;
    st.channel = new_channel(Kind::slug);
    st.owns = true;
  } else if (n == "revtbl") {
    st.mode = Mode::revtbl;
    st.channel = nullptr;
  } else if (n == "sp") {
    st.mode = Mode::sp;
    st.channel = nullptr;
  } else if (n == "sv") {
    std::string prop = lower_ascii(to_utf8(trim(parent.sn)));
    st.mode = Mode::text;
    st.channel = new_channel(text_sn().count(prop) ? Kind::text : Kind::sv);
    st.owns = true;
  } else {
    st.mode = Mode::text;
    st.channel = new_channel(Kind::text);
    st.owns = true;
  }
}

void Reader::word(size_t i, const WordRole& role) {
  const Token& t = toks_[i];
  State& st = top();
  switch (role.kind) {
    case WordRole::uc:
      st.uc = (!t.param() || *t.param() < 0) ? 1 : static_cast<int>(std::min<long long>(*t.param(), 1000));
      return;
    case WordRole::u:
      if (!t.param()) return;
      add_char(static_cast<char32_t>((*t.param() < 0 ? *t.param() + 65536 : *t.param()) & 0xFFFF), {i, SIZE_MAX});
      top().skipn = st.uc;
      return;
    case WordRole::font: st.font = t.param(); return;
    case WordRole::charset:
      if (st.font && t.param())
        if (long long cp = charset_cp(*t.param())) font_cp_[*st.font] = cp;
      return;
    case WordRole::codepage:
      if (st.font && t.param() && *t.param() != 0 && *t.param() != 1252) font_cp_[*st.font] = *t.param();
      return;
    case WordRole::ansi_codepage:
      if (t.param() && *t.param() != 0) doc_cp_ = *t.param();
      return;
    case WordRole::doc_codepage: doc_cp_ = role.page; return;
    case WordRole::default_font: deff_ = t.param(); return;
    case WordRole::inline_break: add_char(U'\n', {i, SIZE_MAX}, true); return;
    case WordRole::paragraph_break:
    case WordRole::story_break:
      if (st.mode == Mode::text && st.channel) {
        st.channel->flush(collected);
        if (role.kind == WordRole::story_break) st.channel->serial = ++serial_counter();
      }
      return;
    case WordRole::character: add_char(role.ch, {i, SIZE_MAX}, t.name() == "tab"); return;
    case WordRole::other: return;
  }
}

void Reader::hex(size_t i) {
  const std::string& codec = current_codec();
  if (codec != pending_codec_) {
    pending_.clear();
    pending_refs_.clear();
    pending_codec_ = codec;
  }
  pending_ += static_cast<char>(*toks_[i].param());
  pending_refs_.push_back({i, SIZE_MAX});
  std::optional<std::u32string> out;
  if (pending_.size() == 1) {
    if (auto c = (*table_)[static_cast<unsigned char>(pending_[0])]) out = std::u32string(1, *c);
  }
  if (!out) out = decode_codec(pending_, codec);
  if (!out && pending_.size() < 2) return;  // a lead byte waits for its trail byte
  char32_t c = out && !out->empty() ? (*out)[0] : U'\uFFFD';
  add_char(c, pending_refs_[0]);
  for (size_t k = 1; k < pending_refs_.size(); ++k) attach_fallback(pending_refs_[k]);
  pending_.clear();
  pending_refs_.clear();
}

void Reader::text(size_t i, size_t from) {
  const Token& t = toks_[i];
  State& st = top();
  if (!collects(st.mode) || !st.channel || from >= t.size) return;
  Channel& ch = *st.channel;
  const ByteTable* table = nullptr;
  auto char_at = [&](size_t k) {
    unsigned char b = static_cast<unsigned char>(src_[t.start + k]);
    if (b < 128) return static_cast<char32_t>(b);
    if (!table) table = &current_table();
    auto d = (*table)[b];
    return d ? *d : static_cast<char32_t>(b);
  };
  // A low surrogate may join the character before it: add_char decides.
  auto low_surrogate = [](char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  size_t k = from;
  if (char32_t first = char_at(k); !low_surrogate(first)) {
    // The first character opens or continues a piece; the characters after
    // it in the token continue that piece.
    add_char(first, {i, k});
    size_t run_from = ++k;
    for (; k < t.size; ++k) {
      char32_t c = char_at(k);
      if (low_surrogate(c)) break;
      ch.text += c;
    }
    ch.pieces.back().count += static_cast<uint32_t>(k - run_from);
  }
  for (; k < t.size; ++k) add_char(char_at(k), {i, k});
}

void Reader::run() {
  State root;
  root.channel = new_channel(Kind::text);
  root.owns = true;
  stack_.push_back(root);
  for (size_t i = 0; i < toks_.size(); ++i) {
    const Token& t = toks_[i];
    if (t.kind != TokenKind::hex) {
      pending_.clear();
      pending_refs_.clear();
    }
    const WordRole& role = t.kind == TokenKind::word ? role_of(t.name()) : NO_ROLE;
    if (t.kind == TokenKind::open || t.kind == TokenKind::close || (t.kind == TokenKind::word && !role.keeps_run()))
      ++run_;
    if (t.kind == TokenKind::open) {
      open_group(i);
      continue;
    }
    if (t.kind == TokenKind::close) {
      close_group(i);
      continue;
    }
    if (t.kind == TokenKind::newline) continue;
    State& st = top();
    if (st.first && stack_.size() > 1) {
      if (t.kind == TokenKind::symbol && t.name() == "*") {
        st.star = true;
        continue;
      }
      st.first = false;
      if (t.kind == TokenKind::word && t.name() == "object" && !st.star) {
        objects.push_back(Object{st.open, SIZE_MAX, std::nullopt, std::nullopt, SIZE_MAX});
        st.obj = objects.size() - 1;
        continue;
      }
      if (t.kind == TokenKind::word && (st.star || is_dest(t.name()))) {
        set_dest(i, t.name());
        continue;
      }
      if (st.star) {
        st.mode = Mode::skip;
        st.channel = nullptr;
      }
    }
    st.first = false;
    if (st.skipn > 0) {
      if (t.kind == TokenKind::text) {
        size_t k = 0;
        for (; k < t.size && st.skipn > 0; ++k, --st.skipn) attach_fallback({i, k});
        // The rest of the text is read as text.
        if (k < t.size) text(i, k);
        continue;
      }
      if (t.kind == TokenKind::word || t.kind == TokenKind::symbol || t.kind == TokenKind::hex ||
          t.kind == TokenKind::bin) {
        --st.skipn;
        attach_fallback({i, SIZE_MAX});
        continue;
      }
    }
    if (st.blob) {
      Payload& p = payloads[*st.blob];
      if (t.kind == TokenKind::text || t.kind == TokenKind::bin) {
        p.data.push_back(i);
        continue;
      }
      if (t.kind == TokenKind::word) {
        p.words.push_back(t.name());
        if (role.kind == WordRole::uc || role.kind == WordRole::u || role.kind == WordRole::font) word(i, role);
      }
      continue;
    }
    switch (t.kind) {
      case TokenKind::word: word(i, role); break;
      case TokenKind::symbol: {
        if (t.name() == "\r" || t.name() == "\n") {
          if (st.mode == Mode::text && st.channel) st.channel->flush(collected);
          break;
        }
        if (auto c = symbol_char(t.name())) add_char(*c, {i, SIZE_MAX});
        break;
      }
      case TokenKind::hex: hex(i); break;
      case TokenKind::text:
        if (collects(st.mode)) text(i);
        break;
      default: break;
    }
  }
  for (size_t k = stack_.size(); k-- > 1;) {
    State& s = stack_[k];
    if (s.owns && s.channel && s.channel->kind != Kind::name) s.channel->flush(collected);
  }
  stack_[0].channel->flush(collected);
}

// The payload's bytes: a \bin gives its data, text must be hex digits.
std::optional<std::string> blob_data(std::string_view src, const std::vector<Token>& toks, const Payload& p) {
  std::string out;
  for (size_t id : p.data) {
    const Token& t = toks[id];
    if (t.kind == TokenKind::bin) {
      out.append(src.substr(t.data_start(), t.start + t.size - t.data_start()));
      continue;
    }
    std::string digits;
    for (size_t k = 0; k < t.size; ++k) {
      char c = src[t.start + k];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      if (!is_hex(c)) return std::nullopt;
      digits += c;
    }
    if (digits.size() % 2) digits.pop_back();
    for (size_t k = 0; k < digits.size(); k += 2)
      out += static_cast<char>(hex_val(digits[k]) * 16 + hex_val(digits[k + 1]));
  }
  return out;
}

std::string hex_lines(std::string_view data, bool lines, std::string_view nl) {
  static const char* HEX = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2 + data.size() / 64 * nl.size());
  for (size_t k = 0; k < data.size(); ++k) {
    if (lines && k && k % 64 == 0) out += nl;
    unsigned char b = static_cast<unsigned char>(data[k]);
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

const Set& pict_kinds() {
  static const Set s = {"pngblip", "jpegblip", "wmetafile", "emfblip", "dibitmap", "wbitmap", "macpict", "pmmetafile"};
  return s;
}

// The planned changes: gathered in any order, settled once, then read in
// order by the join. Their texts share one buffer, so a replaced character
// costs a small record and no allocation of its own.
class Edits {
 public:
  struct Edit {
    Ref at;
    size_t from = 0, size = 0;  // the text in the shared buffer
  };
  // Plans `text` at `at`; of several plans at one place the last one holds.
  void set(Ref at, std::string_view text) {
    list_.push_back({at, texts_.size(), text.size()});
    texts_.append(text);
  }
  // Room for `edits` more edits with `bytes` of text between them.
  void reserve(size_t edits, size_t bytes) {
    list_.reserve(list_.size() + edits);
    texts_.reserve(texts_.size() + bytes);
  }
  // Orders the edits by place and keeps the last plan made for each.
  void settle() {
    // Edits mostly come in the order of the file; sorting them anyway
    // would move every one of them once per merge pass.
    auto by_place = [](const Edit& a, const Edit& b) { return a.at < b.at; };
    if (!std::is_sorted(list_.begin(), list_.end(), by_place)) std::stable_sort(list_.begin(), list_.end(), by_place);
    size_t kept = 0;
    for (size_t k = 0; k < list_.size(); ++k) {
      bool later_here = k + 1 < list_.size() && !(list_[k].at < list_[k + 1].at);
      if (!later_here) list_[kept++] = list_[k];
    }
    list_.resize(kept);
  }
  bool empty() const { return list_.empty(); }
  const std::vector<Edit>& list() const { return list_; }
  std::string_view text(const Edit& e) const { return std::string_view(texts_).substr(e.from, e.size); }
  // The bytes of every text planned, kept or overridden.
  size_t text_bytes() const { return texts_.size(); }

 private:
  std::vector<Edit> list_;
  std::string texts_;
};

// Rewrites, removes or flattens the payloads.
void payload_edits(std::string_view src, const std::vector<Token>& toks, Reader& r, Context& ctx, Edits& edits) {
  std::string_view nl = src.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  auto blank = [&](size_t from, size_t to, size_t keep_from = SIZE_MAX, size_t keep_to = 0) {
    for (size_t k = from; k <= to && k < toks.size(); ++k)
      if (!(k > keep_from && k < keep_to)) edits.set({k, SIZE_MAX}, "");
  };
  auto put = [&](const Payload& p, const std::string& bytes) {
    bool lines = false;
    for (size_t k = p.data.front(); k <= p.data.back(); ++k)
      if (toks[k].kind == TokenKind::newline) lines = true, edits.set({k, SIZE_MAX}, "");
    for (size_t id : p.data) edits.set({id, SIZE_MAX}, "");
    edits.set({p.data.front(), SIZE_MAX}, hex_lines(bytes, lines, nl));
  };
  std::vector<size_t> flatten;
  for (const Payload& p : r.payloads) {
    if (p.dest == "objclass") continue;
    if (p.close == SIZE_MAX && p.dest != "pict") {
      // A file cut inside object data or a data store: what is left of it
      // cannot be read whole, so it is removed rather than kept unread.
      blank(p.open, toks.size() - 1);
      if (!ctx.dry()) ctx.warn("embedded object data that could not be checked was removed");
      continue;
    }
    // Pictures are read in the real pass only, and their bytes taken then.
    if (p.dest == "pict" && (ctx.dry() || p.data.empty())) continue;
    std::optional<std::string> data = blob_data(src, toks, p);
    if (p.dest == "pict") {
      if (!data) {
        ctx.unchecked("a picture was not checked (picture data is not hex)");
        continue;
      }
      std::string_view kind;
      for (std::string_view w : p.words)
        if (pict_kinds().count(w)) {
          kind = w;
          break;
        }
      std::string fresh = pict_redact(*data, kind, ctx);
      if (fresh != *data) put(p, fresh);
      continue;
    }
    if (p.dest == "datastore") {
      std::optional<std::string> fresh;
      if (data) fresh = datastore_redact(*data, ctx);
      if (!fresh) {
        if (!data) {
          std::u32string raw;
          for (size_t id : p.data)
            for (char b : src.substr(toks[id].start, toks[id].size)) raw += static_cast<unsigned char>(b);
          if (!ctx.has_pii({raw})) continue;
        }
        blank(p.open, p.close);
        if (!ctx.dry()) ctx.warn("custom data stored with the document held personal data and was removed");
        continue;
      }
      if (*fresh != *data && !p.data.empty()) put(p, *fresh);
      continue;
    }
    // Object data.
    try {
      if (!data) throw ObjFail("object data is not hex");
      std::string fresh = objdata_redact(*data, ctx);
      if (fresh != *data && !p.data.empty()) put(p, fresh);
    } catch (const ObjFail&) {
      if (p.obj) {
        if (std::find(flatten.begin(), flatten.end(), *p.obj) == flatten.end()) flatten.push_back(*p.obj);
      } else {
        blank(p.open, p.close);
        if (!ctx.dry()) ctx.warn("embedded object data that could not be checked was removed");
      }
    }
  }
  for (size_t o : flatten) {
    const Object& obj = r.objects[o];
    if (obj.close == SIZE_MAX) continue;
    if (!ctx.dry()) ctx.warn("an embedded object could not be checked and was replaced by its picture");
    if (obj.result_word && obj.result_close != SIZE_MAX) blank(obj.open + 1, obj.close - 1, *obj.result_word, obj.result_close);
    else blank(obj.open, obj.close);
  }
}

const std::set<std::u32string>& titles() {
  static const std::set<std::u32string> s = {U"dr", U"mr", U"ms", U"mx", U"mrs", U"sir", U"miss", U"prof", U"madam"};
  return s;
}

bool bare_identifier(std::u32string_view t) {
  std::u32string_view v = trim(t);
  while (!v.empty() && (v.front() == U'{')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == U'}')) v.remove_suffix(1);
  v = trim(v);
  size_t hex = 0;
  for (char32_t c : v) {
    if (c == U'-') continue;
    if (!(c < 128 && is_hex(static_cast<char>(c)))) return false;
    ++hex;
  }
  return hex >= 20;
}

// A person named in a short value (a document variable, a custom property)
// is replaced whole: a surname found alone takes the capitalised words
// written beside it, one blank apart, so "Tomas Lindqvist 42" does not keep
// its given name.
Plan whole_names(std::u32string_view text, Plan reps, Context& ctx) {
  if (text.size() > 120) return reps;
  auto inner = [](char32_t c) {
    return is_letter(c) || is_digit(c) || c == U'_' || c == U'\'' || c == U'\u2019' || c == U'-';
  };
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = 0; i < text.size();) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && inner(text[j])) ++j;
    words.emplace_back(i, j);
    i = j;
  }
  auto word_at = [&](size_t pos) -> std::optional<size_t> {
    for (size_t w = 0; w < words.size(); ++w)
      if (words[w].first <= pos && pos < words[w].second) return w;
    return std::nullopt;
  };
  for (size_t k = 0; k < reps.size(); ++k) {
    Item& r = reps[k];
    if (r.etype != "PERSON" || r.end <= r.start) continue;
    auto first = word_at(r.start), last = word_at(r.end - 1);
    if (!first || !last) continue;
    auto joins = [&](size_t w, size_t gap_from, size_t gap_to) {
      if (gap_to != gap_from + 1 || text[gap_from] != U' ') return false;
      std::u32string_view word = text.substr(words[w].first, words[w].second - words[w].first);
      if (!is_upper(word[0])) return false;
      std::u32string low = to_lower(word);
      if (!low.empty() && low.back() == U'.') low.pop_back();
      if (titles().count(low) || office::has_org_word(word)) return false;
      for (size_t j = 0; j < reps.size(); ++j)
        if (j != k && reps[j].start <= words[w].first && words[w].first < reps[j].end) return false;
      return true;
    };
    size_t lo = *first, hi = *last;
    while (lo > 0 && joins(lo - 1, words[lo - 1].second, words[lo].first)) --lo;
    while (hi + 1 < words.size() && joins(hi + 1, words[hi].second, words[hi + 1].first)) ++hi;
    size_t s = words[lo].first, e = words[hi].second;
    if (s == r.start && e == r.end) continue;
    // A widening that would run into another replacement is not made.
    bool clash = false;
    for (size_t j = 0; j < reps.size(); ++j)
      clash = clash || (j != k && reps[j].start < e && s < reps[j].end);
    if (clash) continue;
    std::u32string span(text.substr(s, e - s));
    std::u32string stand_in = ctx.fake(span, "PERSON");
    if (stand_in == span) continue;
    ctx.remember(span, "PERSON");
    r = {s, e, stand_in, "PERSON"};
  }
  return reps;
}

std::u32string core_of(std::u32string_view s) {
  std::u32string_view v = trim(s);
  while (!v.empty() && v.back() == U';') v.remove_suffix(1);
  return std::u32string(trim(v));
}

// The plan of each segment, in reading order; initials last, after the
// author fields beside them were read.
void plan_segments(const Collected& c, Context& ctx, Edits& edits) {
  const std::vector<Segment>& segs = c.segments;
  Story story;
  auto apply = [&](const Segment& s, const Plan& plan) {
    if (plan.empty()) return;
    std::vector<size_t> run_of;
    std::vector<bool> fixed;
    for (size_t k = s.piece_begin; k < s.piece_end; ++k) {
      const Piece& p = c.pieces[k];
      run_of.insert(run_of.end(), p.count, p.run);
      fixed.insert(fixed.end(), p.count, p.fixed);
    }
    auto [fresh, drop] = plan_runs(c.text_of(s), run_of, fixed, plan);
    auto empty_fallbacks = [&](size_t i) { c.each_fallback(s, i, [&](const Ref& f) { edits.set(f, ""); }); };
    for (const auto& [i, text] : fresh) {
      const Piece& p = c.piece_of(s, i);
      edits.set(p.ref(s.begin + i), text.empty() ? std::string() : rtf_encode(text, p.uc));
      empty_fallbacks(i);
    }
    for (size_t i : drop) {
      edits.set(c.piece_of(s, i).ref(s.begin + i), "");
      empty_fallbacks(i);
    }
  };
  auto over_core = [](std::u32string_view text, const std::u32string& core, const std::u32string& fresh,
                      const char* etype) -> Plan {
    if (fresh == core || core.empty()) return {};
    size_t at = text.find(core);
    if (at == std::u32string::npos) return {};
    return {{at, at + core.size(), fresh, etype}};
  };
  for (const Segment& s : segs) {
    std::u32string_view text = c.text_of(s);
    switch (s.kind) {
      case Kind::text: apply(s, ctx.plan(text, {}, std::nullopt, story.next(s.serial, text))); break;
      case Kind::value: {
        std::u32string prefix = s.label.empty() ? U"" : s.label + U": ";
        apply(s, whole_names(text, ctx.plan(text, prefix), ctx));
        break;
      }
      case Kind::force: {
        std::u32string core = core_of(text);
        std::u32string fresh = ctx.author(core);
        if (fresh != core) apply(s, over_core(text, core, fresh, "PERSON"));
        break;
      }
      case Kind::sv: {
        size_t letters = std::count_if(text.begin(), text.end(), [](char32_t ch) { return is_letter(ch); });
        if (letters >= 3 && !bare_identifier(text)) apply(s, ctx.plan(text));
        break;
      }
      case Kind::slug: apply(s, ctx.plan_slug(text)); break;
      default: break;
    }
  }
  for (size_t k = 0; k < segs.size(); ++k) {
    const Segment& s = segs[k];
    if (s.kind != Kind::initials) continue;
    std::u32string_view text = c.text_of(s);
    std::u32string core(trim(text));
    std::optional<std::u32string> owner;
    for (long long d : {1LL, 2LL, -1LL, -2LL}) {
      long long j = static_cast<long long>(k) + d;
      if (j < 0 || j >= static_cast<long long>(segs.size()) || segs[j].kind != Kind::force) continue;
      owner = core_of(c.text_of(segs[j]));
      break;
    }
    std::u32string fresh = owner ? ctx.initials(core, *owner) : ctx.initials(core);
    if (fresh == core && owner) fresh = ctx.initials(core);
    apply(s, over_core(text, core, fresh, "PERSON"));
  }
}

// The tokens and the joined copy of a large file are written once, front to
// back, into fresh memory: asked for in large pages, it is mapped in a few
// hundred faults instead of one per 4 KiB. Only advice: refused, nothing
// changes.
void advise_large_pages([[maybe_unused]] void* at, [[maybe_unused]] size_t bytes) {
#if defined(__linux__)
  constexpr size_t LARGE = size_t{8} << 20;
  if (bytes < LARGE) return;
  const uintptr_t page = 4096, from = reinterpret_cast<uintptr_t>(at);
  const uintptr_t begin = (from + page - 1) & ~(page - 1), end = from + bytes;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), (end - begin) & ~(page - 1), MADV_HUGEPAGE);
#endif
}

std::string join(std::string_view src, const std::vector<Token>& toks, const Edits& edits) {
  const std::vector<Edits::Edit>& list = edits.list();
  // Room for the source, every edit's new bytes and a blank before each
  // edited token and the stretch after it: more than the copy needs, taken
  // once, so the copy never grows and no byte of it is copied twice. (Only
  // the pages written are ever mapped.)
  std::string out;
  out.reserve(src.size() + edits.text_bytes() + 2 * list.size());
  advise_large_pages(out.data(), out.capacity());
  auto e = list.begin();
  bool touched = false;  // the last token written, or one left out since, was edited
  size_t i = 0;
  while (i < toks.size()) {
    while (e != list.end() && e->at.token < i) ++e;
    size_t next_edit = e != list.end() ? std::min(e->at.token, toks.size()) : toks.size();
    if (next_edit > i) {
      // The tokens up to the next edited one lie side by side in the source
      // and are written as they stand, in one piece; only the first can be
      // run into by an edited token before it.
      size_t from = toks[i].start, to = toks[next_edit - 1].start + toks[next_edit - 1].size;
      if (touched && rtf_swallows(out, src[from])) out += ' ';
      out.append(src.substr(from, to - from));
      touched = false;
      i = next_edit;
      continue;
    }
    // The edited token is written straight into the copy; a blank, when the
    // control word before would run into it, is put in front afterwards.
    std::string_view raw = src.substr(toks[i].start, toks[i].size);
    const size_t at = out.size();
    auto stop = e;
    while (stop != list.end() && stop->at.token == i) ++stop;
    // A text token both planned character by character and removed whole
    // (text inside an object that is flattened): the whole-token edit
    // wins, so none of its characters is written again. It sorts last.
    if (std::prev(stop)->at.offset == SIZE_MAX) {
      out.append(edits.text(*std::prev(stop)));
    } else {
      size_t k = 0;
      for (; e != stop; ++e) {
        out.append(raw.substr(k, e->at.offset - k));
        out.append(edits.text(*e));
        k = e->at.offset + 1;
      }
      out.append(raw.substr(k));
    }
    e = stop;
    ++i;
    touched = true;
    // The tokens around later edits lie far apart in an array larger than
    // the cache: asked for a few edits ahead, they are there when needed.
    constexpr ptrdiff_t AHEAD = 8;
    if (list.end() - e > AHEAD && e[AHEAD].at.token < toks.size()) {
      const Token* ahead = &toks[e[AHEAD].at.token];
      __builtin_prefetch(ahead - (ahead != toks.data()));
      __builtin_prefetch(ahead + 1);
    }
    if (out.size() > at && rtf_swallows(std::string_view(out).substr(0, at), out[at])) out.insert(at, 1, ' ');
  }
  return out;
}

void check_rtf(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && std::string_view("\xEF\xBB\xBF\xFF\xFE \t\r\n").find(data[i]) != std::string_view::npos) ++i;
  if (data.substr(i, 5) != "{\\rtf") throw Error("not an RTF document");
}

}  // namespace

namespace {
// The bytes that end a text run: a backslash, a brace or a line break.
struct RunEnds {
  bool at[256] = {};
  RunEnds() {
    for (unsigned char c : std::string_view("\\{}\r\n")) at[c] = true;
  }
  bool operator()(char c) const { return at[static_cast<unsigned char>(c)]; }
};
const RunEnds run_ends;

// The bytes of `s` that end a text run, counted 64 at a time: a block of
// fixed length is compared side by side by the compiler, a table look-up
// per byte is not.
size_t count_run_ends(std::string_view s) {
  size_t marks = 0, k = 0;
  for (; k + 64 <= s.size(); k += 64) {
    uint8_t block = 0;
    for (size_t j = 0; j < 64; ++j) {
      char c = s[k + j];
      block += (c == '\\') | (c == '{') | (c == '}') | (c == '\r') | (c == '\n');
    }
    marks += block;
  }
  for (; k < s.size(); ++k) marks += run_ends(s[k]);
  return marks;
}
}  // namespace

std::vector<Token> rtf_tokenize(std::string_view s) {
  std::vector<Token> out;
  // Every token but a text run starts at a backslash, a brace or a line
  // break, and text runs lie between them: room for that many tokens is
  // room for all, taken once.
  out.reserve(std::min(2 * count_run_ends(s) + 1, s.size()));
  advise_large_pages(out.data(), out.capacity() * sizeof(Token));
  size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    Token& t = out.emplace_back();
    t.start = i;
    if (c == '{' || c == '}') {
      t.kind = c == '{' ? TokenKind::open : TokenKind::close;
      t.size = 1;
    } else if (c == '\\') {
      if (i + 1 >= n) {
        t.kind = TokenKind::symbol;
        t.size = 1;
      } else if (is_alpha(s[i + 1])) {
        size_t j = i + 1;
        while (j < n && j - i - 1 < 32 && is_alpha(s[j])) ++j;
        t.kind = TokenKind::word;
        t.name_at = s.data() + i + 1;
        t.name_size = j - i - 1;
        size_t p = j;
        if (p < n && s[p] == '-' && p + 1 < n && is_dig(s[p + 1])) ++p;
        size_t d = p;
        while (d < n && d - p < 10 && is_dig(s[d])) ++d;
        if (d > p) {
          long long v = 0;
          for (size_t k = p; k < d; ++k) v = v * 10 + (s[k] - '0');
          t.value = p > j ? -v : v;
          t.has_param = 1;
          j = d;
        }
        if (j < n && s[j] == ' ') ++j;
        t.size = j - i;
        if (t.has_param && t.value != 0 && t.name() == "bin") {
          t.kind = TokenKind::bin;
          t.data_offset = j - i;
          if (t.value > 0) t.size += static_cast<size_t>(std::min<long long>(t.value, static_cast<long long>(n - j)));
        }
      } else if (s[i + 1] == '\'' && i + 3 < n && is_hex(s[i + 2]) && is_hex(s[i + 3])) {
        t.kind = TokenKind::hex;
        t.size = 4;
        t.value = hex_val(s[i + 2]) * 16 + hex_val(s[i + 3]);
        t.has_param = 1;
      } else {
        t.kind = TokenKind::symbol;
        t.name_at = s.data() + i + 1;
        t.name_size = 1;
        t.size = 2;
      }
    } else if (c == '\r' || c == '\n') {
      size_t j = i;
      while (j < n && (s[j] == '\r' || s[j] == '\n')) ++j;
      t.kind = TokenKind::newline;
      t.size = j - i;
    } else {
      size_t j = i;
      size_t limit = std::min(n, i + MAX_TEXT_TOKEN);
      while (j < limit && !run_ends(s[j])) ++j;
      // A text token keeps the kind it was made with: a narrow store of
      // the kind just before the size would stall the size's packed write.
      t.size = j - i;
    }
    i += t.size;
  }
  return out;
}

std::string rtf_encode(std::u32string_view text, int uc) {
  std::string out;
  auto unit = [&](long long u) {
    if (u >= 32768) u -= 65536;
    out += "\\u" + std::to_string(u);
    if (uc > 0) out.append(static_cast<size_t>(uc), '?');
    else out += ' ';
  };
  for (char32_t c : text) {
    if (c == U'\\' || c == U'{' || c == U'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c == U'\t') {
      out += "\\tab ";
    } else if (c == U'\r' || c == U'\n') {
      out += "\\line ";
    } else if (c > 0xFFFF) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

bool rtf_swallows(std::string_view prev, char next) {
  if (!(is_alpha(next) || is_dig(next) || next == ' ' || next == '-')) return false;
  // The trailing control word: backslashes, 1 to 32 letters, an optional
  // signed number; an odd run of backslashes makes it a word.
  size_t e = prev.size();
  size_t d = e;
  while (d > 0 && e - d < 10 && is_dig(prev[d - 1])) --d;
  size_t m = d;
  if (d < e && m > 0 && prev[m - 1] == '-') --m;
  size_t l = m;
  while (l > 0 && m - l < 32 && is_alpha(prev[l - 1])) --l;
  if (l == m) return false;
  size_t b = l;
  while (b > 0 && prev[b - 1] == '\\') --b;
  return (l - b) % 2 == 1;
}

namespace {

// A document cut into tokens and read into segments: both depend on the
// bytes alone, so the two passes of a file share them.
struct Parsed {
  explicit Parsed(std::string_view data) : toks(checked_tokens(data)), reader(data, toks) { reader.run(); }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  static std::vector<Token> checked_tokens(std::string_view data) {
    check_rtf(data);
    return rtf_tokenize(data);
  }
  std::vector<Token> toks;
  Reader reader;  // reads `toks`
};

std::string redact_parsed(std::string_view data, Parsed& parsed, Context& ctx) {
  Edits edits;
  plan_segments(parsed.reader.collected, ctx, edits);
  payload_edits(data, parsed.toks, parsed.reader, ctx, edits);
  if (edits.empty()) return std::string(data);
  edits.settle();
  return join(data, parsed.toks, edits);
}

}  // namespace

std::string rtf_rejoin(std::string_view src, const std::vector<Token>& toks,
                       const std::vector<std::pair<size_t, std::string>>& replaced) {
  if (replaced.empty()) return std::string(src);
  Edits edits;
  size_t text_bytes = 0;
  for (const auto& r : replaced) text_bytes += r.second.size();
  edits.reserve(replaced.size(), text_bytes);
  for (const auto& [token, bytes] : replaced) edits.set(Ref{token, SIZE_MAX}, bytes);
  edits.settle();
  return join(src, toks, edits);
}

std::string rtf_redact(std::string_view data, Context& ctx) {
  Parsed parsed(data);
  return redact_parsed(data, parsed, ctx);
}

FileStats process_rtf(const fs::path& src, const fs::path& dst, Context& ctx) {
  std::string data = read_all(src);
  Parsed parsed(data);
  // The dry pass only learns: its planned changes are not joined.
  ctx.set_dry(true);
  {
    Edits learned;
    plan_segments(parsed.reader.collected, ctx, learned);
    payload_edits(data, parsed.toks, parsed.reader, ctx, learned);
  }
  ctx.begin_real_pass();
  std::string out = redact_parsed(data, parsed, ctx);
  atomic_write(dst, out);
  return ctx.stats();
}

bool rtf_skipped_destination(std::string_view word) { return skip_names().count(word) > 0; }

std::optional<char32_t> rtf_word_char(std::string_view word) {
  auto it = char_words().find(word);
  if (it == char_words().end()) return std::nullopt;
  return it->second;
}

std::optional<char32_t> rtf_symbol_char(std::string_view symbol) { return symbol_char(symbol); }
long long rtf_charset_codepage(long long charset) { return charset_cp(charset); }
std::string rtf_codepage_codec(long long codepage) { return codec_of(codepage); }

std::u32string rtf_plain_text(std::string_view data) {
  check_rtf(data);
  std::vector<Token> toks = rtf_tokenize(data);
  Reader reader(data, toks);
  reader.run();
  std::u32string out;
  for (const Segment& s : reader.collected.segments) {
    if (s.kind != Kind::text && s.kind != Kind::value && s.kind != Kind::sv && s.kind != Kind::slug) continue;
    if (!out.empty()) out += U'\n';
    out += reader.collected.text_of(s);
  }
  return out;
}

}  // namespace tw::legacy
