// A package's drawings: unpacking, telling EMF, WMF and SVG apart, the
// pictures inside them handed to the picture seam, and their strings made
// into units of the package's text.
#include "formats/office/vector.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/text.h"
#include "formats/contract/pictures.h"
#include "formats/office/emf.h"
#include "formats/office/package_pictures.h"
#include "formats/office/wmf.h"
#include "formats/office/xml.h"
#include "formats/pictures/dib_cover.h"
#include "formats/text/mail_transfer.h"
#include "formats/zip/codec.h"

namespace tw::office {
namespace {

// Units are closed at a line break once they hold this many drawn characters.
constexpr size_t UNIT_CHARS = 2000;

std::string gzip(std::string_view data) {
  z_stream z{};
  // 31 window bits: a gzip wrapper with zlib's plain header (no name, time 0).
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw DrawingError("cannot pack drawing");
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw DrawingError("cannot pack drawing");
  return out;
}

// The sink a drawing of this package reports into and reaches pictures by.
DrawingSink package_sink(const std::string& name, const PictureEnv& env, Tally& tally) {
  DrawingSink sink;
  sink.picture = [name, env, &tally](std::string_view stream) -> std::optional<std::string> {
    return redact_picture(stream, name, env, tally);
  };
  sink.bitmap = [env, &tally](std::string& buffer, size_t header, std::optional<size_t> bits,
                              std::optional<size_t> bits_length) -> std::optional<bool> {
    if (!env.pictures || !env.engine) return std::nullopt;
    FileStats stats;
    pictures::CoverPixels cover = [&](const Pixels& px) -> std::optional<Pixels> {
      PixelRedaction red = env.pictures->redact_pixels(px, *env.engine);
      if (red.status != PictureStatus::redacted) return std::nullopt;
      stats = std::move(red.stats);
      return std::move(red.pixels);
    };
    pictures::DibCover got;
    try {
      got = pictures::dib_redact(buffer, {header, bits, bits_length}, cover);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (stats.ocr) tally.ocr = true;
    if (got == pictures::DibCover::unreadable) return std::nullopt;
    if (got == pictures::DibCover::unchanged) return false;
    for (const auto& [etype, n] : stats.by_type) tally.by_type[etype] += n;
    tally.boxes += stats.boxes.value_or(0);
    return true;
  };
  return sink;
}

// What the reader could not check, once per kind, by the member's place.
void report(const DrawingSink& sink, const std::string& name, Tally& tally) {
  std::set<std::string> told;
  for (const std::string& kind : sink.reports)
    if (told.insert(kind).second) tally.unchecked.push_back(unchecked_entry(kind, name));
}

// A description read on its own: a unit of one string.
void add_one(DrawnText& t, const std::string& name, Ctx& ctx) {
  if (t.text.empty()) return;
  Unit u;
  Seg s;
  s.held = &t.text;
  u.segs.push_back(std::move(s));
  ctx.add(std::move(u), name);
}

class EmfDrawing : public VectorDrawing {
 public:
  EmfDrawing(std::string data, const std::string& name, const PictureEnv& env, Tally& tally)
      : sink_(package_sink(name, env, tally)), emf_(std::move(data), sink_) {}
  void add_text(const std::string& name, Ctx& ctx) {
    add_drawn_text(emf_.plus_items, name, ctx);
    add_drawn_text(emf_.emf_items, name, ctx);
    // Each description is a unit of its own.
    for (DrawnText& g : emf_.groups) add_one(g, name, ctx);
  }
  std::optional<std::string> build() override {
    std::string out = emf_.build();
    if (out == emf_.orig()) return std::nullopt;
    return out;
  }
  const std::string& orig() const { return emf_.orig(); }
  DrawingSink& sink() { return sink_; }

 private:
  DrawingSink sink_;
  Emf emf_;
};

class WmfDrawing : public VectorDrawing {
 public:
  WmfDrawing(std::string data, const std::string& name, const PictureEnv& env, Tally& tally)
      : sink_(package_sink(name, env, tally)), wmf_(std::move(data), sink_) {}
  void add_text(const std::string& name, Ctx& ctx) {
    add_drawn_text(wmf_.items, name, ctx);
    if (!wmf_.emf) return;
    add_drawn_text(wmf_.emf->plus_items, name, ctx);
    add_drawn_text(wmf_.emf->emf_items, name, ctx);
    for (DrawnText& g : wmf_.emf->groups) add_one(g, name, ctx);
  }
  std::optional<std::string> build() override {
    std::string out = wmf_.build();
    if (out == wmf_.orig()) return std::nullopt;
    return out;
  }
  DrawingSink& sink() { return sink_; }

 private:
  DrawingSink sink_;
  Wmf wmf_;
};

// Elements whose own text and whose children's tails are not drawn text.
const std::set<std::string_view> SVG_SKIP = {"font-face", "missing-glyph", "defs", "font",
                                             "path",      "glyph",         "style", "script"};
// Attributes read as text, by local name.
const std::set<std::string_view> SVG_TEXT_ATTRS = {"aria-label", "alt", "title", "label"};

bool is_text_node(const xmlNode* n) { return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE; }

std::u32string node_text(const xmlNode* n) {
  return n->content ? from_utf8(reinterpret_cast<const char*>(n->content)) : std::u32string();
}

bool starts_with_ci(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && lower_ascii(s.substr(0, head.size())) == head;
}

// An SVG read through the package's XML parser: the text of `text` elements
// (with their inner elements, positioned ones set apart by a blank), of other
// leaf elements and tails, the labels and links among the attributes, and
// the pictures inside `data:` links.
class SvgDrawing : public VectorDrawing {
 public:
  SvgDrawing(std::string_view data, const std::string& name, const PictureEnv& env, Tally& tally, Ctx& ctx)
      : orig_(data), name_(name), env_(env), tally_(tally), dirty_(ctx.dirty) {
    doc_ = parse_xml(data);
    if (!doc_) throw DrawingError("bad SVG");
  }
  void add_text(Ctx& ctx) {
    if (xmlNode* root = xmlDocGetRootElement(doc_.get())) walk(root, ctx);
  }
  std::optional<std::string> build() override {
    bool texts = std::any_of(texts_.begin(), texts_.end(), [](const Held& h) { return h.text != h.orig; });
    if (!texts && !pictures_changed_ && !dirty_.count(name_)) return std::nullopt;
    for (Held& h : texts_)
      if (h.text != h.orig) xmlNodeSetContent(h.node, reinterpret_cast<const xmlChar*>(to_utf8(h.text).c_str()));
    return serialize_xml(doc_.get(), orig_);
  }

 private:
  struct Held {
    xmlNode* node;
    std::u32string orig, text;
  };
  Seg held(xmlNode* n) {
    std::u32string t = node_text(n);
    texts_.push_back({n, t, t});
    Seg s;
    s.held = &texts_.back().text;
    return s;
  }
  static bool positioned(const xmlNode* el) {
    if (find_attr(el, "x") || find_attr(el, "y")) return true;
    const xmlAttr* dy = find_attr(el, "dy");
    return dy && !attr(el, dy).value_or("").empty();
  }
  // A `text` element and everything inside it.
  void text_unit(xmlNode* el, xmlNode* top, Unit& unit) {
    if (el != top && positioned(el) && !unit.segs.empty()) {
      std::u32string last = unit.segs.back().held ? *unit.segs.back().held : *unit.segs.back().fixed;
      if (!last.empty() && !is_space(last.back())) {
        Seg sep;
        sep.fixed = U" ";
        unit.segs.push_back(std::move(sep));
      }
    }
    for (xmlNode* c = el->children; c; c = c->next) {
      if (is_text_node(c) && c->content && *c->content) unit.segs.push_back(held(c));
      if (c->type == XML_ELEMENT_NODE) text_unit(c, top, unit);
    }
  }
  void one(Seg s, Ctx& ctx) {
    Unit u;
    u.segs.push_back(std::move(s));
    ctx.add(std::move(u), name_);
  }
  void attributes(xmlNode* el, Ctx& ctx) {
    for (xmlAttr* a = el->properties; a; a = a->next) {
      std::string_view n = reinterpret_cast<const char*>(a->name);
      if (SVG_TEXT_ATTRS.count(n)) {
        Seg s;
        s.el = el;
        s.attr = a;
        one(std::move(s), ctx);
        continue;
      }
      if (n != "href") continue;
      std::string v = attr(el, a).value_or("");
      if (starts_with_ci(v, "data:image/")) {
        size_t comma = v.find(',');
        if (comma != std::string::npos && v.substr(0, std::min<size_t>(64, v.size())).find(";base64,") != std::string::npos)
          data_picture(el, a, v, comma);
        continue;
      }
      if (starts_with_ci(v, "mailto:") || starts_with_ci(v, "http:") || starts_with_ci(v, "https:")) {
        Seg s;
        s.el = el;
        s.attr = a;
        one(std::move(s), ctx);
      }
    }
  }
  void data_picture(xmlNode* el, xmlAttr* a, const std::string& v, size_t comma) {
    std::optional<std::string> pic = base64_decode_word(std::string_view(v).substr(comma + 1));
    if (!pic) {
      tally_.unchecked.push_back(unchecked_entry("picture", name_));
      return;
    }
    std::string fresh = redact_picture(*pic, name_, env_, tally_);
    if (fresh == *pic) return;
    set_attr(el, a, v.substr(0, comma + 1) + base64_encode(fresh));
    pictures_changed_ = true;
  }
  // The text of scripts and styles is not drawn but may still name someone.
  void probe_hidden(const xmlNode* el) {
    std::u32string t;
    for (const xmlNode* c = el->children; c; c = c->next)
      if (is_text_node(c)) t += node_text(c);
    for (size_t start = 0; start < t.size();) {
      size_t end = t.find(U'\n', start);
      if (end == std::u32string::npos) end = t.size();
      std::u32string_view line = trim(std::u32string_view(t).substr(start, end - start));
      if (line.size() >= 4) probes.emplace_back(line);
      start = end + 1;
    }
  }
  void walk(xmlNode* el, Ctx& ctx) {
    std::string_view name = local(el);
    if (name == "text") {
      Unit u;
      text_unit(el, el, u);
      if (!u.segs.empty()) ctx.add(std::move(u), name_);
      attributes(el, ctx);
      return;
    }
    attributes(el, ctx);
    if (name == "script" || name == "style") probe_hidden(el);
    bool leaf = true;
    for (xmlNode* c = el->children; c && leaf; c = c->next) leaf = c->type != XML_ELEMENT_NODE;
    if (leaf && !SVG_SKIP.count(name)) {
      Unit u;
      for (xmlNode* c = el->children; c; c = c->next)
        if (is_text_node(c) && c->content && *c->content) u.segs.push_back(held(c));
      std::u32string all;
      for (const Seg& s : u.segs) all += *s.held;
      if (!is_blank(all) && !machine_id(trim(all))) ctx.add(std::move(u), name_);
    }
    const bool tails = !SVG_SKIP.count(name);
    bool after_element = false;
    for (xmlNode* c = el->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        walk(c, ctx);
        after_element = true;
        continue;
      }
      // A tail: text after a child element, read unless the parent's text is not drawn.
      if (tails && after_element && is_text_node(c) && c->content && !is_blank(node_text(c))) one(held(c), ctx);
    }
  }

  std::string orig_, name_;
  PictureEnv env_;
  Tally& tally_;
  const std::set<std::string>& dirty_;
  Doc doc_;
  std::deque<Held> texts_;
  bool pictures_changed_ = false;
};

bool is_wmf(std::string_view d) {
  return d.substr(0, 4) == "\xD7\xCD\xC6\x9A" ||
         (d.size() >= 4 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0);
}

bool is_emf(std::string_view d) {
  return d.size() >= 44 && d.substr(0, 4) == std::string_view("\x01\0\0\0", 4) && d.substr(40, 4) == " EMF";
}

}  // namespace

void add_drawn_text(std::deque<DrawnText>& strings, const std::string& name, Ctx& ctx) {
  Unit unit;
  size_t drawn = 0;
  const DrawnText* prev = nullptr;
  auto mean = [](const DrawnText& t) {
    if (t.adv.empty()) return 0.0;
    double sum = 0;
    for (double a : t.adv) sum += a;
    return sum / static_cast<double>(t.adv.size());
  };
  auto fixed = [&](std::u32string sep) {
    Seg s;
    s.fixed = std::move(sep);
    unit.segs.push_back(std::move(s));
  };
  for (DrawnText& t : strings) {
    if (t.text.empty()) continue;
    if (prev) {
      double cw = mean(*prev);
      double end = prev->x;
      for (double a : prev->adv) end += a;
      // A string that starts left of where the one before it ended does not go
      // on its line, though the baselines match: a chart's axis labels are each
      // drawn in a transform of their own at the same local point, and joined
      // they read as one number ("0 20 40 60") that the planner may replace.
      bool backwards = prev->adv.empty() ? t.x <= prev->x : t.x < end - std::max(1.0, 0.35 * cw);
      bool one_line = !backwards && std::fabs(t.y - prev->y) <= std::max(2.0, 0.5 * cw);
      if (!one_line) {
        if (drawn > UNIT_CHARS) {
          ctx.add(std::move(unit), name);
          unit = Unit{};
          drawn = 0;
        } else {
          fixed(U"\n");
        }
      } else if (!is_space(prev->text.back()) && !is_space(t.text.front())) {
        bool touching = !prev->adv.empty() && std::fabs(t.x - end) <= std::max(1.0, 0.35 * cw);
        if (!touching) fixed(U" ");
      }
    }
    Seg s;
    s.held = &t.text;
    unit.segs.push_back(std::move(s));
    drawn += t.text.size();
    prev = &t;
  }
  if (!unit.segs.empty()) ctx.add(std::move(unit), name);
}

std::unique_ptr<VectorDrawing> open_vector(const std::string& name, std::string_view bytes, Ctx& ctx,
                                           const PictureEnv& env, Tally& tally, uint64_t cap) {
  std::string data;
  bool compressed = bytes.size() >= 2 && bytes.substr(0, 2) == "\x1F\x8B";
  if (compressed) {
    std::optional<std::string> raw = zip::inflate_whole(bytes, 15 + 16, cap);
    if (!raw) throw DrawingError("bad compressed drawing");
    data = std::move(*raw);
  } else {
    data = std::string(bytes);
  }
  std::unique_ptr<VectorDrawing> out;
  if (is_emf(data)) {
    auto emf = std::make_unique<EmfDrawing>(std::move(data), name, env, tally);
    emf->add_text(name, ctx);
    report(emf->sink(), name, tally);
    for (auto& p : emf->sink().probes) emf->probes.insert(emf->probes.end(), p.begin(), p.end());
    out = std::move(emf);
  } else if (is_wmf(data)) {
    auto wmf = std::make_unique<WmfDrawing>(std::move(data), name, env, tally);
    wmf->add_text(name, ctx);
    report(wmf->sink(), name, tally);
    for (auto& p : wmf->sink().probes) wmf->probes.insert(wmf->probes.end(), p.begin(), p.end());
    out = std::move(wmf);
  } else {
    auto svg = std::make_unique<SvgDrawing>(data, name, env, tally, ctx);
    svg->add_text(ctx);
    out = std::move(svg);
  }
  out->compressed = compressed;
  return out;
}

std::string build_vector(VectorDrawing& drawing, std::string_view member) {
  std::optional<std::string> fresh = drawing.build();
  if (!fresh) return std::string(member);
  return drawing.compressed ? gzip(*fresh) : std::move(*fresh);
}

}  // namespace tw::office
