// The field detection pipeline: preparation, choice, sampling, batches and
// solo detection, and the cutting of long text for detection.
#include "formats/text/fields.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/digest.h"
#include "core/regex.h"
#include "core/text.h"
#include "formats/text/decoding.h"
#include "formats/text/passes.h"
#include "formats/text/sweep.h"

namespace tw {
namespace detail {
namespace {

// `_solo` uses this to drop the part of an edit that reaches from a label into a value when that
// part holds only blanks or punctuation.
bool has_letter_or_digit(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c) || is_decimal(c); });
}

void count_all(const std::vector<Edit>& edits, FileStats* stats) {
  if (!stats) return;
  for (const Edit& e : edits) stats->count(e.etype);
}

bool line_separator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// The label prefixes of the labels met so far. The cells of a column share
// one label, so a table's fields ask again and again for a few prefixes; a
// label is compared with those met before rather than cut and joined anew.
class LabelPrefixes {
 public:
  // The returned reference holds only until the next call: a new label can make `met_` grow and
  // move its strings, or overwrite `spare_`. A missing label gives the empty prefix without taking
  // one of the kept places.
  const std::u32string& of(const std::optional<std::u32string>& label) {
    if (!label) return none_;
    for (const auto& [l, prefix] : met_)
      if (l == *label) return prefix;
    if (met_.size() >= MAX_LABELS) {
      // Labels of free text can all differ: past a table's width, no more are kept.
      spare_ = _label_prefix(label);
      return spare_;
    }
    met_.emplace_back(*label, _label_prefix(label));
    return met_.back().second;
  }

 private:
  static constexpr size_t MAX_LABELS = 64;
  std::vector<std::pair<std::u32string, std::u32string>> met_;
  std::u32string none_, spare_;
};

// What the pipeline keeps of a field between its visits.
struct Meta {
  uint64_t shape = 0;    // template shape key
  uint32_t size = 0;     // label prefix, decoded text and separator: its share of a batch
  char role = 0;         // template role, 0 for none
  // Taken from the field. Such a field stays out of batches and sampling groups and is read by
  // itself.
  bool solo = false;
};

// Reads fields known by their index. `detect_sampled` decides which are read first and which only
// after a hit, `detect` packs them into batches, `run_batch` maps the plan of the joined text back
// to each value, and `solo` reads one field alone. `edits.none` is also true for a field that was
// not read yet, so sampling asks it only after `detect` has returned.
struct Detector {
  const FieldEngine& engine;
  const FieldVisitor& visit;
  FileStats* stats;
  std::vector<Meta> meta;
  FieldEdits edits;
  LabelPrefixes prefixes;

  // Storing and counting go together, so a field must come through here once per run; a second
  // call would count its edits twice.
  void set(size_t i, const std::vector<Edit>& e) {
    edits.set(i, e);
    count_all(e, stats);
  }

  void solo(size_t i) {
    visit(i, [&](const Field& f) { set(i, _solo(engine, f)); });
  }

  // Joins the values into one text and maps the plan back. "Name" with "Ann Lee" and "City" with
  // "Rome" give "Name: Ann Lee", a separator, "City: Rome" and a separator, with the values at
  // 6..13 and 21..25. An edit at 21..25 lies inside the second value and becomes 0..4 there.
  void run_batch(const std::vector<size_t>& batch) {
    std::u32string text;
    std::vector<std::pair<size_t, size_t>> values;
    std::u32string scratch;
    for (size_t i : batch) {
      visit(i, [&](const Field& f) {
        text += prefixes.of(f.label);
        std::u32string_view dec = f.dec_view(scratch);
        // Only the value's own range is noted, after the prefix went in, so edits can be told
        // apart from those in labels and separators.
        values.emplace_back(text.size(), text.size() + dec.size());
        text += dec;
        text += SEP;
      });
    }
    std::vector<Edit> plan = engine.plan ? engine.plan(text) : std::vector<Edit>{};
    std::vector<std::vector<Edit>> got(batch.size());
    std::vector<bool> again(batch.size());
    // The value an edit starts in (or after) is the last one starting at or
    // before it; values are in order of start, so it is found by halving,
    // not by a walk over the batch's values for every edit.
    auto last_from = [&values](size_t at) {
      auto after = std::upper_bound(values.begin(), values.end(), at,
                                    [](size_t a, const std::pair<size_t, size_t>& v) { return a < v.first; });
      // An edit in the first label starts before every value; it is measured against value 0.
      return after == values.begin() ? size_t{0} : static_cast<size_t>(after - values.begin()) - 1;
    };
    for (const Edit& e : plan) {
      size_t k = last_from(e.start);
      auto [vs, ve] = values[k];
      if (e.start >= vs && e.end <= ve) {
        got[k].push_back({e.start - vs, e.end - vs, e.stand_in, e.etype});
      } else if (e.start < ve && e.end > vs) {
        again[k] = true;  // runs over the value's edge
      } else if (e.start >= ve && e.end > 0) {
        // From a separator or label into a later value: that value is read again.
        size_t m = std::max(k, last_from(e.end - 1));
        // With values at 6..13 and 21..25, an edit at 15..23 starts past value 0 and its last
        // character, 22, belongs to value 1, which is read again. An edit at 15..19 ends inside
        // the label, so `m` stays 0 and nothing happens.
        if (m > k && values[m].first < e.end) again[m] = true;
      }  // an edit inside a label alone is ignored
    }
    // This waits for the whole plan, since a later edit can still mark a value. For a marked value
    // the edits in `got` are dropped and `solo` supplies them all, so the two readings do not mix.
    for (size_t j = 0; j < batch.size(); ++j) {
      if (again[j])
        solo(batch[j]);
      else
        set(batch[j], got[j]);
    }
  }

  void detect(const std::vector<size_t>& which) {
    std::vector<size_t> batch;
    size_t size = 0;
    for (size_t i : which) {
      if (meta[i].solo) {
        solo(i);
        continue;
      }
      size_t n = meta[i].size;
      // The batch is closed before the value that would overfill it: sizes 12000, 7000 and 2000
      // give a batch of 19000 and then one of 2000. A single value above the limit still goes out,
      // as a batch of its own.
      if (!batch.empty() && size + n > BATCH_CHARS) {
        run_batch(batch);
        batch.clear();
        size = 0;
      }
      batch.push_back(i);
      size += n;
    }
    if (!batch.empty()) run_batch(batch);
  }

  void detect_sampled(const std::vector<size_t>& which) {
    // One field with a template role puts the whole list on this path, and the grouping by shape
    // below is skipped. Fields with role 'h' wait; all others are read first, and a waiting field
    // is read only if an 's' field with the same shape key got an edit.
    bool templated = std::any_of(which.begin(), which.end(), [&](size_t i) { return meta[i].role != 0; });
    if (templated) {
      std::vector<size_t> held, rest;
      for (size_t i : which) (meta[i].role == 'h' ? held : rest).push_back(i);
      detect(rest);
      std::set<uint64_t> hit;
      for (size_t i : rest)
        if (meta[i].role == 's' && !edits.none(i)) hit.insert(meta[i].shape);
      std::vector<size_t> again;
      for (size_t i : held)
        if (hit.count(meta[i].shape)) again.push_back(i);
      detect(again);
      return;
    }
    // Below 96 fields everything is read, without grouping.
    if (which.size() < SAMPLE_MIN * 4) {
      detect(which);
      return;
    }
    // Groups of like fields: one label prefix and one shape.
    std::unordered_map<Digest, size_t, DigestHash> group_of;
    std::vector<std::vector<size_t>> groups;
    for (size_t i : which) {
      // Solo fields join no group, so they are not held back and are read in the first pass.
      if (meta[i].solo) continue;
      visit(i, [&](const Field& f) {
        std::u32string scratch;
        Digest key = digest({prefixes.of(f.label), _shape(f.dec_view(scratch))});
        auto [it, fresh] = group_of.try_emplace(key, groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(i);
      });
    }
    struct Sampled {
      std::vector<size_t> samples, held;
    };
    std::vector<Sampled> sampled;
    std::set<size_t> held_all;
    for (const auto& g : groups) {
      if (g.size() < SAMPLE_MIN) continue;
      // Samples are spread evenly over the group. With 50 members the step is 8 and the samples
      // are members 0, 8, 16, 24, 32 and 40; member 48 is held because 48 / 8 is 6. The minimum
      // group size of 24 keeps the step at 4 or more, so it cannot be zero.
      size_t step = g.size() / SAMPLE_N;
      Sampled s;
      for (size_t k = 0; k < g.size(); ++k) {
        bool sample = k % step == 0 && k / step < SAMPLE_N;
        (sample ? s.samples : s.held).push_back(g[k]);
      }
      held_all.insert(s.held.begin(), s.held.end());
      sampled.push_back(std::move(s));
    }
    if (sampled.empty()) {
      detect(which);
      return;
    }
    // The first pass takes the samples, the solo fields and the groups too small to sample, in
    // their original order.
    std::vector<size_t> first;
    for (size_t i : which)
      if (!held_all.count(i)) first.push_back(i);
    detect(first);
    std::vector<size_t> more;
    for (const Sampled& s : sampled) {
      // One edit in any sample releases the whole group. The held fields of a group without one
      // are not sent to the engine and keep their empty edits.
      bool any = std::any_of(s.samples.begin(), s.samples.end(), [&](size_t i) { return !edits.none(i); });
      if (any) more.insert(more.end(), s.held.begin(), s.held.end());
    }
    // The held fields were gathered group by group; sorting puts them back in field order before
    // they are batched.
    std::sort(more.begin(), more.end());
    detect(more);
  }
};

}  // namespace

// Makes the context text put before a value: leading @, # and $ are skipped and at most 60
// characters kept, so "#total" becomes "total: ". A label of such marks alone gives no prefix, not
// even the colon.
std::u32string _label_prefix(const std::optional<std::u32string>& label) {
  if (!label) return U"";
  std::u32string l = collapse_spaces(*label);
  size_t a = l.find_first_not_of(U"@#$");
  if (a == std::u32string::npos) return U"";
  l = l.substr(a, 60);
  return l.empty() ? U"" : l + U": ";
}

// Values that differ only in their numbers or hexadecimal ids get one shape, which is what
// sampling groups by. "ref 9f3a2c1 at 12 of 48213" keeps its words, while the id becomes one 0x00,
// 12 becomes "0" and 48213 becomes five 0x01. Long digit runs keep their length, so 48213 and
// 482137 differ in shape, but 7 and 1234 do not.
std::u32string _shape(std::u32string_view text) {
  // One pass: a maximal run of hexadecimal characters that touches no other
  // word character and is at least 6 long with a digit and a letter A-F is
  // one 0x00; otherwise digit runs of 5 or more become as many 0x01 and
  // shorter ones "0".
  auto is_hex = [](char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  auto is_dig = [](char32_t c) { return c >= '0' && c <= '9'; };
  std::u32string out;
  out.reserve(text.size());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t c = text[i];
    if (is_hex(c) && (i == 0 || !is_word_char(text[i - 1]))) {
      size_t j = i;
      bool digit = false, letter = false;
      while (j < n && is_hex(text[j])) digit |= is_dig(text[j]), letter |= !is_dig(text[j]), ++j;
      if (j - i >= 6 && digit && letter && (j == n || !is_word_char(text[j]))) {
        out += U'\x00';
        i = j;
        continue;
      }
    }
    if (!is_dig(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && is_dig(text[j])) ++j;
    if (j - i >= 5)
      out.append(j - i, U'\x01');
    else
      out += U'0';
    i = j;
  }
  return out;
}

// Cuts after the last good break in the second half of each window, then after the last blank
// there, and otherwise at the limit itself. With limit 10, "ab, cdef, ghijkl" gives 10 and 6: the
// break ending at 4 lies before the half, the one ending at 10 counts. The sizes add up to the
// line's length. `limit` must be above zero, or the rest would not shrink.
std::vector<size_t> _split_sizes(std::u32string_view line, size_t limit) {
  static const Regex good(U"[;,}\\])|>](?: +|\\t)|[ \\t]{2,}");
  static const Regex blanks(U"[ \\t]+");
  std::vector<size_t> out;
  std::u32string_view rest = line;
  while (rest.size() > limit) {
    std::u32string_view window = rest.substr(0, limit);
    size_t half = limit / 2, cut = 0;
    for (const Match& m : good.find_all(window))
      if (m.end() >= half) cut = m.end();
    if (!cut)
      for (const Match& m : blanks.find_all(window))
        if (m.end() >= half) cut = m.end();
    if (!cut) cut = limit;
    out.push_back(cut);
    rest.remove_prefix(cut);
  }
  // An empty line gives one piece of length 0, so `_split_long` keeps it.
  if (!rest.empty() || line.empty()) out.push_back(rest.size());
  return out;
}

std::vector<std::u32string> _split_long(const std::vector<std::u32string>& lines, size_t limit) {
  std::vector<std::u32string> out;
  for (const auto& line : lines) {
    size_t at = 0;
    for (size_t n : _split_sizes(line, limit)) out.emplace_back(line.substr(at, n)), at += n;
  }
  return out;
}

size_t line_end(std::u32string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (!line_separator(text[i])) continue;
    // CR LF counts as one line end; taking the CR alone would leave the LF behind as an extra
    // line.
    return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
  }
  return text.size();
}

std::vector<std::u32string> split_keep_ends(std::u32string_view text) {
  std::vector<std::u32string> lines;
  // `line_end` returns a position past `s`, so the loop moves on each time. A text that ends in a
  // line end gets no empty last line, and an empty text gives no lines.
  for (size_t s = 0; s < text.size();) {
    size_t e = line_end(text, s);
    lines.emplace_back(text.substr(s, e - s));
    s = e;
  }
  return lines;
}

// Packs whole lines into chunks up to the limit and cuts only lines that are longer themselves.
// With limit 10, lines of 4, 5 and 3 characters give chunks of 9 and 3. The sizes add up to the
// text's length, which lets callers cut by running offset; an empty text gives one chunk of size
// 0.
std::vector<size_t> _line_chunk_sizes(std::u32string_view text, size_t limit) {
  if (text.size() <= limit) return {text.size()};
  std::vector<size_t> chunks;
  size_t cur = 0;
  for (size_t s = 0; s < text.size();) {
    size_t e = line_end(text, s);
    for (size_t n : _split_sizes(text.substr(s, e - s), limit)) {
      if (cur && cur + n > limit) chunks.push_back(cur), cur = 0;
      cur += n;
    }
    s = e;
  }
  if (cur) chunks.push_back(cur);
  return chunks;
}

std::vector<std::u32string> _line_chunks(std::u32string_view text, size_t limit) {
  std::vector<std::u32string> chunks;
  size_t at = 0;
  for (size_t n : _line_chunk_sizes(text, limit)) chunks.emplace_back(text.substr(at, n)), at += n;
  return chunks;
}

// Reads one value behind its label and returns edits in positions of the decoded value. For
// "Contact: Ann Lee" the prefix is 9 long, so an edit at 9..12 becomes 0..3, and one that ends
// within the label is dropped.
std::vector<Edit> _solo(const FieldEngine& engine, const Field& field) {
  std::u32string prefix = _label_prefix(field.label);
  std::u32string dec = field.dec();
  std::vector<Edit> out;
  if (!engine.plan) return out;
  size_t p = prefix.size();
  for (const Edit& e : engine.plan(prefix + dec)) {
    if (e.start >= p) {
      out.push_back({e.start - p, std::min(e.end, p + dec.size()) - p, e.stand_in, e.etype});
    } else if (e.end > p) {
      size_t end = std::min(e.end, p + dec.size()) - p;
      std::u32string part = dec.substr(0, end);
      if (!has_letter_or_digit(part) || !engine.replace_value) continue;
      if (auto s = engine.replace_value(part, e.etype)) out.push_back({0, end, *s, e.etype});
    }
  }
  return out;
}

// Edits are only appended, and a span points at them by index. Setting a field again therefore
// leaves its former entries in place for any field that shares them.
void FieldEdits::set(size_t field, const std::vector<Edit>& edits) {
  Span span{static_cast<uint32_t>(packed_.size()), static_cast<uint32_t>(edits.size())};
  for (const Edit& e : edits) packed_.push_back({e.start, e.end, stand_ins_.id(e.stand_in), etypes_.id(e.etype)});
  spans_[field] = span;
}

std::vector<Edit> FieldEdits::of(size_t field) const {
  std::vector<Edit> out;
  Span span = spans_[field];
  out.reserve(span.count);
  for (uint32_t k = span.first; k < span.first + span.count; ++k) {
    const Packed& p = packed_[k];
    out.push_back({p.start, p.end, stand_ins_.at(p.stand_in), etypes_.at(p.etype)});
  }
  return out;
}

bool FieldEdits::same(size_t field, const std::vector<Edit>& edits) const {
  const Span span = spans_[field];
  // Equal counts must be settled first, as the loop indexes `edits` by the span's count.
  if (span.count != edits.size()) return false;
  for (uint32_t k = 0; k < span.count; ++k) {
    const Packed& p = packed_[span.first + k];
    const Edit& e = edits[k];
    if (p.start != e.start || p.end != e.end || !stand_ins_.is(p.stand_in, e.stand_in) || !etypes_.is(p.etype, e.etype))
      return false;
  }
  return true;
}

// Must run before `_detect_fields`, which takes its sizes, digests and edit positions from the
// decoded text.
void _prepare(Field& field, FileStats* stats) {
  _stray_atoms(field, stats);
  _unglue_digits(field);
  _decode_escapes(field);
  _hide_invisible(field);
  _hide_controls(field);
  field.result.clear();
}

// Chooses the fields worth reading, sets duplicates aside, detects the rest and then hands the
// duplicates their edits. A field can be visited several times, and its size and digest come from
// the first visit, so `visit` must show the same label and decoded text each time.
FieldEdits _detect_fields(const FieldEngine& engine, size_t count, const FieldVisitor& visit, FileStats* stats) {
  Detector d{engine, visit, stats, std::vector<Meta>(count), FieldEdits(count), {}};
  std::vector<size_t> detect;
  std::vector<std::pair<size_t, size_t>> duplicates;  // (field, first field)
  {
    // The first detected field of every label prefix and decoded text, by
    // digest; let go before detection, whose memory may then reuse it.
    std::unordered_map<Digest, size_t, DigestHash> first_of;
    std::u32string scratch;
    for (size_t i = 0; i < count; ++i) {
      visit(i, [&](const Field& f) {
        std::u32string_view dec = f.dec_view(scratch);
        const std::u32string& prefix = d.prefixes.of(f.label);
        Meta& m = d.meta[i];
        // Capped instead of wrapped, so that a huge value still counts as larger than a batch.
        m.size = static_cast<uint32_t>(std::min<size_t>(prefix.size() + dec.size() + SEP.size(), UINT32_MAX));
        m.solo = f.solo;
        if (f.tmpl) m.role = f.tmpl->role, m.shape = f.tmpl->shape;
        bool letter = std::any_of(dec.begin(), dec.end(), [](char32_t c) { return is_letter(c); });
        size_t digits =
            static_cast<size_t>(std::count_if(dec.begin(), dec.end(), [](char32_t c) { return is_decimal(c); }));
        bool underscore = dec.find(U'_') != std::u32string_view::npos;
        // Skipped fields keep empty edits. "---" and "123" are skipped; "1234" is read, and so is
        // "12_3", because an underscore beside a digit is enough.
        if ((!letter && digits == 0) || (!letter && !underscore && digits <= 3)) return;
        // A sample line is read even when its text was met before, and a
        // later duplicate takes the first field's edits.
        auto [first, fresh] = first_of.try_emplace(digest({prefix, dec}), i);
        if (!fresh && m.role != 's') {
          duplicates.emplace_back(i, first->second);
          return;
        }
        detect.push_back(i);
      });
    }
  }
  d.detect_sampled(detect);
  // Sharing copies the first field's span, so it has to wait until detection is done. `set`
  // counted only the first field, hence the count for each duplicate here.
  for (auto [i, first] : duplicates) {
    d.edits.share(i, first);
    if (stats && !d.edits.none(i)) count_all(d.edits.of(i), stats);
  }
  // A member of a local object is not moved on return by itself; without `std::move` all edits
  // would be copied.
  return std::move(d.edits);
}

// Expects every field's `result` to hold its detected edits already. The order matters: the
// format's own steps come after the general passes and before the sweep, and `stats` is handed
// through to each step.
void _after_detection(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats, bool table,
                      const ColumnStep& columns, const RecordStep* records) {
  _trim_kv_spans(engine, fields, stats);
  _code_ticks(engine, fields, stats);
  _joined_names(engine, fields, stats);
  _code_mentions(engine, fields, stats);
  _drop_false_positives(fields, stats);
  // Collected before the record and column steps run, and used after them by
  // `_reference_consistency`.
  auto refs = _business_references(fields, stats);
  _gapped_amounts(fields, stats, engine);
  if (records && records->apply) records->apply(fields, stats);
  if (columns) columns(fields, stats);
  _reference_consistency(fields, stats, refs);
  _party_segments(fields, stats);
  _schema_names(fields, engine, stats, table);
  _sweep_known(fields, stats, engine);
  // The sweep comes after `apply`, so the format's vetoes need this second turn to reach what it
  // added.
  if (records && records->after_sweep) records->after_sweep(fields, stats);
}

}  // namespace detail

void redact_fields(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats, bool table,
                   const ColumnStep& columns, const RecordStep* records) {
  using namespace detail;
  for (Field& f : fields) _prepare(f, stats);
  // The visitor hands out the caller's own fields, already prepared above, so repeated visits see
  // the same text.
  FieldVisitor visit = [&fields](size_t i, FieldUse use) { use(fields[i]); };
  FieldEdits edits = _detect_fields(engine, fields.size(), visit, stats);
  // Detection keeps its edits apart from the fields; they are unpacked here, before the passes
  // that work on the fields.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].result = edits.of(i);
  _after_detection(engine, fields, stats, table, columns, records);
}

}  // namespace tw
