// Shape reading of big columns and shape sampling of generated ones.
#include "formats/office/column_shapes.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/regex.h"
#include "core/text.h"
#include "formats/labels.h"
#include "formats/office/address_lines.h"

namespace tw::office {
namespace {

// Evenly spaced picks; the last member is added to them, so a group is judged from at most 41
// texts.
constexpr size_t SAMPLE_N = 40;
constexpr size_t SHAPE_TEXT_MAX = 40;
constexpr size_t GENERATED_TEXT_MAX = 60;
constexpr size_t GENERATED_PREFIX_MAX = 200;
// Applied to the digits of the text and of the prefix separately, not to their sum.
constexpr size_t GENERATED_DIGITS_MAX = 6;

struct Word {
  size_t start, end;
};

// Runs of characters other than white space, comma and semicolon.
std::vector<Word> shape_words(std::u32string_view text) {
  // Dots and hyphens stay inside a word: "Doe, Jane" gives the words 0-3 and 5-8.
  auto sep = [](char32_t c) { return is_space(c) || c == U',' || c == U';'; };
  std::vector<Word> out;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && sep(text[i])) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && !sep(text[i])) ++i;
    out.push_back({start, i});
  }
  return out;
}

const Regex& email_rx() {
  static const Regex rx(U"^[\\w.+'-]+@[\\w-]+(?:\\.[\\w-]+)+$");
  return rx;
}

// A single letter and a dot, or two letters or more and an optional dot.
const Regex& name_word_rx() {
  static const Regex rx(U"^(?:\\p{L}\\.|\\p{L}{2,}\\.?)$");
  return rx;
}

// The sampled members of a group of n: 40 evenly spaced, the first and the
// last, each once, in group order.
std::vector<size_t> sample_positions(size_t n) {
  // `n` must be at least 1, or n - 1 wraps around; groups reach this with SHAPE_GROUP_MIN members
  // or more. For n = 200 the step is 5, giving 0, 5, ... 195 and then 199.
  std::set<size_t> at = {0, n - 1};
  double step = static_cast<double>(n) / SAMPLE_N;
  for (size_t k = 0; k < SAMPLE_N; ++k) at.insert(std::min(n - 1, static_cast<size_t>(static_cast<double>(k) * step)));
  return {at.begin(), at.end()};
}

// Each sample is planned with its prefix in front, so the finds' offsets count from the start of
// the prefix. The signature functions subtract the prefix length to get back to the cell's text.
// `at` holds positions within `members`, not key indices.
std::vector<std::vector<Rep>> plan_samples(const PlanTexts& plan, const std::vector<ShapeKey>& keys,
                                           const std::vector<size_t>& members, const std::vector<size_t>& at) {
  std::vector<std::u32string> texts;
  for (size_t p : at) {
    const ShapeKey& k = keys[members[p]];
    texts.push_back(std::u32string(k.prefix) + std::u32string(k.text));
  }
  return plan(texts);
}

// A sample's reading as the group compares it: for name and e-mail shapes the
// word numbers each type covers (none when a find is not on word edges), for
// the others the finds' own positions. Finds in the prefix alone take no part.
struct Signature {
  // Set when the finds cannot be expressed as whole words. Such a signature is not empty(), so it
  // is not mistaken for a sample without finds.
  bool none = false;
  std::set<std::pair<std::string, long>> words;               // (type, word number)
  std::vector<std::tuple<long, long, std::string>> spans;      // (start, end, type) in the text
  bool operator==(const Signature&) const = default;
  bool empty() const { return !none && words.empty() && spans.empty(); }
};

// `n` is the prefix length. With the prefix "Name: " (n = 6) and the text "Doe, Jane", a PERSON
// find at 6-15 becomes 0-9, starts at word 0 and ends at word 1, and so yields (PERSON, 0) and
// (PERSON, 1). Word numbers let names of different lengths compare as equal.
Signature word_signature(std::u32string_view text, const std::vector<Rep>& finds, size_t n) {
  Signature sig;
  std::vector<Word> words = shape_words(text);
  for (const Rep& f : finds) {
    if (f.end <= n) continue;
    // A find that runs from the prefix into the text has no word to start at, so the whole sample
    // counts as unreadable.
    if (f.start < n) return Signature{true, {}, {}};
    size_t s = f.start - n, e = f.end - n;
    auto first = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.start == s; });
    auto last = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.end == e; });
    if (first == words.end() || last == words.end() || last < first) return Signature{true, {}, {}};
    for (auto w = first; w <= last; ++w) sig.words.emplace(f.etype, static_cast<long>(w - words.begin()));
  }
  return sig;
}

// A find that starts in the prefix but ends in the text gets a negative start, hence the signed
// arithmetic; `accepted` turns such a group down.
Signature span_signature(const std::vector<Rep>& finds, size_t n) {
  Signature sig;
  for (const Rep& f : finds)
    if (f.end > n)
      sig.spans.emplace_back(static_cast<long>(f.start) - static_cast<long>(n), static_cast<long>(f.end - n), f.etype);
  return sig;
}

// Every (type, word) of `sig` is also in `than`; a none signature never is.
bool weaker(const Signature& sig, const Signature& than) {
  if (sig.none) return false;
  // std::includes needs both ranges sorted, which std::set provides. A sample without finds is
  // weaker than any other signature.
  return std::includes(than.words.begin(), than.words.end(), sig.words.begin(), sig.words.end());
}

// A word signature as character spans of a text: consecutive words of one
// type make one span. None when the text has fewer words.
std::optional<std::vector<std::tuple<size_t, size_t, std::string>>> word_spans(std::u32string_view text,
                                                                              const Signature& sig) {
  // For "Doe, Jane", PERSON on words 0 and 1 gives the single span 0-9, comma included; PERSON on
  // words 0 and 2 of a longer name would give two spans. Each type's list is ascending because the
  // set is ordered by type, then word.
  std::vector<Word> words = shape_words(text);
  std::map<std::string, std::vector<long>> by_type;
  for (const auto& [type, w] : sig.words) by_type[type].push_back(w);
  std::vector<std::tuple<size_t, size_t, std::string>> out;
  for (const auto& [type, list] : by_type) {
    for (size_t i = 0; i < list.size();) {
      size_t j = i;
      while (j + 1 < list.size() && list[j + 1] == list[j] + 1) ++j;
      // Checking the last word of the run is enough, since the numbers ascend.
      if (static_cast<size_t>(list[j]) >= words.size()) return std::nullopt;
      out.emplace_back(words[static_cast<size_t>(list[i])].start, words[static_cast<size_t>(list[j])].end, type);
      i = j + 1;
    }
  }
  // The spans were built type by type; sorting puts them in text order for the plan.
  std::sort(out.begin(), out.end());
  return out;
}

// The most frequent signature; the first seen wins a tie.
size_t majority(const std::vector<Signature>& sigs) {
  size_t best = 0, best_n = 0;
  for (size_t i = 0; i < sigs.size(); ++i) {
    size_t n = static_cast<size_t>(std::count(sigs.begin(), sigs.end(), sigs[i]));
    if (n > best_n) best = i, best_n = n;
  }
  return best;
}

// Positions only carry over between values when every sample agrees exactly, so digit layouts and
// repeated values allow no exception; a unanimous lack of finds is accepted too and gives every
// member an empty plan. Name and e-mail shapes tolerate a few samples that read less than the
// majority.
bool accepted(const std::vector<Signature>& sigs, size_t major, bool word_shape) {
  const Signature& m = sigs[major];
  if (!word_shape) {
    return std::all_of(sigs.begin(), sigs.end(), [&](const Signature& s) { return s == m; }) &&
           std::none_of(m.spans.begin(), m.spans.end(), [](const auto& s) { return std::get<0>(s) < 0; });
  }
  // A name or e-mail group whose majority found nothing is not settled here and goes on to
  // ordinary planning or the generated check.
  if (m.none || m.empty()) return false;
  for (const auto& [type, w] : m.words)
    if (type != "PERSON" && type != "EMAIL") return false;
  size_t differing = 0;
  for (const Signature& s : sigs) {
    if (s == m) continue;
    ++differing;
    if (!weaker(s, m)) return false;
  }
  // At most one sample in five may differ: with 41 samples, 8 pass (40 <= 41) and 9 do not (45 >
  // 41).
  return 5 * differing <= sigs.size();
}

// The plan of one member from the group's signature; none when a value gets
// no stand-in of its own.
std::optional<std::vector<Rep>> decide(const OfficeEngine& engine, std::u32string_view text, const Signature& sig,
                                       bool word_shape) {
  std::vector<std::tuple<size_t, size_t, std::string>> spans;
  if (word_shape) {
    auto s = word_spans(text, sig);
    if (!s) return std::nullopt;
    spans = std::move(*s);
  } else {
    for (const auto& [start, end, type] : sig.spans) {
      // Members of a "==" group agree only after trimming, so one may be shorter than the sampled
      // text; a span past its end leaves it undecided.
      if (start < 0 || static_cast<size_t>(end) > text.size() || start >= end) return std::nullopt;
      spans.emplace_back(static_cast<size_t>(start), static_cast<size_t>(end), type);
    }
  }
  std::vector<Rep> plan;
  for (const auto& [start, end, type] : spans) {
    std::u32string value(text.substr(start, end - start));
    std::optional<std::u32string> fake = fake_value(engine, value, type);
    if (!fake || fake->empty() || *fake == value) return std::nullopt;
    if (engine.remember) engine.remember(nfc(value), type);
    plan.push_back(Rep{start, end, value, *fake, type});
  }
  return plan;
}

size_t count_digits(std::u32string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), is_decimal));
}

// Groups keys by a label in order of first appearance; only big groups.
template <typename LabelFn>
std::vector<std::vector<size_t>> big_groups(size_t n, LabelFn&& label) {
  std::unordered_map<std::u32string, size_t> index;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < n; ++i) {
    std::optional<std::u32string> l = label(i);
    if (!l) continue;
    // The size of `groups` before insertion is the index the new group will have, so the group
    // must be appended right after a fresh insert.
    auto [it, fresh] = index.try_emplace(std::move(*l), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  // Small groups go only at the end, because `index` refers to groups by position while keys are
  // still being added.
  std::erase_if(groups, [](const std::vector<size_t>& g) { return g.size() < SHAPE_GROUP_MIN; });
  return groups;
}

}  // namespace

std::optional<std::u32string> value_shape(std::u32string_view text) {
  std::u32string_view t = trim(text);
  if (t.empty() || t.size() > SHAPE_TEXT_MAX || t.find(U'\n') != std::u32string_view::npos) return std::nullopt;
  size_t digits = count_digits(t);
  size_t letters = static_cast<size_t>(std::count_if(t.begin(), t.end(), is_letter));
  // "AB-1234" has four digits and two letters and becomes "#AA-9999".
  if (digits >= 4 && letters <= 3) {
    std::u32string shape = U"#";
    // Built from the untrimmed text, so leading spaces are part of the shape and the same offsets
    // fit every member.
    for (char32_t c : text) shape += is_decimal(c) ? U'9' : is_letter(c) ? U'A' : c;
    return shape;
  }
  if (email_rx().full_match(t)) {
    if (role_mailbox(t)) return std::nullopt;
    return U"@email";
  }
  std::vector<Word> words = shape_words(t);
  // Values with one to three digits get this far, as do values with more digits but over three
  // letters; neither is a name shape.
  if (words.size() < 2 || words.size() > 4 || digits > 0) return std::nullopt;
  for (const Word& w : words) {
    std::u32string_view word = t.substr(w.start, w.end - w.start);
    if (!is_upper(word.front()) || !name_word_rx().full_match(word)) return std::nullopt;
  }
  if (org_name(t)) return std::nullopt;
  std::u32string shape = U"@name" + ascii32(std::to_string(words.size()));
  // "Doe, Jane" gives "@name2," and "Jane Doe" gives "@name2", so the two orders are never judged
  // as one group.
  if (t.find(U',') != std::u32string_view::npos) shape += U',';
  return shape;
}

std::vector<std::optional<std::vector<Rep>>> read_column_shapes(const OfficeEngine& engine,
                                                                const std::vector<ShapeKey>& keys,
                                                                const PlanTexts& plan) {
  std::vector<std::optional<std::vector<Rep>>> out(keys.size());
  if (keys.size() < SHAPE_GROUP_MIN) return out;
  std::vector<std::u32string> shapes(keys.size());
  auto groups = big_groups(keys.size(), [&](size_t i) -> std::optional<std::u32string> {
    const ShapeKey& k = keys[i];
    // Only table cells outside a story context are read by shape; all other keys stay undecided.
    if (!k.column || k.story_marks > 0) return std::nullopt;
    std::optional<std::u32string> shape = value_shape(k.text);
    if (!shape) {
      std::u32string_view t = trim(k.text);
      if (t.empty() || t.size() > SHAPE_TEXT_MAX || t.find(U'\n') != std::u32string_view::npos) return std::nullopt;
      // A value without a shape can still be grouped with its exact repeats in the same column.
      // The "==" in front keeps a cell that itself begins with "@" from being taken for a word
      // shape below.
      shape = U"==" + std::u32string(t);
    }
    shapes[i] = *shape;
    // The column number is part of the label, so columns never mix; the separator keeps the number
    // apart from a shape that begins with a digit or sign.
    std::u32string label = ascii32(std::to_string(*k.column)) + U"\u001F" + *shape;
    return label;
  });
  for (const std::vector<size_t>& members : groups) {
    bool word_shape = shapes[members.front()].starts_with(U"@");
    std::vector<size_t> at = sample_positions(members.size());
    std::vector<std::vector<Rep>> plans = plan_samples(plan, keys, members, at);
    std::vector<Signature> sigs;
    for (size_t s = 0; s < at.size(); ++s) {
      const ShapeKey& k = keys[members[at[s]]];
      size_t n = k.prefix.size();
      sigs.push_back(word_shape ? word_signature(k.text, plans[s], n) : span_signature(plans[s], n));
    }
    size_t major = majority(sigs);
    if (!accepted(sigs, major, word_shape)) continue;
    // Sampled members too take the majority's reading instead of their own. A member `decide`
    // gives up on stays empty and is left to ordinary planning.
    for (size_t i : members) out[i] = decide(engine, keys[i].text, sigs[major], word_shape);
  }
  return out;
}

std::vector<bool> clean_generated(const std::vector<ShapeKey>& keys, const PlanTexts& plan) {
  std::vector<bool> out(keys.size(), false);
  if (keys.size() < SHAPE_GROUP_MIN) return out;
  auto masked = [](std::u32string_view s) {
    std::u32string m;
    for (size_t i = 0; i < s.size(); ++i) {
      if (!is_decimal(s[i])) {
        m += s[i];
        continue;
      }
      // A run of digits becomes one mark whatever its length, so "Item 7" and "Item 1234" both
      // read "Item #".
      m += U'#';
      while (i + 1 < s.size() && is_decimal(s[i + 1])) ++i;
    }
    return m;
  };
  auto groups = big_groups(keys.size(), [&](size_t i) -> std::optional<std::u32string> {
    const ShapeKey& k = keys[i];
    if (k.text.size() > GENERATED_TEXT_MAX || k.story_marks + k.prefix.size() > GENERATED_PREFIX_MAX) return std::nullopt;
    size_t in_text = count_digits(k.text), in_prefix = count_digits(k.prefix);
    // At least one digit must stand in the text or the prefix, since the masked number is what
    // makes the values differ.
    if (in_text + in_prefix == 0 || in_text > GENERATED_DIGITS_MAX || in_prefix > GENERATED_DIGITS_MAX)
      return std::nullopt;
    // No column is part of this label, so equal patterns from several columns form one group.
    return ascii32(std::to_string(k.story_marks)) + U"\u001F" + masked(k.prefix) + U"\u001F" + masked(k.text);
  });
  for (const std::vector<size_t>& members : groups) {
    std::vector<size_t> at = sample_positions(members.size());
    std::vector<std::vector<Rep>> plans = plan_samples(plan, keys, members, at);
    // A find anywhere in a sample rules the group out, even one lying in the prefix alone.
    if (std::any_of(plans.begin(), plans.end(), [](const std::vector<Rep>& p) { return !p.empty(); })) continue;
    std::set<size_t> sampled(at.begin(), at.end());
    // Samples stay false, so their keys are still planned as usual.
    for (size_t p = 0; p < members.size(); ++p)
      if (!sampled.count(p)) out[members[p]] = true;
  }
  return out;
}

std::vector<std::optional<std::vector<Rep>>> settle_by_shape(const OfficeEngine& engine,
                                                             const std::vector<ShapeKey>& keys, const PlanTexts& plan) {
  std::vector<std::optional<std::vector<Rep>>> out = read_column_shapes(engine, keys, plan);
  std::vector<ShapeKey> left;
  std::vector<size_t> at;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Tests whether the key was settled, not whether its plan has finds: an empty plan is a
    // decision and is not looked at again.
    if (out[i]) continue;
    left.push_back(keys[i]);
    at.push_back(i);
  }
  std::vector<bool> clean = clean_generated(left, plan);
  // `k` counts the keys left over, and `at` leads back to their place in `keys`. Storing an empty
  // vector marks a key as settled without finds, whereas an empty optional would send it to
  // ordinary planning.
  for (size_t k = 0; k < left.size(); ++k)
    if (clean[k]) out[at[k]] = std::vector<Rep>{};
  return out;
}

}  // namespace tw::office
