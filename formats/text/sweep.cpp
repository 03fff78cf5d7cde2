// The known-value sweep: known values of the file (its own edits, names the
// run's file names revealed, names personal mailboxes spell), their other
// spellings, an index by first word, and one scan of every field.
#include "formats/text/sweep.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "core/text_set.h"
#include "detect/name_words.h"
#include "formats/text/decoding.h"
#include "formats/text/passes.h"
#include "detect/joined_names.h"
#include "formats/contract/liveness.h"

namespace tw {
namespace {

bool alnum(char32_t c) { return is_letter(c) || is_decimal(c); }

bool sweep_type(const std::string& t) { return t == "SSN" || t == "EMAIL" || t == "PHONE" || t == "PERSON"; }

// Words between plain spaces only; any other white space stays inside a word.
std::vector<std::u32string> space_words(std::u32string_view s) {
  std::vector<std::u32string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == U' ') ++i;
    size_t a = i;
    while (i < s.size() && s[i] != U' ') ++i;
    if (i > a) out.emplace_back(s.substr(a, i - a));
  }
  return out;
}

size_t alnum_runs(std::u32string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (alnum(s[i]) && (i == 0 || !alnum(s[i - 1]))) ++n;
  return n;
}

size_t digit_count(std::u32string_view s) { return std::count_if(s.begin(), s.end(), is_decimal); }

bool has_break(std::u32string_view s) { return s.find_first_of(U"\r\n") != std::u32string_view::npos; }

bool all_lower(std::u32string_view s) { return to_lower(s) == s; }

const std::set<std::u32string>& ROLE_WORDS() {
  static const std::set<std::u32string> s{
      U"info",     U"billing",  U"accounts", U"account",  U"payable",   U"receivable", U"sales",   U"support",
      U"help",     U"team",     U"office",   U"admin",    U"contact",   U"service",    U"services", U"customer",
      U"customers", U"care",    U"hr",       U"jobs",     U"careers",   U"noreply",    U"reply",   U"no",
      U"mail",     U"news",     U"press",    U"marketing", U"orders",   U"order",      U"invoices", U"invoice",
      U"payroll",  U"finance",  U"tax",      U"legal",    U"hello",     U"web",        U"webmaster", U"postmaster",
      U"abuse",    U"security", U"it",       U"ops",      U"dev",       U"test",       U"user",    U"users",
      U"client",   U"clients",  U"members",  U"member",   U"general",   U"enquiries",  U"inquiries", U"reception",
      U"front",    U"desk",     U"booking",  U"bookings", U"returns",   U"shop",       U"store",   U"the",
      U"and",      U"of",       U"de",       U"la",       U"le",        U"van",        U"der",     U"von"};
  return s;
}

std::u32string join(const std::vector<std::u32string>& words, std::u32string_view sep, bool comma_first) {
  std::u32string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += comma_first && i == 1 ? std::u32string(U", ") : std::u32string(sep);
    out += words[i];
  }
  return out;
}

// The first word of an entry (a run of letters and digits), or its first character.
std::u32string_view index_key(std::u32string_view v) {
  if (v.empty() || !alnum(v[0])) return v.substr(0, 1);
  size_t i = 0;
  while (i < v.size() && alnum(v[i])) ++i;
  return v.substr(0, i);
}

void sort_edits(std::vector<Edit>& edits) {
  auto before = [](const Edit& a, const Edit& b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); };
  // Nearly every field's edits are in order already; a stable sort would
  // still take a buffer of its own for each one.
  if (!std::is_sorted(edits.begin(), edits.end(), before)) std::stable_sort(edits.begin(), edits.end(), before);
}

}  // namespace

std::string _case_of(std::u32string_view word) {
  bool up = false, low = false;
  for (char32_t c : word) {
    up |= is_upper(c);
    low |= is_lower(c);
  }
  if (up && !low) return "upper";
  if (low && !up) return "lower";
  return "same";
}

std::u32string _apply_case(std::u32string_view text, std::string_view kase) {
  if (kase == "upper") return to_upper(text);
  if (kase == "lower") return to_lower(text);
  if (kase == "title") {
    std::u32string out;
    bool start = true;
    for (char32_t c : text) {
      std::u32string one(1, c);
      out += start ? to_upper(one) : to_lower(one);
      start = !alnum(c) && c != U'\'' && c != U'’';
    }
    return out;
  }
  return std::u32string(text);
}

std::u32string _fold_name(std::u32string_view text, std::string_view fold) {
  if (fold == "ascii") return fold_ascii(text);
  if (fold == "de") return fold_german(text, _case_of(text) == "upper");
  return std::u32string(text);
}

std::vector<Spelling> _name_spellings(std::u32string_view name) {
  std::vector<Spelling> out;
  std::vector<std::u32string> words = space_words(name);
  if (words.size() < 2) return out;
  for (const auto& w : words) {
    std::u32string core;
    for (char32_t c : w)
      if (c != U'\'' && c != U'’' && c != U'-') core += c;
    if (core.empty() || !std::all_of(core.begin(), core.end(), alnum)) return out;
  }
  // The texts made so far by their hashes: a name's fifty spellings are
  // compared with one another by hash first, with no tree of copies.
  std::vector<uint64_t> made{text_hash(name)};
  auto emit = [&](std::u32string text, bool sf, std::string kase, std::u32string sep, std::string fold) {
    const uint64_t h = text_hash(text);
    for (size_t k = 0; k < made.size(); ++k)
      if (made[k] == h && (k == 0 ? std::u32string_view(name) : std::u32string_view(out[k - 1].text)) == text) return;
    made.push_back(h);
    out.push_back({std::move(text), sf, std::move(kase), std::move(sep), std::move(fold)});
  };
  std::vector<std::string> folds{""};
  bool non_ascii = std::any_of(name.begin(), name.end(), [](char32_t c) { return c >= 128 && is_letter(c); });
  if (non_ascii) folds.push_back("ascii");
  if (name.find_first_of(U"äöüÄÖÜß") != std::u32string_view::npos) folds.push_back("de");
  bool name_lower = all_lower(name);
  static const std::u32string_view SEPS[] = {U" ", U"_", U"-", U".", U"%20", U"+", U"\\_"};
  for (const std::string& fold : folds) {
    std::u32string base = fold.empty() ? std::u32string(name) : _fold_name(name, fold);
    std::vector<std::u32string> fw = space_words(base);
    if (!fold.empty()) {
      if (!is_ascii(base) || fw.size() != words.size()) continue;
      emit(base, false, "same", U" ", fold);
    }
    std::vector<std::pair<std::vector<std::u32string>, bool>> orders{{fw, false}};
    bool capitals = std::all_of(fw.begin(), fw.end(), [](const auto& w) { return is_upper(w[0]); });
    if (fw.size() <= 3 && capitals) {
      std::vector<std::u32string> sf{fw.back()};
      sf.insert(sf.end(), fw.begin(), fw.end() - 1);
      orders.push_back({sf, true});
    }
    std::vector<std::string> cases{"same", "upper", "lower"};
    if (std::all_of(fw.begin(), fw.end(), [](const auto& w) { return _case_of(w) != "same"; })) cases.push_back("title");
    for (const auto& [order, sf] : orders)
      for (const std::string& kase : cases) {
        std::vector<std::u32string> cased;
        for (const auto& w : order) cased.push_back(_apply_case(w, kase));
        std::vector<std::u32string_view> seps(std::begin(SEPS), std::end(SEPS));
        if (sf) seps.push_back(U", ");
        for (std::u32string_view sep : seps) {
          if (kase == "lower" && sep == U" " && !name_lower) continue;
          bool comma = sep == U", ";
          emit(join(cased, comma ? U" " : sep, comma), sf, kase, std::u32string(sep), fold);
        }
      }
    if (fw.size() == 2 && fw[1].size() >= 4 && is_letter(fw[0][0]) && is_letter(fw[1][0]))
      for (std::u32string_view sep : {U"", U".", U"_"})
        emit(to_lower(fw[0].substr(0, 1) + std::u32string(sep) + fw[1]), false, "initial", std::u32string(sep), fold);
  }
  return out;
}

uint64_t Spellings::key(std::u32string_view text) {
  // A sum of mixed characters: the same for every order of the same
  // characters, so a name and its surname-first forms share a key.
  auto mix = [](uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  };
  uint64_t sum = 0, n = 0;
  for (char32_t c : text) {
    switch (c) {
      case U' ': case U'_': case U'-': case U'.': case U'+': case U'\\': case U',': case U'%':
        continue;
      default:
        break;
    }
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    sum += mix(c);
    ++n;
  }
  return mix(sum ^ (n << 40));
}

void Spellings::add_indexed(std::u32string_view name, const std::function<void(std::u32string_view, size_t)>& index) {
  std::vector<std::u32string> words = space_words(name);
  auto ascii_letters = [](const std::u32string& w) {
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); });
  };
  if (words.size() < 2 || !std::all_of(words.begin(), words.end(), ascii_letters)) {
    add(name, [](const std::u32string&) { return false; },
        [&](const std::u32string& text) { index(index_key(text), text.size()); });
    return;
  }
  // Every spelling of such a name writes its words, in one of two orders, in
  // a case that keeps their lengths, with one separator between them, or is
  // an initial form. The key leaves out order, case and separators, so all
  // share one key but those with "%20" (whose digits count) and the initial
  // forms.
  const auto at = static_cast<uint32_t>(names_.size());
  names_.emplace_back(name);
  // Its spellings begin and end with a word's first or last letter in
  // either case; every such letter is noted, so none is passed over.
  for (const auto& w : words)
    for (char32_t c : {w.front(), w.back()})
      for (char32_t cased : {c | 0x20u, c & ~char32_t{0x20}}) note_ends(std::u32string(2, cased));
  const size_t first = entries_.size();
  auto keep = [&](const std::u32string& text) {
    const uint64_t k = key(text);
    if (std::none_of(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end(),
                     [&](const Entry& e) { return e.key == k; }))
      entries_.push_back({k, at});
  };
  keep(join(words, U" ", false));
  keep(join(words, U"%20", false));
  const size_t n = words.size();
  size_t letters = 0;
  for (const auto& w : words) letters += w.size();
  // Its first word and its length with a separator of one, three ("%20")
  // and two ("\\_") characters, or with ", " after the surname put first.
  auto lengths = [&](const std::u32string& first_word, bool surname_first) {
    for (size_t sep : {size_t{1}, size_t{3}, size_t{2}}) index(first_word, letters + sep * (n - 1));
    if (surname_first) index(first_word, letters + n);
  };
  lengths(words.front(), false);
  if (n <= 3 && std::all_of(words.begin(), words.end(), [](const auto& w) { return is_upper(w[0]); }))
    lengths(words.back(), true);
  if (n == 2 && words[1].size() >= 4) {
    std::u32string joined = words[0].substr(0, 1) + words[1];
    keep(joined);
    index(joined, joined.size());                    // "aberg"
    index(words[0].substr(0, 1), joined.size() + 1);  // "a.berg", "a_berg"
  }
  sorted_ = false;
}

std::vector<Spellings::Entry>::iterator Spellings::first_of(uint64_t k) {
  if (!sorted_) {
    // Stable: a key's entries stay in order of addition.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    entries_.shrink_to_fit();
    names_.shrink_to_fit();
    sorted_ = true;
  }
  return std::lower_bound(entries_.begin(), entries_.end(), k, [](const Entry& e, uint64_t x) { return e.key < x; });
}

std::optional<std::u32string> _variant_fake(const FieldEngine& engine, std::u32string_view name,
                                            std::u32string_view stand_in, const Spelling& how) {
  std::u32string fake(stand_in);
  size_t name_words = space_words(name).size();
  if (!how.fold.empty()) {
    std::u32string folded = _fold_name(fake, how.fold);
    if (space_words(folded).size() != space_words(fake).size() || space_words(folded).size() != name_words)
      return std::nullopt;
    fake = folded;
  }
  std::vector<std::u32string> words = space_words(fake);
  if (how.kase == "initial") {
    if (words.size() != 2 || !is_letter(words[0][0])) return std::nullopt;
    return to_lower(words[0].substr(0, 1) + how.sep + words[1]);
  }
  bool comma = how.sep == U", ";
  std::u32string written;
  if (words.size() == name_words) {
    if (how.surname_first) {
      std::vector<std::u32string> sf{words.back()};
      sf.insert(sf.end(), words.begin(), words.end() - 1);
      words = sf;
    }
    for (auto& w : words) w = _apply_case(w, how.kase);
    written = join(words, U" ", comma);
  } else {
    if (!engine.replace_value) return std::nullopt;
    std::u32string spaced = how.text;
    if (!how.sep.empty() && how.sep != U" ") {
      std::u32string t;
      for (size_t i = 0; i < spaced.size();) {
        if (spaced.compare(i, how.sep.size(), how.sep) == 0) {
          t += U' ';
          i += how.sep.size();
        } else {
          t += spaced[i++];
        }
      }
      spaced = t;
    }
    auto s = engine.replace_value(spaced, "PERSON");
    if (!s) return std::nullopt;
    if (comma) return *s;
    written = *s;
  }
  if (comma) return written;
  return _sep_fake(written, how.sep, how.text);
}

std::vector<std::u32string> _names_from_mailboxes(const std::vector<Field>& fields, const KnownValues& known) {
  // The names a personal mailbox spells ("ana.lopez" spells "ana lopez" and
  // "lopez ana"), each made by `each_key` until `take` returns false. A name
  // is as long as the local part it is made from (its letters and a blank for
  // each separator): a local part whose length `fits` refuses spells no name
  // looked for, and is not cut.
  auto each_key = [&](auto take, auto fits) {
    for (const auto& [value, kv] : known) {
      if (kv.etype != "EMAIL") continue;
      size_t at = value.rfind(U'@');
      if (at == std::u32string::npos) continue;
      std::u32string local = to_lower(value.substr(0, at));
      if (!fits(local.size())) continue;
      std::vector<std::u32string> parts;
      size_t a = 0;
      for (size_t i = 0; i <= local.size(); ++i)
        if (i == local.size() || local[i] == U'.' || local[i] == U'_' || local[i] == U'-')
          parts.push_back(local.substr(a, i - a)), a = i + 1;
      if (parts.size() < 2 || parts.size() > 3) continue;
      bool ok = true, long_part = false;
      for (const auto& p : parts) {
        ok &= p.size() >= 2 && std::all_of(p.begin(), p.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; }) &&
              !ROLE_WORDS().count(p);
        long_part |= p.size() >= 3;
      }
      if (!ok || !long_part) continue;
      if (!take(join(parts, U" ", false))) return;
      std::vector<std::u32string> rev(parts.rbegin(), parts.rend());
      if (!take(join(rev, U" ", false))) return;
    }
  };
  std::vector<std::u32string> out;
  bool any_key = false;
  each_key([&](const std::u32string&) { return !(any_key = true); }, [](size_t) { return true; });
  if (!any_key) return out;
  static const Regex run(
      U"(?<![\\p{L}\\d_@.])\\p{Lu}\\p{L}*(?:['’\\-]\\p{L}+)*(?: \\p{Lu}\\p{L}*(?:['’\\-]\\p{L}+)*){1,2}(?![\\p{L}\\d])");
  // The pattern's second word starts with a blank and a capital: a field
  // with no such pair holds no run (most cells of a table hold none).
  auto may_hold_run = [](std::u32string_view dec) {
    for (size_t i = 0; i + 1 < dec.size(); ++i)
      if (dec[i] == U' ' && is_upper(dec[i + 1])) return true;
    return false;
  };
  // The runs not known already, each once in order of first meeting, with
  // the two folded forms a mailbox's name is compared in.
  struct Run {
    std::u32string text, ascii, german;
  };
  std::vector<Run> runs;
  std::unordered_set<std::u32string> met, wanted;
  std::u32string scratch, cand;
  for (const Field& f : fields) {
    std::u32string_view dec = f.dec_view(scratch);
    if (!may_hold_run(dec)) continue;
    for (const Match& m : run.find_all(dec)) {
      cand.assign(m.str(dec));
      if (known.count(cand) || !met.insert(cand).second) continue;
      std::u32string low = to_lower(cand);
      Run r{cand, to_lower(_fold_name(low, "ascii")), to_lower(fold_german(low, false))};
      wanted.insert(r.ascii);
      wanted.insert(r.german);
      runs.push_back(std::move(r));
    }
  }
  if (runs.empty()) return out;
  // Only the mailboxes' names some run may be are kept.
  std::unordered_set<std::u32string> keys;
  std::unordered_set<size_t> wanted_sizes;
  for (const std::u32string& w : wanted) wanted_sizes.insert(w.size());
  each_key(
      [&](std::u32string key) {
        if (wanted.count(key)) keys.insert(std::move(key));
        return true;
      },
      [&](size_t size) { return wanted_sizes.count(size) > 0; });
  for (Run& r : runs)
    if (keys.count(r.ascii) || keys.count(r.german)) out.push_back(std::move(r.text));
  return out;
}

KnownValues _known_names(const std::vector<Field>& fields, const FieldEngine& engine) {
  KnownValues known;
  static const Regex joined(U"\\p{L}{2,}(?:[_.]\\p{L}{2,}){1,3}");
  std::u32string scratch;
  for (const Field& f : fields) {
    if (f.result.empty()) continue;
    std::u32string_view dec = f.dec_view(scratch);
    for (const Edit& e : f.result) {
      if (!sweep_type(e.etype) || e.end > dec.size()) continue;
      std::u32string v(dec.substr(e.start, e.end - e.start));
      if (has_break(v) || v == e.stand_in) continue;
      bool uncased = e.etype == "PERSON" && detail::_uncased_name(v);
      if (v.size() < 5 && !uncased) continue;
      if (e.etype == "PERSON" && !uncased && alnum_runs(v) < 2) continue;
      if ((e.etype == "PHONE" || e.etype == "SSN") && digit_count(v) < 7) continue;
      known.emplace(v, KnownValue{e.stand_in, e.etype});
      // A joined name has a "_" or "." between its words.
      if (e.etype == "PERSON" && v.find_first_of(U"_.") != std::u32string::npos && joined.full_match(v) &&
          !all_lower(v)) {
        char32_t sep = v.find(U'_') != std::u32string::npos ? U'_' : U'.';
        if (e.stand_in.find(sep) != std::u32string::npos && e.stand_in.find(U' ') == std::u32string::npos) {
          std::u32string sv = v, ss = e.stand_in;
          std::replace(sv.begin(), sv.end(), sep, U' ');
          std::replace(ss.begin(), ss.end(), sep, U' ');
          known.emplace(sv, KnownValue{ss, "PERSON"});
        }
      }
    }
  }
  if (engine.name_values)
    for (const std::u32string& n : engine.name_values())
      if (n.size() >= 5 && space_words(n).size() >= 2 && !has_break(n)) known.emplace(n, KnownValue{std::nullopt, "PERSON"});
  for (const std::u32string& n : _names_from_mailboxes(fields, known)) known.emplace(n, KnownValue{std::nullopt, "PERSON"});
  return known;
}

namespace {

// Known values and other spellings by their first word: the lengths of the
// values each word starts. Kept as (hash of the word, length) pairs, 16 bytes
// each, since a table of distinct people indexes some fifty spellings a name
// and a copy of every first word would cost far more. The hash leaves out
// ASCII case, so "Anna", "ANNA" and "anna" share their lengths. A hash two
// words share only adds a length to try, and the candidate of that length is
// then looked up as itself, so the sweep finds what an index by the words
// would find.
class FirstWords {
 public:
  void add(std::u32string_view v) { add_key(index_key(v), v.size()); }
  // The same for a value whose first word and length are known.
  void add_key(std::u32string_view word, size_t length) {
    // A name's spellings repeat a few words at a few lengths: repeats are
    // dropped whenever the entries fill their room, so it is not doubled for
    // entries that go.
    if (entries_.size() == entries_.capacity() && entries_.size() >= 4096) {
      drop_repeats();
      if (entries_.size() * 2 > entries_.capacity()) entries_.reserve(entries_.capacity() * 2);
    }
    entries_.push_back({word_hash(word), length});
  }
  // Sorts and drops repeats; called once every value was added.
  void longest_first() {
    drop_repeats();
    entries_.shrink_to_fit();
    // Every word of every field is asked: the top bits of a hash pick a
    // stretch of about four entries to search, in place of a search of all.
    bits_ = 1;
    while (bits_ < 32 && (size_t{4} << bits_) < entries_.size()) ++bits_;
    starts_.assign((size_t{1} << bits_) + 1, 0);
    for (const Entry& e : entries_) ++starts_[bucket(e.hash) + 1];
    for (size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
  }
  // Appends the lengths `word` starts, longest first.
  void lengths_of(std::u32string_view word, std::vector<size_t>& out) const {
    if (starts_.empty()) return;
    const uint64_t h = word_hash(word);
    const size_t b = bucket(h);
    auto end = entries_.begin() + starts_[b + 1];
    auto at = std::lower_bound(entries_.begin() + starts_[b], end, h, [](const Entry& e, uint64_t x) { return e.hash < x; });
    for (; at != end && at->hash == h; ++at) out.push_back(at->length);
  }
 private:
  struct Entry {
    uint64_t hash;
    size_t length;
  };
  static uint64_t word_hash(std::u32string_view word) {
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    uint64_t h = word.size() * K;
    for (char32_t c : word) {
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
      h = (h ^ c) * K;
      h ^= h >> 29;
    }
    return hash_avalanche(h);
  }
  void drop_repeats() {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.hash != b.hash ? a.hash < b.hash : a.length > b.length; });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.hash == b.hash && a.length == b.length; }),
                   entries_.end());
  }
  size_t bucket(uint64_t h) const { return static_cast<size_t>(h >> (64 - bits_)); }
  std::vector<Entry> entries_;
  std::vector<uint32_t> starts_;  // per bucket, its first entry; one more at the end
  int bits_ = 1;
};

void index_into(FirstWords& lengths, std::u32string_view v) { lengths.add(v); }

void longest_first(FirstWords& lengths) { lengths.longest_first(); }

// A full name whose joined forms ("annaberg", "berg_anna") are looked for.
bool joinable(std::u32string_view v, const std::string& etype) {
  return etype == "PERSON" && v.find(U' ') != std::u32string_view::npos && !all_lower(v);
}

}  // namespace

struct KnownElsewhere::Prepared {
  FirstWords lengths;
  Spellings spellings;
  std::vector<std::u32string> names;  // the joinable full names, sorted
  std::unique_ptr<JoinedNames> joined;  // none when there are no names
};

KnownElsewhere::KnownElsewhere(const KnownTypes& values)
    : values_(values), prepared_(std::make_unique<Prepared>()) {
  Prepared& p = *prepared_;
  auto index = [&](std::u32string_view v) { index_into(p.lengths, v); };
  // A spelling that is itself a known value is found as that value: the
  // sweep asks for a spelling only when no known value is written so, so
  // such a spelling is never asked for and is not looked up here.
  values.for_each([&](const std::u32string& v, const std::string& etype) {
    if (etype == "PERSON" && v.find(U' ') != std::u32string::npos)
      p.spellings.add_indexed(v, [&](std::u32string_view word, size_t length) { p.lengths.add_key(word, length); });
  });
  values.for_each([&](std::u32string v, const std::string& etype) {
    index(v);
    if (joinable(v, etype)) p.names.push_back(std::move(v));
  });
  longest_first(p.lengths);
  std::sort(p.names.begin(), p.names.end());
  if (!p.names.empty()) p.joined = std::make_unique<JoinedNames>(p.names);
}

KnownElsewhere::~KnownElsewhere() = default;

void _sweep_known(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine,
                  const KnownElsewhere* elsewhere) {
  KnownValues known = _known_names(fields, engine);
  const KnownTypes* extra = elsewhere ? &elsewhere->values() : nullptr;
  KnownElsewhere::Prepared* far = elsewhere ? &elsewhere->prepared() : nullptr;
  // Every known value and other spelling is looked up by its first word,
  // longest first: the file's own here, those known elsewhere in `far`.
  FirstWords lengths;
  auto index = [&](std::u32string_view v) { index_into(lengths, v); };
  Spellings spellings;
  auto full_name = [](const std::u32string& v, const KnownValue& kv) {
    return kv.etype == "PERSON" && v.find(U' ') != std::u32string::npos;
  };
  // A part of a file read again after all of it (a block of a big table)
  // knows again values `far` holds already, its full names as full names:
  // then `far`'s index and spellings stand for its own, and nothing of its
  // own is made again.
  bool far_covers = far != nullptr;
  // Whether, when `far` covers this part, its joined names are this part's:
  // they differ only by a value with a blank this part does not know as a
  // full name that `far` joins.
  bool joins_alike = true;
  if (far)
    for (const auto& [v, kv] : known) {
      const std::string* etype = extra->type_of(v);
      const bool full = full_name(v, kv);
      if (!etype || (full && *etype != "PERSON")) {
        far_covers = false;
        break;
      }
      if (!full && joinable(v, *etype)) joins_alike = false;
    }
  // As for the values known elsewhere, a spelling that is a known value of
  // this part is never asked for: `known` only grows.
  if (!far_covers)
    for (const auto& [value, kv] : known)
      if (full_name(value, kv))
        spellings.add_indexed(value, [&](std::u32string_view word, size_t length) { lengths.add_key(word, length); });
  // A name this part knows itself keeps its own spellings: the spellings
  // known elsewhere are asked only for the names it does not know. With
  // `far_covers`, each own value has its place among the own full names
  // (NOT_FULL for any other value), the order in which they would have been
  // added to this part's own spellings.
  constexpr size_t NOT_FULL = SIZE_MAX;
  std::unordered_map<std::u32string_view, size_t> own;
  if (far) {
    size_t place = 0;
    for (const auto& [v, kv] : known) own.emplace(v, full_name(v, kv) ? place++ : NOT_FULL);
  }
  auto spelling_of = [&](const std::u32string& cand) {
    std::optional<NameSpelling> found;
    if (!far_covers) {
      found = spellings.find(cand);
      if (!found && far)
        found = far->spellings.find(cand, [&](const std::u32string& name) { return !own.count(name); });
      return found;
    }
    // The first own full name that spells it, else the first name not own.
    size_t best = NOT_FULL;
    far->spellings.each_with(cand, [&](const std::u32string& name, const Spelling& how) {
      auto it = own.find(name);
      if (it == own.end()) {
        if (!found) found = NameSpelling{name, how};
      } else if (it->second < best) {
        best = it->second;
        found = NameSpelling{name, how};
      }
      return true;
    });
    return found;
  };
  // The joined finder of the names known elsewhere serves when this part's
  // own full names add none to them and hide none of them.
  bool joined_far = far && (far_covers ? joins_alike : std::all_of(known.begin(), known.end(), [&](const auto& e) {
                      return joinable(e.first, e.second.etype) ==
                             std::binary_search(far->names.begin(), far->names.end(), e.first);
                    }));
  auto find_known = [&](const std::u32string& v) -> std::pair<const std::u32string*, KnownValue*> {
    auto it = known.find(v);
    if (it != known.end()) return {&it->first, &it->second};
    if (extra)
      if (const std::string* etype = extra->type_of(v)) {
        // Its stand-in is made here and kept with this file's own values.
        auto [at, fresh] = known.emplace(v, KnownValue{std::nullopt, *etype});
        return {&at->first, &at->second};
      }
    return {nullptr, nullptr};
  };
  // The lengths a word starts, from both indexes, longest first.
  std::vector<size_t> both;
  auto lengths_at = [&](std::u32string_view word) -> const std::vector<size_t>* {
    both.clear();
    lengths.lengths_of(word, both);
    if (far) {
      const size_t mine = both.size();
      far->lengths.lengths_of(word, both);
      if (mine && both.size() > mine) {
        std::inplace_merge(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(mine), both.end(), std::greater<>());
        both.erase(std::unique(both.begin(), both.end()), both.end());
      }
    }
    return both.empty() ? nullptr : &both;
  };
  if (!known.empty() || (extra && !extra->empty())) {
    if (!far_covers)
      for (const auto& [v, kv] : known) index(v);
    longest_first(lengths);

    std::u32string scratch, cand;
    for (size_t fi = 0; fi < fields.size(); ++fi) {
      if (fi % 256 == 0) beat();
      Field& f = fields[fi];
      std::u32string_view dec = f.dec_view(scratch);
      sort_edits(f.result);
      std::vector<Edit> added;
      std::vector<size_t> gone;
      size_t i = 0;
      while (i < dec.size()) {
        size_t tok_end = i + 1;
        if (alnum(dec[i]))
          while (tok_end < dec.size() && alnum(dec[tok_end])) ++tok_end;
        else if (is_space(dec[i]) || dec[i] == U'_') {
          i = tok_end;
          continue;
        }
        const std::vector<size_t>* tried = lengths_at(dec.substr(i, tok_end - i));
        bool word_start = i == 0 || !alnum(dec[i - 1]) ||
                          (i >= 3 && dec[i - 3] == U'%' && dec[i - 2] < 128 && dec[i - 1] < 128 &&
                           std::isxdigit(static_cast<int>(dec[i - 2])) && std::isxdigit(static_cast<int>(dec[i - 1])));
        if (!tried || !word_start) {
          i = tok_end;
          continue;
        }
        size_t next = tok_end;
        for (size_t len : *tried) {
          if (i + len > dec.size()) continue;
          // A candidate that runs on into a word is passed over, known or not
          // (the local part of "anna.berg85@..." is no spelling of Anna Berg),
          // so it is not looked up.
          size_t end = i + len;
          if (end < dec.size() && alnum(dec[end - 1]) && alnum(dec[end])) continue;
          cand.assign(dec.substr(i, len));
          auto [kname, kv] = find_known(cand);
          std::optional<NameSpelling> spelling;
          if (!kv) spelling = spelling_of(cand);
          if (!kv && !spelling) continue;
          // The first length that matches decides.
          bool blocked = false;
          std::vector<size_t> inside;
          for (size_t k = 0; k < f.result.size(); ++k) {
            const Edit& e = f.result[k];
            if (e.end <= i || e.start >= end) continue;
            if ((e.start == i && e.end == end) || e.start < i || e.end > end) {
              blocked = true;
              break;
            }
            inside.push_back(k);
          }
          for (const Edit& e : added)
            if (e.start < end && e.end > i) blocked = true;
          if (blocked) break;
          std::optional<std::u32string> s;
          std::string etype;
          if (kv) {
            if (!kv->stand_in && engine.replace_value) kv->stand_in = engine.replace_value(cand, kv->etype);
            s = kv->stand_in;
            etype = kv->etype;
          } else {
            const NameSpelling& ns = *spelling;
            auto [bname, base] = find_known(ns.name);
            if (!base) break;
            if (!base->stand_in && engine.replace_value) base->stand_in = engine.replace_value(ns.name, "PERSON");
            if (base->stand_in) s = _variant_fake(engine, ns.name, *base->stand_in, ns.how);
            etype = "PERSON";
          }
          if (!s || s->empty() || *s == cand) break;
          for (size_t k : inside) {
            gone.push_back(k);
            count_withdrawn(stats, f.result[k].etype);
          }
          added.push_back({i, end, *s, etype});
          count_added(stats, etype);
          next = end;
          break;
        }
        i = next;
      }
      if (!added.empty() || !gone.empty()) {
        std::sort(gone.begin(), gone.end());
        std::vector<Edit> kept;
        for (size_t k = 0; k < f.result.size(); ++k)
          if (!std::binary_search(gone.begin(), gone.end(), k)) kept.push_back(std::move(f.result[k]));
        kept.insert(kept.end(), added.begin(), added.end());
        sort_edits(kept);
        f.result = std::move(kept);
      }
    }
  }
  if (joined_far && !far->joined) return;  // no full name to find joined
  _sweep_joined(fields, stats, engine, known, extra, joined_far ? far->joined.get() : nullptr);
}

void _sweep_joined(std::vector<Field>& fields, FileStats* stats, const FieldEngine& engine, KnownValues& known,
                   const KnownTypes* extra, const JoinedNames* names_elsewhere) {
  if (!engine.replace_value) return;
  std::unique_ptr<JoinedNames> made;
  if (!names_elsewhere) {
    std::vector<std::u32string> names;
    for (const auto& [v, kv] : known)
      if (joinable(v, kv.etype)) names.push_back(v);
    if (extra)
      extra->for_each([&](std::u32string v, const std::string& etype) {
        if (joinable(v, etype) && !known.count(v)) names.push_back(std::move(v));
      });
    if (names.empty()) return;
    std::sort(names.begin(), names.end());
    made = std::make_unique<JoinedNames>(names);
  }
  const JoinedNames& finder = names_elsewhere ? *names_elsewhere : *made;
  if (!finder) return;
  auto person = [&](std::u32string_view v) -> std::u32string {
    auto s = engine.replace_value(v, "PERSON");
    return s ? *s : std::u32string();
  };
  std::u32string scratch;
  for (Field& f : fields) {
    std::u32string_view dec = f.dec_view(scratch);
    for (const JoinedNames::Found& hit : finder.find(dec)) {
      std::vector<size_t> over;
      for (size_t k = 0; k < f.result.size(); ++k)
        if (f.result[k].start < hit.end && f.result[k].end > hit.start) over.push_back(k);
      if (over.size() > 1) continue;
      std::optional<size_t> host;
      if (over.size() == 1) {
        const Edit& e = f.result[over[0]];
        bool inside = e.start >= hit.start && e.end <= hit.end;
        if (e.etype == "PERSON" && e.start == hit.start && e.end == hit.end) continue;
        if (!inside) {
          if (e.start > hit.start || e.end < hit.end) continue;
          if (e.etype != "PERSON" && e.etype != "USERNAME") continue;
          auto around = [&](size_t a, size_t b) {
            for (size_t x = a; x < b; ++x)
              if (is_word_char(dec[x])) return false;
            return true;
          };
          if (!around(e.start, hit.start) || !around(hit.end, e.end)) continue;
        }
        host = over[0];
      }
      KnownValue& kv = known[hit.name];
      if (!kv.stand_in) kv.stand_in = engine.replace_value(hit.name, "PERSON");
      if (!kv.stand_in) continue;
      auto fake = JoinedNames::fake(person, *kv.stand_in, hit.name, hit.surname_first, hit.fold, hit.style);
      std::u32string_view text = dec.substr(hit.start, hit.end - hit.start);
      if (!fake || fake->empty() || *fake == text) continue;
      if (host) {
        Edit& e = f.result[*host];
        if (e.start < hit.start || e.end > hit.end) {
          std::u32string wrapped(dec.substr(e.start, hit.start - e.start));
          wrapped += *fake;
          wrapped += dec.substr(hit.end, e.end - hit.end);
          e.stand_in = std::move(wrapped);
        } else {
          e.start = hit.start;
          e.end = hit.end;
          e.stand_in = *fake;
        }
        count_moved(stats, e.etype, "PERSON");
        e.etype = "PERSON";
      } else {
        f.result.push_back({hit.start, hit.end, *fake, "PERSON"});
        count_added(stats, "PERSON");
      }
      sort_edits(f.result);
    }
  }
}

}  // namespace tw
