// Plain-text redaction: chunks, template sampling of big logs, link units and
// realignment of text tables.
#include "formats/text/plain.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/codecs.h"
#include "formats/text/link_renames.h"
#include "formats/text/packed.h"
#include "formats/texttable.h"

namespace tw {
namespace detail {
namespace {

constexpr size_t TEMPLATE_MIN_CHARS = 200000;
// Texts from this size on give their freed field memory back to the system.
constexpr size_t RELEASE_MIN_CHARS = 1000000;

bool shape_has_word(std::u32string_view shape) {
  return std::any_of(shape.begin(), shape.end(), [](char32_t c) { return is_letter(c) || is_decimal(c); });
}

const Regex& quick_rx() {
  static const Regex rx(U"(?i)\\]\\(|\\]:|\\[\\[|://|mailto:|file:|%[0-9a-f]{2}");
  return rx;
}

// Trailing punctuation that ends a sentence rather than an address.
size_t trim_bare(std::u32string_view t, size_t s, size_t e) {
  while (e > s) {
    char32_t c = t[e - 1];
    if (std::u32string_view(U".,;:!?'\"").find(c) != std::u32string_view::npos) {
      --e;
      continue;
    }
    if (c == ')') {
      auto part = t.substr(s, e - s);
      if (std::count(part.begin(), part.end(), U')') > std::count(part.begin(), part.end(), U'(')) {
        --e;
        continue;
      }
    }
    break;
  }
  return e;
}

bool hex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hexv(char32_t c) { return static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); }

// A run of percent escapes starting at i: its end and bytes.
size_t percent_run(std::u32string_view t, size_t i, std::string& bytes) {
  size_t j = i;
  while (j + 2 < t.size() && t[j] == '%' && hex(t[j + 1]) && hex(t[j + 2])) {
    bytes += static_cast<char>(hexv(t[j + 1]) * 16 + hexv(t[j + 2]));
    j += 3;
  }
  return j;
}

// Fields are rendered and packed this many decoded characters at a time.
constexpr size_t RENDER_WINDOW_CHARS = 1000000;

// A text packed chunk by chunk; chunk i unpacks on demand.
class PackedText {
 public:
  PackedText() = default;
  PackedText(std::u32string_view text, const std::vector<Chunk>& chunks) {
    starts_.reserve(chunks.size() + 1);
    bytes_.reserve(packed_size(text));
    for (const Chunk& c : chunks) {
      starts_.push_back(bytes_.size());
      pack_append(bytes_, text.substr(c.start, c.end - c.start));
    }
    starts_.push_back(bytes_.size());
  }
  std::u32string chunk(size_t i) const {
    std::string_view bytes = std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
    std::u32string out;
    out.reserve(unpacked_size(bytes));
    unpack_append(out, bytes);
    return out;
  }

 private:
  std::string bytes_;
  std::vector<size_t> starts_;
};

// A field's new text: its own text untouched when it has no edits, else
// rendered and, when it changed and holds aligned tables, realigned.
std::u32string render_chunk(const Field& f) {
  if (f.result.empty()) {
    if (f.units.size() == 1) return f.units[0].raw_text();
    return f.source();
  }
  std::u32string source = f.source();
  std::u32string piece = f.render();
  if (piece != source) {
    auto tables = find_tables(source);
    // A one-person form (a header over a row or two) keeps its columns too.
    for (Table& t : short_tables(source)) tables.push_back(std::move(t));
    if (!tables.empty()) piece = realign(source, piece, tables);
  }
  return piece;
}

}  // namespace

std::vector<LinkTarget> _link_split(std::u32string_view t) {
  struct Pattern {
    const Regex& rx;
    const char* kind;
    bool bare;
  };
  static const Regex inline_rx(U"\\]\\([ \\t]*(?:<([^<>\\n]*)>|((?:[^\\s()]|\\([^\\s()]*\\))+))");
  static const Regex ref_rx(U"(?m)^ {0,3}\\[[^\\]\\n]*\\]:[ \\t]*(?:<([^<>\\n]*)>|(\\S+))");
  static const Regex wiki_rx(U"\\[\\[()([^\\]|#\\n]*)");
  static const Regex bare_rx(U"(?<![\\w.+\\-])()((?i:[a-z][a-z0-9+.\\-]{1,15}://|mailto:|file:)[^\\s\"<>'`\\[\\]{}|\\\\^]+)");
  static const Regex pct_rx(U"()([^\\s\"<>'`()\\[\\]{}|^]*%[0-9A-Fa-f]{2}[^\\s\"<>'`()\\[\\]{}|^]*)");
  const Pattern PATTERNS[] = {{inline_rx, "link", false}, {ref_rx, "link", false}, {wiki_rx, "wiki", false},
                              {bare_rx, "link", true},    {pct_rx, "link", true}};
  std::vector<LinkTarget> found;
  for (const Pattern& p : PATTERNS) {
    for (const Match& m : p.rx.find_all(t)) {
      LinkTarget l;
      l.kind = p.kind;
      if (m.matched(1) && m.end(1) > m.start(1)) {
        l.start = m.start(1), l.end = m.end(1), l.angle = true;
      } else if (m.matched(2)) {
        l.start = m.start(2), l.end = m.end(2);
      } else {
        continue;
      }
      if (p.bare) l.end = trim_bare(t, l.start, l.end);
      if (l.end > l.start) found.push_back(l);
    }
  }
  // Left to right, the first found at a place wins.
  std::stable_sort(found.begin(), found.end(), [](const LinkTarget& a, const LinkTarget& b) { return a.start < b.start; });
  std::vector<LinkTarget> out;
  for (const LinkTarget& l : found)
    if (out.empty() || l.start >= out.back().end) out.push_back(l);
  return out;
}

EncoderPtr _esc_link(std::u32string_view link, bool angle, bool query) {
  static const Regex high_pct(U"%[89A-Fa-f][0-9A-Fa-f]");
  size_t q = link.find(U'?');
  std::u32string_view part = query ? (q == std::u32string_view::npos ? U"" : link.substr(q))
                                   : link.substr(0, q);
  bool pct_non_ascii = high_pct.contains(link);
  bool at40 = link.find(U"%40") != std::u32string_view::npos;
  bool plus_blank = query && part.find(U'+') != std::u32string_view::npos && part.find(U"%20") == std::u32string_view::npos;
  bool pct20 = part.find(U"%20") != std::u32string_view::npos || link.find(U"%20") != std::u32string_view::npos;
  std::u32string blank = plus_blank ? U"+" : pct20 ? U"%20" : angle ? U" " : U"%20";
  auto fn = [pct_non_ascii, at40, query, blank](std::u32string_view s) {
    std::u32string out;
    auto pct = [&](char32_t c) {
      for (unsigned char b : to_utf8(std::u32string_view(&c, 1))) {
        const char* H = "0123456789ABCDEF";
        out += U'%';
        out += static_cast<char32_t>(H[b >> 4]);
        out += static_cast<char32_t>(H[b & 15]);
      }
    };
    for (char32_t c : s) {
      if (c >= 0x80) {
        if (pct_non_ascii)
          pct(c);
        else
          out += c;
      } else if (c == '@' && at40) {
        out += U"%40";
      } else if (c == ' ') {
        out += blank;
      } else if (c == '+') {
        if (query)
          pct(c);
        else
          out += c;
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        out += c;
      } else if (std::u32string_view(U"@.-_~!$'*,;=:/?&#").find(c) != std::u32string_view::npos && !(c == '?' && query)) {
        out += c;
      } else {
        pct(c);
      }
    }
    return out;
  };
  return std::make_shared<const Encoder>(Encoder{fn, false});
}

namespace {

EncoderPtr chain(const EncoderPtr& inner, const Escape& outer) {
  if (!outer) return inner;
  Escape in = inner->fn;
  return std::make_shared<const Encoder>(
      Encoder{[in, outer](std::u32string_view s) { return outer(in(s)); }, inner->backslash});
}

// The units of one link target: percent escapes and query blanks as atoms,
// backslash escapes inside the link read as well.
void link_units(std::u32string_view link, bool angle, const Escape& outer, std::vector<U>& out) {
  size_t q = link.find(U'?');
  EncoderPtr path_enc = chain(_esc_link(link, angle, false), outer);
  EncoderPtr query_enc = chain(_esc_link(link, angle, true), outer);
  static const Regex bs_hint(U"\\\\u[0-9A-Fa-f]{4}|\\\\U00[01][0-9A-Fa-f]{5}|\\\\x[89A-Fa-f][0-9A-Fa-f]");
  size_t start = out.size();
  std::u32string text;
  auto flush = [&](const EncoderPtr& enc) {
    if (!text.empty()) out.emplace_back(PLAIN, text, text, enc), text.clear();
  };
  for (size_t i = 0; i < link.size();) {
    bool in_query = q != std::u32string_view::npos && i >= q;
    const EncoderPtr& enc = in_query ? query_enc : path_enc;
    if (link[i] == '%' && i + 2 < link.size() && hex(link[i + 1]) && hex(link[i + 2])) {
      std::string bytes;
      size_t j = percent_run(link, i, bytes);
      // Keep the run within one part.
      if (!in_query && q != std::u32string_view::npos && j > q) j = q, bytes.resize((j - i) / 3);
      if (auto u = decode_utf8_strict(bytes)) {
        flush(enc);
        size_t p = i;
        for (char32_t c : *u) {
          size_t n = to_utf8(std::u32string_view(&c, 1)).size() * 3;
          out.emplace_back(ATOM, std::u32string(link.substr(p, n)), std::u32string(1, c), enc);
          p += n;
        }
      } else {
        text += link.substr(i, j - i);
      }
      i = j;
      continue;
    }
    if (link[i] == '+' && in_query) {
      flush(enc);
      out.emplace_back(ATOM, U"+", U" ", enc);
      ++i;
      continue;
    }
    if (q != std::u32string_view::npos && i == q) flush(path_enc);
    text += link[i++];
  }
  flush(q != std::u32string_view::npos ? query_enc : path_enc);
  // Backslash escapes inside link text (a link inside a JSON log line).
  if (!bs_hint.contains(link)) return;
  std::vector<U> units(out.begin() + static_cast<ptrdiff_t>(start), out.end());
  out.erase(out.begin() + static_cast<ptrdiff_t>(start), out.end());
  for (U& u : units) {
    if (u.kind != PLAIN || !bs_hint.contains(u.dec)) {
      out.push_back(std::move(u));
      continue;
    }
    Field f({U(PLAIN, u.dec, u.dec)});
    _decode_escapes(f);
    for (U& piece : f.units) {
      EncoderPtr inner = u.encoder;
      EncoderPtr bs = piece.encoder;
      if (bs) {
        // The link's own escaping first, then the backslash style; ASCII
        // letters are never escaped inside a link.
        Escape link_fn = inner->fn, bs_fn = bs->fn;
        piece.encoder = std::make_shared<const Encoder>(
            Encoder{[link_fn, bs_fn](std::u32string_view s) { return bs_fn(link_fn(s)); }, true});
      } else {
        piece.encoder = inner;
      }
      out.push_back(std::move(piece));
    }
  }
}

}  // namespace

std::pair<std::vector<U>, std::vector<LinkRange>> _linkify(std::vector<U> units, const Escape& outer) {
  bool any = std::any_of(units.begin(), units.end(), [](const U& u) {
    return u.kind == PLAIN && !u.encoder && quick_rx().contains(u.dec);
  });
  if (!any) return {std::move(units), {}};
  static const Regex continues(U"\\A(?:u[0-9A-Fa-f]{4}|U00[01][0-9A-Fa-f]{5}|x[89A-Fa-f][0-9A-Fa-f])");
  for (size_t i = 0; i + 1 < units.size(); ++i)
    if (units[i].kind == ATOM && units[i].dec == U"\\" && continues.contains(units[i + 1].dec))
      return {std::move(units), {}};
  std::vector<U> out;
  std::vector<LinkRange> links;
  size_t pos = 0, out_len = 0, counted = 0;  // decoded length of out[0, counted)
  for (const U& u : units) {
    if (u.kind != PLAIN || u.encoder || !u.literal() || !quick_rx().contains(u.dec)) {
      out.push_back(u);
      pos += u.dec.size();
      continue;
    }
    const std::u32string& t = u.dec;
    size_t p = 0;
    for (const LinkTarget& l : _link_split(t)) {
      if (l.start > p) out.emplace_back(PLAIN, t.substr(p, l.start - p), t.substr(p, l.start - p));
      std::u32string_view target = std::u32string_view(t).substr(l.start, l.end - l.start);
      for (size_t k = counted; k < out.size(); ++k) out_len += out[k].dec.size();
      counted = out.size();
      size_t before = out_len;
      if (l.kind == "wiki")
        out.push_back(U::text(std::u32string(target)));
      else
        link_units(target, l.angle, outer, out);
      for (size_t k = counted; k < out.size(); ++k) out_len += out[k].dec.size();
      counted = out.size();
      links.push_back({before, out_len, l.kind});
      p = l.end;
    }
    if (p < t.size()) out.emplace_back(PLAIN, t.substr(p), t.substr(p));
    pos += u.dec.size();
  }
  return {std::move(out), std::move(links)};
}

std::optional<std::vector<Chunk>> _template_chunks(std::u32string_view text, size_t limit) {
  if (text.size() < TEMPLATE_MIN_CHARS) return std::nullopt;
  // Lines are kept as ranges and shapes as small ids, so that a big log is
  // not copied once per line and once per shape.
  struct Line {
    size_t start, end;
  };
  std::vector<Line> lines;
  for (size_t s = 0; s < text.size();) {
    size_t e = line_end(text, s);
    for (size_t n : _split_sizes(text.substr(s, e - s), CHUNK_LIMIT)) lines.push_back({s, s + n}), s += n;
    s = e;
  }
  if (lines.size() < SAMPLE_MIN * 4) return std::nullopt;
  std::unordered_map<std::u32string, size_t> shape_ids;
  std::vector<size_t> shape_keys;
  std::vector<uint32_t> shape_of(lines.size());
  std::vector<std::vector<uint32_t>> groups;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::u32string shape = _shape(text.substr(lines[i].start, lines[i].end - lines[i].start));
    bool word = shape_has_word(shape);
    auto [it, fresh] = shape_ids.emplace(std::move(shape), shape_keys.size());
    if (fresh) {
      shape_keys.push_back(shape_key(it->first));
      groups.emplace_back();
    }
    shape_of[i] = static_cast<uint32_t>(it->second);
    if (word) groups[it->second].push_back(static_cast<uint32_t>(i));
  }
  enum Role : char { ORDINARY, SAMPLE, HELD };
  std::vector<Role> role(lines.size(), ORDINARY);
  size_t held = 0;
  for (const auto& members : groups) {
    if (members.size() < SAMPLE_MIN) continue;
    size_t step = members.size() / SAMPLE_N;
    for (size_t k = 0; k < members.size(); ++k) {
      bool sample = (k % step == 0 && k / step < SAMPLE_N) || k + 1 == members.size();
      role[members[k]] = sample ? SAMPLE : HELD;
      held += !sample;
    }
  }
  if (held < lines.size() / 4) return std::nullopt;
  std::vector<Chunk> chunks;
  Chunk cur{0, 0, std::nullopt};
  Role cur_role = ORDINARY;
  size_t cur_shape = 0;
  auto flush = [&]() {
    if (cur.end == cur.start) return;
    if (cur_role == HELD) cur.role = TemplateRole{'h', shape_keys[cur_shape]};
    chunks.push_back(cur);
    cur = Chunk{cur.end, cur.end, std::nullopt};
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t n = lines[i].end - lines[i].start;
    if (role[i] == SAMPLE) {
      flush();
      chunks.push_back({lines[i].start, lines[i].end, TemplateRole{'s', shape_keys[shape_of[i]]}});
      cur = Chunk{lines[i].end, lines[i].end, std::nullopt};
      continue;
    }
    size_t size = cur.end - cur.start;
    bool breaks = size && (role[i] != cur_role || (role[i] == HELD && shape_of[i] != cur_shape) || size + n > limit);
    if (breaks) flush();
    cur_role = role[i];
    cur_shape = shape_of[i];
    cur.end = lines[i].end;
  }
  flush();
  return chunks;
}

}  // namespace detail

namespace detail {
namespace {

// Field i of a text: its chunk with the links split out, prepared for
// detection.
Field chunk_field(std::u32string piece, const Chunk& chunk, const std::optional<std::u32string>& label,
                  FileStats* stats) {
  std::vector<U> units;
  units.push_back(U::text(std::move(piece)));
  auto [linked, links] = _linkify(std::move(units));
  Field f(std::move(linked), label);
  if (!links.empty()) f.links = std::move(links);
  f.tmpl = chunk.role;
  _prepare(f, stats);
  return f;
}

// The passes after detection (the column step among them) and the link
// fixups over one window of fields with their edits, each field's new text
// appended to `out`.
template <class Out>
void render_window(const FieldEngine& engine, std::vector<Field>& window, FileStats* stats, const ColumnStep& columns,
                   Out& out) {
  _after_detection(engine, window, stats, false, columns, nullptr);
  _link_fixups(window, engine);
  for (const Field& f : window) out.append(render_chunk(f));
}

// Detection and rendering of a text shorter than one render window: its
// fields are made once and held from detection to rendering, as rendering
// holds them all anyway. Made anew on every visit, each field was cut,
// unpacked, split for links and prepared three times.
std::u32string redact_held(std::u32string text, const std::vector<Chunk>& chunks, const FieldEngine& engine,
                           FileStats* stats, const std::optional<std::u32string>& label, const ColumnStep& columns) {
  std::vector<Field> fields;
  fields.reserve(chunks.size());
  for (const Chunk& c : chunks) fields.push_back(chunk_field(text.substr(c.start, c.end - c.start), c, label, stats));
  std::u32string().swap(text);
  FieldVisitor visit = [&](size_t i, FieldUse use) { use(fields[i]); };
  FieldEdits edits = _detect_fields(engine, fields.size(), visit, stats);
  for (size_t i = 0; i < fields.size(); ++i) fields[i].result = edits.of(i);
  std::u32string out;
  render_window(engine, fields, stats, columns, out);
  return out;
}

// Detection and rendering of the chunks of a text, packed. The text is held
// packed while it is read; every field is made from its chunk when it is
// visited and let go afterwards, so a big log is never held as fields all at
// once. Everything made here is let go on return.
PackedOut redact_chunks(std::u32string text, std::vector<Chunk> chunks, const FieldEngine& engine, FileStats* stats,
                        const std::optional<std::u32string>& label, const ColumnStep& columns) {
  PackedText packed(text, chunks);
  std::u32string().swap(text);  // swapped, not assigned: assigning keeps the buffer
  auto make = [&](size_t i, FileStats* st) { return chunk_field(packed.chunk(i), chunks[i], label, st); };
  FieldVisitor visit = [&](size_t i, FieldUse use) { use(make(i, stats)); };
  FieldEdits edits = _detect_fields(engine, chunks.size(), visit, stats);
  // Rendered in windows of fields: the passes after detection and the link
  // fixups run over each window, and each window's pieces are packed at once.
  PackedOut out;
  for (size_t w = 0; w < chunks.size();) {
    std::vector<Field> window;
    for (size_t chars = 0; w < chunks.size() && chars < RENDER_WINDOW_CHARS; ++w) {
      window.push_back(make(w, nullptr));
      window.back().result = edits.of(w);
      chars += chunks[w].end - chunks[w].start;
    }
    render_window(engine, window, stats, columns, out);
  }
  return out;
}

}  // namespace
}  // namespace detail

std::u32string redact_plain(std::u32string text, const FieldEngine& engine, FileStats* stats,
                            const std::optional<std::u32string>& label, const ColumnStep& columns) {
  using namespace detail;
  std::vector<Chunk> chunks;
  if (auto t = _template_chunks(text)) {
    chunks = std::move(*t);
  } else {
    size_t at = 0;
    for (size_t n : _line_chunk_sizes(text)) chunks.push_back({at, at + n, std::nullopt}), at += n;
  }
  size_t total = text.size();
  if (total < RENDER_WINDOW_CHARS) return redact_held(std::move(text), chunks, engine, stats, label, columns);
  PackedOut out = redact_chunks(std::move(text), std::move(chunks), engine, stats, label, columns);
  // The freed field memory goes back to the system before the one large
  // block of the result is made.
  if (total >= RELEASE_MIN_CHARS) release_free_memory();
  return out.unpack();
}

}  // namespace tw
