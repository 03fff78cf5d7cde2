// The field detection pipeline: preparation, choice, sampling, batches and
// solo detection, and the cutting of long text for detection.
#include "formats/text/fields.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "formats/text/decoding.h"

namespace tw {
namespace detail {
namespace {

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

struct Detector {
  const FieldEngine& engine;
  std::vector<Field>& fields;
  FileStats* stats;

  void solo(size_t i) {
    fields[i].result = _solo(engine, fields[i]);
    count_all(fields[i].result, stats);
  }

  void run_batch(const std::vector<size_t>& batch) {
    std::u32string text;
    std::vector<std::pair<size_t, size_t>> values;
    for (size_t i : batch) {
      text += _label_prefix(fields[i].label);
      std::u32string dec = fields[i].dec();
      values.emplace_back(text.size(), text.size() + dec.size());
      text += dec;
      text += SEP;
    }
    std::vector<Edit> plan = engine.plan ? engine.plan(text) : std::vector<Edit>{};
    std::vector<std::vector<Edit>> got(batch.size());
    std::vector<bool> again(batch.size());
    for (const Edit& e : plan) {
      size_t k = 0;
      for (size_t j = 0; j < values.size(); ++j)
        if (values[j].first <= e.start) k = j;
      auto [vs, ve] = values[k];
      if (e.start >= vs && e.end <= ve) {
        got[k].push_back({e.start - vs, e.end - vs, e.stand_in, e.etype});
      } else if (e.start < ve && e.end > vs) {
        again[k] = true;  // runs over the value's edge
      } else if (e.start >= ve && e.end > 0) {
        // From a separator or label into a later value: that value is read again.
        size_t last = e.end - 1, m = k;
        for (size_t j = 0; j < values.size(); ++j)
          if (values[j].first <= last) m = j;
        if (m > k && values[m].first < e.end) again[m] = true;
      }  // an edit inside a label alone is ignored
    }
    for (size_t j = 0; j < batch.size(); ++j) {
      if (again[j]) {
        solo(batch[j]);
      } else {
        fields[batch[j]].result = std::move(got[j]);
        count_all(fields[batch[j]].result, stats);
      }
    }
  }

  void detect(const std::vector<size_t>& which) {
    std::vector<size_t> batch;
    size_t size = 0;
    for (size_t i : which) {
      if (fields[i].solo) {
        solo(i);
        continue;
      }
      size_t n = _label_prefix(fields[i].label).size() + fields[i].dec_size() + SEP.size();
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
    bool templated = std::any_of(which.begin(), which.end(), [&](size_t i) { return fields[i].tmpl.has_value(); });
    if (templated) {
      std::vector<size_t> held, rest;
      for (size_t i : which) (fields[i].tmpl && fields[i].tmpl->role == 'h' ? held : rest).push_back(i);
      detect(rest);
      std::set<size_t> hit;
      for (size_t i : rest)
        if (fields[i].tmpl && fields[i].tmpl->role == 's' && !fields[i].result.empty())
          hit.insert(fields[i].tmpl->shape);
      std::vector<size_t> again;
      for (size_t i : held) {
        fields[i].result.clear();
        if (hit.count(fields[i].tmpl->shape)) again.push_back(i);
      }
      detect(again);
      return;
    }
    if (which.size() < SAMPLE_MIN * 4) {
      detect(which);
      return;
    }
    std::map<std::pair<std::u32string, std::u32string>, std::vector<size_t>> groups;
    std::vector<std::pair<std::u32string, std::u32string>> order;
    for (size_t i : which) {
      if (fields[i].solo) continue;
      auto key = std::make_pair(_label_prefix(fields[i].label), _shape(fields[i].dec()));
      auto& g = groups[key];
      if (g.empty()) order.push_back(key);
      g.push_back(i);
    }
    struct Sampled {
      std::vector<size_t> samples, held;
    };
    std::vector<Sampled> sampled;
    std::set<size_t> held_all;
    for (const auto& key : order) {
      const auto& g = groups[key];
      if (g.size() < SAMPLE_MIN) continue;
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
    std::vector<size_t> first;
    for (size_t i : which)
      if (!held_all.count(i)) first.push_back(i);
    detect(first);
    std::vector<size_t> more;
    for (const Sampled& s : sampled) {
      bool any = std::any_of(s.samples.begin(), s.samples.end(), [&](size_t i) { return !fields[i].result.empty(); });
      for (size_t i : s.held) {
        fields[i].result.clear();
        if (any) more.push_back(i);
      }
    }
    std::sort(more.begin(), more.end());
    detect(more);
  }
};

}  // namespace

std::u32string _label_prefix(const std::optional<std::u32string>& label) {
  if (!label) return U"";
  std::u32string l = collapse_spaces(*label);
  size_t a = l.find_first_not_of(U"@#$");
  if (a == std::u32string::npos) return U"";
  l = l.substr(a, 60);
  return l.empty() ? U"" : l + U": ";
}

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

std::vector<std::u32string> _split_long(const std::vector<std::u32string>& lines, size_t limit) {
  static const Regex good(U"[;,}\\])|>](?: +|\\t)|[ \\t]{2,}");
  static const Regex blanks(U"[ \\t]+");
  std::vector<std::u32string> out;
  for (const auto& line : lines) {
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
      out.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    if (!rest.empty() || line.empty()) out.emplace_back(rest);
  }
  return out;
}

std::vector<std::u32string> split_keep_ends(std::u32string_view text) {
  std::vector<std::u32string> lines;
  size_t s = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!line_separator(text[i])) continue;
    size_t e = i + 1;
    if (text[i] == '\r' && e < text.size() && text[e] == '\n') ++e;
    lines.emplace_back(text.substr(s, e - s));
    s = e;
    i = e - 1;
  }
  if (s < text.size()) lines.emplace_back(text.substr(s));
  return lines;
}

std::vector<std::u32string> _line_chunks(std::u32string_view text, size_t limit) {
  if (text.size() <= limit) return {std::u32string(text)};
  std::vector<std::u32string> chunks;
  std::u32string cur;
  for (auto& line : _split_long(split_keep_ends(text), limit)) {
    if (!cur.empty() && cur.size() + line.size() > limit) chunks.push_back(std::move(cur)), cur.clear();
    cur += line;
  }
  if (!cur.empty()) chunks.push_back(std::move(cur));
  return chunks;
}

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

}  // namespace detail

void redact_fields(const FieldEngine& engine, std::vector<Field>& fields, FileStats* stats, bool table,
                   const ColumnStep& columns) {
  using namespace detail;
  (void)table;  // read by the table passes, which come with the delimited formats
  for (Field& f : fields) {
    _stray_atoms(f, stats);
    _unglue_digits(f);
    _decode_escapes(f);
    _hide_invisible(f);
    _hide_controls(f);
    f.result.clear();
  }
  std::vector<size_t> detect;
  std::vector<std::pair<size_t, size_t>> duplicates;  // (field, first field)
  {
    // Earlier detected fields by a hash of label prefix and decoded text; the
    // texts themselves are compared on a hit, so nothing is copied per field.
    // Each hash keeps its first field; later fields with the same hash and a
    // different text are chained through `next_seen`. All of it is let go
    // before detection, whose memory may then reuse it.
    std::unordered_map<size_t, size_t> first_of;
    std::vector<size_t> next_seen(fields.size(), fields.size());
    first_of.reserve(fields.size());
    std::u32string scratch, other_scratch;
    for (size_t i = 0; i < fields.size(); ++i) {
      std::u32string_view dec = fields[i].dec_view(scratch);
      bool letter = std::any_of(dec.begin(), dec.end(), [](char32_t c) { return is_letter(c); });
      size_t digits = static_cast<size_t>(std::count_if(dec.begin(), dec.end(), [](char32_t c) { return is_decimal(c); }));
      bool underscore = dec.find(U'_') != std::u32string_view::npos;
      if ((!letter && digits == 0) || (!letter && !underscore && digits <= 3)) continue;
      std::u32string prefix = _label_prefix(fields[i].label);
      size_t key = std::hash<std::u32string_view>{}(dec) * 31 + std::hash<std::u32string>{}(prefix);
      bool sample = fields[i].tmpl && fields[i].tmpl->role == 's';
      auto [head, fresh] = first_of.try_emplace(key, i);
      size_t first = fields.size(), last = fields.size();
      if (!fresh)
        for (size_t j = head->second; j != fields.size(); last = j, j = next_seen[j])
          if (_label_prefix(fields[j].label) == prefix && fields[j].dec_view(other_scratch) == dec) {
            first = j;
            break;
          }
      if (first != fields.size() && !sample) {
        duplicates.emplace_back(i, first);
        continue;
      }
      if (!fresh && first == fields.size()) next_seen[last] = i;
      detect.push_back(i);
    }
  }
  Detector{engine, fields, stats}.detect_sampled(detect);
  for (auto [i, first] : duplicates) {
    fields[i].result = fields[first].result;
    count_all(fields[i].result, stats);
  }
  if (columns) columns(fields, stats);
}

}  // namespace tw
