// The PDF handler's document run: read-ahead, the page text pass with its
// overlay road, the Info map, the walk that reports what is not read, and
// the save under a temporary name.
#include "formats/pdf/handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <type_traits>

#include "core/text.h"
#include "detect/field_labels.h"
#include "formats/cells.h"
#include "formats/columns.h"
#include "formats/common.h"
#include "formats/labels.h"
#include "formats/pdf/attachments.h"
#include "formats/pdf/company_addresses.h"
#include "formats/pdf/distribute.h"
#include "formats/pdf/document_strings.h"
#include "formats/pdf/fonts.h"
#include "formats/pdf/inline.h"
#include "formats/pdf/images.h"
#include "formats/pdf/imprint.h"
#include "formats/pdf/interactive.h"
#include "formats/pdf/layers.h"
#include "formats/pdf/memory.h"
#include "formats/pdf/mupdf.h"
#include "formats/pdf/page_pieces.h"
#include "formats/pdf/page_tree.h"
#include "formats/pdf/page_edit.h"
#include "formats/pdf/scan_pages.h"
#include "formats/pdf/strike.h"
#include "formats/pdf/substreams.h"
#include "formats/pdf/table_columns.h"
#include "formats/pdf/text_layer.h"
#include "formats/pdf/uri.h"
#include "formats/references.h"
#include "formats/text/codecs.h"

namespace tw::pdf {
namespace {

namespace fs = std::filesystem;

const char* const LEARN_KEYS[] = {"Alt", "ActualText", "TU", "Contents", "T", "V", "Name", "Reason", "Location", "Title"};

// The kinds of content this handler does not read yet, each reported once.
enum class Gap { pictures, patterns, layers };

std::string gap_words(Gap g) {
  switch (g) {
    case Gap::pictures: return "pictures not checked";
    case Gap::patterns: return "patterns and stamps not checked";
    case Gap::layers: return "hidden layers not checked";
  }
  return "content not checked";
}

// Control characters other than tab, line feed and carriage return, the replacement character, and
// the private use area U+E000 to U+F8FF, whose code points have no agreed meaning as text.
bool is_garbage(char32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
         c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF);
}

// Why the text layer cannot give the page's visible text, or "".
std::string unreadable_reason(const Document& doc, int pno, const std::vector<Seg>& segs) {
  size_t total = 0, bad = 0;
  bool bad_line = false;
  for (const Seg& s : segs) {
    size_t line_total = 0, line_bad = 0;
    for (char32_t c : s.text) {
      if (is_space(c)) continue;
      ++line_total;
      if (is_garbage(c)) ++line_bad;
    }
    total += line_total;
    bad += line_bad;
    // At least three bad characters making up 15 percent of the line: 3 of 20 pass the test (300
    // >= 300), 3 of 21 do not (300 < 315).
    if (line_bad >= 3 && line_bad * 100 >= line_total * 15) bad_line = true;
  }
  // Fewer than 20 visible characters are too few to judge by share. Such a page is unreadable only
  // when it has 40 or more small fills; if those cannot be counted, it passes as readable.
  if (total < 20) {
    try {
      return doc.small_fills(pno) >= 40 ? "text drawn as outlines" : "";
    } catch (const PdfError&) {
      return "";
    }
  }
  // One bad character in ten condemns the page: 2 of 20 are enough. bad_line catches a single
  // broken line that a long page of good text would outweigh.
  if (bad * 10 >= total || bad_line) return "unreadable text layer";
  return "";
}

// Formats a number for a content stream, where exponents are not allowed: whole values without a
// point, others with up to five decimals and no trailing zeros. 12.5 gives "12.5", 0.000004 gives
// "0".
std::string num(double v) {
  if (std::fabs(v - std::round(v)) < 1e-6) return std::to_string(static_cast<long long>(std::llround(v)));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s.empty() || s == "-" ? "0" : s;
}

// Writes the codes as a PDF hex string, which needs no escaping of brackets or backslashes: the
// bytes 01 42 become "<0142>". The loop reads unsigned bytes so that values from 0x80 up index the
// digits correctly.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out + ">";
}

// An edit of one segment: characters a..b (inclusive) get `text`.
struct Job {
  // `a` and `b` count characters within the segment, not within the page text; the same index is
  // used for Seg::text and Seg::chars.
  int seg = 0;
  size_t a = 0, b = 0;
  std::u32string text;
};

// Holds the state of one document's run. Members are built in the order they are declared, and
// later ones take references to memory_, fonts_ and sets_, so those have to stay above them. The
// callbacks capture `this`, so the object must stay where it was built.
class Redactor {
 public:
  Redactor(Document& doc, HandlerEngine& engine, FileStats& stats, InnerFiles* files, Pictures* pictures)
      : doc_(doc),
        engine_(engine),
        stats_(stats),
        memory_(engine, stats),
        fonts_(doc),
        inline_(doc, fonts_),
        strings_(doc, memory_, sets_, [this](const std::string& text, bool gap) { warn(text, gap); }),
        attachments_(doc, memory_, sets_, engine, files, stats,
                     [this](const std::string& text, bool gap) { warn(text, gap); }),
        interactive_(doc, memory_, [this](const std::string& text, bool gap) { warn(text, gap); },
                     [this](pdf_obj* spec) { attachments_.filespec(spec); }),
        images_(doc, pictures, engine, stats, [this](const std::string& text, bool gap) { warn(text, gap); }) {
    memory_.seed_path_names();
    memory_.company_addresses = drop_company_addresses;
  }

  // The order matters: values are learnt before the first page is edited, and walk_objects comes
  // after the pages because it judges objects by what the pages and substreams have read. The
  // fonts are cut last, when no more text will be drawn. An exception from here leaves the target
  // file unwritten.
  void run() {
    pages_ = doc_.page_count();
    {
      // Hidden layers are part of the file: their text and pictures are
      // read with the rest, and hidden again before the file is saved.
      const AllLayersShown shown(doc_);
      layers(shown.failed());
      substreams();
      link_names();
      prelearn();
      for (int pno = 0; pno < pages_; ++pno) page(pno);
    }
    images_.leftovers();
    images_.strip_jpeg_metadata();
    metadata();
    strings_.xmp();
    strings_.outline();
    attachments_.embedded_files(strings_);
    strings_.object_strings();
    strings_.marked_content();
    walk_objects();
    // Stand-ins are few characters: a font added for them keeps only
    // their glyphs, so a copy does not grow by whole font files.
    fonts_.subset_added();
  }

  // A text is recorded once, and its first call decides: with `gap` it is also listed for the user
  // to check, without it a later repeat does not add it there.
  void warn(const std::string& text, bool gap) {
    if (std::find(warnings_.begin(), warnings_.end(), text) != warnings_.end()) return;
    warnings_.push_back(text);
    if (gap) to_check_.push_back(text);
  }
  void gap(Gap g) {
    if (gaps_.insert(g).second) warn(gap_words(g), true);
  }

  int pages_ = 0;
  // Counts pages whose edit had to be drawn over the page; scratch pages used for substreams are
  // taken out again.
  int overlay_pages_ = 0;
  int inline_pages_ = 0;
  // One entry per edited page, in page order: whether it was written in place, and if not, why and
  // how the old text was removed.
  std::vector<PageRoad> roads_;
  // In order of first appearance; process_pdf builds the short message from the first three.
  std::vector<std::string> warnings_;
  std::vector<std::string> to_check_;
  bool fonts_added() const { return fonts_.builtin_used; }
  int squeezed() const { return inline_.squeezed(); }

 private:
  // Text drawn by tiling patterns and annotation appearances, each stream
  // edited once on a scratch page; first, while no page is held open.
  void substreams() {
    // The first callback only asks whether a text holds anything to replace; the second edits the
    // scratch page that carries it and answers whether it changed.
    Substreams subs(
        doc_, [this](const std::u32string& text) { return !memory_.plan(text, true).empty(); },
        [this](int pno) {
          // A scratch page counts as neither an edited nor an overlaid page.
          const int in_place = inline_pages_, overlaid = overlay_pages_;
          const size_t roads = roads_.size();
          const bool changed = text_pass(pno, page_segments(doc_, pno));
          // text_pass counts the scratch page like a real one, so both counters and the list of
          // roads are set back to what they were.
          inline_pages_ = in_place;
          overlay_pages_ = overlaid;
          roads_.resize(roads);
          return changed;
        },
        [this](const std::string& text, bool gap) { warn(text, gap); });
    subs.run();
    // The numbers of the streams that were read; classify uses them to tell a reached pattern or
    // stamp from an unreached one.
    substreams_read_ = std::move(subs.read);
  }

  // Hidden optional content that could not be switched on is not drawn, so
  // its text is not read.
  void layers(bool switch_failed) {
    if (!switch_failed) return;
    fz_context* ctx = doc_.ctx();
    bool hidden = false;
    guarded(ctx, "the PDF's layers cannot be read", [&] {
      pdf_obj* d = pdf_dict_getp(ctx, pdf_trailer(ctx, doc_.raw()), "Root/OCProperties/D");
      pdf_obj* off = pdf_dict_get(ctx, d, PDF_NAME(OFF));
      pdf_obj* base = pdf_dict_get(ctx, d, PDF_NAME(BaseState));
      // Layers are hidden either one by one in the OFF array or as a whole by a BaseState of OFF.
      // If neither holds, nothing was hidden and the failed switch needs no report.
      hidden = (pdf_is_array(ctx, off) && pdf_array_len(ctx, off) > 0) || pdf_name_eq(ctx, base, PDF_NAME(OFF));
    });
    if (hidden) gap(Gap::layers);
  }

  // Names that only a link's query gives away ("...?name=Jane+Doe") are
  // learnt before the pages are read, so the page text finds them too.
  void link_names() {
    for (int pno = 0; pno < pages_; ++pno) {
      std::vector<std::string> targets;
      try {
        targets = link_targets(doc_, pno);
      } catch (const PdfError&) {
        // A page whose links cannot be read is passed over here; its text is still handled by the
        // page loop.
        continue;
      }
      for (const std::string& target : targets) {
        auto reading = uri_decode(from_utf8(target));
        if (!reading || !reading->query) continue;
        auto [qs, qe] = *reading->query;
        for (const std::u32string& piece : split_query(std::u32string_view(reading->text).substr(qs, qe - qs))) {
          size_t eq = piece.find(U'=');
          if (eq == std::u32string::npos) continue;
          std::u32string_view value = std::u32string_view(piece).substr(eq + 1);
          // Both halves must agree: in "name=Jane+Doe" the key speaks of a person and the value
          // looks like one. A value of that shape under another key is not learnt here.
          if (looks_like_person(trim(value)) && person_key(trim(std::u32string_view(piece).substr(0, eq))))
            memory_.redact_str(value, true);
        }
      }
    }
  }

  // Plans the texts of the whole document and discards the plans; the call matters for what
  // memory_ takes from it. A value recognised on the last page can then be found on the first.
  // Documents beyond the page limit skip this and learn as they go.
  void prelearn() {
    if (pages_ > PRELEARN_MAX_PAGES) return;
    std::vector<std::u32string> texts;
    for (int pno = 0; pno < pages_; ++pno) {
      try {
        auto segs = page_segments(doc_, pno);
        if (segs.empty()) continue;
        texts.push_back(build_text(segs).text);
      } catch (const PdfError&) {
      }
    }
    fz_context* ctx = doc_.ctx();
    int n = 0;
    guarded(ctx, "the PDF is damaged", [&] { n = pdf_xref_len(ctx, doc_.raw()); });
    // Object 0 heads the list of free objects and holds no content, so the walk starts at 1.
    for (int x = 1; x < n; ++x) {
      pdf_obj* obj = nullptr;
      bool dict = false;
      try {
        guarded(ctx, "an object cannot be read", [&] {
          obj = pdf_load_object(ctx, doc_.raw(), x);
          // Streams are left out: only plain dictionaries are searched for the string keys.
          dict = pdf_is_dict(ctx, obj) && !pdf_is_stream(ctx, obj);
        });
      } catch (const PdfError&) {
        continue;
      }
      if (dict)
        for (const char* key : LEARN_KEYS) {
          pdf_obj* v = nullptr;
          try {
            guarded(ctx, "an object cannot be read", [&] {
              // The value is borrowed from the dictionary and must not be dropped; the one
              // reference to give back is `obj`, after the loop over the keys.
              v = pdf_dict_gets(ctx, obj, key);
              if (!pdf_is_string(ctx, v)) v = nullptr;
            });
            if (!v) continue;
            std::u32string t = from_utf8(text_of_string(doc_, v));
            // Needs at least one letter and at most 2000 characters, so bare numbers and very long
            // strings are not planned.
            if (!t.empty() && t.size() <= 2000 && std::any_of(t.begin(), t.end(), is_letter)) texts.push_back(t);
          } catch (const PdfError&) {
          }
        }
      pdf_drop_obj(ctx, obj);
    }
    // Planned after everything has been collected, the page texts before the strings. A text that
    // fails is skipped without stopping the rest.
    for (const auto& t : texts) {
      try {
        memory_.plan(t, false);
      } catch (const PdfError&) {
      }
    }
  }

  // Edits the text first, then annotations, form fields, their appearances and pictures. The
  // segments are read once at the start, so both the readability test and the text pass work on
  // the page as it was.
  void page(int pno) {
    std::vector<Seg> segs = page_segments(doc_, pno);
    std::string reason = unreadable_reason(doc_, pno, segs);
    // A flattened page has no text left to read; otherwise what the text
    // layer does give is still redacted.
    const bool flat = !reason.empty() && ocr_page(pno, reason);
    if (!flat) text_pass(pno, segs);
    interactive_.annots(pno);
    interactive_.widgets(pno);
    interactive_.appearances(pno);
    if (images_.page(pno)) unread_inline_pages_.insert(pno);
    // Zero means the page had no thumbnail. Other results count as removed, but only a positive
    // one is an object number that can go into images_.done.
    if (const int x = drop_thumbnail(doc_, pno); x != 0) {
      ++thumbnails_removed_;
      if (x > 0) images_.done.insert(x);
    }
  }

  // An unreadable page read as a scan; flattened to its covered picture
  // when anything was covered.
  bool ocr_page(int pno, const std::string& why) {
    // Page numbers count from 0 in the code and from 1 in messages.
    const std::string note = "page " + std::to_string(pno + 1) + ": " + why;
    Raster render;
    try {
      render = render_page(doc_, pno);
    } catch (const PdfError&) {
      warn(note + "; could not be read by text recognition", true);
      return false;
    }
    ++images_.checked;
    Images::Read r = images_.ocr_redact(render);
    // Nothing was covered, so the page is not flattened; returning false lets text_pass still work
    // on what the text layer gives.
    if (!r.changed) {
      warn(note + "; read by text recognition", false);
      return false;
    }
    // The covered picture is brought back to the size of the rendering before it becomes the page.
    // Its object number goes into images_.done, the set of pictures already dealt with.
    images_.done.insert(flatten_page(doc_, pno, resize(r.picture, render.w, render.h)));
    ++images_.redacted;
    images_.boxes += r.boxes;
    warn(note + "; read by text recognition and flattened to an image", false);
    return true;
  }

  // Whether the page was edited.
  bool text_pass(int pno, const std::vector<Seg>& segs) {
    if (segs.empty()) return false;
    PageText pt = build_text(segs);
    // The plan passes through rules that each take the result of the one before: form fields add
    // values, company blocks withdraw some, and table columns work on what remains.
    std::vector<Replacement> reps = form_fields(pt, segs, memory_.plan(pt.text, false), pno);
    reps = table_columns(pt, segs, company_blocks(pt, segs, std::move(reps)), pno);
    std::erase_if(reps, [&](const Replacement& r) {
      return r.etype() == PERSON && title_word(pt.text, r.start(), r.end());
    });
    std::vector<TypedRange> spans;
    for (const auto& r : reps) spans.push_back({r.start(), r.end(), r.etype()});
    // The indexes of replacements that are references rather than private values. They are left as
    // printed, and so are values that references_ knows as repeated.
    std::set<size_t> own = references_.label(pt.text, spans);
    std::vector<Replacement> kept;
    for (size_t i = 0; i < reps.size(); ++i)
      if (!own.count(i) && !references_.repeated(reps[i].original(), reps[i].etype())) kept.push_back(reps[i]);
    std::vector<Item> items;
    for (auto& r : kept) {
      // The range becomes a list of positions, because a value joined across a line wrap may cover
      // positions with gaps between them.
      Item it{{}, r};
      for (size_t p = r.start(); p < r.end(); ++p) it.pos.push_back(p);
      items.push_back(std::move(it));
    }
    items = wrapped(pt, segs, std::move(items));
    if (items.empty()) return false;

    // Edits per segment: the value's characters there and its share of the
    // stand-in.
    std::map<int, std::vector<Job>> edits;
    for (const auto& item : items) {
      const Replacement& r = item.rep;
      // The value's characters grouped by segment, in the order the segments are met. Positions
      // between lines belong to no segment (seg below 0) and are passed over.
      std::vector<std::pair<int, std::vector<size_t>>> pieces;
      for (size_t p : item.pos) {
        if (p >= pt.map.size()) continue;
        TextPos tp = pt.map[p];
        if (tp.seg < 0) continue;
        if (pieces.empty() || pieces.back().first != tp.seg) {
          auto same = std::find_if(pieces.begin(), pieces.end(), [&](auto& x) { return x.first == tp.seg; });
          if (same == pieces.end()) {
            pieces.push_back({tp.seg, {}});
          } else {
            same->second.push_back(static_cast<size_t>(tp.ch));
            continue;
          }
        }
        pieces.back().second.push_back(static_cast<size_t>(tp.ch));
      }
      std::erase_if(pieces, [&](auto& x) {
        const Seg& s = segs[static_cast<size_t>(x.first)];
        return std::all_of(x.second.begin(), x.second.end(), [&](size_t i) { return is_space(s.text[i]); });
      });
      if (pieces.empty()) continue;
      // Counted once per value, however many segments it is spread over.
      stats_.count(r.etype());
      auto shares = distribute(r.replacement(), pieces, segs);
      for (size_t k = 0; k < pieces.size(); ++k) {
        // The job runs from the lowest to the highest character of the group, so characters
        // standing between them are replaced as well.
        auto [lo, hi] = std::minmax_element(pieces[k].second.begin(), pieces[k].second.end());
        edits[pieces[k].first].push_back({pieces[k].first, *lo, *hi, shares[k]});
      }
    }
    std::vector<Job> jobs;
    for (auto& [seg, list] : edits) clusters(segs[static_cast<size_t>(seg)], list, jobs);
    if (jobs.empty()) return false;
    // Written into the page's own text where that reads back exactly; else
    // drawn over the removed glyphs.
    std::vector<EditJob> in_place;
    for (const Job& j : jobs) in_place.push_back({j.seg, j.a, j.b, j.text});
    std::string reason;
    // The page takes one road as a whole: if the in-place edit answers false, the same jobs are
    // all handed to overlay.
    bool edited = inline_.edit(pno, segs, in_place, &reason);
    // Pushed before overlay runs, which fills in the `removal` field of this last entry.
    roads_.push_back({pno + 1, edited, reason});
    if (edited) {
      ++inline_pages_;
      return true;
    }
    overlay(pno, segs, jobs);
    return true;
  }

  // The label piece standing above piece k (0.3 to 3.2 sizes up, overlapping
  // or left-aligned), the nearest first.
  static std::optional<size_t> label_above(const std::vector<Piece>& pieces, size_t k, const std::set<size_t>& labels) {
    const Piece& v = pieces[k];
    // Without a box there is no geometry to go by, so the piece before it in reading order is
    // offered. It need not be a label; form_fields checks that.
    if (!v.boxed) return k > 0 ? std::optional<size_t>(k - 1) : std::nullopt;
    std::optional<size_t> best;
    double best_d = 1e300;
    for (size_t l : labels) {
      const Piece& p = pieces[l];
      if (l == k || !p.boxed) continue;
      // Distance between baselines, measured down the page. For a value of size 10 the label must
      // stand more than 3 and at most 32 units above.
      double d = v.base - p.base;
      if (d <= 0.3 * v.size || d > 3.2 * v.size) continue;
      bool overlap = p.left < v.right && v.left < p.right;
      if (!overlap && std::fabs(p.left - v.left) > v.size) continue;
      // The strict comparison lets the earlier piece win when two labels are equally near.
      if (d < best_d) {
        best_d = d;
        best = l;
      }
    }
    return best;
  }

  // Replacements made from a labelled value's shape, when detection read
  // nothing in it even behind its label.
  std::vector<Replacement> form_force(std::u32string_view text, const std::u32string& label,
                                      const std::set<std::string>& kinds, size_t va, size_t vb) {
    std::u32string_view value = text.substr(va, vb - va);
    std::vector<Replacement> out;
    auto add = [&](size_t a, size_t b, const std::string& etype) {
      std::u32string orig(value.substr(a, b - a));
      std::u32string sub = engine_call([&] { return engine_.replace_value(orig, etype); });
      if (!sub.empty() && sub != orig) out.emplace_back(va + a, va + b, orig, sub, etype);
    };
    // The set's order is the priority, and the first kind that yields a replacement ends the
    // search: a value labelled both "address" and "person" is tried as an address first.
    for (const std::string& kind : kinds) {  // alphabetical
      if (kind == "account" || kind == "id") {
        for (auto [a, b] : id_runs(value)) add(a, b, value_type(label, kind, value.substr(a, b - a)));
      } else if (kind == "dob") {
        for (auto [a, b] : date_runs(value)) add(a, b, "DATE_OF_BIRTH");
      } else if (kind == "address") {
        auto core = address_core(value);
        // Without a comma in it, an address is accepted only when the label itself points to a
        // person.
        if (core && (value.substr(core->first, core->second - core->first).find(U',') != std::u32string_view::npos ||
                     personal_label(label) || person_owned(label)))
          add(core->first, core->second, "STREET_ADDRESS");
      } else if (kind == "username") {
        if (auto core = login_core(value)) add(core->first, core->second, "USERNAME");
      } else if (kind == "person") {
        if (name_shaped(value)) add(0, value.size(), PERSON);
      }
      if (!out.empty()) break;
    }
    return out;
  }

  // A form's value printed under its label is read with its label, and
  // replaced by its shape when detection still reads nothing in it. A
  // failure of the rule other than the engine's leaves the plan as it was
  // and the page is reported.
  std::vector<Replacement> form_fields(const PageText& pt, const std::vector<Seg>& segs,
                                       std::vector<Replacement> reps, int pno) {
    // Cleared on entry, so that the handler at the end can tell a failure of the engine, which
    // must fail the file, from a failure of this rule.
    engine_failed_ = false;
    try {
      std::u32string_view text = pt.text;
      std::vector<Piece> pieces = page_pieces(pt, segs);
      std::set<size_t> labels;
      std::map<size_t, std::set<std::string>> kinds_of;
      for (size_t k = 0; k < pieces.size(); ++k) {
        auto kinds = form_label(text.substr(pieces[k].start, pieces[k].end - pieces[k].start), label_kinds);
        if (!kinds.empty()) {
          labels.insert(k);
          kinds_of[k] = kinds;
        }
      }
      if (labels.empty()) return reps;
      struct Pair {
        std::u32string label;
        std::set<std::string> kinds;
        size_t va, vb;
      };
      std::vector<Pair> pairs;
      for (size_t k = 0; k < pieces.size(); ++k) {
        if (labels.count(k)) continue;
        auto l = label_above(pieces, k, labels);
        // The second test is needed for pieces without a box, where label_above may name a piece
        // that is no label.
        if (!l || !labels.count(*l)) continue;
        std::u32string_view raw = text.substr(pieces[k].start, pieces[k].end - pieces[k].start);
        std::u32string_view v = trim(raw);
        if (v.empty() || v.size() > 120) continue;
        std::u32string_view bare = v;
        while (!bare.empty() && bare.back() == U':') bare.remove_suffix(1);
        // A piece that itself reads as a label is not a value, for instance a heading in the next
        // form row. The kind "place" alone does not rule it out.
        auto own = label_kinds(bare);
        own.erase("place");
        if (!own.empty()) continue;
        // `v` is a view into `raw`, so the pointer difference is the number of blanks trimmed from
        // the front.
        size_t va = pieces[k].start + static_cast<size_t>(v.data() - raw.data()), vb = va + v.size();
        size_t blank = 0, covered = 0;
        for (size_t p = va; p < vb; ++p) {
          if (is_space(text[p])) continue;
          ++blank;
          if (std::any_of(reps.begin(), reps.end(), [&](const Replacement& r) { return r.start() <= p && p < r.end(); }))
            ++covered;
        }
        // `blank` counts the visible characters and `covered` those already in a replacement. With
        // 10 visible characters, 8 covered ones settle the value and 7 leave it to be read again.
        if (blank == 0 || covered >= 0.8 * static_cast<double>(blank)) continue;
        std::u32string_view lt = trim(text.substr(pieces[*l].start, pieces[*l].end - pieces[*l].start));
        while (!lt.empty() && lt.back() == U':') lt.remove_suffix(1);
        pairs.push_back({std::u32string(trim(lt)), kinds_of[*l], va, vb});
      }
      if (pairs.empty()) return reps;
      // One text of "label: value" lines, so that the engine is asked once for the page. `at`
      // holds where each value starts: for "Name: Jane Doe" in the first line that is 6.
      std::u32string probe;
      std::vector<size_t> at;
      for (const Pair& p : pairs) {
        if (!probe.empty()) probe += U'\n';
        probe += p.label + U": ";
        at.push_back(probe.size());
        probe += text.substr(p.va, p.vb - p.va);
      }
      std::vector<Replacement> found = engine_call([&] { return engine_.plan(probe); });
      std::vector<Replacement> added;
      for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        // Only finds lying wholly within the value are taken; one that touches the label or runs
        // into the next line is ignored. Subtracting `a` and adding `va` moves it back into the
        // page text.
        size_t a = at[i], b = at[i] + (p.vb - p.va);
        std::vector<Replacement> mine;
        for (const auto& r : found)
          if (r.start() >= a && r.end() <= b)
            mine.emplace_back(p.va + (r.start() - a), p.va + (r.end() - a), r.original(), r.replacement(), r.etype());
        if (mine.empty()) mine = form_force(text, p.label, p.kinds, p.va, p.vb);
        for (auto& r : mine) {
          // What is already planned wins: a new find that overlaps an existing or a just added one
          // is dropped, so replacements added here do not overlap.
          auto clash = [&](const Replacement& q) { return q.start() < r.end() && r.start() < q.end(); };
          if (std::any_of(reps.begin(), reps.end(), clash) || std::any_of(added.begin(), added.end(), clash)) continue;
          added.push_back(r);
        }
      }
      if (added.empty()) return reps;
      for (const auto& r : added) {
        std::u32string o(trim(r.original()));
        bool alnum = std::any_of(o.begin(), o.end(), [](char32_t c) { return is_letter(c) || is_digit(c); });
        // Values under four characters, or without a letter or digit, are replaced here but not
        // learnt, since they would match unrelated text elsewhere.
        if (o.size() >= 4 && alnum && !memory_.known(o)) memory_.learn(o, std::u32string(trim(r.replacement())), r.etype());
        memory_.add_fake(r.replacement());
        memory_.add_original(r.original());
        reps.push_back(r);
      }
      // The new finds were appended at the end, so the order by position has to be restored.
      std::stable_sort(reps.begin(), reps.end(),
                       [](const Replacement& x, const Replacement& y) { return x.start() < y.start(); });
      return reps;
    } catch (const std::exception& e) {
      if (engine_failed_) throw;
      rule_failed(pno, "form fields", e);
      return reps;
    }
  }

  // Columns of names completed and columns of codes learnt from the page's
  // layout. A failure other than the engine's leaves the plan as it was and
  // the page is reported.
  std::vector<Replacement> table_columns(const PageText& pt, const std::vector<Seg>& segs,
                                         std::vector<Replacement> reps, int pno) {
    engine_failed_ = false;
    try {
      auto stand_in = [&](std::u32string_view v, const std::string& etype) {
        return engine_call([&] { return engine_.replace_value(v, etype); });
      };
      // The namespace is spelled out because this member function hides the free function of the
      // same name.
      return pdf::table_columns(pt.text, page_pieces(pt, segs), reps, stand_in, references_);
    } catch (const std::exception& e) {
      if (engine_failed_) throw;
      rule_failed(pno, "table columns", e);
      return reps;
    }
  }

  // Reports the page for checking, naming the rule and whether memory ran out. The exception's own
  // text is not passed on.
  void rule_failed(int pno, const std::string& rule, const std::exception& e) {
    bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    warn("page " + std::to_string(pno + 1) + ": " + rule + " not checked (" +
             (memory ? "out of memory" : "the rule failed") + ")",
         true);
  }

  // Runs an engine call; its error fails the file, never the rule alone.
  template <class F>
  std::invoke_result_t<F> engine_call(F&& f) {
    // Marks the failure and lets it go on. The catch blocks of the rules look at the mark: they
    // rethrow an engine error and turn others into a warning.
    try {
      return f();
    } catch (...) {
      engine_failed_ = true;
      throw;
    }
  }
  bool engine_failed_ = false;

  // Go by `pos` when locating an item. For an item made by `wrapped`, the start and end inside
  // `rep` count in the joined second reading and do not fit the page text.
  struct Item {
    std::vector<size_t> pos;  // positions of the page text the value covers
    Replacement rep;
  };

  // Values that run across a paragraph's line wrap (a phone number whose
  // area code ends one line, a name whose surname opens the next), found in
  // a second reading that joins wrapped lines; they replace the narrower
  // pieces of the first reading that they wholly cover.
  std::vector<Item> wrapped(const PageText& pt, const std::vector<Seg>& segs, std::vector<Item> items) {
    std::vector<size_t> wraps = soft_wraps(segs);
    if (wraps.empty()) return items;
    // The words are copied out: the reading they are cut from is a temporary.
    auto words_of = [&](size_t i) {
      std::u32string line = reading(segs[i], 0, segs[i].text.size());
      std::vector<std::u32string> words;
      for (std::u32string_view w : blank_words(line)) words.emplace_back(w);
      return words;
    };
    std::set<size_t> candidates;
    for (size_t i : wraps) {
      auto a = words_of(i), b = words_of(i + 1);
      if (a.size() < 2 || b.size() < 2) {
        if (a.empty() || b.empty()) continue;
      }
      // The last two words before the wrap and the first two after it. A digit, a capital or an @
      // among them, or a hyphen at the break, makes the wrap worth a second look: "call 030"
      // followed by "1234567 today" qualifies.
      std::u32string near;
      for (size_t k = a.size() >= 2 ? a.size() - 2 : 0; k < a.size(); ++k) near += a[k];
      for (size_t k = 0; k < b.size() && k < 2; ++k) near += b[k];
      bool marked = std::any_of(near.begin(), near.end(), [](char32_t c) { return is_digit(c) || is_upper(c) || c == U'@'; });
      if (marked || break_hyphen(a.back()) > 0) candidates.insert(i);
    }
    // Without a promising wrap the second reading and its engine call are spared.
    if (candidates.empty()) return items;

    // The second reading, segment by segment in MuPDF's order.
    std::u32string text;
    // Runs parallel to `text`, one entry per character, so the two must grow and shrink together.
    std::vector<std::pair<int, int>> where;  // (segment, character) or (-1, -1)
    std::map<size_t, std::vector<std::pair<int, int>>> removed;  // join position -> characters left out
    std::set<size_t> wrap_set(wraps.begin(), wraps.end());
    for (size_t i = 0; i < segs.size(); ++i) {
      const Seg& s = segs[i];
      size_t from = 0;
      if (i > 0) {
        if (wrap_set.count(i - 1)) {
          const Seg& prev = segs[i - 1];
          std::u32string rest = reading(s, 0, s.text.size());
          std::u32string_view rest_v = rest;
          while (!rest_v.empty() && is_space(rest_v.front())) rest_v.remove_prefix(1);
          // A word broken by a hyphen is joined: blanks and hyphens leave the end of the text and
          // are noted under the join position. "Schnei-" and "der" become "Schneider", with the
          // hyphen stored under 6. In the next branch a hyphen that belongs to the value stays, so
          // "030-" and "1234" read "030-1234".
          if (dehyphen(reading(prev, 0, prev.text.size()), rest_v) != 0) {
            std::vector<std::pair<int, int>> cut;
            while (!text.empty() && is_space(text.back()) && where.back().first >= 0) {
              cut.push_back(where.back());
              text.pop_back();
              where.pop_back();
            }
            std::vector<std::pair<int, int>> hyph;
            while (!text.empty() && is_hyphen(text.back()) && where.back().first >= 0) {
              hyph.push_back(where.back());
              text.pop_back();
              where.pop_back();
            }
            hyph.insert(hyph.end(), cut.begin(), cut.end());
            removed[text.size()] = hyph;
            while (from < s.text.size() && is_space(s.text[from])) ++from;
          } else if (!text.empty() && is_hyphen(text.back()) && !rest_v.empty() &&
                     (is_letter(rest_v.front()) || is_digit(rest_v.front()))) {
            while (from < s.text.size() && is_space(s.text[from])) ++from;
          } else {
            // An ordinary wrap reads as one space, which belongs to no character of the page.
            text += U' ';
            where.push_back({-1, -1});
          }
        } else {
          // Segments not joined by a wrap stay on separate lines, so values are not pieced
          // together across them.
          text += U'\n';
          where.push_back({-1, -1});
        }
      }
      for (size_t c = from; c < s.text.size(); ++c) {
        if (s.skip.count(c)) continue;
        // One character for one, so that `where` keeps its step with the text.
        text += is_hspace(s.text[c]) ? U' ' : s.text[c];
        where.push_back({static_cast<int>(i), static_cast<int>(c)});
      }
    }
    // The engine is asked directly here; what is accepted is entered in memory_ further down.
    // Values the memory already knows are searched for separately.
    std::vector<Replacement> found = engine_.plan(text);
    for (auto& r : memory_.known_in(text)) found.push_back(r);

    // Leads from a segment character back to its position in the page text, the reverse of pt.map.
    std::map<std::pair<int, int>, size_t> first_pos;
    for (size_t p = 0; p < pt.map.size(); ++p)
      if (pt.map[p].seg >= 0) first_pos.emplace(std::pair{pt.map[p].seg, pt.map[p].ch}, p);

    for (const auto& r : found) {
      std::vector<std::pair<int, int>> chars;
      for (size_t p = r.start(); p < r.end() && p < where.size(); ++p) {
        if (where[p].first >= 0) chars.push_back(where[p]);
        // Characters cut at a join inside the value belong to it and must go with it. Those cut
        // right at its start stand before the value and are left alone.
        if (p > r.start()) {
          auto cut = removed.find(p);
          if (cut != removed.end()) chars.insert(chars.end(), cut->second.begin(), cut->second.end());
        }
      }
      std::set<int> in_segs;
      for (auto c : chars) in_segs.insert(c.first);
      // Kept only if the value touches both sides of a candidate wrap. Values within one line were
      // already found in the first reading.
      bool across = in_segs.size() >= 2 && std::any_of(in_segs.begin(), in_segs.end(), [&](int sg) {
                      return candidates.count(static_cast<size_t>(sg)) && in_segs.count(sg + 1);
                    });
      if (!across) continue;
      std::vector<size_t> pos;
      for (auto c : chars) {
        auto it = first_pos.find(c);
        if (it != first_pos.end()) pos.push_back(it->second);
      }
      // Cut characters were added out of order, and later steps rely on sorted positions without
      // repeats.
      std::sort(pos.begin(), pos.end());
      pos.erase(std::unique(pos.begin(), pos.end()), pos.end());
      if (pos.empty()) continue;
      std::set<size_t> mine(pos.begin(), pos.end());
      bool drop = false;
      std::vector<size_t> overlapping;
      for (size_t k = 0; k < items.size(); ++k) {
        bool shares = std::any_of(items[k].pos.begin(), items[k].pos.end(), [&](size_t p) { return mine.count(p); });
        if (!shares) continue;
        bool inside = std::all_of(items[k].pos.begin(), items[k].pos.end(), [&](size_t p) { return mine.count(p); });
        // The wider find may only swallow items it covers entirely and exceeds in length. With an
        // old item on 10 to 14, a find on 10 to 14 and 16 to 22 replaces it, while one on 12 to 22
        // is given up.
        if (!inside || items[k].pos.size() >= pos.size()) drop = true;
        overlapping.push_back(k);
      }
      if (drop) continue;
      // Erased from the highest index down, so the remaining indexes stay valid.
      for (auto k = overlapping.rbegin(); k != overlapping.rend(); ++k) items.erase(items.begin() + static_cast<long>(*k));
      memory_.add_fake(r.replacement());
      memory_.add_original(r.original());
      std::u32string o(trim(r.original()));
      if (o.size() >= 4 && !memory_.known(o)) memory_.remember(o, std::u32string(trim(r.replacement())), r.etype());
      items.push_back({pos, r});
    }
    // Joined values were appended at the end; sorting by first position puts them back in page
    // order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.pos.front() < b.pos.front(); });
    return items;
  }

  // A company's letterhead, sender or addressee block, and the blocks
  // standing beside it in its letterhead or footer row, keep its own
  // details (a person's name in it is still replaced); a company number
  // kept once is the company's wherever the file repeats it. A failure of
  // the rule leaves the plan as it was.
  std::vector<Replacement> company_blocks(const PageText& pt, const std::vector<Seg>& segs,
                                         std::vector<Replacement> reps) {
    std::u32string_view text = pt.text;
    if (reps.empty()) return reps;
    try {
      std::vector<TypedRange> spans;
      for (const auto& r : reps) spans.push_back({r.start(), r.end(), r.etype()});
      std::vector<KeptRange> keeps = block_keeps(pt, segs, spans);
      // Two rules name ranges to keep, and either of them is enough to spare a value.
      for (KeptRange& k : imprint_ranges(text, page_pieces(pt, segs), spans)) keeps.push_back(std::move(k));
      std::vector<Replacement> out;
      for (const auto& r : reps) {
        // The value must lie wholly inside a kept range that lists its type, so a name in a
        // letterhead is still replaced unless the range lists names as well.
        bool kept = std::any_of(keeps.begin(), keeps.end(), [&](const KeptRange& k) {
          return r.start() >= k.start && r.end() <= k.end && k.types.count(r.etype());
        });
        if (!kept || owner_number(r.original())) {
          out.push_back(r);
          continue;
        }
        std::u32string o(trim(r.original()));
        // Without this the value could still be replaced elsewhere from memory.
        memory_.forget(o);
        size_t digits = static_cast<size_t>(std::count_if(o.begin(), o.end(), is_decimal));
        // Stored without blanks, so that differently spaced prints of a number match. With fewer
        // than six digits it is kept in this block only and not wherever it recurs.
        if (company_value_type(r.etype()) && digits >= 6) company_values_.insert(no_spaces(o));
      }
      return drop_company_values(text, std::move(out));
    } catch (const std::exception&) {
      return reps;
    }
  }

  // The company-block walk reads the page's lines in text order; a line
  // that does not stand right below the one before it (within 1.9 sizes
  // down, left edges within one size) starts a new block, so a letterhead
  // never runs on into the letter under it. A paragraph's wrapped lines are
  // read as the one line they are: a firm named at a line's end in a
  // sentence would otherwise begin the next line and claim what follows.
  static std::vector<KeptRange> block_keeps(const PageText& pt, const std::vector<Seg>& segs,
                                            const std::vector<TypedRange>& spans) {
    // `start` and `end` are offsets in the page text, `out` is where the line begins in the
    // rebuilt text. `first` is its first character that belongs to a segment, null for a line
    // without one.
    struct Line {
      size_t start = 0, end = 0, out = 0;
      const Char* first = nullptr;
      int first_seg = -1, last_seg = -1;
    };
    std::vector<Line> pieces;
    size_t start = 0;
    // Runs one step past the last character, so that a last line without a line feed is closed
    // too.
    for (size_t i = 0; i <= pt.text.size(); ++i) {
      if (i < pt.text.size() && pt.text[i] != U'\n') continue;
      Line p{start, i, 0, nullptr};
      for (size_t k = start; k < i; ++k) {
        if (pt.map[k].seg < 0) continue;
        if (!p.first) {
          p.first = &segs[static_cast<size_t>(pt.map[k].seg)].chars[static_cast<size_t>(pt.map[k].ch)];
          p.first_seg = pt.map[k].seg;
        }
        p.last_seg = pt.map[k].seg;
      }
      pieces.push_back(p);
      start = i + 1;
    }
    auto below = [](const Line& a, const Line& b) {
      if (!a.first || !b.first) return false;
      double size = a.first->size() > 0 ? a.first->size() : 10;
      // Page coordinates grow downwards. At size 10 the next line must start more than 3 and at
      // most 19 units lower.
      double down = b.first->origin[1] - a.first->origin[1];
      return down > 0.3 * size && down <= 1.9 * size && std::fabs(b.first->bbox[0] - a.first->bbox[0]) <= size;
    };
    std::set<int> wraps;
    for (size_t i : soft_wraps(segs)) wraps.insert(static_cast<int>(i));
    // Only a line as long as a paragraph's is taken as wrapped: a narrow
    // letterhead column's widest line reaches its column's edge too.
    auto wrapped = [&](const Line& a, const Line& b) {
      return a.end - a.start >= 50 && a.last_seg >= 0 && b.first_seg == a.last_seg + 1 && wraps.count(a.last_seg);
    };
    std::u32string blocked;
    for (size_t k = 0; k < pieces.size(); ++k) {
      // The separator tells the block rule how lines belong together: a space for a wrapped
      // sentence, a line feed within a block, an empty line between blocks.
      if (k) blocked += wrapped(pieces[k - 1], pieces[k]) ? U" " : below(pieces[k - 1], pieces[k]) ? U"\n" : U"\n\n";
      pieces[k].out = blocked.size();
      blocked += pt.text.substr(pieces[k].start, pieces[k].end - pieces[k].start);
    }
    // Lines are copied unchanged, so a position moves by one fixed amount per line: with start 40
    // and out 41, position 45 becomes 46. An offset equal to the line's end is accepted because
    // ranges end one past their last character.
    auto to_blocked = [&](size_t pos) {
      for (const Line& p : pieces)
        if (pos >= p.start && pos <= p.end) return p.out + (pos - p.start);
      return blocked.size();
    };
    std::vector<TypedRange> moved;
    for (const auto& s : spans) moved.push_back({to_blocked(s.start), to_blocked(s.end), s.etype});
    std::vector<KeptRange> out;
    // A kept range of a line read from wrapped lines is kept on each of them.
    for (const KeptRange& k : company_block_keeps(blocked, moved))
      for (const Line& p : pieces) {
        // The part of the kept range that falls on this line, moved back to page offsets. An empty
        // overlap is dropped unless the range was empty itself and sits at that very point.
        size_t a = std::max(k.start, p.out), b = std::min(k.end, p.out + (p.end - p.start));
        if (a < b || (a == b && k.start == k.end && k.start == a))
          out.push_back({p.start + (a - p.out), p.start + (b - p.out), k.types});
      }
    return out;
  }

  static bool company_value_type(const std::string& t) {
    return t == "IBAN" || t == "PHONE" || t == "TAX_ID" || t == "ID_NUMBER" || t == "ACCOUNT_NUMBER";
  }
  static std::u32string no_spaces(std::u32string_view s) {
    std::u32string out;
    for (char32_t c : s)
      if (!is_space(c)) out += c;
    return out;
  }

  // Withdraws replacements of numbers already known as a company's, and any city found on the same
  // line, which is then taken as part of the company's details.
  std::vector<Replacement> drop_company_values(std::u32string_view text, std::vector<Replacement> reps) {
    if (company_values_.empty()) return reps;
    std::vector<std::pair<size_t, size_t>> lines;  // lines holding a company value
    std::vector<Replacement> out;
    for (const auto& r : reps) {
      if (company_value_type(r.etype()) && company_values_.count(no_spaces(trim(r.original())))) {
        // Finds the line around the value: just after the line feed before it, or 0, up to the
        // next line feed or the end of the text.
        size_t lo = text.rfind(U'\n', r.start() ? r.start() - 1 : 0);
        lo = lo == std::u32string_view::npos ? 0 : lo + 1;
        size_t hi = text.find(U'\n', r.end());
        lines.emplace_back(lo, hi == std::u32string_view::npos ? text.size() : hi);
        continue;
      }
      out.push_back(r);
    }
    std::erase_if(out, [&](const Replacement& r) {
      return r.etype() == "CITY" && std::any_of(lines.begin(), lines.end(), [&](auto l) {
               return r.start() >= l.first && r.end() <= l.second;
             });
    });
    return out;
  }

  // The stand-in split over the segments a value spans, each keeping about
  // its length (a word broken at a line end broken the same way).
  static std::vector<std::u32string> distribute(const std::u32string& sub,
                                                const std::vector<std::pair<int, std::vector<size_t>>>& pieces,
                                                const std::vector<Seg>& segs) {
    // The old wording per segment, trimmed, in the order of the pieces; the shares come back in
    // that order and text_pass pairs them by index.
    std::vector<std::u32string> olds;
    for (const auto& [seg, idx] : pieces) {
      const Seg& s = segs[static_cast<size_t>(seg)];
      std::u32string orig;
      for (size_t i : idx) orig += s.text[i];
      olds.emplace_back(trim(orig));
    }
    return pdf::distribute(sub, olds);
  }

  // A blank listed in `skip` is not part of the reading, so it does not end a word.
  static bool word_end(const Seg& s, size_t i) { return is_space(s.text[i]) && !s.skip.count(i); }

  // Edits widened to whole words and merged; an edit that leaves the
  // stretch as it reads is dropped.
  void clusters(const Seg& s, std::vector<Job>& list, std::vector<Job>& jobs) {
    // The grouping below compares an edit with the last one of the last group only, which works
    // because the list is sorted by start.
    std::sort(list.begin(), list.end(), [](const Job& x, const Job& y) { return x.a < y.a; });
    // Edits whose widened stretches overlap form one cluster; its new text
    // is the stretch with each edit's characters swapped for its piece.
    struct Cluster {
      // `a` and `b` bound the widened stretch; the pointers lead into the caller's list, which
      // must not change until the groups are written out.
      size_t a, b;
      std::vector<const Job*> edits;
    };
    std::vector<Cluster> groups;
    for (const Job& j : list) {
      size_t a = j.a, b = j.b;
      while (a > 0 && !word_end(s, a - 1)) --a;
      while (b + 1 < s.text.size() && !word_end(s, b + 1)) ++b;
      // In "Jane-Doe" with edits on 0 to 3 and 5 to 7, both widen to 0 to 7. The second starts
      // after the first ends, so they share one cluster and the hyphen between them is kept.
      if (!groups.empty() && a <= groups.back().b && j.a > groups.back().edits.back()->b) {
        groups.back().b = std::max(groups.back().b, b);
        groups.back().edits.push_back(&j);
        continue;
      }
      if (!groups.empty() && j.a <= groups.back().edits.back()->b) continue;  // overlapping edits: the first stands
      groups.push_back({a, b, {&j}});
    }
    for (const Cluster& g : groups) {
      std::u32string text;
      size_t pos = g.a;
      for (const Job* e : g.edits) {
        // Text between edits is copied as it reads, and the edited characters give way to their
        // piece.
        text += reading(s, pos, e->a) + e->text;
        pos = e->b + 1;
      }
      text += reading(s, pos, g.b + 1);
      if (text == reading(s, g.a, g.b + 1)) continue;
      jobs.push_back({g.edits.front()->seg, g.a, g.b, text});
    }
  }

  // The characters from `a` up to but not including `b` as they read, leaving out those in `skip`.
  // An end beyond the text is cut off.
  static std::u32string reading(const Seg& s, size_t a, size_t b) {
    std::u32string out;
    for (size_t i = a; i < b && i < s.text.size(); ++i)
      if (!s.skip.count(i)) out += s.text[i];
    return out;
  }

  // Thin boxes through the centres of the glyphs rather than their full boxes, so that the marks
  // stay clear of neighbouring lines and letters. Blanks and synthetic characters have no glyph to
  // remove.
  static std::vector<Box> removal_rects(const Seg& s, size_t a, size_t b) {
    std::vector<const Char*> chars;
    double smallest = 1e300;
    for (size_t i = a; i <= b && i < s.chars.size(); ++i) {
      const Char& c = s.chars[i];
      if (is_space(c.c) || c.synthetic) continue;
      chars.push_back(&c);
      if (c.size() > 0) smallest = std::min(smallest, c.size());
    }
    if (chars.empty()) return {};
    if (smallest == 1e300) smallest = 10;
    // For a smallest size of 10 the box reaches 0.8 units beyond the centres.
    double pad = 0.08 * smallest;
    auto cx = [](const Char* c) { return (c->bbox[0] + c->bbox[2]) / 2; };
    auto cy = [](const Char* c) { return (c->bbox[1] + c->bbox[3]) / 2; };
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Char* c : chars) {
      x0 = std::min(x0, cx(c));
      x1 = std::max(x1, cx(c));
      y0 = std::min(y0, cy(c));
      y1 = std::max(y1, cy(c));
    }
    bool line = (y1 - y0) < pad || (x1 - x0) < pad;
    // Horizontal or vertical text fits in one narrow strip. On a slant, the box around all centres
    // would also cover text beside the line, so each glyph gets its own.
    if (line) return {{x0 - pad, y0 - pad, x1 + pad, y1 + pad}};
    std::vector<Box> out;
    for (const Char* c : chars) out.push_back({cx(c) - pad, cy(c) - pad, cx(c) + pad, cy(c) + pad});
    return out;
  }

  // The glyphs of the jobs that are still drawn after the removal.
  static size_t survivors(const std::vector<Seg>& before, const std::vector<Job>& jobs,
                          const std::vector<Seg>& after) {
    size_t left = 0;
    for (const Job& j : jobs) {
      const Seg& s = before[static_cast<size_t>(j.seg)];
      for (size_t i = j.a; i <= j.b && i < s.chars.size(); ++i) {
        const Char& c = s.chars[i];
        if (is_space(c.c) || c.synthetic) continue;
        double x = (c.bbox[0] + c.bbox[2]) / 2, y = (c.bbox[1] + c.bbox[3]) / 2;
        // The same character within this distance of the old centre counts as still drawn: 3.6
        // units at size 12, and at least 0.5. Callers only ask whether the count is zero.
        double tol = std::max(0.5, 0.3 * c.size());
        for (const Seg& t : after)
          for (const Char& d : t.chars)
            if (d.c == c.c && std::fabs((d.bbox[0] + d.bbox[2]) / 2 - x) < tol &&
                std::fabs((d.bbox[1] + d.bbox[3]) / 2 - y) < tol)
              ++left;
      }
    }
    return left;
  }

  void overlay(int pno, const std::vector<Seg>& segs, const std::vector<Job>& jobs) {
    ++overlay_pages_;
    std::vector<Box> invisible;
    for (const TracedGlyph& g : doc_.trace(pno))
      if (g.invisible) invisible.push_back({g.x0, g.y0, g.x1, g.y1});
    // The found glyphs leave the page's own stream where that keeps every
    // other glyph in place; else MuPDF takes out what lies under marks.
    std::vector<CharSpan> spans;
    for (const Job& j : jobs) spans.push_back({j.seg, j.a, j.b});
    std::string why;
    const bool struck = strike_text(doc_, pno, segs, spans, &why);
    // text_pass has just pushed this page's entry; the check keeps the note from landing on
    // another page.
    if (!roads_.empty() && roads_.back().page == pno + 1) roads_.back().removal = struck ? "in-stream" : why;
    if (!struck) {
      std::vector<Box> rects;
      for (const Job& j : jobs) {
        auto r = removal_rects(segs[static_cast<size_t>(j.seg)], j.a, j.b);
        rects.insert(rects.end(), r.begin(), r.end());
      }
      marked_removal(pno, rects);
    }
    // A glyph MuPDF did not take out under its thin mark is taken out under
    // its whole box; one that still stays makes the page not checked.
    std::vector<Seg> after = page_segments(doc_, pno);
    if (survivors(segs, jobs, after)) {
      std::vector<Box> boxes;
      for (const Job& j : jobs) {
        const Seg& s = segs[static_cast<size_t>(j.seg)];
        for (size_t i = j.a; i <= j.b && i < s.chars.size(); ++i) {
          const Char& c = s.chars[i];
          if (is_space(c.c) || c.synthetic) continue;
          // The mark keeps the middle 40 percent of the glyph's width at full height: a box from
          // 100 to 110 becomes 103 to 107, which stays off the letters beside it.
          double w = (c.bbox[2] - c.bbox[0]) * 0.3;
          boxes.push_back({c.bbox[0] + w, c.bbox[1], c.bbox[2] - w, c.bbox[3]});
        }
      }
      marked_removal(pno, boxes);
      after = page_segments(doc_, pno);
      if (survivors(segs, jobs, after))
        warn("page " + std::to_string(pno + 1) + ": some found text could not be removed, not checked", true);
    }
    PageSpace space = page_space(doc_, pno);
    std::string content;
    for (const Job& j : jobs) write(pno, segs[static_cast<size_t>(j.seg)], j, invisible, space, content);
    if (!content.empty()) append_content(doc_, pno, content);
  }

  // MuPDF's removal rewrites the whole page stream and can move text it
  // keeps: a page where it did is reported.
  void marked_removal(int pno, const std::vector<Box>& boxes) {
    // The trace before the removal is needed for comparison: the page is reported if the glyphs
    // left over are not where they were.
    std::vector<TracedGlyph> before = doc_.trace(pno);
    remove_text(doc_, pno, boxes);
    if (!kept_in_place(before, doc_.trace(pno)))
      warn("page " + std::to_string(pno + 1) + ": text around the removed values may have moved, not checked", true);
  }

  void write(int pno, const Seg& s, const Job& j, const std::vector<Box>& invisible, const PageSpace& space,
             std::string& content) {
    std::vector<std::vector<const Char*>> old_words;
    std::vector<const Char*> cur;
    for (size_t i = j.a; i <= j.b && i < s.chars.size(); ++i) {
      const Char& c = s.chars[i];
      if (is_space(c.c)) {
        if (!cur.empty()) old_words.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(&c);
      }
    }
    if (!cur.empty()) old_words.push_back(cur);
    if (old_words.empty()) return;
    // Font, size rounded to hundredths, colour and flags in one key, so that tiny differences in
    // size do not count as another style.
    auto style = [](const Char* c) {
      const Span* sp = c->span.get();
      return sp ? sp->font + "|" + num(std::round(sp->size * 100) / 100) + "|" + std::to_string(sp->color) + "|" +
                      std::to_string(sp->flags)
                : std::string();
    };
    std::set<std::string> styles;
    for (const auto& w : old_words) styles.insert(style(w.front()));
    std::vector<std::u32string_view> new_words = blank_words(j.text);
    // With mixed styles and equal word counts, each new word takes the place and style of its old
    // one, as when a bold first name precedes a plain surname. Otherwise the whole text is drawn
    // in the style of the first character.
    if (styles.size() > 1 && new_words.size() == old_words.size()) {
      for (size_t k = 0; k < old_words.size(); ++k)
        place(pno, s, old_words[k], std::u32string(new_words[k]), invisible, space, content);
      return;
    }
    std::vector<const Char*> all;
    for (const auto& w : old_words) all.insert(all.end(), w.begin(), w.end());
    std::u32string t(trim(j.text));
    if (!t.empty()) place(pno, s, all, t, invisible, space, content);
  }

  void place(int pno, const Seg& s, const std::vector<const Char*>& chars, const std::u32string& txt,
             const std::vector<Box>& invisible, const PageSpace& space, std::string& content) {
    const Char& first = *chars.front();
    Span span = first.span ? *first.span : Span{};
    double size = span.size > 0 ? span.size : 10;
    Fonts::Choice choice = fonts_.choose(pno, span, txt);
    // May turn the choice from a standard font into a program, so the metrics and codes below must
    // be taken from `choice` after this call.
    std::string res = fonts_.resource(pno, choice);
    if (res.empty()) {
      warn("page " + std::to_string(pno + 1) + ": a stand-in could not be drawn", false);
      return;
    }
    const FontProgram* metrics = choice.program ? choice.program : fonts_.base(choice.base14);
    double dx = s.dir[0], dy = s.dir[1];
    double ox = first.origin[0], oy = first.origin[1];
    const Char& last = *chars.back();
    double avail = 0;
    for (double x : {last.bbox[0], last.bbox[2]})
      for (double y : {last.bbox[1], last.bbox[3]}) avail = std::max(avail, (x - ox) * dx + (y - oy) * dy);
    double natural = metrics ? metrics->text_length(txt) * size : 0;
    std::u32string old;
    for (const Char* c : chars) old += c->c;
    double old_natural = metrics && !is_blank(old) ? metrics->text_length(old) * size : 0;
    double scale = 1;
    // Compares the old text's room with its width in the new font and carries the difference over,
    // within 0.6 and 1.15; up to 4 percent is ignored.
    if (old_natural > 0 && avail > 0 && std::fabs(avail / old_natural - 1) > 0.04)
      scale = std::clamp(avail / old_natural, 0.6, 1.15);
    if (natural > 0 && avail > 0 && natural * scale > avail + 0.001) scale = std::max(0.25, avail / natural);

    double cxm = (first.bbox[0] + first.bbox[2]) / 2, cym = (first.bbox[1] + first.bbox[3]) / 2;
    bool hidden = std::any_of(invisible.begin(), invisible.end(), [&](const Box& b) {
      return cxm >= b.x0 && cxm <= b.x1 && cym >= b.y0 && cym <= b.y1;
    });

    std::string codes;
    if (choice.program) {
      for (char32_t c : txt) {
        int g = choice.program->glyph(c);
        // Recorded so that subset_added keeps the outline of this glyph.
        fonts_.drawn(choice.program, c, g);
        codes += static_cast<char>((g >> 8) & 0xFF);
        codes += static_cast<char>(g & 0xFF);
      }
    } else {
      auto bytes = encode_codec(txt, "cp1252");
      if (!bytes) return;
      codes = *bytes;
    }
    // Into content space: the origin, the writing direction and the size.
    fz_point o = fz_transform_point(fz_make_point(static_cast<float>(ox), static_cast<float>(oy)), space.to_content);
    // Transformed as a vector, so the page's offset does not enter; it is then brought to length 1
    // because its scale is already in `csize`.
    fz_point u = fz_transform_vector(fz_make_point(static_cast<float>(dx), static_cast<float>(dy)), space.to_content);
    double len = std::hypot(u.x, u.y);
    double ux = len > 0 ? u.x / len : 1, uy = len > 0 ? u.y / len : 0;
    double csize = size * fz_matrix_expansion(space.to_content);

    int color = span.color;
    // The colour is packed as 0xRRGGBB: 0xFF8000 gives 1, 0.50196 and 0.
    double r = ((color >> 16) & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = (color & 0xFF) / 255.0;
    // The closing Q undoes the colour, opacity and text mode set in between, so nothing carries
    // over to what is drawn next.
    std::string piece = "q\n";
    if (span.alpha >= 0 && span.alpha < 1) {
      pdf_obj* gs = add_opacity(doc_, span.alpha);
      std::string name = add_page_resource(doc_, pno, "ExtGState", "TWGS", gs, true);
      // Releases the reference held here; the page's resources keep their own.
      pdf_drop_obj(doc_.ctx(), gs);
      if (!name.empty()) piece += "/" + name + " gs\n";
    }
    piece += num(r) + " " + num(g) + " " + num(b) + " rg\nBT\n/" + res + " " + num(csize) + " Tf\n";
    // Text mode 3 draws nothing but leaves the text selectable and searchable.
    if (hidden) piece += "3 Tr\n";
    // The scale acts along the writing direction only, so letters get narrower but not lower.
    // Horizontal text at scale 0.9 gives "0.9 0 0 1 x y Tm".
    piece += num(scale * ux) + " " + num(scale * uy) + " " + num(-uy) + " " + num(ux) + " " + num(o.x) + " " +
             num(o.y) + " Tm\n" + hex(codes) + " Tj\nET\nQ\n";
    content += piece;
  }

  void metadata() {
    std::map<std::string, std::string> info;
    try {
      info = info_strings(doc_);
    } catch (const PdfError&) {
      warn("document information not checked", true);
      return;
    }
    // Custom keys are read by the object walk, with the person-key rule.
    static const std::set<std::string> standard = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"};
    for (const auto& [key, value] : info) {
      if (!standard.count(key)) continue;
      std::string low = lower_ascii(key);
      // The author is read as a person's name even without other signs, while producer and creator
      // are treated as names of software.
      bool person = low == "author";
      bool software = low == "producer" || low == "creator";
      std::u32string v = from_utf8(value);
      std::u32string out = memory_.redact_str(v, person, software);
      // Written back only when changed, so untouched entries keep their original form.
      if (out != v) set_info_string(doc_, key, to_utf8(out));
    }
  }

  // One pass over every object: what the handler does not read is reported.
  void walk_objects() {
    fz_context* ctx = doc_.ctx();
    int n = 0, info = 0;
    guarded(ctx, "the PDF is damaged", [&] {
      n = pdf_xref_len(ctx, doc_.raw());
      // The number of the Info dictionary, which the loop passes over.
      info = pdf_to_num(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc_.raw()), PDF_NAME(Info)));
    });
    for (int x = 1; x < n; ++x) {
      if (x == info) continue;
      // Tells classify which object it is in, as the number is not part of the object it receives.
      classified_ = x;
      try {
        guarded(ctx, "an object cannot be read", [&] {
          pdf_obj* obj = pdf_load_object(ctx, doc_.raw(), x);
          // The object is released even when classify fails midway; the error then goes on to the
          // enclosing guarded call and the object is skipped.
          fz_try(ctx) { classify(obj, 0); }
          fz_always(ctx) { pdf_drop_obj(ctx, obj); }
          fz_catch(ctx) { fz_rethrow(ctx); }
        });
      } catch (const PdfError&) {
      }
    }
    // Inline images are not read yet.
    if (!unread_inline_pages_.empty()) gaps_found_.insert(Gap::pictures);
    // A stamp no page shows, or a pattern no page reaches that draws text.
    for (int x : unreached_) {
      try {
        // Checked after the walk, since these helpers can throw C++ exceptions, which must not
        // cross MuPDF's own error handling.
        if (doc_.name(doc_.get(doc_.object(x), "Subtype")) == "Stamp" || has_show(doc_, x))
          gaps_found_.insert(Gap::patterns);
      } catch (const PdfError&) {
      }
    }
    // Reported at the end from a set, so each kind appears once and in the order of the enum.
    for (Gap g : gaps_found_) gap(g);
  }

  // Plain C over MuPDF objects (runs inside a guarded call): marks the gaps
  // an object shows.
  void classify(pdf_obj* obj, int depth) {
    fz_context* ctx = doc_.ctx();
    // The depth limit bounds the recursion through nested dictionaries; deeper levels are not
    // looked at.
    if (depth > 8 || !pdf_is_dict(ctx, obj)) return;
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    pdf_obj* sub = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
    const char* t = pdf_to_name(ctx, type);
    // pdf_to_name gives an empty string for anything that is not a name, so the comparisons below
    // need no null check.
    const char* st = pdf_to_name(ctx, sub);
    // Patterns and stamps the page walk reached were read; others are
    // looked at after the walk.
    if (depth == 0 && !substreams_read_.count(classified_) &&
        (pdf_to_int(ctx, pdf_dict_get(ctx, obj, PDF_NAME(PatternType))) == 1 || !std::strcmp(st, "Stamp")))
      unreached_.push_back(classified_);
    if (skipped_type(t)) return;
    int len = pdf_dict_len(ctx, obj);
    for (int i = 0; i < len; ++i) {
      const char* key = pdf_to_name(ctx, pdf_dict_get_key(ctx, obj, i));
      if (skipped_key(key)) continue;
      pdf_obj* v = pdf_dict_get_val(ctx, obj, i);
      // Indirect objects are visited by the walk under their own number. Not following them here
      // also rules out endless loops through references that form a circle.
      if (pdf_is_indirect(ctx, v)) continue;
      if (pdf_is_dict(ctx, v)) {
        classify(v, depth + 1);
      } else if (pdf_is_array(ctx, v)) {
        int alen = pdf_array_len(ctx, v);
        for (int k = 0; k < alen; ++k) {
          pdf_obj* item = pdf_array_get(ctx, v, k);
          if (pdf_is_indirect(ctx, item)) continue;
          if (pdf_is_dict(ctx, item)) classify(item, depth + 1);
        }
      }
    }
  }

  Document& doc_;
  HandlerEngine& engine_;
  FileStats& stats_;
  FileMemory memory_;
  Fonts fonts_;
  InlineEditor inline_;
  FileSets sets_;
  DocumentStrings strings_;

 public:
  Attachments attachments_;

 private:
  Interactive interactive_;

 public:
  Images images_;

 private:
  // Pages for which images_.page reported pictures it did not read; one is enough for the picture
  // gap.
  std::set<int> unread_inline_pages_;

 public:
  int thumbnails_removed_ = 0;

 private:
  // Lives as long as the document, so a reference recognised on one page is known on the following
  // ones.
  References references_;
  // Kinds already reported, whereas gaps_found_ collects those the object walk comes across and
  // reports when it is done.
  std::set<Gap> gaps_;
  std::set<Gap> gaps_found_;
  std::set<int> substreams_read_;
  int classified_ = 0;  // the object the walk is classifying
  std::vector<int> unreached_;
  // Company numbers without blanks. They are entered as their blocks are met, so they take effect
  // from that page on.
  std::set<std::u32string> company_values_;
};

// A size that cannot be read counts as not empty, which leaves the error to the opening step.
bool empty_file(const fs::path& src) {
  std::error_code ec;
  auto size = fs::file_size(src, ec);
  return !ec && size == 0;
}

// Looks for the marker anywhere in the first 1024 bytes, so a few bytes in front of it do no harm.
// The buffer is cut to what was read; an unreadable file gives an empty one and fails the test.
bool pdf_signature(const fs::path& src) {
  std::ifstream in(src, std::ios::binary);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head.find("%PDF-") != std::string::npos;
}

// Puts the reasons for a failed opening into words for the user. Limit errors and "too many"
// errors pass unchanged; what remains is reported as damage, with its detail kept.
Document open_pdf(const fs::path& src) {
  if (!pdf_signature(src)) throw PdfError("not a PDF");
  try {
    return Document::open(src.string());
  } catch (const PdfLimitError&) {
    throw;
  } catch (const PdfError& e) {
    if (e.tw_reason == "the PDF is protected by a password")
      throw PdfError("password-protected PDF: cannot be read without its password");
    if (e.tw_reason.find("too many") != std::string::npos) throw;
    throw PdfError("the PDF is damaged and cannot be opened", e.detail);
  }
}

// Adapter between the general handler interface and process_pdf. It holds no document state, and
// the two pointers are not owned, so they must outlive it.
class PdfHandler : public FormatHandler {
 public:
  PdfHandler(InnerFiles* files, Pictures* pictures) : files_(files), pictures_(pictures) {}
  std::string name() const override { return "pdf"; }
  std::vector<std::string> extensions() const override { return {".pdf"}; }
  FileStats process(const fs::path& src, const fs::path& dst, HandlerEngine& engine) override {
    return process_pdf(src, dst, engine, files_, pictures_);
  }

 private:
  InnerFiles* files_;
  Pictures* pictures_;
};

}  // namespace

FileStats process_pdf(const fs::path& src, const fs::path& dst, HandlerEngine& engine, InnerFiles* files,
                      Pictures* pictures, std::vector<PageRoad>* roads) {
  FileStats stats;
  Json extra = Json::object();
  // An empty file is not an error: it gives an empty copy with zero pages and no warnings.
  if (empty_file(src)) {
    if (dst.has_parent_path()) fs::create_directories(dst.parent_path());
    std::ofstream(dst, std::ios::binary).close();
    stats.message = "";
    extra["warnings"] = Json::array();
    extra["pages"] = 0;
    stats.extra = extra;
    return stats;
  }
  Document doc = open_pdf(src);
  // A file whose page tree gives no page cannot be copied faithfully.
  if (doc.page_count() == 0) throw PdfError("the PDF is damaged and cannot be opened");
  balance_page_tree(doc);
  // Read before anything is changed and handed to the save, which writes the lock into the copy.
  // If it cannot be read, the run goes on and the user is told.
  std::optional<OwnerLock> lock;
  bool lock_lost = false;
  try {
    lock = owner_lock(doc);
  } catch (const PdfError&) {
    lock_lost = true;
  }
  Redactor red(doc, engine, stats, files, pictures);
  if (lock_lost) red.warn("the owner password lock could not be read: the copy is saved without it", false);
  // Everything up to here happens in memory; an error thrown by the run leaves the target
  // untouched.
  red.run();
  if (roads) *roads = red.roads_;

  if (dst.has_parent_path()) fs::create_directories(dst.parent_path());
  // Placed in the target's own folder, so moving it into place stays within one file system.
  fs::path tmp = dst.parent_path() / (".tw-" + dst.filename().string());
  try {
    save_rewrite(doc, tmp.string(), lock);
    tw::replace(tmp, dst);
  } catch (...) {
    std::error_code ec;
    // Uses the error code form, so a failed clean-up does not hide the error that is thrown on.
    fs::remove(tmp, ec);
    throw;
  }

  std::string message;
  // The message carries the first three warnings, joined by "; ". The full list goes into `extra`.
  for (size_t i = 0; i < red.warnings_.size() && i < 3; ++i) message += (i ? "; " : "") + red.warnings_[i];
  stats.message = message;
  extra["pages"] = red.pages_;
  extra["warnings"] = red.warnings_;
  extra["pdf_overlay_pages"] = red.overlay_pages_;
  extra["pdf_inline_pages"] = red.inline_pages_;
  extra["pdf_squeezed"] = red.squeezed();
  extra["ocr_available"] = red.images_.ocr_used;
  extra["images_checked"] = red.images_.checked;
  extra["images_redacted"] = red.images_.redacted;
  extra["joined_images"] = red.images_.joined;
  extra["thumbnails_removed"] = red.thumbnails_removed_;
  if (red.images_.ocr_used) stats.ocr = true;
  // Set only when something was covered, so an unset count stays distinct from zero.
  if (red.images_.boxes > 0) stats.boxes = stats.boxes.value_or(0) + red.images_.boxes;
  Json list = Json::array();
  // Gaps found here come first, then those the attachments reported for themselves. The key is
  // left out when there is nothing to check.
  for (const auto& w : red.to_check_) list.push_back(Json{{"text", w}});
  for (const auto& item : red.attachments_.to_check) list.push_back(item);
  if (!list.empty()) extra["to_check"] = list;
  if (!red.attachments_.left_out.empty()) extra["left_out"] = red.attachments_.left_out;
  stats.extra = extra;
  return stats;
}

std::unique_ptr<FormatHandler> make_pdf_handler(InnerFiles* files, Pictures* pictures) {
  return std::make_unique<PdfHandler>(files, pictures);
}

}  // namespace tw::pdf
