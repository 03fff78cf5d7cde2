// Joined-name styles, the prefix-tree pattern and the table of known names.
#include "detect/joined_names.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/text.h"
#include "core/text_set.h"

namespace tw {
namespace {

// Characters without case are passed over, so digits or marks do not spoil the answer, but a text
// with no capital letter in it, an empty one included, gives false. all_lower mirrors this, so no
// text can pass both tests.
bool all_upper(std::u32string_view s) {
  bool letter = false;
  for (char32_t c : s) {
    if (is_lower(c)) return false;
    letter = letter || is_upper(c);
  }
  return letter;
}

bool all_lower(std::u32string_view s) {
  bool letter = false;
  for (char32_t c : s) {
    if (is_upper(c)) return false;
    letter = letter || is_lower(c);
  }
  return letter;
}

// The rest of the word keeps its case, so "McDonald" does not turn into "Mcdonald".
std::u32string upper_first(std::u32string_view w) {
  if (w.empty()) return std::u32string();
  return to_upper(w.substr(0, 1)) + std::u32string(w.substr(1));
}

// Repeated, leading and trailing blanks yield no empty words here; name_words below rejects a name
// that has them.
std::vector<std::u32string> split_blanks(std::u32string_view s) {
  std::vector<std::u32string> out;
  size_t start = 0;
  // The loop runs one step past the end so that the last word is closed by the same branch as the
  // others.
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == U' ') {
      if (i > start) out.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// The pattern of the prefix-tree node that the sorted words [lo, hi) reach
// after their first `depth` characters, which they share: its children in
// order of character, each the run of words with one character there. The
// tree itself is never built (for hundreds of thousands of words it would
// take many times the memory of the words).
std::u32string node_pattern(const std::vector<std::u32string_view>& words, size_t lo, size_t hi, size_t depth,
                            const std::function<std::u32string(char32_t)>& piece) {
  // Sorted, the words that end here come first.
  bool ends = false;
  while (lo < hi && words[lo].size() == depth) ends = true, ++lo;
  // No word goes on past this depth, so the node adds nothing after its parent's character.
  // Duplicates of a word are swallowed by the loop above, and an empty list ends here too.
  if (lo == hi) return U"";
  std::vector<std::u32string> alts;
  // Each pass takes the run [a, b) of words that share the character at this depth. Sorting has
  // made such words neighbours; in an unsorted list one character could open several alternatives.
  for (size_t a = lo; a < hi;) {
    const char32_t c = words[a][depth];
    size_t b = a + 1;
    while (b < hi && words[b][depth] == c) ++b;
    alts.push_back(piece(c) + node_pattern(words, a, b, depth + 1, piece));
    a = b;
  }
  std::u32string body;
  if (alts.size() == 1) body = alts[0];
  else {
    body = U"(?:";
    for (size_t i = 0; i < alts.size(); ++i) body += (i ? U"|" : U"") + alts[i];
    body += U")";
  }
  // The longer words stay optional after a word that ends here. For "an", "ana" and "ann" the
  // result is "an(?:(?:a|n))?", and as the group is greedy, the longer word is tried before "an"
  // alone.
  if (ends) return U"(?:" + body + U")?";
  return body;
}

// An empty word fails, so a fold that leaves nothing of a word also rules out the form.
bool ascii_word(std::u32string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char32_t c) { return c < 0x80; });
}

}  // namespace

// An empty fold leaves the word as it is, "de" spells out umlauts and sharp s before accents are
// stripped, and another value only strips accents. "Müller" thus becomes "Mueller" under "de" and
// "Muller" under "ascii".
std::u32string fold_word(std::u32string_view w, const std::string& fold) {
  if (fold.empty()) return std::u32string(w);
  std::u32string s(w);
  // This has to precede fold_accents, which would reduce "ü" to a bare "u" and leave nothing to
  // spell out.
  if (fold == "de") {
    std::u32string out;
    for (char32_t c : s) {
      switch (c) {
        case U'\u00e4': out += U"ae"; break;
        case U'\u00f6': out += U"oe"; break;
        case U'\u00fc': out += U"ue"; break;
        case U'\u00c4': out += U"Ae"; break;
        case U'\u00d6': out += U"Oe"; break;
        case U'\u00dc': out += U"Ue"; break;
        case U'\u00df': out += U"ss"; break;
        default: out.push_back(c);
      }
    }
    s = out;
  }
  return fold_accents(s);
}

// Decomposition splits an accented letter into its base and combining marks, and the marks are
// dropped. A letter without a decomposition, such as "ø", stays, which is why joined_form still
// tests for ASCII afterwards.
std::u32string fold_accents(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : nfkd(s))
    if (combining_class(c) == 0) out.push_back(c);
  return out;
}

// A boundary is the index of a capital that follows a small letter. In "AnnaMcDonald" the result
// is {4}: the capital at 6 is skipped because the word since the last boundary is just "Mc".
std::vector<size_t> camel_boundaries(std::u32string_view run) {
  std::vector<size_t> out;
  size_t word_start = 0;
  for (size_t i = 1; i < run.size(); ++i) {
    if (!(is_upper(run[i]) && is_lower(run[i - 1]))) continue;
    std::u32string_view word = run.substr(word_start, i - word_start);
    if (word == U"Mc" || word == U"Mac") continue;
    out.push_back(i);
    word_start = i;
  }
  return out;
}

// `lengths` are the word lengths of the matched form in its own word order, used to cut a
// mixed-case text. With {4, 5}, "AnnaSmith" is "camel" and "annaSmith" is "lcamel"; "Annasmith"
// has no style, as its second word starts small.
std::optional<std::string> joined_style(std::u32string_view text, const std::vector<size_t>& lengths) {
  if (all_lower(text)) return "lower";
  if (all_upper(text)) return "upper";
  std::vector<std::u32string_view> parts;
  size_t pos = 0;
  for (size_t n : lengths) {
    // A zero length would leave a part with no first character to test below, and one past the end
    // would not fit the text.
    if (n == 0 || pos + n > text.size()) return std::nullopt;
    parts.push_back(text.substr(pos, n));
    pos += n;
  }
  // A word in capitals after its first letter, as in "AnnaSMITH", is not a camel style. Two-letter
  // words are exempt, since one capital after the first says too little: "AnnaLI" still passes.
  for (auto p : parts)
    if (p.size() > 2 && all_upper(p.substr(1))) return std::nullopt;
  // The test below starts at the second part, so a first one must exist.
  if (parts.empty()) return std::nullopt;
  bool rest_capital = std::all_of(parts.begin() + 1, parts.end(), [](auto p) { return is_upper(p[0]); });
  if (!rest_capital) return std::nullopt;
  if (is_upper(parts[0][0])) return "camel";
  if (is_lower(parts[0][0])) return "lcamel";
  return std::nullopt;
}

// The words lose their blanks and take the case of the style: "Jane Doe" gives "janedoe",
// "JANEDOE", "JaneDoe" or "janeDoe". For "lcamel" the words are capitalised first and then the
// first character of the whole is lowered.
std::u32string join_fake(std::u32string_view stand_in, const std::string& style) {
  std::u32string out;
  for (const auto& w : split_blanks(stand_in)) {
    if (style == "lower") out += to_lower(w);
    else if (style == "upper") out += to_upper(w);
    else out += upper_first(w);
  }
  if (style == "lcamel" && !out.empty()) out = to_lower(out.substr(0, 1)) + out.substr(1);
  return out;
}

bool joined_edges_ok(std::u32string_view text, size_t a, size_t b, const std::string& style) {
  // A letter directly before the match is accepted only where case marks a new word, as in
  // "userAnnaSmith". In "joannasmith" the match "annasmith" is refused, because nothing separates
  // it from "jo".
  if (a > 0 && is_letter(text[a - 1]))
    return (style == "camel" || style == "upper") && is_lower(text[a - 1]) && a < text.size() && is_upper(text[a]);
  // After the match, only a capital can mark a new word, as in "annasmithLogin". An upper-case
  // name followed by a letter has no such mark and is refused.
  if (b < text.size() && is_letter(text[b]))
    return (style == "camel" || style == "lcamel" || style == "lower") && is_upper(text[b]);
  return true;
}

// `piece` turns one character into pattern text; without it each character is escaped and stands
// for itself. The words are sorted as views into `words`, so the caller's list must not change
// during the call.
std::u32string trie_pattern(const std::vector<std::u32string>& words, const std::function<std::u32string(char32_t)>& piece) {
  auto escape = piece ? piece : [](char32_t c) { return Regex::escape(std::u32string(1, c)); };
  std::vector<std::u32string_view> sorted(words.begin(), words.end());
  std::sort(sorted.begin(), sorted.end());
  return node_pattern(sorted, 0, sorted.size(), 0, escape);
}

namespace {

// Entries store an index into this table, and the constructor pushes 0, 1 and 2 by number, so the
// order must stay as it is.
const char* const FOLDS[] = {"", "ascii", "de"};

// A full name's words: two or three, between single blanks, each of two
// letters or more; none for anything else.
std::optional<std::vector<std::u32string>> name_words(const std::u32string& name) {
  std::vector<std::u32string> words;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i)
    if (i == name.size() || name[i] == U' ') {
      // An empty word means a leading, trailing or doubled blank, or an empty name.
      if (i == start) return std::nullopt;
      words.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  // Hyphens, apostrophes, full stops and digits fail here, so "Anna-Lena Berg" gets no joined
  // form.
  bool letters = std::all_of(words.begin(), words.end(), [](const auto& w) {
    return w.size() >= 2 && std::all_of(w.begin(), w.end(), [](char32_t c) { return is_letter(c); });
  });
  if (!letters) return std::nullopt;
  return words;
}

// One joined form of a name's words: its lower-case text and word lengths,
// or none when the fold leaves a word that is not plain ASCII.
struct JoinedForm {
  std::u32string key;
  std::vector<size_t> lengths;
};
// The constructor and find() both build forms here, so a form can be rebuilt from its name, fold
// and order instead of being stored. Any change applies to both sides at once.
std::optional<JoinedForm> joined_form(const std::vector<std::u32string>& words, const std::string& fold, bool rev) {
  std::vector<std::u32string> order;
  for (const auto& w : words) order.push_back(fold_word(w, fold));
  if (!fold.empty() && !std::all_of(order.begin(), order.end(), ascii_word)) return std::nullopt;
  // The last word moves to the front and the others keep their order: "Anna Maria Berg" becomes
  // "Berg Anna Maria", with the key "bergannamaria" and lengths {4, 4, 5}.
  if (rev) std::rotate(order.rbegin(), order.rbegin() + 1, order.rend());
  JoinedForm form;
  for (const auto& w : order) {
    form.key += w;
    form.lengths.push_back(w.size());
  }
  form.key = to_lower(form.key);
  return form;
}

}  // namespace

namespace {

// This value lies outside the character range. It is kept out of the letter set, so in a text it
// ends a run and no word can match across it.
constexpr char32_t NO_LETTER = 0xFFFFFFFF;

// A character as a caseless pattern compares it: its simple case fold, the
// fold that pattern's letter sets come from. Not a character (a lone
// surrogate, past U+10FFFF): matches nothing.
char32_t fold_char(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return NO_LETTER;
  // The simple fold maps one character to one character, so an offset in folded text is the same
  // offset in the original.
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// The hash grows one character at a time, which lets search() test all word lengths from one start
// in a single pass.
uint64_t fold_step(uint64_t h, char32_t folded) { return (h ^ folded) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; }

// The length and a final mix go into a copy, so the caller's running hash can still be extended.
uint64_t fold_end(uint64_t h, size_t length) {
  return hash_avalanche(h ^ length * 0xC2B2AE3D27D4EB4Full);
}

constexpr uint64_t FOLD_SEED = 0xCBF29CE484222325ull;

// It must take the same steps as the loop in search(), or stored words would not be found.
uint64_t folded_hash(std::u32string_view word) {
  uint64_t h = FOLD_SEED;
  for (char32_t c : word) h = fold_step(h, fold_char(c));
  return fold_end(h, word.size());
}

// Which of two words that both match at one place a prefix-tree pattern
// reaches first: at their first difference the smaller character, and a
// word before any word it starts (the pattern tries to go on before it
// stops).
bool reached_first(std::u32string_view a, std::u32string_view b) {
  // search() tries lengths in ascending order, so this test makes it settle on the match the
  // pattern would give: "annab" wins over "anna", and "annab" over "annac".
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return a.size() > b.size();
}

}  // namespace

// A repeated word leaves the size of `words_` unchanged and returns false, which tells JoinedNames
// that an earlier name already has the form. After the last addition finish() must run, since
// lookups need sorted entries and a filled filter.
bool CaselessWords::add(const std::u32string& word) {
  const size_t before = words_.size();
  const uint32_t n = words_.id(word);
  if (words_.size() == before) return false;
  entries_.push_back({folded_hash(word), n});
  // The list is extended only as far as the longest word, so its last index is that word's length,
  // as search() assumes.
  if (lengths_.size() <= word.size()) lengths_.resize(word.size() + 1, false);
  lengths_[word.size()] = true;
  for (char32_t c : word) {
    // Letters are kept folded because search() asks about folded characters.
    const char32_t f = fold_char(c);
    if (f < 0x80) ascii_[f] = true;
    else if (f != NO_LETTER) folded_letters_.push_back(f);
  }
  // Kept short while words are added: a name's letters repeat.
  if (folded_letters_.size() > 4096) {
    std::sort(folded_letters_.begin(), folded_letters_.end());
    folded_letters_.erase(std::unique(folded_letters_.begin(), folded_letters_.end()), folded_letters_.end());
  }
  return true;
}

void CaselessWords::finish() {
  std::sort(folded_letters_.begin(), folded_letters_.end());
  folded_letters_.erase(std::unique(folded_letters_.begin(), folded_letters_.end()), folded_letters_.end());
  // first_of() searches by halving, so entries must be in order of hash.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  entries_.shrink_to_fit();
  // About sixteen bits a word: most places no word starts are turned away
  // by one bit, without a search of the entries.
  size_t bits = 64;
  while (bits < entries_.size() * 16) bits *= 2;
  // The bit count is a power of two, so masking a hash with bits - 1 gives a valid slot. For 100
  // words it doubles from 64 until it reaches 1600 or more, which is 2048 bits in 32 blocks.
  filter_.assign(bits / 64, 0);
  for (const Entry& e : entries_) {
    const uint64_t slot = e.hash & (bits - 1);
    filter_[slot / 64] |= uint64_t{1} << (slot % 64);
  }
}

// Expects a character already passed through fold_char, and sorted letters once it is beyond
// ASCII.
bool CaselessWords::folded_in(char32_t c) const {
  if (c < 0x80) return ascii_[c];
  return std::binary_search(folded_letters_.begin(), folded_letters_.end(), c);
}

std::vector<CaselessWords::Entry>::const_iterator CaselessWords::first_of(uint64_t hash) const {
  return std::lower_bound(entries_.begin(), entries_.end(), hash, [](const Entry& e, uint64_t x) { return e.hash < x; });
}

bool CaselessWords::contains(std::u32string_view word) const {
  if (entries_.empty() || word.empty()) return false;
  const uint64_t h = folded_hash(word);
  // Different words can share a hash, so the text itself decides. This comparison is exact: the
  // hash ignores case, but "Anna" is not found where only "anna" was added.
  for (auto at = first_of(h); at != entries_.end() && at->hash == h; ++at)
    if (words_.at(at->word) == word) return true;
  return false;
}

// Finds the leftmost start at or after `from` where a word matches, and among the words matching
// there the one reached_first() prefers. The offsets returned are those of `text`.
std::optional<CaselessWords::Hit> CaselessWords::search(std::u32string_view text, size_t from) const {
  if (entries_.empty()) return std::nullopt;
  const size_t longest = lengths_.size() - 1;
  const size_t bits = filter_.size() * 64;
  std::u32string folded, best;
  size_t i = from;
  while (i < text.size()) {
    // A run of characters that words hold: a word matches inside one or nowhere.
    folded.clear();
    size_t e = i;
    for (; e < text.size(); ++e) {
      const char32_t f = fold_char(text[e]);
      if (!folded_in(f)) break;
      folded.push_back(f);
    }
    for (size_t a = i; a < e; ++a) {
      const size_t most = std::min(longest, e - a);
      uint64_t h = FOLD_SEED;
      bool found = false;
      for (size_t len = 1; len <= most; ++len) {
        h = fold_step(h, folded[a - i + len - 1]);
        // The hash is stepped before this skip because longer words pass through this length too.
        if (!lengths_[len]) continue;
        const uint64_t k = fold_end(h, len);
        const uint64_t slot = k & (bits - 1);
        // A clear bit proves that no word has this hash. A set bit may belong to another word, so
        // the entries are still searched.
        if (!(filter_[slot / 64] >> (slot % 64) & 1)) continue;
        for (auto at = first_of(k); at != entries_.end() && at->hash == k; ++at) {
          std::u32string w = words_.at(at->word);
          if (w.size() != len) continue;
          bool same = true;
          // Equal hashes are only a hint; the folded characters must agree one by one.
          for (size_t j = 0; j < len && same; ++j) same = fold_char(w[j]) == folded[a - i + j];
          if (same && (!found || reached_first(w, best))) {
            best = std::move(w);
            found = true;
          }
        }
      }
      // The answer waits until every length at this start has been tried, since a longer word may
      // replace a shorter one.
      if (found) return Hit{a, a + best.size()};
    }
    // The character at `e` occurs in no word, so the search resumes behind it.
    i = e + 1;
  }
  return std::nullopt;
}

// A usable name is stored once, with an entry for each new form. "Jörg Müller" gives six:
// unfolded, "jorgmuller" and "joergmueller", each also with the surname first. Where two names
// share a form, the earlier name keeps it.
JoinedNames::JoinedNames(const std::vector<std::u32string>& names) {
  for (const auto& raw : names) {
    // Composing comes first so that an umlaut written as letter and mark becomes one character,
    // which the letter test and the umlaut search below rely on.
    std::u32string name = nfc(trim(raw));
    auto words = name_words(name);
    if (!words) continue;
    std::vector<uint8_t> folds = {0};
    bool ascii = std::all_of(name.begin(), name.end(), [](char32_t c) { return c < 0x80; });
    if (!ascii) {
      folds.push_back(1);
      // Without one of these letters the "de" fold would only repeat the "ascii" form.
      if (name.find_first_of(U"\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df") != std::u32string::npos) folds.push_back(2);
    }
    bool any = false;
    for (uint8_t fold : folds)
      for (bool rev : {false, true}) {
        auto form = joined_form(*words, FOLDS[fold], rev);
        // Forms under six characters are skipped, such as "bolee" from "Bo Lee". The add comes
        // last in the condition, so a short form never enters the table.
        if (!form || form->key.size() < 6 || !forms_.add(form->key)) continue;
        // The current size is the index the name receives when it is pushed after the loops, which
        // happens whenever an entry was made.
        entries_.push_back({text_hash(form->key), static_cast<uint32_t>(names_.size()), fold, rev});
        any = true;
      }
    if (any) names_.push_back(std::move(name));
  }
  if (forms_.empty()) return;
  // Stable: a hash's entries stay in order of addition.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  entries_.shrink_to_fit();
  names_.shrink_to_fit();
  forms_.finish();
}

// Each candidate from the word search is traced to its name, then tested for a consistent case
// style and for clear edges. Accepted hits come out from left to right without overlap.
std::vector<JoinedNames::Found> JoinedNames::find(std::u32string_view text) const {
  std::vector<Found> out;
  if (forms_.empty() || text.empty()) return out;
  // The entry whose form is `key`, with that form; none when no name has it.
  auto entry_of = [&](const std::u32string& key) -> std::optional<std::pair<const Entry*, JoinedForm>> {
    const uint64_t h = text_hash(key);
    auto at = std::lower_bound(entries_.begin(), entries_.end(), h, [](const Entry& e, uint64_t x) { return e.hash < x; });
    for (; at != entries_.end() && at->hash == h; ++at) {
      // Entries hold no form text, so the form is rebuilt and compared, which also settles hash
      // collisions.
      auto words = name_words(names_[at->name]);
      auto form = words ? joined_form(*words, FOLDS[at->fold], at->surname_first) : std::nullopt;
      if (form && form->key == key) return std::make_pair(&*at, std::move(*form));
    }
    return std::nullopt;
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    const auto m = forms_.search(text, pos);
    if (!m) break;
    size_t a = m->start, b = m->end;
    auto hit = entry_of(to_lower(text.substr(a, b - a)));
    if (hit) {
      const auto& [e, form] = *hit;
      auto style = joined_style(text.substr(a, b - a), form.lengths);
      if (style && joined_edges_ok(text, a, b, *style)) {
        out.push_back({a, b, names_[e->name], e->surname_first, FOLDS[e->fold], *style});
        pos = b;
        continue;
      }
    }
    // After a refusal the search moves on by a single character, so a name that starts inside the
    // refused match can still be found.
    pos = a + 1;
  }
  return out;
}

std::optional<std::u32string> JoinedNames::fake(const std::function<std::u32string(std::u32string_view)>& replace,
                                                std::u32string_view base_fake, std::u32string_view name,
                                                bool surname_first, const std::string& fold, const std::string& style) {
  if (base_fake.empty() || base_fake == name) return std::nullopt;
  std::vector<std::u32string> words = split_blanks(base_fake);
  std::vector<std::u32string> name_words = split_blanks(name);
  if (surname_first) {
    if (words.size() == name_words.size() && !words.empty()) {
      std::rotate(words.rbegin(), words.rbegin() + 1, words.rend());
    } else {
      if (!replace || name_words.empty()) return std::nullopt;
      std::vector<std::u32string> rev = name_words;
      std::rotate(rev.rbegin(), rev.rbegin() + 1, rev.rend());
      std::u32string reversed;
      for (const auto& w : rev) reversed += (reversed.empty() ? U"" : U" ") + w;
      std::u32string got = replace(reversed);
      if (got.empty()) return std::nullopt;
      words = split_blanks(got);
    }
  }
  std::u32string joined_words;
  // Folding comes before the case change: "Jürgen Groß" under "de" becomes "Juergen Gross", and
  // the style "lower" then gives "juergengross".
  for (const auto& w : words) joined_words += (joined_words.empty() ? U"" : U" ") + fold_word(w, fold);
  std::u32string out = join_fake(joined_words, style);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tw
