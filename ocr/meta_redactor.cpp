// Metadata values through the engine: plain and labelled plans united, bare
// names replaced whole, XMP packets read value by value.
#include "ocr/meta_redactor.h"

#include <algorithm>

#include "core/text.h"
#include "formats/xml_strings.h"

namespace tw::ocr {

namespace {

// One to five words of a letter and then letters, digits, "_", ".", "'" or
// "-", commas read as blanks, at most 60 characters.
bool namelike(std::u32string_view s) {
  if (s.empty() || s.size() > 60) return false;
  std::u32string t(s);
  std::replace(t.begin(), t.end(), U',', U' ');
  const auto words = blank_words(t);
  if (words.empty() || words.size() > 5) return false;
  for (auto w : words) {
    if (!is_letter(w[0])) return false;
    for (char32_t c : w.substr(1))
      if (!is_letter(c) && !is_digit(c) && c != U'_' && c != U'.' && c != U'\'' && c != U'-') return false;
  }
  return true;
}

// Sorted by start, longer first at the same start (the earlier list first on
// a full tie); each kept when it starts at or after the end of the last kept.
std::vector<Replacement> united(std::vector<Replacement> plain, const std::vector<Replacement>& labelled) {
  plain.insert(plain.end(), labelled.begin(), labelled.end());
  std::stable_sort(plain.begin(), plain.end(), [](const Replacement& a, const Replacement& b) {
    if (a.start() != b.start()) return a.start() < b.start();
    return a.end() - a.start() > b.end() - b.start();
  });
  std::vector<Replacement> out;
  for (auto& r : plain)
    if (out.empty() || r.start() >= out.back().end()) out.push_back(std::move(r));
  return out;
}

}  // namespace

long long MetaRedactor::total() const {
  long long n = 0;
  for (const auto& [t, c] : counts_) n += c;
  return n;
}

std::string MetaRedactor::markup(std::string_view value) {
  return to_utf8(redact_xml(from_utf8(value), [&](std::u32string_view v, ValueKind kind) {
    return from_utf8(redact(to_utf8(v), kind == ValueKind::person));
  }));
}

std::string MetaRedactor::redact(std::string_view value, bool person) {
  const std::u32string v = from_utf8(value);
  if (is_blank(v)) return std::string(value);
  std::vector<Replacement> reps = engine_.plan(v);
  if (person) reps = person_field(v, std::move(reps));
  if (reps.empty()) return std::string(value);
  std::u32string out;
  size_t at = 0;
  for (const Replacement& r : reps) {
    if (r.start() < at || r.end() > v.size()) continue;
    out += v.substr(at, r.start() - at);
    out += r.replacement();
    at = r.end();
    auto it = std::find_if(counts_.begin(), counts_.end(), [&](const auto& p) { return p.first == r.etype(); });
    if (it == counts_.end()) counts_.emplace_back(r.etype(), 1);
    else ++it->second;
  }
  out += v.substr(at);
  return to_utf8(out);
}

std::vector<Replacement> MetaRedactor::person_field(const std::u32string& v, std::vector<Replacement> reps) {
  static const std::u32string LABEL = U"Name: ";
  std::vector<Replacement> labelled;
  for (const Replacement& r : engine_.plan(LABEL + v))
    if (r.start() >= LABEL.size())
      labelled.emplace_back(r.start() - LABEL.size(), r.end() - LABEL.size(), r.original(), r.replacement(),
                            r.etype());
  reps = united(std::move(reps), labelled);
  size_t replaced = 0;
  for (const Replacement& r : reps) replaced += r.end() - r.start();
  const auto letters = static_cast<size_t>(std::count_if(v.begin(), v.end(), [](char32_t c) { return is_letter(c); }));
  const std::u32string_view whole = trim(v);
  if ((reps.empty() || 2 * replaced < letters) && namelike(whole)) {
    const auto start = static_cast<size_t>(whole.data() - v.data());
    const std::u32string stand_in = engine_.pseudo_replace(whole, "PERSON");
    engine_.note_mapping(whole, stand_in, "PERSON");
    return {Replacement(start, start + whole.size(), std::u32string(whole), stand_in, "PERSON")};
  }
  return reps;
}

void MetaRedactor::dropped(std::string_view what, std::string_view why) {
  std::string note = std::string(what) + " left out: " + std::string(why);
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(std::move(note));
}

}  // namespace tw::ocr
