// The cues before a name: how strongly a field label announces a person, and
// whether the words before a position are a contact verb or a label that
// names one.
#include "detect/name_words_impl.h"

namespace tw::detail {

using namespace name_words_impl;

namespace {

// The label announces a person or a contact. Cue tests ask this of the same
// few words again and again, so answers are kept (per thread, bounded).
bool person_label(const S& label) {
  thread_local std::unordered_map<S, bool> known;
  if (auto it = known.find(label); it != known.end()) return it->second;
  if (known.size() > 20000) known.clear();
  auto kinds = label_kinds(label);
  return known[label] = kinds.count("person") || kinds.count("contact");
}

}  // namespace

bool has_label_kind(const S& word) {
  thread_local std::unordered_map<S, bool> known;
  if (auto it = known.find(word); it != known.end()) return it->second;
  if (known.size() > 20000) known.clear();
  return known[word] = !label_kinds(word).empty();
}

std::string _slot_strength(SV label) {
  thread_local std::unordered_map<S, std::string> known;
  S key(label);
  if (auto it = known.find(key); it != known.end()) return it->second;
  if (known.size() > 20000) known.clear();
  auto kinds = label_kinds(label);
  std::string strength;
  for (const auto& k : kinds)
    if (k != "person" && k != "contact") strength = "other";
  if (strength.empty() && (!kinds.empty() || party_label(label))) strength = "person";
  return known[key] = strength;
}

const Regex& TRAILING_LOWER_WORDS_RX() {
  static const Regex rx(UR"((?:^|[^a-z])((?:[a-z][\w'’-]*[ \t]+){1,3})\z)");
  return rx;
}

std::optional<SV> _trailing_lower_words(SV text) {
  // The pattern read by hand. Its words are the last blank-separated runs
  // of the text, each followed by blanks up to the end; every one but the
  // first is a whole run of word characters, quotes and hyphens opening with
  // a small letter, and the first may be the end of its run, from a small
  // letter after a character that is none. The leftmost match takes as many
  // runs as it can, and the longest end of the first.
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  auto small = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  auto inner = [](char32_t c) { return pattern_word_char(c) || c == U'\'' || c == U'\u2019' || c == U'-'; };
  size_t e = text.size();
  while (e > 0 && blank(text[e - 1])) --e;
  if (e == text.size()) return std::nullopt;
  std::pair<size_t, size_t> runs[3];  // the last runs, latest first
  size_t count = 0;
  while (count < 3 && e > 0) {
    size_t s = e;
    while (s > 0 && !blank(text[s - 1])) --s;
    runs[count++] = {s, e};
    while (s > 0 && blank(text[s - 1])) --s;
    e = s;
  }
  // Where the first word may open in a run: from a small letter after a
  // non-small character (or the text's start), over inner characters to its end.
  auto opening = [&](std::pair<size_t, size_t> r) -> size_t {
    size_t from = r.second;
    while (from > r.first && inner(text[from - 1])) --from;
    for (size_t i = from; i < r.second; ++i)
      if (small(text[i]) && (i == 0 || !small(text[i - 1]))) return i;
    return SIZE_MAX;
  };
  auto whole = [&](std::pair<size_t, size_t> r) { return opening(r) == r.first; };
  for (size_t k = count; k >= 1; --k) {
    bool later_whole = true;
    for (size_t j = 0; j + 1 < k; ++j) later_whole = later_whole && whole(runs[j]);
    if (!later_whole) continue;
    const size_t i = opening(runs[k - 1]);
    if (i != SIZE_MAX) return text.substr(i);
  }
  return std::nullopt;
}

std::string _person_cue_before(SV text, size_t pos) {
  S prefix_buf;
  const SV prefix = _line_prefix_view(text, pos, 40, prefix_buf);
  // Every contact verb phrase and every cue ends in one of these words.
  static const NameSet CUE_END_WORDS{
      U"called", U"phoned", U"rang", U"emailed", U"e-mailed", U"texted", U"messaged", U"pinged", U"contacted", U"met",
      U"with", U"ask", U"call", U"phone", U"ring", U"email", U"e-mail", U"text", U"message", U"ping", U"contact",
      U"remind", U"thank", U"invite", U"chase", U"tell", U"to", U"from", U"reminded", U"asked", U"told", U"thanked",
      U"invited", U"reimbursed", U"interviewed", U"onboarded", U"chased", U"on", U"for", U"by", U"per", U"cc",
      U"attn", U"attention", U"dear", U"hi", U"hello", U"thanks", U"you", U"regards"};
  size_t end = prefix.size();
  while (end > 0 && (prefix[end - 1] == U' ' || prefix[end - 1] == U'\t')) --end;
  size_t word_end = end > 0 && prefix[end - 1] == U'.' ? end - 1 : end;
  size_t start = word_end;
  while (start > 0 && (word_char(prefix[start - 1]) || prefix[start - 1] == U'-')) --start;
  bool cue_word = end < prefix.size() && CUE_END_WORDS.count(LowerWord(SV(prefix).substr(start, word_end - start)).view());
  if (cue_word && _contact_verb_before(prefix)) return "strong";
  // The words end in blanks at the prefix's end: without them there is nothing to look for.
  if (auto label_words = end < prefix.size() ? _trailing_lower_words(prefix) : std::nullopt) {
    // the last one to three lower-case words form a label
    const auto ws = tw::blank_words(*label_words);
    S lab;
    for (size_t k = 0; k < ws.size(); ++k) {
      lab.clear();
      for (size_t j = k; j < ws.size(); ++j) {
        if (j > k) lab += U' ';
        lab += ws[j];
      }
      if (person_label(lab)) return "strong";
    }
  }
  static const Regex cue(
      UR"((?i)(?:^|\W)(to|for|with|by|from|per|cc|attn|attention|dear|hi|hello|thanks|thank[ \t]+you|regards)\.?[ \t]+\z)");
  Match m;
  if (!cue_word || !cue.search(prefix, m)) return "";
  static const Regex weak(UR"((?i)\W*(?:to|for|with|by|from|per)[ \t]+)");
  if (weak.full_match(m.str(prefix))) return "weak";
  return "strong";
}

}  // namespace tw::detail
