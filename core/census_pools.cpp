// Census pools: spelling families by the shape of the whole name, and pools
// ordered by relative frequency so the Gaelic list merges into the general one.
#include "core/census_pools.h"

#include <algorithm>

#include "core/pseudonymizer.h"
#include "core/regex.h"
#include "core/tables/census.h"
#include "core/tables/english.h"
#include "core/tables/name_context.h"
#include "core/text.h"

namespace tw::detail {

namespace {

// The families tried for a surname of the general group, in order.
const std::vector<std::pair<std::string, Regex>>& census_families() {
  // Order decides where shapes overlap, since _shape_family takes the first match: "mackowski"
  // fits both "ga" and "sl" and gets "ga". The patterns hold small letters only, so names must be
  // lower-cased first.
  static const std::vector<std::pair<std::string, Regex>> f = [] {
    std::vector<std::pair<std::string, Regex>> v;
    v.emplace_back("ga", Regex(U"mc[a-z]{3,}|mac[bcdfgklmnpqrstvwy][a-z]{2,}"));
    v.emplace_back("sl", Regex(U"[a-z]{2,}(?:ski|sky|cki|cky|zki|zky|wicz|wich|czyk|czak|szyk|siak|niak|chuk|czuk|enko|"
                               U"ovic|ovich|evich|evic|vich|owicz|nski|insky|ansky)"));
    v.emplace_back("gr", Regex(U"[a-z]{2,}(?:opoulos|poulos|akis|idis|ides|atos|iou)"));
    v.emplace_back("it", Regex(U"[a-z]{3,}(?:ini|elli|etti|ucci|uzzi|accio|ozzi|otti|iello|oni|ino|ione|ese)"));
    v.emplace_back("nd", Regex(U"[a-z]{2,}(?:ssen|sson|strom|berg|lund|quist|qvist|gaard|holm|dahl|stad|seth)"));
    v.emplace_back("de", Regex(U"sch[a-z]{3,}|[a-z]{2,}(?:mann|meyer|meier|maier|stein|baum|hoff|hofer|hauser|burger|"
                               U"inger|feld|heim|bach|wald|eier)"));
    return v;
  }();
  return f;
}

// At least three letters must stand before the ending, so "rajkumar" fits but "kumar" alone does
// not.
const Regex& south_asian() {
  static const Regex rx(U"[a-z]{3,}(?:nathan|raman|swamy|swami|krishnan|murthy|moorthy|appa|appan|aiah|eswaran|esan|"
                        U"rajan|kumar|lingam|sundaram|chandran|achari|acharya|padhyay|kar|jee|walla|wala|wal|deep|"
                        U"pandian|chalam|samy|murugan|velu|preet|inder|pathi|reddy|rao)");
  return rx;
}

// An ending may be the whole name here, as in "oka". That is loose, so _ja_sur also asks for
// japanese_shape.
const Regex& japanese_ending() {
  static const Regex rx(U"[a-z]*(?:moto|mura|kawa|gawa|yama|zaki|saki|shita|hashi|uchi|bayashi|shima|jima|naka|hara|"
                        U"bata|guchi|oka|ike|ishi|yoshi|zawa|sawa)");
  return rx;
}

// The name must split into syllables of an optional consonant and a vowel, or an n with no vowel
// or y after it: "honda" is ho-n-da. "malhara" has a listed ending but fails here on its l.
const Regex& japanese_shape() {
  static const Regex rx(U"(?:(?:[kgsztdnhbpmr]y?|sh|ch|ts|f|j|w|y)?[aeiou]|n(?![aeiouy]))+");
  return rx;
}

// Fixes the order of CensusPools::pools and so of the names in _census_letter. A family missing
// here would get no pool, though its names would still be in the family map. "ga" is absent
// because its names are merged into "gen".
constexpr std::string_view POOL_ORDER[] = {"gen", "de", "nd", "it", "sl", "gr", "hisp", "api", "ja", "sa"};

}  // namespace

bool _sa_sur(std::u32string_view name) { return south_asian().full_match(name); }
bool _ja_sur(std::u32string_view name) { return japanese_ending().full_match(name) && japanese_shape().full_match(name); }

std::string _shape_family(std::u32string_view name) {
  for (const auto& [family, rx] : census_families())
    if (rx.full_match(name)) return family;
  return {};
}

// An api name that fits both shapes becomes "sa", because that test runs first. A group other than
// "hisp" and "api" is judged by shape, and the result can be "ga", for which CensusPools has no
// pool.
std::string _census_family(std::u32string_view name, std::string_view group) {
  if (group == "hisp") return "hisp";
  if (group == "api") return _sa_sur(name) ? "sa" : _ja_sur(name) ? "ja" : "api";
  std::string f = _shape_family(name);
  return f.empty() ? "gen" : f;
}

// Returns null for a family without a pool, such as "ga". The pointer refers into this object, so
// it lives no longer than the object does.
const ByInitial* CensusPools::pool(std::string_view f) const {
  for (const auto& [name, p] : pools)
    if (name == f) return &p;
  return nullptr;
}

const CensusPools& _census() {
  static const CensusPools census = [] {
    const NameLexicon& lex = _lex();
    // Every spelling any list of the lexicon or the word tables uses.
    std::unordered_set<std::string> excluded;
    // Keys go in as they stand, while add_names casefolds its spellings, because the census names
    // they are compared with are lower case.
    auto add_keys = [&](const auto& m) {
      for (const auto& entry : m) excluded.insert(to_utf8(entry.first));
    };
    auto add_names = [&](const Names& names) {
      for (const std::u32string& sp : names) excluded.insert(to_utf8(casefold(sp)));
    };
    add_keys(lex.dom);
    add_keys(lex.r_kind);
    add_keys(lex.alias);
    add_keys(lex.fold_canon);
    add_keys(lex.fam);
    for (const Key& k : lex.ns_out) excluded.insert(to_utf8(k));
    for (const ByInitial* m : {&lex.ext_sur, &lex.hash_sur, &lex.gaelic})
      for (const auto& [i, names] : *m) add_names(names);
    for (const auto& [kind, m] : lex.ext_given)
      for (const auto& [i, names] : m) add_names(names);
    for (const auto& [kind, names] : lex.r_pool) add_names(names);
    for (const WordSet* s : {&*english::detail::english, &*english::detail::org_places, &*name_context::HONORIFICS,
                             &*name_context::NAME_SUFFIXES, &*name_context::PARTICLES, &*name_context::PLACE_WORDS,
                             &*name_context::STREET_SUFFIXES, &*name_context::LEGAL_WORDS, &*name_context::SALUTATIONS,
                             &*name_context::CONNECTIVES})
      excluded.insert(s->begin(), s->end());
    for (const KeySet* s : {&lex.state_names, &lex.countries, &lex.company_words})
      for (const Key& k : *s) excluded.insert(to_utf8(k));
    add_keys(lex.us_city);
    add_keys(lex.uk_town);
    for (std::u32string_view m : LETTER_MARKERS) excluded.insert(to_utf8(m));

    CensusPools out;
    // Counts the names before any are skipped, an upper bound that lets the family map fill
    // without rehashing.
    size_t listed = 0;
    for (const auto& [table_family, names] : *census::CENSUS) listed += names.size();
    out.family.reserve(listed);
    std::map<std::string, std::map<char32_t, std::vector<std::pair<double, std::u32string>>>> ranked;
    for (const auto& [table_family, names] : *census::CENSUS) {
      const std::string family = table_family == "ga" ? "gen" : table_family;
      auto& by_initial = ranked[family];
      const double n = static_cast<double>(names.size());
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string& s = names[i];
        // Names under four letters are left out of both the family map and the pools.
        if (s.size() < 4 || excluded.count(s)) continue;
        std::u32string name = from_utf8(s);
        std::u32string cap = name;
        // The lists are lower-case ASCII, whose capital is the letter less 32.
        if (cap[0] >= U'a' && cap[0] <= U'z') cap[0] -= U'a' - U'A';
        else cap = to_upper(name.substr(0, 1)) + name.substr(1);
        // This moves name away, so cap has to be built before it. A name listed under two families
        // keeps the later one here but stands in both pools.
        out.family[std::move(name)] = family;
        // The rank is the place in its own list divided by that list's length, so lists of unequal
        // size interleave when merged: entry 50 of 100 and entry 500 of 1,000 both get 0.5. Equal
        // ranks are then ordered by spelling.
        by_initial[cap[0]].emplace_back(static_cast<double>(i) / n, std::move(cap));
      }
    }
    for (std::string_view f : POOL_ORDER) {
      ByInitial pool;
      // Indexing ranked creates an empty entry for a family without names, so each family in
      // POOL_ORDER gets a pool, even an empty one.
      for (auto& [initial, list] : ranked[std::string(f)]) {
        // Most lists come from one table in rank order and are sorted already.
        if (!std::is_sorted(list.begin(), list.end())) std::sort(list.begin(), list.end());
        Names& names = pool[initial];
        // The rank is dropped here; from now on only the position in the vector tells how frequent
        // a name is.
        for (auto& [r, sp] : list) names.push_back(std::move(sp));
      }
      out.pools.emplace_back(std::string(f), std::move(pool));
    }
    return out;
  }();
  return census;
}

const ByInitial& _census_letter() {
  static const ByInitial letters = [] {
    ByInitial out;
    // Names are appended family by family, not merged by rank again, so under one initial all
    // "gen" names come before the "de" ones.
    for (const auto& [family, pool] : _census().pools)
      for (const auto& [initial, names] : pool) out[initial].insert(out[initial].end(), names.begin(), names.end());
    return out;
  }();
  return letters;
}

}  // namespace tw::detail
