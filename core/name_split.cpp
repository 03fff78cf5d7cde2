// Run-together name splitting: list-based cuts first (two listed names, an
// initial and a listed name, double-barrelled surnames), then cuts the
// character models favour by a clear margin.
#include "core/name_split.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/name_fold.h"
#include "core/name_lexicon.h"
#include "core/tables/name_context.h"
#include "core/text.h"

namespace tw::detail {

namespace {

constexpr size_t MAX_SPLIT_RUN = 64;
constexpr double INIT_SPLIT_COST = 2.0;
constexpr double GIVEN_SPLIT_COST = 2.0;
// Negative, so a listed first piece whose class starts with "us:F" may win although the models
// prefer the whole run by a factor of up to e to the sixth.
constexpr double GIVEN_SPLIT_COST_COMMON = -6.0;

// Word endings that mostly finish one surname. A cut that leaves one of these as the second piece
// is distrusted, as with john + son.
const std::unordered_set<std::u32string>& sur_morphs() {
  static const std::unordered_set<std::u32string> s = {
      U"all",  U"ard",   U"berg",  U"borough", U"bridge", U"brook", U"brooke", U"burgh", U"bury",  U"by",    U"combe", U"cott",
      U"croft", U"dale", U"den",   U"ell",     U"ers",    U"eva",   U"field",  U"ford",  U"gate",  U"ham",   U"hill",  U"house",
      U"hurst", U"ick",  U"ing",   U"ings",    U"ini",    U"ins",   U"land",   U"lee",   U"ley",   U"man",   U"men",   U"more",
      U"ock",  U"ova",   U"ridge", U"sen",     U"shaw",   U"ski",   U"sky",    U"smith", U"son",   U"stein", U"stone", U"thorpe",
      U"ton",  U"ville", U"water", U"way",     U"well",   U"wick",  U"wood",   U"worth", U"wright"};
  return s;
}

// Word openings that often begin one surname, so a listed match on them is weak evidence for two
// names.
const std::unordered_set<std::u32string>& sur_heads() {
  static const std::unordered_set<std::u32string> s = {
      U"ash",  U"black", U"brown", U"church", U"cross", U"east",  U"fair",  U"fitz", U"gold",  U"green", U"hart",
      U"hol",  U"holl",  U"king",  U"kings",  U"little", U"long", U"mill",  U"new",  U"north", U"old",   U"over",
      U"rosen", U"short", U"silver", U"south", U"under", U"west", U"whit",  U"white", U"wood"};
  return s;
}

bool particle(std::u32string_view w) { return name_context::PARTICLES->count(to_utf8(w)) > 0; }

// A character model of name spellings: order 5, interpolated, smoothed.
class CharLM {
 public:
  // Four start marks give even the first letter a full four-character context, and the end mark is
  // trained like a letter, so the model also learns how names end.
  explicit CharLM(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
      const std::string padded = "^^^^" + w + "$";
      for (size_t pos = 4; pos < padded.size(); ++pos)
        for (size_t o = 0; o <= 4; ++o) {
          const uint64_t ctx = context(padded, pos, o);
          Context& c = contexts_[o][ctx];
          ++c.count;
          // The old count is tested before the increment takes effect, so followers goes up once
          // for each distinct next character. Five bits per character keep context and character
          // apart in one number.
          if (pairs_[o][ctx * 32 + code(padded[pos])]++ == 0) ++c.followers;
        }
    }
    for (auto& level : contexts_)
      for (auto& [k, c] : level) c.weight = static_cast<double>(c.count) / (static_cast<double>(c.count) + 0.5 * static_cast<double>(c.followers));
  }

  // Adds up the log probability of each character and of the end mark, so a longer word tends to
  // score lower. The lock is not held during the sum: two threads may work out the same word, and
  // both get the same value.
  double score(const std::string& w) const {
    {
      std::lock_guard<std::mutex> g(cache_lock_);
      auto hit = cache_.find(w);
      if (hit != cache_.end()) return hit->second;
    }
    const std::string padded = "^^^^" + w + "$";
    double total = 0;
    for (size_t pos = 4; pos < padded.size(); ++pos) {
      // Starts from an even share and is refined by each longer context. Since a trained weight
      // stays below 1, some of this share survives and the logarithm remains finite even for
      // unseen letters.
      double p = 1.0 / 28.0;
      for (size_t o = 0; o <= 4; ++o) {
        const uint64_t ctx = context(padded, pos, o);
        auto c = contexts_[o].find(ctx);
        // A context that was not seen cannot have been seen with more letters in front of it, so
        // the longer orders are skipped.
        if (c == contexts_[o].end() || c->second.count == 0) break;
        auto pr = pairs_[o].find(ctx * 32 + code(padded[pos]));
        const double pair = pr == pairs_[o].end() ? 0.0 : static_cast<double>(pr->second);
        // With weight 0.9, a pair seen 3 times in 10 and a shorter-context value of 0.1, this
        // gives 0.9 * 0.3 + 0.1 * 0.1 = 0.28.
        p = c->second.weight * pair / static_cast<double>(c->second.count) + (1.0 - c->second.weight) * p;
      }
      total += std::log(p);
    }
    std::lock_guard<std::mutex> g(cache_lock_);
    // A full cache stops growing but keeps serving what it has; further words are worked out anew
    // each time.
    if (cache_.size() < 200000) cache_.emplace(w, total);
    return total;
  }

 private:
  struct Context {
    uint64_t count = 0, followers = 0;
    double weight = 0;
  };
  // a-z 1-26, the start and end marks 27 and 28, anything else 29 (never seen in training).
  static uint64_t code(char c) { return c == '^' ? 27 : c == '$' ? 28 : (c >= 'a' && c <= 'z') ? static_cast<uint64_t>(c - 'a' + 1) : 29; }
  // Packs the o characters before pos as base-32 digits, so "ab" becomes 1 * 32 + 2 = 34 and order
  // 0 gives 0. Each order has its own map, so contexts of different length cannot be confused.
  static uint64_t context(const std::string& padded, size_t pos, size_t o) {
    uint64_t v = 0;
    for (size_t i = pos - o; i < pos; ++i) v = v * 32 + code(padded[i]);
    return v;
  }
  std::array<std::unordered_map<uint64_t, Context>, 5> contexts_;
  std::array<std::unordered_map<uint64_t, uint64_t>, 5> pairs_;
  mutable std::mutex cache_lock_;
  mutable std::unordered_map<std::string, double> cache_;
};

struct Models {
  CharLM surnames, given;
};

// Trains on first use from the lexicon's kind map; the static local makes concurrent first callers
// wait for one build.
const Models& models() {
  static const Models m = [] {
    std::vector<std::string> l, f;
    for (const auto& [key, kind] : _lex().kind) {
      std::string w;
      for (char32_t c : _fold_key(key))
        if (c >= U'a' && c <= U'z') w += static_cast<char>(c);
      // Characters outside a-z have already been dropped, so a hyphenated key trains as one joined
      // word. Whatever is not kind 'L' goes to the given-name model.
      if (w.size() < 2) continue;
      (kind == 'L' ? l : f).push_back(std::move(w));
    }
    // Counts do not depend on the order of training, but sorting keeps the build reproducible to read.
    std::sort(l.begin(), l.end());
    std::sort(f.begin(), f.end());
    // CharLM holds a mutex and can be neither copied nor moved, so both models have to be built in
    // place within this return expression.
    return Models{CharLM(l), CharLM(f)};
  }();
  return m;
}

std::string ascii(std::u32string_view w) {
  std::string out;
  // A non-ASCII letter becomes '?', which the models treat as an unseen character. The length
  // stays the same, and the word is merely scored as unlikely.
  for (char32_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

double L(std::u32string_view w) { return name_score('L', w); }
double F(std::u32string_view w) { return name_score('F', w); }

bool known(std::u32string_view w) { return _lex().known(w); }

// The kind of a piece through its alias (or, with `by_ckey`, its canonical key).
char kind_of(std::u32string_view w, bool by_ckey = false) {
  const NameLexicon& lex = _lex();
  const Key k(w);
  auto a = lex.alias.find(k);
  const Key c = a != lex.alias.end() ? a->second : by_ckey ? lex.ckey(k) : k;
  auto it = lex.kind.find(c);
  // An unlisted piece gives '\0', which equals neither 'L' nor 'F', so comparisons with a kind
  // simply fail.
  return it == lex.kind.end() ? '\0' : it->second;
}

bool common(std::u32string_view x) {
  const NameLexicon& lex = _lex();
  const Key k(x);
  auto a = lex.alias.find(k);
  const Key c = a != lex.alias.end() ? a->second : lex.ckey(k);
  // Membership is tested on the canonical key, so a variant spelling counts as common when its
  // main spelling does. Failing both tables, a class that starts with "us:" is enough.
  if (lex.r_kind.count(c) || lex.us_moved.count(c)) return true;
  auto d = lex.dom.find(c);
  return d != lex.dom.end() && d->second.rfind("us:", 0) == 0;
}

size_t starts(std::u32string_view two) {
  auto it = _lex().starts.find(ascii(two));
  return it == _lex().starts.end() ? 0 : it->second;
}

bool only_az(std::u32string_view w) {
  // An empty word passes, so callers check the length as well.
  return std::all_of(w.begin(), w.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; });
}

// Compares given name plus surname against the better of the two one-name readings. With F(a) =
// -9, L(b) = -11, L(key) = -24 and F(key) = -26 the margin is -20 + 24 = 4, which clears the cost
// of 2.
bool split_wins(std::u32string_view a, std::u32string_view b, std::u32string_view key) {
  return L(b) + F(a) - std::max(L(key), F(key)) > GIVEN_SPLIT_COST;
}

bool init_split(std::u32string_view key) {
  if (!only_az(key) || key.size() < 5) return false;
  // Dropping a letter usually raises the score by itself, since there is one factor fewer, so the
  // rest has to win by more than the cost and not just by a little.
  return L(key.substr(1)) - std::max(L(key), F(key)) > INIT_SPLIT_COST;
}

// Tells whether two listed surnames side by side still read as one. black + burn does, as a listed
// opening with a second piece of at most five letters; smith + jones does not.
bool one_sur(std::u32string_view a, std::u32string_view b) {
  return a.size() < 4 || b.size() < 4 || sur_morphs().count(std::u32string(b)) ||
         (sur_heads().count(std::u32string(a)) && b.size() <= 5);
}

// A higher grade means stronger evidence: 3 when both pieces are listed surnames, 1 when the
// second alone is listed.
struct Cut {
  int grade;
  std::u32string a, b;
};

// Tries each cut that leaves three or more letters on both sides. Among cuts of equal grade the
// earliest stays, because a later one has to be strictly better.
std::optional<Cut> two_sur(std::u32string_view rest, bool strict) {
  std::optional<Cut> best;
  for (size_t i = 3; i + 3 <= rest.size(); ++i) {
    const std::u32string a(rest.substr(0, i)), b(rest.substr(i));
    if (particle(a) || particle(b) || sur_morphs().count(b)) continue;
    int grade = 0;
    if (known(a) && known(b)) {
      // Two listed pieces that are not both surnames are refused outright and do not fall through
      // to the weaker grade below.
      if (a.size() < 4 || kind_of(a) != 'L' || kind_of(b) != 'L') continue;
      grade = 3;
    } else if (!strict && !known(a) && a.size() >= 5 && starts(a.substr(0, 2)) >= 20 && known(b) && common(b) && b.size() >= 4 &&
               kind_of(b) == 'L') {
      // Reached in the loose mode alone: an unlisted first piece of five or more letters with a
      // frequent two-letter opening, before a common listed surname of four or more.
      grade = 1;
    }
    if (grade > 0 && (!best || grade > best->grade)) best = Cut{grade, a, b};
  }
  return best;
}

using Pieces = std::vector<NamePiece>;
NamePiece init(char32_t c) { return {NamePiece::initial, std::u32string(1, c)}; }
NamePiece name(std::u32string_view w) { return {NamePiece::name, std::u32string(w)}; }

std::optional<Pieces> double_barrel(std::u32string_view key, bool strict) {
  // Seven letters are one initial and two pieces of three. The bound also keeps key.size() - 6
  // below from wrapping around.
  if (key.size() < 7 || !std::all_of(key.begin(), key.end(), [](char32_t c) { return is_letter(c); })) return std::nullopt;
  // A weak cut after an initial is accepted only if the run's own opening pair is more than seven
  // times rarer than the pair that follows the initial: 10 against 71 passes, 10 against 70 does
  // not.
  if (auto t = two_sur(key.substr(1), strict); t && (t->grade == 3 || starts(key.substr(0, 2)) * 7 < starts(key.substr(1, 2))))
    return Pieces{init(key[0]), name(t->a), name(t->b)};
  // Tries the longest given name first, up to 12 letters, and leaves at least six for the two
  // surnames. A remainder that is itself a listed name is not cut further here.
  for (size_t i = std::min<size_t>(key.size() - 6, 12); i >= 3; --i) {
    const std::u32string_view a = key.substr(0, i), rest = key.substr(i);
    if (!known(a) || kind_of(a) != 'F' || known(rest)) continue;
    if (auto t = two_sur(rest, strict)) return Pieces{name(a), name(t->a), name(t->b)};
  }
  return std::nullopt;
}

// Handles runs where exactly one of the two pieces is listed, and lets the models judge the other.
// The cut with the largest margin wins.
std::optional<std::pair<std::u32string, std::u32string>> given_split(std::u32string_view key) {
  if (key.size() < 8 || !only_az(key)) return std::nullopt;
  const NameLexicon& lex = _lex();
  std::optional<std::pair<std::u32string, std::u32string>> best;
  double best_margin = 0;
  for (size_t i = 3; i + 4 <= key.size(); ++i) {
    const std::u32string a(key.substr(0, i)), b(key.substr(i));
    if (particle(a) || sur_heads().count(a) || sur_morphs().count(b)) continue;
    const bool ka = known(a), kb = known(b);
    // Two listed pieces are weighed in segment_run, and two unlisted ones offer no anchor for a
    // cut.
    if (ka == kb) continue;
    if (ka && kind_of(a, true) != 'F') continue;
    if (kb && (b.size() < 5 || kind_of(b, true) != 'L')) continue;
    double margin = L(b) + F(a) - std::max(L(key), F(key));
    if (ka) {
      auto d = lex.dom.find(lex.ckey(a));
      // Adds 2 - (-6) = 8, so one threshold serves both cases: a raw margin of -5 becomes 3 and
      // passes, while -6 becomes exactly 2 and fails.
      if (d != lex.dom.end() && d->second.rfind("us:F", 0) == 0) margin += GIVEN_SPLIT_COST - GIVEN_SPLIT_COST_COMMON;
    }
    if (margin > GIVEN_SPLIT_COST && (!best || margin > best_margin)) {
      best = std::pair(a, b);
      best_margin = margin;
    }
  }
  return best;
}

}  // namespace

double name_score(char kind, std::u32string_view word) {
  const Models& m = models();
  return (kind == 'L' ? m.surnames : m.given).score(ascii(word));
}

namespace {

// Readings are tried from strongest to weakest and the first accepted one is returned, so moving a
// step changes how existing runs split.
std::optional<Pieces> segment_run(std::u32string_view key, bool strict) {
  const size_t n = key.size();
  if (n < 3) return std::nullopt;
  // Two listed names.
  struct Best {
    int grade;
    bool common;
    std::u32string a, b;
  };
  std::optional<Best> best;
  for (size_t i = 2; i + 2 <= n; ++i) {
    const std::u32string a(key.substr(0, i)), b(key.substr(i));
    if (particle(a) || particle(b) || !known(a) || !known(b)) continue;
    const char ka = kind_of(a), kb = kind_of(b);
    // Given name before surname ranks highest, the reverse order next, and any other listed pair
    // last. The lower two also need three letters on each side.
    const int grade = ka == 'F' && kb == 'L' ? 3 : ka == 'L' && kb == 'F' ? 2 : 1;
    if (grade < 3 && std::min(a.size(), b.size()) < 3) continue;
    if (grade == 3 && sur_heads().count(a)) continue;
    const bool both_common = grade == 3 && common(a) && common(b);
    // Compares grade first, then whether both pieces are common, then the length of the first
    // piece, so the longer first name wins between otherwise equal cuts.
    if (!best || std::tuple(grade, both_common, a.size()) > std::tuple(best->grade, best->common, best->a.size()))
      best = Best{grade, both_common, a, b};
  }
  const std::u32string_view rest = key.substr(1);
  if (!strict && best && best->grade == 3) {
    // Taken as a copy, not a reference, because best may be reset while these names are in scope.
    const auto [grade, both_common, a, b] = *best;
    if (common(a) && common(b)) return Pieces{name(a), name(b)};
    if (a.size() >= 4 && b.size() >= 4 && split_wins(a, b, key)) {
      // When the run minus its first letter is itself a common listed name, the cut is passed over
      // and the initial reading below takes the run.
      if (!(known(rest) && common(rest))) return Pieces{name(a), name(b)};
    } else {
      best.reset();
    }
  }
  // One letter before a listed name, as in jsmith. It stands ahead of the weaker two-name cuts,
  // which would otherwise claim the run first.
  if (known(rest)) return Pieces{init(key[0]), name(rest)};
  std::optional<Best> kept;
  if (best) {
    const auto& [grade, both_common, a, b] = *best;
    if (kind_of(a) == 'L' && kind_of(b) == 'L') {
      if (!one_sur(a, b)) return Pieces{name(a), name(b)};
    } else if (!strict && !sur_morphs().count(b) && a.size() >= 3 && b.size() >= 3) {
      // Held back, not returned: double-barrelled and given-name readings get their turn before
      // this weaker pair is used.
      kept = best;
    }
  }
  // The strict form is tried in both modes. The loose form waits until a given-name split with a
  // listed surname has had its chance.
  if (auto d = double_barrel(key, true)) return d;
  std::optional<std::pair<std::u32string, std::u32string>> given;
  if (!strict) {
    given = given_split(key);
    if (given && known(given->second)) return Pieces{name(given->first), name(given->second)};
    if (auto d = double_barrel(key, false)) return d;
  }
  if (kept) return Pieces{name(kept->a), name(kept->b)};
  // Two initials before a listed surname of at least four letters, hence six in all. The opening
  // pair must be rare at the start of names, or it more likely belongs to the name itself.
  if (n >= 6 && is_letter(key[0]) && is_letter(key[1]) && !particle(key.substr(0, 2)) && starts(key.substr(0, 2)) < 30) {
    const std::u32string_view tail = key.substr(2);
    if (known(tail) && tail.size() >= 4 && kind_of(tail, true) == 'L') return Pieces{init(key[0]), init(key[1]), name(tail)};
  }
  // What follows leans on the character models, which the strict mode does not accept.
  if (strict) return std::nullopt;
  if (given) return Pieces{name(given->first), name(given->second)};
  if (n >= 5 && init_split(key)) return Pieces{init(key[0]), name(rest)};
  return std::nullopt;
}

}  // namespace

std::optional<Pieces> _segment(std::u32string_view key, bool strict) {
  // Every reading tries each cut of the run, each at the cost of the run's
  // length, so the time grows with its square. No name is this long, and no
  // mail system takes a local part past 64 characters: a longer run reads as
  // one name, unsplit.
  if (key.size() > MAX_SPLIT_RUN) return std::nullopt;
  // The split follows the run and the mode alone, and a table's e-mail
  // addresses write each family name again and again: every thread keeps
  // its answers, keyed by the mode and the run, and starts afresh past its
  // bound.
  thread_local std::unordered_map<std::u32string, std::optional<Pieces>> answers;
  std::u32string k;
  k.reserve(key.size() + 1);
  k += strict ? U'1' : U'0';
  k += key;
  if (auto hit = answers.find(k); hit != answers.end()) return hit->second;
  // Dropping the whole table is harmless to earlier callers, since answers are handed out as
  // copies.
  if (answers.size() >= 4096) answers.clear();
  return answers.emplace(std::move(k), segment_run(key, strict)).first->second;
}

}  // namespace tw::detail
