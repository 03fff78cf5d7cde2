// Builds the name lexicon from the reference tables in a fixed sequence of
// steps: later steps read what earlier ones left, so the order of the steps
// in the constructor is part of the result. Also the look-alike test, which reads the families.
#include "core/name_lexicon.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>

#include "core/name_fold.h"
#include "core/tables/extra.h"
#include "core/tables/names.h"
#include "core/tables/nicknames.h"
#include "core/tables/places.h"
#include "core/tables/roles.h"
#include "core/tables/roles_gen.h"
#include "core/tables/world.h"
#include "core/text.h"

namespace tw::detail {

namespace {

// The locales treated as world regions. Their classes keep ASCII spellings only, and _alloc gives
// them no extension names. "en_PK" is not among them, though "en_IN" is.
constexpr std::array<std::string_view, 8> WORLD_LOCS = {"ar", "ja", "ko", "ru", "sa", "vi", "zh", "en_IN"};
// Further words that never_short_forms bars, so they can be neither short forms nor reserves.
constexpr std::string_view NS_SKIP =
    "ant art baz bel del dot gaz les pip rod saz sly tel win hils jock nige norm rupe shaz will cissy flick gazza humph mitya";
constexpr std::string_view NS_SURNAME = "kim";
// The least number of reserves wanted for each kind and initial. A group with fewer candidates
// gives all it has.
constexpr size_t RES_PER_LETTER = 6;
// Candidates barred from the reserves alone; as short forms they are not stopped by this list.
constexpr std::string_view RES_WORDS =
    "ash fay foy gee ham rex burr cash conn duff eden erby ever fate hamp lige lott maye mont orlo polk robb ruby scot "
    "shad watt zion amber angel april arvil aspen bynum codey ember esker garey gauge honey judge marry miner offie orvel "
    "paris piper poppy posey tandy urban autumn burrel fredie gurney henery kennth london nathen robley severt stoney "
    "summer taurus violet virgel willow winter woodie worley";
constexpr std::string_view COMPANY_WORDS =
    "inc incorporated llc l.l.c ltd limited plc llp lp lllp pllc pc corp corporation co company gmbh ag sa s.a nv bv b.v "
    "pty sarl spa s.p.a ab oy as kg ohg ug kft srl sl sas se sons son daughters brothers bros sisters partners "
    "partnership associates group holdings holding international global worldwide national enterprises enterprise "
    "industries industry services service solutions systems technologies technology tech labs laboratories lab "
    "consulting consultants consultancy capital ventures venture media foods food logistics analytics trading traders "
    "software health healthcare energy motors motor studios studio robotics pharma pharmaceuticals textiles "
    "construction builders building plumbing plumbers roofing electrical electric electricians landscaping landscapes "
    "bakery bakers carpentry joinery painting decorating decorators heating cooling auto automotive repair repairs "
    "removals dental dentistry care catering caterers supply supplies office couriers courier advisors advisers "
    "advisory accountants accounting tax law legal attorneys solicitors realty estate estates properties property "
    "management insurance bank banking financial finance investments investment fund funds trust foundation institute "
    "university college school hospital clinic medical centre center store stores shop market restaurant cafe hotel "
    "interiors interior design designs architects architecture engineering engineers manufacturing productions "
    "production marketing agency digital networks network communications telecom transport transportation freight "
    "shipping storage cleaning cleaners security garage gardens gardening nursery farm farms dairy brewery winery "
    "vineyards kitchen kitchens furniture homes home housing developments development fitness salon photography "
    "printing print press publishing records entertainment events travel tours tour rentals rental the and of for & "
    "at on in";

std::u32string u32(std::string_view s) { return from_utf8(s); }
// The form under which the lexicon's maps and sets are keyed. The lists keep the spelling, so
// compare a list entry only after passing it through here.
Key key_of(std::u32string_view spelling) { return casefold(spelling); }

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}
// False for the empty text and for any spelling with an apostrophe, hyphen or blank, so "O'Brien"
// fails unless the caller strips the apostrophe first.
bool is_alpha(std::u32string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char32_t c) { return is_letter(c); });
}
std::u32string without(std::u32string_view s, char32_t drop) {
  std::u32string out;
  for (char32_t c : s)
    if (c != drop) out += c;
  return out;
}
// Taken from the fold, so an accented name is filed under its plain letter. Zero stands for an
// empty key.
char32_t initial(std::u32string_view key) {
  std::u32string i = _ini(key);
  return i.empty() ? U'\0' : i[0];
}
KeySet key_set(const WordList& words) {
  KeySet out;
  for (const std::string& w : words) out.insert(key_of(u32(w)));
  return out;
}
KeySet key_set(std::string_view text) { return key_set(split_words(text)); }
template <class M>
bool has(const M& m, const Key& k) {
  return m.find(k) != m.end();
}
// Gives the reserves a shuffled yet fixed order: it depends only on the UTF-8 bytes of the name,
// not on the pseudonymizer's key or the order of the tables.
uint32_t crc32_of(const Key& k) {
  const std::string b = to_utf8(k);
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
}

// Words that read as ordinary words, never taken as an extension name.
KeySet wordlike_keys(const KeySet& odd) {
  KeySet wordlike = key_set(*extra::WORDLIKE);
  wordlike.insert(odd.begin(), odd.end());
  return wordlike;
}

}  // namespace

bool in_world_locs(std::string_view locale) {
  return std::find(WORLD_LOCS.begin(), WORLD_LOCS.end(), locale) != WORLD_LOCS.end();
}
// The part before the colon, or the whole id where there is none: "us:L" gives "us". The view
// points into the caller's text.
std::string_view class_locale(std::string_view cid) { return cid.substr(0, cid.find(':')); }
std::string_view class_kind(std::string_view cid) {
  size_t c = cid.find(':');
  return c == std::string_view::npos ? std::string_view{} : cid.substr(c + 1);
}

// The steps fall into a few dependent stretches: classes first, then R names and pools, then
// families and short forms, then the clean-up, and the extension names last. A step moved forward
// would read maps that are still empty or lists that still hold names due to be removed.
NameLexicon::NameLexicon() {
  const KeySet odd = key_set(*extra::ODD_TARGETS);
  add_generated_classes();
  add_world_classes();
  keep_ascii_world_names();
  move_regional_surnames();
  read_curated_lists();
  rank_world_names();
  add_r_names();
  // Must follow the world steps, because it drops every name in world_keys, including the American
  // surnames moved to a region.
  fill_hash_pools(odd);
  fold_spellings();
  read_places();
  read_city_roots_and_company_words();
  count_name_starts();
  read_families();
  read_dual_names();
  mark_given_formals();
  mark_surnames_shortening_given_names();
  const KeySet skip = never_short_forms(odd);
  pick_short_forms(skip);
  pick_reserves(odd, skip);
  // Can only run once the short forms and reserves are picked, as it removes exactly these from
  // the classes and pools.
  clean_up(odd);
  link_short_forms();
  rank_given_names();
  find_short_form_regions();
  list_known_short_forms();
  const KeySet wordlike = wordlike_keys(odd);
  // From here on names are added only if no class, short form or reserve holds them, so all three
  // must be settled.
  add_extension_given_names(odd, wordlike);
  const KeySet taken = add_extension_surnames(wordlike);
  add_hashing_surnames(wordlike, taken);
  // Must stay last: it copies the class lists into lookup tables, and a later change to a class
  // would not show in them.
  fill_accessor_caches();
}

// Creates the class on first use and records its position, so classes stay in the order in which
// they were first asked for.
Names& NameLexicon::class_of(const std::string& cid) {
  auto [it, fresh] = class_index_.emplace(cid, classes.size());
  if (fresh) classes.emplace_back(cid, Names{});
  return classes[it->second].second;
}

// The class decides before the R kind. The result is empty for a name that has neither, so callers
// test for that before reading a letter.
std::string NameLexicon::class_or_r_kind(const Key& k) const {
  auto d = dom.find(k);
  if (d != dom.end()) return std::string(class_kind(d->second));
  auto r = r_kind.find(k);
  return r != r_kind.end() ? r->second : std::string();
}

// Classes of the generated table.
void NameLexicon::add_generated_classes() {
  for (const auto& [cid, list] : *names::CLASSES) {
    Names& m = class_of(cid);
    for (const std::string& s : list) {
      std::u32string sp = u32(s);
      Key k = key_of(sp);
      // If a name stands in two classes, the later one owns it here, although both lists hold it.
      // Code that removes a name must therefore check that dom points to the class at hand.
      dom[k] = cid;
      canon[k] = sp;
      // Only the first letter of the kind is kept, F or L. This relies on each class id having a
      // kind after its colon.
      kind[k] = class_kind(cid)[0];
      m.push_back(std::move(sp));
    }
  }
}

// World classes take names no American class and no earlier world class holds.
void NameLexicon::add_world_classes() {
  // Removals and additions are gathered first and applied after the loop, so each class that loses
  // names is filtered once. The ownership maps change at once, which is how later entries see what
  // earlier ones took.
  std::map<std::string, KeySet> moved_out;
  std::vector<std::pair<std::string, Names>> additions;
  for (const auto& [wcid, list] : *world::CLASSES) {
    additions.emplace_back(wcid, Names{});
    for (const std::string& s : list) {
      std::u32string sp = u32(s);
      Key k = key_of(sp);
      auto d = dom.find(k);
      // The second test also catches a name repeated in its own list: after the first time dom
      // already points to this class.
      if (d != dom.end() && (d->second.rfind("us:", 0) == 0 || d->second == wcid)) continue;
      if (world_keys.count(k)) continue;
      // The name belonged to a generated class outside the American ones. The world class takes it
      // over, and the old list must lose it below.
      if (d != dom.end()) moved_out[d->second].insert(k);
      additions.back().second.push_back(sp);
      world_keys.insert(k);
      dom[k] = wcid;
      canon[k] = sp;
      kind[k] = class_kind(wcid)[0];
    }
  }
  for (const auto& [cid, keys] : moved_out) {
    Names& m = class_of(cid);
    std::erase_if(m, [&](const std::u32string& sp) { return keys.count(key_of(sp)) > 0; });
  }
  for (auto& [wcid, add] : additions) {
    Names& m = class_of(wcid);
    m.insert(m.end(), add.begin(), add.end());
  }
}

// World regions keep ASCII names only.
void NameLexicon::keep_ascii_world_names() {
  for (auto& [cid, m] : classes) {
    if (!in_world_locs(class_locale(cid))) continue;
    std::erase_if(m, [&](const std::u32string& sp) {
      if (is_ascii(sp)) return false;
      Key k = key_of(sp);
      auto d = dom.find(k);
      // The records go only if this class owns the name, since another class may hold the same
      // key. The key stays in world_keys, so the name is still kept out of the hash pools later.
      if (d != dom.end() && d->second == cid) {
        dom.erase(d);
        canon.erase(k);
        kind.erase(k);
      }
      return true;
    });
  }
}

// American surnames of a world region move to that region's class.
void NameLexicon::move_regional_surnames() {
  for (const auto& [wcid, list] : *roles::US_REGION) {
    for (const std::string& s : list) {
      Key k = key_of(u32(s));
      auto d = dom.find(k);
      // Moves a surname only while the general American class owns it and the region's class
      // exists; otherwise the entry has no effect. A repeated entry is skipped because the first
      // one has changed the owner.
      if (d == dom.end() || d->second != "us:L" || !class_index_.count(wcid)) continue;
      Names& us = class_of("us:L");
      std::erase_if(us, [&](const std::u32string& sp) { return key_of(sp) == k; });
      class_of(wcid).push_back(canon[k]);
      d->second = wcid;
      // These marks are read later: world_keys keeps the name out of the hash pools, us_moved
      // exempts it from nick_override, and region_moved allows _halves to split the class.
      world_keys.insert(k);
      us_moved.insert(k);
      region_moved.insert(wcid);
    }
  }
}

// Key sets of the curated lists.
void NameLexicon::read_curated_lists() {
  // Holds the curated list and every name of the generated table, given names included. _halves
  // uses it to tell the two parts of a world surname class apart.
  sur_listed = key_set(*roles_gen::LISTED);
  for (const auto& [cid, list] : *names::CLASSES)
    for (const std::string& s : list) sur_listed.insert(key_of(u32(s)));
  sur_given = key_set(*roles_gen::SURNAME_GIVEN);
  gaelic_keys = key_set(*roles::GAELIC_SUR);
  familiar_ext = key_set(*roles::FAMILIAR_EXT);
  sur_strong = key_set(*roles_gen::SURNAME_STRONG);
  sur_any = key_set(*roles_gen::SURNAME_ANY);
  // Surnames without a class are grouped by the first character of their spelling, not by the
  // folded initial used for the other groups.
  for (const std::string& s : *roles::GAELIC_SUR) {
    std::u32string sp = u32(s);
    if (!has(dom, key_of(sp))) gaelic[sp[0]].push_back(sp);
  }
}

// Each world name's place in its class list.
void NameLexicon::rank_world_names() {
  // A name found in several lists ends up with its place in the last of them, because each
  // assignment replaces the one before.
  for (const auto& [wcid, list] : *world::CLASSES)
    for (size_t i = 0; i < list.size(); ++i) world_rank[key_of(u32(list[i]))] = i;
}

// R names: known English-world names outside every class.
void NameLexicon::add_r_names() {
  for (const auto& [rk, list] : *names::R_IN)
    for (const std::string& s : list) {
      std::u32string sp = u32(s);
      Key k = key_of(sp);
      // A class always wins over an R kind. In several R lists a name keeps its first place in
      // r_order but takes the kind of the last list, and a spelling already in canon stays.
      if (has(dom, k)) continue;
      if (!has(r_kind, k)) r_order.push_back(k);
      r_kind[k] = rk;
      canon.emplace(k, sp);
      kind[k] = rk[0];
    }
}

// The pools R names are hashed into, without odd words and world names; F
// joins the three given-name pools.
void NameLexicon::fill_hash_pools(const KeySet& odd) {
  for (const auto& [rk, list] : *names::R_POOL) {
    Names& pool = r_pool[rk];
    for (const std::string& s : list) {
      std::u32string sp = u32(s);
      Key k = key_of(sp);
      if (!odd.count(k) && !world_keys.count(k)) pool.push_back(sp);
    }
  }
  {
    // The set removes names that stand in more than one pool and puts the union in code-point
    // order, so the joined pool does not depend on the order of the three.
    std::set<std::u32string> f;
    for (const char* g : {"FM", "FF", "FU"}) f.insert(r_pool[g].begin(), r_pool[g].end());
    r_pool["F"] = Names(f.begin(), f.end());
  }
}

// Folded spellings: a plain-ASCII spelling leads to the name it stands for.
void NameLexicon::fold_spellings() {
  std::map<Key, std::vector<Key>> candidates;
  // Offers up to two plain spellings for a name: its fold, and the fold without apostrophes. So
  // "dvořáková" is reached by "dvorakova" and "o'brien" by "obrien". A spelling equal to the key
  // is no candidate, and neither is the empty fold of a Cyrillic name.
  auto offer = [&](const Key& k) {
    Key f = _fold_key(k);
    for (const Key& s : {f, without(f, U'\'')})
      if (!s.empty() && s != k) candidates[s].push_back(k);
  };
  for (const auto& [k, c] : dom) offer(k);
  for (const auto& [k, c] : r_kind) offer(k);
  for (const auto& [s, keys] : candidates) {
    // The spelling is a known name in its own right, so it leads to itself and gets no alias, even
    // if accented names fold to it.
    if (has(dom, s) || has(r_kind, s)) {
      fold_canon[s] = s;
      continue;
    }
    // Among several names with one plain spelling, a class name goes before an R name, then the
    // shorter key, then the lower one in code-point order. This makes the choice the same on every
    // run.
    auto rank = [&](const Key& k) { return std::tuple(!has(dom, k), k.size(), k); };
    const Key& best = *std::min_element(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return rank(a) < rank(b); });
    fold_canon[s] = best;
    alias[s] = best;
  }
}

// The street words, the towns and cities by state and area, and the place
// lists the town and postcode stand-ins read.
void NameLexicon::read_places() {
  // Words that are also known names are left out, so a street word is not mistaken for a person's
  // name.
  for (const std::string& s : *places::STREET_WORDS) {
    std::u32string sp = u32(s);
    Key k = key_of(sp);
    if (!has(dom, k) && !has(r_kind, k)) street_pool.push_back(sp);
  }
  for (const auto& [code, cities] : *places::US_CITIES_BY_STATE) {
    Names kept;
    for (const std::string& c : cities) {
      std::u32string sp = u32(c);
      Key k = key_of(sp);
      // A city name shared by several states belongs to the first state listed. The number stored
      // is its place in the kept list, taken before the name is appended, and so differs from its
      // place in the table once a duplicate has been dropped.
      if (has(us_city, k)) continue;
      us_city[k] = {code, kept.size()};
      kept.push_back(sp);
    }
    us_state_cities.emplace_back(code, std::move(kept));
  }
  for (const auto& [area, towns] : *places::UK_TOWNS_BY_AREA) {
    Names kept;
    for (const std::string& t : towns) {
      std::u32string sp = u32(t);
      Key k = key_of(sp);
      // Towns follow the same rule: the first area listed keeps the name.
      if (has(uk_town, k)) continue;
      uk_town[k] = {area, kept.size()};
      kept.push_back(sp);
    }
    uk_area_towns.emplace_back(area, std::move(kept));
  }
  london.insert(places::LONDON_AREAS->begin(), places::LONDON_AREAS->end());
  uk_area_set.insert(places::UK_POSTCODE_AREAS->begin(), places::UK_POSTCODE_AREAS->end());
  us_states.insert(places::US_STATES->begin(), places::US_STATES->end());
  for (const std::string& t : *places::UK_PREFERRED) uk_pref.insert(u32(t));
  // Groups the areas by code length and by whether they are in London. The London set must be
  // filled before this line, or every area would land in the groups outside London.
  for (const std::string& a : *places::UK_POSTCODE_AREAS) uk_areas[{a.size(), london.count(a) > 0}].push_back(a);
  state_names = key_set(*places::US_STATE_NAMES);
  countries = key_set(*places::COUNTRIES);
}

// Surnames that may root an invented town, and the words of a company name.
void NameLexicon::read_city_roots_and_company_words() {
  // Takes only spellings of four to eight letters, from what is left of the American class after
  // the regional surnames have moved out.
  for (const std::u32string& sp : class_of("us:L"))
    if (is_alpha(sp) && sp.size() >= 4 && sp.size() <= 8) city_roots.push_back(sp);
  for (const std::string& w : split_words(COMPANY_WORDS)) company_words.insert(u32(w));
}

// Two-letter starts of every known name.
void NameLexicon::count_name_starts() {
  // Only the letters a-z of the folded key count, so "o'brien" adds one to "ob". A name with fewer
  // than three such letters is not counted.
  auto count_start = [&](const Key& k) {
    std::string letters;
    for (char32_t c : _fold_key(k))
      if (c >= U'a' && c <= U'z') letters += static_cast<char>(c);
    if (letters.size() >= 3) ++starts[letters.substr(0, 2)];
  };
  for (const auto& [k, c] : dom) count_start(k);
  for (const auto& [k, c] : r_kind) count_start(k);
}

// Families, in line order.
void NameLexicon::read_families() {
  // The three lists are read as one. Their order decides the order of the short forms under a
  // formal and of the formals under a short form, and find_short_form_regions takes the first
  // match from the latter.
  WordList lines;
  for (const WordList* l : {&*nicknames::FAMILIES, &*nicknames::FAMILIES_MORE, &*world::FAMILIES})
    for (const std::string& line : *l) lines.emplace_back(trim_blanks(line));
  for (const nicknames::Family& f : nicknames::read_families(lines)) {
    Key formal = key_of(u32(f.formal));
    Names& mine = nicks[formal];
    // A formal is a member of its own family, so _conflict also finds the tie between a formal and
    // its short form.
    fam[formal].insert(formal);
    for (const std::string& s : f.shorts) {
      Key sk = key_of(u32(s));
      // A repeated pair is dropped, which keeps both lists free of duplicates when a family is
      // continued in another table.
      if (std::find(mine.begin(), mine.end(), sk) != mine.end()) continue;
      mine.push_back(sk);
      fam[sk].insert(formal);
      formals[sk].push_back(formal);
    }
  }
}

// Names that are both a given name and a surname, and their kinds.
void NameLexicon::read_dual_names() {
  dual = key_set(*nicknames::DUAL_FIRST);
  // Only names on both lists count, so dual_given is always a part of dual.
  for (const Key& k : key_set(*nicknames::DUAL_GIVEN))
    if (dual.count(k)) dual_given.insert(k);
  // A name on both lists ends up as "FU", since the unisex list is read second. One on neither has
  // no entry, and _alloc then uses "FM".
  for (const std::string& w : *nicknames::DUAL_GIVEN_FEMALE) dual_kind[key_of(u32(w))] = "FF";
  for (const std::string& w : *nicknames::DUAL_GIVEN_UNISEX) dual_kind[key_of(u32(w))] = "FU";
}

// The given-name kind of each formal.
void NameLexicon::mark_given_formals() {
  // Formals that are surnames or unknown names get no entry, and the steps below read a missing
  // entry as no known gender.
  for (const auto& [formal, shorts] : nicks) {
    std::string k = class_or_r_kind(formal);
    if (!k.empty() && k[0] == 'F') f_kind[formal] = k;
  }
}

// Surnames, outside the American classes, that are also a short form of a given name.
void NameLexicon::mark_surnames_shortening_given_names() {
  for (const auto& [s, fs] : formals) {
    auto kd = kind.find(s);
    // Surnames moved over from the American class are exempt like those still in it, although
    // their owner is now a world class.
    if (kd == kind.end() || kd->second != 'L' || us_moved.count(s)) continue;
    auto d = dom.find(s);
    if (d != dom.end() && d->second.rfind("us:", 0) == 0) continue;
    // One formal known as a given name is enough for the surname to be marked.
    if (std::any_of(fs.begin(), fs.end(), [&](const Key& f) { return has(f_kind, f); })) nick_override.insert(s);
  }
}

// Words never taken as a short form.
KeySet NameLexicon::never_short_forms(const KeySet& odd) const {
  // Joins the word-like keys, the odd words, the two constants above and all dual names, so dual
  // must be read before this. The same set also screens the reserves.
  KeySet skip = key_set(*extra::WORDLIKE);
  skip.insert(odd.begin(), odd.end());
  for (const Key& k : key_set(NS_SKIP)) skip.insert(k);
  skip.insert(dual.begin(), dual.end());
  skip.insert(u32(NS_SURNAME));
  return skip;
}

// Short forms, in code-point order.
void NameLexicon::pick_short_forms(const KeySet& skip) {
  const KeySet full_shorts = key_set(*world::FULL_SHORTS);
  std::vector<Key> short_keys;
  for (const auto& [s, fs] : formals) short_keys.push_back(s);
  // Sorting makes the order of the picks independent of how the map of formals iterates.
  std::sort(short_keys.begin(), short_keys.end());
  for (const Key& s : short_keys) {
    // A short form needs at least three characters, all of them ASCII letters. One already known
    // as a surname is passed over as well.
    if (s.size() < 3 || !is_ascii(s) || !is_alpha(s) || skip.count(s)) continue;
    auto kd = kind.find(s);
    if (kd != kind.end() && kd->second == 'L') continue;
    const Names& fs = formals[s];
    // A listed full short is left out when every formal it has belongs to a world class. A single
    // formal from elsewhere keeps it as a short form.
    if (full_shorts.count(s) && std::all_of(fs.begin(), fs.end(), [&](const Key& f) {
          auto d = dom.find(f);
          return d != dom.end() && in_world_locs(class_locale(d->second));
        }))
      continue;
    // Collects the second letter of each formal's kind. If no formal has a kind, the short form's
    // own kind is used instead.
    std::set<char> genders;
    for (const Key& f : fs) {
      auto fk = f_kind.find(f);
      if (fk != f_kind.end()) genders.insert(fk->second[1]);
    }
    if (genders.empty()) {
      std::string own = class_or_r_kind(s);
      if (own.size() == 2 && own[0] == 'F') genders.insert(own[1]);
    }
    // One gender gives that letter; none or several give U. A short form of an "FM" and an "FF"
    // formal is therefore U, and one with only "FF" formals is F.
    ns[s] = genders.size() == 1 ? *genders.begin() : 'U';
  }
}

// Reserves: spare given names, enough per initial to balance the short forms of its tier.
void NameLexicon::pick_reserves(const KeySet& odd, const KeySet& skip) {
  const KeySet res_words = key_set(RES_WORDS);
  // True when a candidate should be turned down for its spelling: it has one of these letter
  // pairs, ends in "ia", or can be read from start to end as open syllables.
  auto res_out = [](const Key& k) {
    for (std::u32string_view pair : {U"ao", U"bh", U"dh", U"mh", U"ea", U"ai", U"oi", U"ui", U"ae", U"ei"})
      if (k.find(pair) != Key::npos) return true;
    if (k.size() >= 2 && k.compare(k.size() - 2, 2, U"ia") == 0) return true;
    // A run of syllables: optional onset (h k m n p r t w ng wh), then one or two vowels.
    size_t i = 0;
    auto vowel = [&](size_t j) { return j < k.size() && std::u32string_view(U"aeiou").find(k[j]) != std::u32string_view::npos; };
    // "tama" is read as t-a, m-a and is turned down. "ken" reads k-e, but after the n no vowel
    // follows, so it passes this test. Every turn of the loop uses up at least one vowel, so it
    // must end.
    while (i < k.size()) {
      if (k.compare(i, 2, U"ng") == 0 || k.compare(i, 2, U"wh") == 0) i += 2;
      else if (std::u32string_view(U"hkmnprtw").find(k[i]) != std::u32string_view::npos) i += 1;
      if (!vowel(i)) return false;
      ++i;
      if (vowel(i)) ++i;
    }
    return true;
  };
  std::map<std::pair<std::string, char32_t>, std::vector<std::pair<Key, std::u32string>>> groups;
  for (const char* rk : {"FM", "FF", "FU"}) {
    Names cands = r_pool[rk];
    const WordList* in = find_list(*names::R_IN, rk);
    if (in)
      for (const std::string& s : *in) cands.push_back(u32(s));
    for (const std::u32string& sp : cands) {
      Key k = key_of(sp);
      // A candidate must have three to six ASCII letters and be new to the classes, the short
      // forms and the families. As it is in none of them, a reserve cannot be confused with a name
      // that has relations.
      if (has(dom, k) || odd.count(k) || k.size() < 3 || k.size() > 6 || !is_ascii(k) || !is_alpha(k) || has(ns, k) ||
          skip.count(k) || has(fam, k) || res_out(k) || res_words.count(k))
        continue;
      groups[{rk, k[0]}].emplace_back(k, sp);
    }
  }
  std::map<std::pair<char, char32_t>, size_t> ns_count;
  // Keys are lower case while the tiers are upper case, hence the conversion. It works on plain
  // characters because short forms are ASCII only.
  for (const auto& [s, g] : ns) ++ns_count[{g, static_cast<char32_t>(std::toupper(static_cast<int>(s[0])))}];
  for (auto& [gk, entries] : groups) {
    const std::string& rk = gk.first;
    const char g = rk[1];
    const char32_t letter = static_cast<char32_t>(std::toupper(static_cast<int>(gk.second)));
    size_t most = 0;
    for (char t : TIER_OF(letter)) most = std::max(most, ns_count[{g, static_cast<char32_t>(t)}]);
    // How far this letter lags behind the fullest letter of its tier. Say a gender has 9 short
    // forms in C, 14 in M and 6 in S: C needs 5 and S needs 8, while M needs none.
    const long need = static_cast<long>(most) - static_cast<long>(ns_count[{g, letter}]);
    KeySet pool;
    for (const std::u32string& sp : r_pool[rk]) pool.insert(key_of(sp));
    // Names from the hash pool come first, then those found only in the R lists, each part in
    // checksum order.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      return std::pair(!pool.count(a.first), crc32_of(a.first)) < std::pair(!pool.count(b.first), crc32_of(b.first));
    });
    // Two are added to the need, with six as the floor. In the example above C takes 7, M takes 6
    // and S takes 10, as far as there are candidates.
    const size_t take = std::min(entries.size(), static_cast<size_t>(std::max<long>(RES_PER_LETTER, need + 2)));
    // A key already taken keeps its first gender. The groups are walked in key order, so "FF" goes
    // before "FM" and "FM" before "FU".
    for (size_t i = 0; i < take; ++i)
      if (ns_res.emplace(entries[i].first, g).second) ns_canon[entries[i].first] = entries[i].second;
  }
  for (const auto& [k, g] : ns) ns_out.insert(k);
  for (const auto& [k, g] : ns_res) ns_out.insert(k);
}

// Clean-up: odd words become R names; short forms and reserves leave classes and pools.
void NameLexicon::clean_up(const KeySet& odd) {
  for (auto& [cid, m] : classes) {
    for (const std::u32string& sp : m) {
      Key k = key_of(sp);
      auto d = dom.find(k);
      // The owner loses the odd word but the lexicon still knows it, now as an R name of the same
      // kind. The spelling in canon is left as it was.
      if (odd.count(k) && d != dom.end() && d->second == cid) {
        dom.erase(d);
        if (!has(r_kind, k)) r_order.push_back(k);
        r_kind[k] = std::string(class_kind(cid));
      }
    }
    // The list is trimmed only after the loop that walks it. A short form or reserve leaves the
    // list but keeps its entry in dom, so a lookup by key still finds its class.
    std::erase_if(m, [&](const std::u32string& sp) {
      Key k = key_of(sp);
      return ns_out.count(k) || odd.count(k);
    });
  }
  for (auto& [rk, pool] : r_pool)
    std::erase_if(pool, [&](const std::u32string& sp) { return ns_out.count(key_of(sp)) > 0; });
}

// The short forms of each formal that share its initial or are short forms at all, and the cross-linked ones.
void NameLexicon::link_short_forms() {
  for (const auto& [formal, shorts] : nicks) {
    Names same, in_ns;
    for (const Key& s : shorts) {
      if (!has(ns, s)) continue;
      in_ns.push_back(s);
      // Compares the first characters of the two keys. nick_same has an entry only if at least one
      // short form matches, whereas nick_ns gets one for every formal, even an empty one.
      if (!formal.empty() && s[0] == formal[0]) same.push_back(s);
    }
    if (!same.empty()) nick_same[formal] = std::move(same);
    nick_ns[formal] = std::move(in_ns);
  }
  for (const Key& k : key_set(*nicknames::CROSS_LINK))
    if (has(ns, k)) cross_link.insert(k);
}

// Commonness: the American lists first, then the world lists.
void NameLexicon::rank_given_names() {
  const WordList& cm = *nicknames::COMMON_GIVEN_M;
  const WordList& cf = *nicknames::COMMON_GIVEN_F;
  // A rank already given is kept, so a name on both American lists has its place in the first, and
  // a world rank fills in only for names on neither. Ranks are places within a list, so equal
  // numbers can occur.
  for (size_t i = 0; i < cm.size(); ++i) given_rank.emplace(key_of(u32(cm[i])), i);
  for (size_t i = 0; i < cf.size(); ++i) given_rank.emplace(key_of(u32(cf[i])), i);
  for (const auto& [k, r] : world_rank) given_rank.emplace(k, r);
}

// The region of each short form: the first world region of its formals, else English.
void NameLexicon::find_short_form_regions() {
  for (const auto& [s, g] : ns) {
    std::string region = "en";
    // Formals are tried in family order, and the search ends at the first one owned by a world
    // class. Those without a class are passed over.
    for (const Key& f : formals[s]) {
      auto d = dom.find(f);
      if (d != dom.end() && in_world_locs(class_locale(d->second))) {
        region = std::string(class_locale(d->second));
        break;
      }
    }
    ns_region[s] = region;
  }
}

// The short forms of each formal that are listed or R names.
void NameLexicon::list_known_short_forms() {
  // Runs after the clean-up, so it sees the odd words as R names and no longer as class members.
  for (const auto& [formal, shorts] : nick_ns) {
    Names listed;
    for (const Key& s : shorts)
      if (has(dom, s) || has(r_kind, s)) listed.push_back(s);
    nick_listed[formal] = std::move(listed);
  }
}

// Extension given names.
void NameLexicon::add_extension_given_names(const KeySet& odd, const KeySet& wordlike) {
  // Names in the three hash pools are excluded along with the odd words, so that an extension name
  // is not also a target for hashing.
  KeySet excluded = odd;
  for (const char* g : {"FM", "FF", "FU"})
    for (const std::u32string& sp : r_pool[g]) excluded.insert(key_of(sp));
  for (const auto& [rk, list] : *names::R_IN) {
    if (rk[0] != 'F') continue;
    ByInitial& groups = ext_given[rk];
    for (const std::string& s : list) {
      std::u32string sp = u32(s);
      Key k = key_of(sp);
      // Needs at least three characters, all letters, and a name that no class, short form or
      // reserve holds.
      if (has(dom, k) || excluded.count(k) || !is_alpha(k) || k.size() < 3 || wordlike.count(k) || ns_out.count(k)) continue;
      groups[initial(k)].push_back(sp);
    }
    // Sorted so that the lists do not follow the order of the tables; _alloc then puts them in
    // keyed order.
    for (auto& [i, g] : groups) std::sort(g.begin(), g.end());
  }
}

// Extension surnames; returns the keys taken.
KeySet NameLexicon::add_extension_surnames(const KeySet& wordlike) {
  KeySet taken;
  std::vector<std::pair<std::u32string, bool>> sources;  // spelling, extra
  // The order of the sources matters when a surname occurs twice: the first spelling is kept and
  // the later one is skipped through taken.
  for (const std::u32string& sp : r_pool["L"]) sources.emplace_back(sp, false);
  if (const WordList* in = find_list(*names::R_IN, "L"))
    for (const std::string& s : *in) sources.emplace_back(u32(s), false);
  for (const std::string& s : *extra::EXTRA_SURNAMES) sources.emplace_back(u32(s), true);
  for (const std::string& s : *extra::SURNAME_LIKE_GIVEN) sources.emplace_back(u32(s), false);
  for (const auto& [sp, is_extra] : sources) {
    Key k = key_of(sp);
    // An apostrophe is allowed here, unlike in the given names, so a surname like "O'Brien" can be
    // an extension name. Other signs and blanks rule a name out.
    if (has(dom, k) || taken.count(k) || !is_alpha(without(k, U'\'')) || k.size() < 3 || wordlike.count(k) || ns_out.count(k))
      continue;
    // The extra list has stricter terms: its names must not be R names or plain spellings of a
    // known name. The other sources can't be held to this, as the R list is one of them.
    if (is_extra && (has(r_kind, k) || has(alias, k))) continue;
    taken.insert(k);
    ext_sur[initial(k)].push_back(sp);
  }
  for (auto& [i, g] : ext_sur) std::sort(g.begin(), g.end());
  return taken;
}

// Further surnames used only for hashing.
void NameLexicon::add_hashing_surnames(const KeySet& wordlike, const KeySet& taken) {
  for (const std::string& s : *extra::EXTRA_SURNAMES_R7) {
    std::u32string sp = u32(s);
    Key k = key_of(sp);
    // Leaving out the keys in taken keeps these lists apart from the extension surnames, so
    // _ext_free can append one to the other without repeats.
    if (has(dom, k) || taken.count(k) || has(r_kind, k) || has(alias, k) || wordlike.count(k) || ns_out.count(k) || has(fam, k))
      continue;
    hash_sur[initial(k)].push_back(sp);
  }
  for (auto& [i, g] : hash_sur) std::sort(g.begin(), g.end());
}

// Accessor caches, filled here so readers never write.
void NameLexicon::fill_accessor_caches() {
  for (const auto& [cid, m] : classes) {
    sorted_classes.push_back(cid);
    ByInitial& bl = by_letter_[cid];
    std::vector<char32_t>& ls = letters_[cid];
    for (const std::u32string& sp : m) {
      const char32_t i = initial(key_of(sp));
      // One initial is stored for every member, so position i here matches position i in the class
      // list; _alloc relies on this. The lists by letter are shorter, as they hold only spellings
      // made of letters.
      ls.push_back(i);
      if (is_alpha(sp)) bl[i].push_back(sp);
    }
  }
  // Readers go through the classes by id, so the share-out does not depend on the order in which
  // classes were created.
  std::sort(sorted_classes.begin(), sorted_classes.end());
}


// Returns null for an unknown class, while the two accessors below return a shared empty object. A
// caller must test this one before using it.
const Names* NameLexicon::members(std::string_view cid) const {
  auto it = class_index_.find(std::string(cid));
  return it == class_index_.end() ? nullptr : &classes[it->second].second;
}

const ByInitial& NameLexicon::by_letter(std::string_view cid) const {
  static const ByInitial none;
  auto it = by_letter_.find(std::string(cid));
  return it == by_letter_.end() ? none : it->second;
}

const std::vector<char32_t>& NameLexicon::letters(std::string_view cid) const {
  static const std::vector<char32_t> none;
  auto it = letters_.find(std::string(cid));
  return it == letters_.end() ? none : it->second;
}

// Tries the key as written, then without apostrophes, so "o'brien" is known if "obrien" is. The
// second round leaves out the short forms.
bool NameLexicon::known(std::u32string_view key) const {
  const Key k(key);
  if (has(dom, k) || has(r_kind, k) || has(alias, k) || has(ns, k)) return true;
  if (k.find(U'\'') == Key::npos) return false;
  const Key bare = without(k, U'\'');
  return has(dom, bare) || has(r_kind, bare) || has(alias, bare);
}

// Leads a spelling with an apostrophe to the key the lexicon uses. A class name goes before an R
// name, and within each the spelling as written goes before the bare one; an alias of the bare
// form comes last. A key that matches nothing, or has no apostrophe, is returned as it is.
Key NameLexicon::ckey(std::u32string_view key) const {
  const Key k(key);
  if (has(dom, k) || k.find(U'\'') == Key::npos) return k;
  const Key bare = without(k, U'\'');
  if (has(dom, bare)) return bare;
  if (has(r_kind, k)) return k;
  if (has(r_kind, bare)) return bare;
  auto a = alias.find(bare);
  return a != alias.end() ? a->second : k;
}

const NameLexicon& _lex() {
  // Built on the first call, with other threads waiting until it is done. After that it is const,
  // so readers need no lock.
  static const NameLexicon lex;
  return lex;
}

// True when two names are too much alike for one to stand in for the other. Spelling is tested
// first, on the folded forms, then kinship through a shared formal. The order of the arguments
// doesn't change the answer.
bool _conflict(std::u32string_view a, std::u32string_view b) {
  const Key fa = _fold_key(a), fb = _fold_key(b);
  if (_folded_overlap(fa, fb)) return true;
  // From five characters up, the same first four or last five are enough: "johnson" and "johnston"
  // share "john", "anderson" and "henderson" share "erson". The length test also keeps the
  // subtraction from wrapping around.
  if (fa.size() >= 5 && fb.size() >= 5 &&
      (fa.compare(0, 4, fb, 0, 4) == 0 || fa.compare(fa.size() - 5, 5, fb, fb.size() - 5, 5) == 0))
    return true;
  const NameLexicon& lex = _lex();
  // The families are keyed by the case-folded name with its accents, so the folded forms from
  // above would miss accented entries.
  auto ia = lex.fam.find(casefold(a));
  if (ia == lex.fam.end() || ia->second.empty()) return false;
  auto ib = lex.fam.find(casefold(b));
  if (ib == lex.fam.end()) return false;
  for (const Key& f : ia->second)
    if (ib->second.count(f)) return true;
  return false;
}

}  // namespace tw::detail
