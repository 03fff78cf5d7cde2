// The file-wide memory of replaced values and stand-ins, and the name rules
// of short document strings.
#include "formats/pdf/memory.h"

#include <algorithm>

#include "core/regex.h"
#include "core/text.h"
#include "formats/common.h"
#include "formats/pdf/text_layer.h"
#include "formats/references.h"

namespace tw::pdf {
namespace {

constexpr uint32_t CASELESS = 0x00000008u;

// One of these words anywhere in a value is enough for has_stop_word to rule it out as a person.
const std::set<std::u32string>& personish_stop() {
  static const std::set<std::u32string> words = {
      U"inc",      U"llc",      U"llp",       U"ltd",        U"limited",      U"plc",    U"gmbh",       U"corp",
      U"corporation", U"co",    U"company",   U"group",      U"services",     U"software", U"solutions", U"holdings",
      U"partners", U"bank",     U"university", U"microsoft", U"adobe",        U"word",   U"excel",      U"acrobat",
      U"office",   U"pdf",      U"admin",     U"administrator", U"user",      U"owner",  U"reviewer",   U"scanner",
      U"printer",  U"unknown",  U"system",    U"team",       U"department",   U"dept",   U"the",        U"and",
      U"of"};
  return words;
}

// A person's value ending in one of these teaches no surname in learn. The last word is
// lower-cased before it is compared.
const std::set<std::u32string>& surname_stop() {
  static const std::set<std::u32string> words = {U"and",    U"esq",     U"phd",     U"corp",    U"group",
                                                 U"trust",  U"estate",  U"family",  U"junior",  U"senior",
                                                 U"company", U"limited", U"partners", U"associates"};
  return words;
}

// Compared as written, so "van" passes as a particle while "Van" has to pass as a capitalised
// word.
const std::set<std::u32string>& particles() {
  static const std::set<std::u32string> words = {U"van", U"der", U"den", U"de",  U"da", U"di",  U"du", U"del",
                                                 U"della", U"dos", U"von", U"le", U"la", U"bin", U"al", U"y"};
  return words;
}

// Profile folders that are kept by profile_names, compared trimmed and in lower case.
const std::set<std::u32string>& profile_keep() {
  static const std::set<std::u32string> words = {U"all users", U".localized", U"default user", U"~",       U"root",
                                                 U"user",      U"admin",      U"guest",        U"public",  U"shared",
                                                 U"default",   U"username",   U"administrator"};
  return words;
}

bool is_word(char32_t c) { return is_letter(c) || is_digit(c) || c == U'_'; }

// Whole words of a text, lower-cased, split at everything but letters,
// digits and underscores.
std::vector<std::u32string> lower_words(std::u32string_view text) {
  std::vector<std::u32string> out;
  std::u32string w;
  for (char32_t c : text) {
    if (is_word(c)) {
      w += c;
    } else if (!w.empty()) {
      out.push_back(to_lower(w));
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(to_lower(w));
  return out;
}

// Whole words are compared, so "Banks" is not stopped by "bank".
bool has_stop_word(std::u32string_view text) {
  for (const auto& w : lower_words(text))
    if (personish_stop().count(w)) return true;
  return false;
}

bool has_letter(std::u32string_view s) { return std::any_of(s.begin(), s.end(), is_letter); }

// In the range 0x100 to 0x17F lower-case letters pass as well; looks_like_person therefore counts
// real capitals separately.
bool name_capital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE) ||
         (c >= 0x100 && c <= 0x17F && is_letter(c)) || (c >= 0x400 && c <= 0x42F) || (c >= 0x386 && c <= 0x3A9);
}

// The test for an empty token has to come before its first character is read.
bool name_token(std::u32string_view tok) {
  if (particles().count(std::u32string(tok))) return true;
  if (tok.empty() || !name_capital(tok[0])) return false;
  for (char32_t c : tok.substr(1))
    if (!(is_letter(c) || is_digit(c) || c == U'_' || c == U'\'' || c == 0x2019 || c == U'-' || c == U'.'))
      return false;
  return true;
}

// Letter runs of a text with their offsets.
std::vector<std::pair<size_t, size_t>> letter_runs(std::u32string_view text) {
  // Pairs are start and end offsets, the end one past the last letter.
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_letter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_letter(text[j])) ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

// "ANNA LEE" and "Anna Lee" pass, "anna lee" and "Anna-lee" do not, since a word also starts after
// a hyphen. A text without letters fails.
bool all_caps_or_title(std::u32string_view s) {
  bool any_lower = false, any_letter = false, title = true, word_start = true;
  for (char32_t c : s) {
    if (is_letter(c)) {
      any_letter = true;
      if (is_lower(c)) any_lower = true;
      if (word_start && !is_upper(c)) title = false;
      word_start = false;
    } else {
      word_start = is_space(c) || c == U'-';
    }
  }
  if (!any_letter) return false;
  return !any_lower || title;
}

size_t word_count(std::u32string_view s) { return blank_words(s).size(); }

// Ends are exclusive, so two spans that merely touch do not overlap.
bool overlaps(const Replacement& r, size_t s, size_t e) { return r.start() < e && s < r.end(); }

void sort_reps(std::vector<Replacement>& reps) {
  std::stable_sort(reps.begin(), reps.end(),
                   [](const Replacement& a, const Replacement& b) { return a.start() < b.start(); });
}

}  // namespace

// Wants 2 to 5 name tokens without digits, "@" or stop words, at least two of them starting with a
// capital. A comma counts as a blank, so "Lee, Anna" passes; in "Ludwig van Berg" the particle is
// accepted but not counted as a capital.
bool looks_like_person(std::u32string_view value) {
  std::u32string_view v = trim(value);
  if (v.empty() || v.size() > 60) return false;
  for (char32_t c : v)
    if (is_digit(c) || c == U'@') return false;
  if (has_stop_word(v)) return false;
  std::u32string spaced(v);
  std::replace(spaced.begin(), spaced.end(), U',', U' ');
  auto toks = blank_words(spaced);
  if (toks.size() < 2 || toks.size() > 5) return false;
  int capitals = 0;
  for (auto t : toks) {
    if (!name_token(t)) return false;
    // name_token has refused empty tokens by now, so t[0] exists.
    if (is_upper(t[0])) ++capitals;
  }
  return capitals >= 2;
}

void FileMemory::add_fake(std::u32string_view stand_in) {
  std::u32string t(trim(stand_in));
  if (t.size() < 2 || fakes_.count(t)) return;
  fakes_.insert(t);
  // A trie takes new phrases as they come: rebuilding it for every page's
  // new stand-ins made a long document quadratic in its names.
  if (fakes_rx_) {
    // The phrase is stored first, so that its id is its index in fake_ids_.
    fake_ids_.push_back(t);
    fakes_rx_->add(t, fake_ids_.size() - 1);
  }
}

void FileMemory::add_original(std::u32string_view original) {
  std::u32string t(trim(original));
  if (!t.empty()) originals_.insert(t);
}

void FileMemory::remember(const std::u32string& original, const std::u32string& stand_in, const std::string& etype) {
  // The order list holds a value once, at the place where it was first learnt, because trie ids
  // are positions in that order.
  if (!known_.count(original)) {
    known_order_.push_back(original);
    // Added in place, it takes the id a rebuild would give it: a phrase of
    // the same letters learnt earlier keeps its own.
    if (known_rx_) {
      known_ids_.push_back(original);
      known_rx_->add(original, known_ids_.size() - 1);
    }
  }
  known_[original] = {stand_in, etype};
}

void FileMemory::forget(const std::u32string& original) {
  if (!known_.erase(original)) return;
  known_order_.erase(std::remove(known_order_.begin(), known_order_.end(), original), known_order_.end());
  // The trie has no way to take a phrase out, so it is dropped and build_known makes it anew from
  // known_order_ at the next search.
  known_rx_.reset();
}

void FileMemory::learn(const std::u32string& original, const std::u32string& stand_in, const std::string& etype) {
  // A town says something about a person only inside that person's address.
  if (etype == "CITY" || etype == "LOCATION") return;
  remember(original, stand_in, etype);
  if (etype != PERSON) return;
  std::u32string spaced = original;
  std::replace(spaced.begin(), spaced.end(), U',', U' ');
  auto words = blank_words(spaced);
  // A name of one word has no separate surname to teach.
  if (words.size() < 2) return;
  std::u32string last(words.back());
  if (last.size() < 4 || surname_stop().count(to_lower(last))) return;
  // A double-barrelled surname ("Wainwright-Okafor") is a surname too: each
  // part is a capitalised run of letters.
  bool letters = true;
  size_t part = 0;
  // The loop runs one step past the end so that the last part is closed like one before a hyphen.
  // In "Wainwright-Okafor" the parts are 0 to 10 and 11 to 17; a part shorter than 2 letters ends
  // the check.
  for (size_t i = 0; i <= last.size() && letters; ++i) {
    if (i < last.size() && last[i] != U'-') {
      letters = is_letter(last[i]) && (i > part || is_upper(last[i]));
      continue;
    }
    letters = i - part >= 2;
    part = i + 1;
  }
  if (letters && is_upper(last[0]) && !known_.count(last)) {
    std::u32string sub = engine_.replace_value(last, PERSON);
    if (!sub.empty() && sub != last) {
      remember(last, sub, PERSON);
      add_fake(sub);
    }
  }
  // Stored case-folded because lone_surname looks it up that way.
  if (distinctive_surname(last)) surnames_.insert(casefold(last));
}

void FileMemory::build_known() {
  if (known_rx_) return;
  // The search is caseless, so that a name learnt as "Anna Lee" is also found as "ANNA LEE";
  // carry_known then sorts out the spellings.
  known_rx_ = std::make_unique<LiteralSearch>(true);
  known_ids_ = known_order_;
  for (size_t i = 0; i < known_ids_.size(); ++i) known_rx_->add(known_ids_[i], i);
}

void FileMemory::build_fakes() {
  if (fakes_rx_) return;
  fakes_rx_ = std::make_unique<LiteralSearch>(false);
  fake_ids_.assign(fakes_.begin(), fakes_.end());
  for (size_t i = 0; i < fake_ids_.size(); ++i) fakes_rx_->add(fake_ids_[i], i);
}

std::vector<std::pair<size_t, size_t>> FileMemory::fake_spans(std::u32string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  if (fakes_.empty()) return out;
  build_fakes();
  for (const auto& h : fakes_rx_->find(text))
    if (!originals_.count(std::u32string(text.substr(h.start, h.end - h.start)))) out.emplace_back(h.start, h.end);
  return out;
}

bool FileMemory::lone_surname(std::u32string_view text, const std::string& etype) const {
  return etype == PERSON && surnames_.count(casefold(text)) && distinctive_surname(text);
}

// Adds remembered values the plan missed. A find gives way to planned values that are as long or
// stick out, and otherwise takes the place of the shorter ones inside it. With `broad` false it
// must also be distinctive enough to stand on its own.
std::vector<Replacement> FileMemory::carry_known(std::u32string_view text, const std::vector<Replacement>& planned,
                                                 bool broad) {
  // With nothing remembered the plan comes back as it is, in its own order.
  if (known_.empty()) return planned;
  build_known();
  // The planned values by start, with the furthest end reached so far, so
  // that each find looks only at the values it may overlap (the finds never
  // overlap each other, so a find taken never meets a later one): a page of
  // thousands of names would otherwise compare every find with every value.
  std::vector<size_t> by_start(planned.size());
  for (size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](size_t a, size_t b) { return planned[a].start() < planned[b].start(); });
  // Planned values ending at 10, 30 and 20 give 10, 30 and 30.
  std::vector<size_t> reach(by_start.size());
  for (size_t i = 0; i < by_start.size(); ++i)
    reach[i] = std::max(i ? reach[i - 1] : 0, planned[by_start[i]].end());
  std::vector<bool> dropped(planned.size(), false);
  auto overlapping = [&](size_t start, size_t end) {
    std::vector<size_t> out;
    // `j` is the first value starting at or after `end`; none from there on can overlap. Walking
    // back stops once no earlier value reaches past `start`.
    size_t j = static_cast<size_t>(
        std::lower_bound(by_start.begin(), by_start.end(), end,
                         [&](size_t a, size_t value) { return planned[a].start() < value; }) -
        by_start.begin());
    for (size_t i = j; i-- > 0 && reach[i] > start;)
      if (!dropped[by_start[i]] && overlaps(planned[by_start[i]], start, end)) out.push_back(by_start[i]);
    return out;
  };
  std::vector<Replacement> added;
  for (const auto& h : known_rx_->find(text)) {
    std::u32string match(text.substr(h.start, h.end - h.start));
    std::u32string stand_in;
    std::string etype;
    auto exact = known_.find(match);
    if (exact != known_.end()) {
      stand_in = exact->second.stand_in;
      etype = exact->second.etype;
    } else {
      if (!all_caps_or_title(match)) continue;
      etype = known_.at(known_ids_[h.id]).etype;
      stand_in = engine_.replace_value(match, etype);
      if (stand_in.empty()) continue;
    }
    const std::vector<size_t> near = overlapping(h.start, h.end);
    // For a find at 0 to 9, a planned value at 5 to 9 gives way, while one at 0 to 9 or 5 to 12
    // blocks it.
    bool blocked = std::any_of(near.begin(), near.end(), [&](size_t i) {
      const Replacement& r = planned[i];
      return r.start() < h.start || r.end() > h.end || r.end() - r.start() >= h.end - h.start;
    });
    if (blocked) continue;
    if (!broad) {
      // Accepted are a person of two or more words, another type of 6 or more characters, a name
      // with a title before it, and a distinctive surname.
      bool distinctive = (etype == PERSON && word_count(match) >= 2) || (etype != PERSON && match.size() >= 6) ||
                         (etype == PERSON && titled(text, h.start, etype)) || lone_surname(match, etype);
      if (!distinctive) continue;
    }
    // Marked only after the find is accepted, so that a refused find costs no planned value.
    for (size_t i : near) dropped[i] = true;
    added.emplace_back(h.start, h.end, match, stand_in, etype);
  }
  if (added.empty()) return planned;
  std::vector<Replacement> reps;
  for (size_t i = 0; i < planned.size(); ++i)
    if (!dropped[i]) reps.push_back(planned[i]);
  reps.insert(reps.end(), added.begin(), added.end());
  sort_reps(reps);
  return reps;
}

// Passing an empty plan leaves just the remembered values that meet the narrow rules.
std::vector<Replacement> FileMemory::known_in(std::u32string_view text) { return carry_known(text, {}, false); }

std::vector<Replacement> FileMemory::plan(std::u32string_view text, bool broad) {
  std::u32string reading(text);
  bool masked = false;
  if (broad) {
    for (auto [s, e] : fake_spans(text)) {
      for (size_t i = s; i < e; ++i) reading[i] = U' ';
      masked = true;
    }
  }
  std::vector<Replacement> reps = engine_.plan(reading);
  sort_reps(reps);
  reps.erase(std::remove_if(reps.begin(), reps.end(),
                            [&](const Replacement& r) {
                              if (business_figure(reading, r.start(), r.end(), r.etype())) return true;
                              return masked && text.substr(r.start(), r.end() - r.start()) !=
                                                   std::u32string_view(reading).substr(r.start(), r.end() - r.start());
                            }),
             reps.end());
  // The callback is optional. It runs once more below if carrying changed the list, since that
  // list is new to it.
  if (company_addresses) company_addresses(text, reps);
  for (const auto& r : reps) {
    std::u32string o(trim(r.original()));
    // Short values and those without letters would match by chance elsewhere, so they are replaced
    // here but not remembered.
    if (o.size() >= 4 && has_letter(o) && !known_.count(o)) learn(o, std::u32string(trim(r.replacement())), r.etype());
  }
  size_t before = reps.size();
  std::vector<Replacement> carried = carry_known(text, reps, broad);
  if (carried != reps || carried.size() != before) {
    reps = std::move(carried);
    if (broad) {
      auto spans = fake_spans(text);
      reps.erase(std::remove_if(reps.begin(), reps.end(),
                                [&](const Replacement& r) {
                                  if (originals_.count(std::u32string(trim(r.original())))) return false;
                                  for (auto [s, e] : spans)
                                    if (r.start() >= s && r.end() <= e) return true;
                                  return false;
                                }),
                 reps.end());
    }
    if (company_addresses) company_addresses(text, reps);
  }
  for (const auto& r : reps) {
    // Recorded last, so that values dropped on the way do not count as originals.
    add_fake(r.replacement());
    add_original(r.original());
  }
  return reps;
}

std::u32string FileMemory::person_stand_in(std::u32string_view value) {
  // May come back empty or unchanged; callers check for both before using it.
  std::u32string sub = engine_.replace_value(value, PERSON);
  return sub;
}

const std::set<std::u32string>& FileMemory::person_words() {
  if (person_words_for_ == known_.size()) return person_words_;
  person_words_.clear();
  for (const auto& [k, e] : known_) {
    if (e.etype != PERSON) continue;
    // Initials are left out, since a single letter would make almost any capital look like part of
    // a name.
    for (auto [s, t] : letter_runs(k))
      if (t - s > 1) person_words_.insert(casefold(std::u32string_view(k).substr(s, t - s)));
  }
  person_words_for_ = known_.size();
  return person_words_;
}

void FileMemory::profile_names(std::u32string_view value, std::vector<Replacement>& reps) {
  // Group 1 is the folder right below the profile root, with either kind of slash: "Anna_Lee" in
  // "C:\Users\Anna_Lee\x.doc".
  static const Regex rx(U"(?:^|[/\\\\])(?:Users|home|Documents and Settings)[/\\\\]([^/\\\\]+)", CASELESS);
  for (const auto& m : rx.find_all(value)) {
    size_t s = m.start(1), e = m.end(1);
    std::u32string name(value.substr(s, e - s));
    std::u32string low = to_lower(trim(name));
    // Names with "%" or "$" are kept, as in the variable "%USERNAME%".
    if (profile_keep().count(low) || name.find_first_of(U"%$") != std::u32string::npos) continue;
    // A value already planned at this place has precedence.
    if (std::any_of(reps.begin(), reps.end(), [&](const Replacement& r) { return overlaps(r, s, e); })) continue;
    std::u32string spaced = name;
    std::replace(spaced.begin(), spaced.end(), U'_', U' ');
    std::u32string sub;
    std::string etype;
    if (looks_like_person(spaced)) {
      etype = PERSON;
      sub = engine_.replace_value(spaced, PERSON);
      if (name.find(U'_') != std::u32string::npos) std::replace(sub.begin(), sub.end(), U' ', U'_');
    } else {
      etype = "USERNAME";
      sub = engine_.replace_value(name, etype);
    }
    if (sub.empty() || sub == name) continue;
    add_original(name);
    add_fake(sub);
    // remember is used instead of learn, so no surname is drawn from a folder name.
    if (name.size() >= 4 && !known_.count(name)) remember(name, sub, etype);
    reps.emplace_back(s, e, name, sub, etype);
  }
  sort_reps(reps);
}

// Widens partial finds to whole names in two steps: a value that reads as one person is replaced
// in full, otherwise neighbouring capitalised words that belong to persons are joined into groups.
// Long values, mail addresses and links are left as they are.
void FileMemory::complete_names(std::u32string_view value, std::vector<Replacement>& reps, bool personish) {
  if (value.size() > 300 || value.find(U'@') != std::u32string_view::npos ||
      value.find(U"://") != std::u32string_view::npos)
    return;
  std::u32string_view trimmed = trim(value);
  if (personish && !reps.empty() &&
      std::all_of(reps.begin(), reps.end(), [](const Replacement& r) { return r.etype() == PERSON; }) &&
      looks_like_person(value)) {
    size_t covered = 0, letters = 0;
    for (const auto& r : reps) covered += r.end() - r.start();
    for (char32_t c : trimmed)
      if (!is_space(c)) ++letters;
    // In "Anna Maria Lee" with only "Anna" found, 4 of 12 characters are covered, below 10.8, so
    // the whole name is replaced.
    if (covered < 0.9 * static_cast<double>(letters)) {
      std::u32string sub = person_stand_in(trimmed);
      if (!sub.empty() && sub != trimmed) {
        // trim returns a view into `value`, so the distance of the two pointers is the offset of
        // the name.
        size_t s = static_cast<size_t>(trimmed.data() - value.data());
        std::u32string name(trimmed);
        if (!known_.count(name)) learn(name, sub, PERSON);
        reps = {Replacement(s, s + trimmed.size(), name, sub, PERSON)};
        return;
      }
    }
  }
  auto runs = letter_runs(value);
  if (runs.size() < 2) return;
  const auto& words = person_words();
  // A word qualifies when it starts with a capital and either lies in a planned person or occurs
  // in a known one. Touching a value of another type rules it out.
  auto eligible = [&](size_t s, size_t e) {
    if (!is_upper(value[s])) return false;
    bool inside_person = false;
    for (const auto& r : reps) {
      if (!overlaps(r, s, e)) continue;
      if (r.etype() != PERSON) return false;
      if (r.start() <= s && r.end() >= e) inside_person = true;
    }
    return inside_person || words.count(casefold(value.substr(s, e - s))) > 0;
  };
  std::vector<std::vector<std::pair<size_t, size_t>>> groups;
  std::vector<std::pair<size_t, size_t>> cur;
  auto close = [&] {
    if (cur.size() >= 2) groups.push_back(cur);
    cur.clear();
  };
  for (auto run : runs) {
    bool ok = eligible(run.first, run.second);
    if (ok && !cur.empty()) {
      std::u32string_view gap = value.substr(cur.back().second, run.first - cur.back().second);
      // "Anna Lee" and "Lee, Anna" are joined, "Lee - Anna" is not: the gap is one or two blanks,
      // or a comma with at most one blank.
      bool joined = (gap.size() >= 1 && gap.size() <= 2 && std::all_of(gap.begin(), gap.end(), is_space)) ||
                    (!gap.empty() && gap[0] == U',' && gap.size() <= 2 &&
                     std::all_of(gap.begin() + 1, gap.end(), is_space));
      if (joined) {
        cur.push_back(run);
        continue;
      }
    }
    // Reached when the word does not qualify or stands too far off; a qualifying one then opens
    // the next group.
    close();
    if (ok) cur.push_back(run);
  }
  close();
  for (const auto& g : groups) {
    size_t s = g.front().first, e = g.back().second;
    // A group already covered by a single replacement is complete.
    bool one_rep = std::any_of(reps.begin(), reps.end(), [&](const Replacement& r) {
      return r.etype() == PERSON && r.start() <= s && r.end() >= e;
    });
    if (one_rep) continue;
    std::u32string name(value.substr(s, e - s));
    std::u32string sub = person_stand_in(name);
    if (sub.empty() || sub == name) continue;
    // The parts go before the whole is added, or the same text would be replaced twice.
    reps.erase(std::remove_if(reps.begin(), reps.end(), [&](const Replacement& r) { return overlaps(r, s, e); }),
               reps.end());
    reps.emplace_back(s, e, name, sub, PERSON);
    if (!known_.count(name)) learn(name, sub, PERSON);
  }
  sort_reps(reps);
}

// Plans on a reading with separators blanked, adds profile folders and completed names, and builds
// the result from the unchanged value. When nothing is found, a value expected to name a person
// may still be replaced as a whole.
std::u32string FileMemory::redact_str(std::u32string_view value, bool personish, bool software) {
  std::u32string v(value);
  if (is_blank(value)) return v;
  std::u32string t(trim(value));
  // The result of an earlier call comes back unchanged, so a string visited twice is not replaced
  // twice, unless it is also a real value.
  if ((outputs_.count(v) || fakes_.count(t)) && !originals_.count(t)) return v;
  // The mode is part of the cache key because the same string can come out differently under other
  // flags.
  int mode = personish ? 1 : software ? 2 : 0;
  auto cached = cache_.find({mode, v});
  if (cached != cache_.end()) return cached->second;

  std::u32string reading = v;
  // Separators become blanks so that "Report_Anna_Lee" is read as words. One character stands for
  // one, so offsets in `reading` also hold in `v`.
  if (v.size() <= 400 && v.find_first_of(U"\r\n@") == std::u32string::npos && v.find(U"://") == std::u32string::npos)
    for (char32_t& c : reading)
      if (c == U'/' || c == U'\\' || c == U'_') c = U' ';
  std::vector<Replacement> reps = plan(reading, true);
  reps.erase(std::remove_if(reps.begin(), reps.end(),
                            [&](const Replacement& r) {
                              // Judged again on the real value, where the separators around a
                              // number are still there.
                              if (business_figure(v, r.start(), r.end(), r.etype())) return true;
                              // In a software string a dotted number is more likely a version than
                              // an address or a phone number.
                              return software && (r.etype() == "IP_ADDRESS" || r.etype() == "PHONE") &&
                                     dotted_number(r.original());
                            }),
             reps.end());
  bool pathy = v.find_first_of(U"/\\") != std::u32string::npos;
  bool file_scheme = v.size() >= 5 && to_lower(v.substr(0, 5)) == U"file:";
  // Works on `v`, because the slashes it looks for may be blanked in `reading`. Links are left
  // out, except those starting with "file:".
  if (pathy && (file_scheme || v.find(U"://") == std::u32string::npos)) profile_names(v, reps);
  complete_names(reading, reps, personish);

  std::u32string out;
  if (!reps.empty()) {
    size_t pos = 0;
    for (const auto& r : reps) {
      // The list is read from left to right; one starting inside text already written is skipped
      // and not counted.
      if (r.start() < pos) continue;
      out += v.substr(pos, r.start() - pos);
      out += r.replacement();
      pos = r.end();
      stats_.count(r.etype());
    }
    out += v.substr(pos);
  } else {
    out = v;
    // A login passes only without a stop word; looks_like_person makes that check itself.
    bool login = looks_like_login(t) && !has_stop_word(t);
    if (personish && (looks_like_person(t) || login)) {
      std::u32string sub = person_stand_in(t);
      if (!sub.empty() && sub != t) {
        // Blanks around the name are kept; `lead` is their number before it.
        size_t lead = static_cast<size_t>(trim(value).data() - value.data());
        out = v.substr(0, lead) + sub + v.substr(lead + t.size());
        add_original(t);
        add_fake(sub);
        stats_.count(PERSON);
        if (!known_.count(t)) learn(t, sub, PERSON);
      }
    }
  }
  // Unchanged results are cached too, which spares the planning when the string comes again.
  cache_[{mode, v}] = out;
  if (out != v) outputs_.insert(out);
  return out;
}

// Teaches the persons named in the file's own name, so that carry_known finds them in the texts.
// Values under 5 characters, with fewer than two runs of letters, or with digits or line breaks
// are passed over.
void FileMemory::seed_path_names() {
  for (const auto& raw : engine_.file_name_persons()) {
    std::u32string v(trim(raw));
    if (v.size() < 5 || letter_runs(v).size() < 2 || known_.count(v)) continue;
    if (std::any_of(v.begin(), v.end(), [](char32_t c) { return is_digit(c) || c == U'\n' || c == U'\r'; })) continue;
    std::u32string sub(trim(engine_.replace_value(v, PERSON)));
    if (sub.empty() || sub == v) continue;
    learn(v, sub, PERSON);
    add_fake(sub);
  }
}

}  // namespace tw::pdf
