// The key-independent name and place lexicon of the stand-in maker: which
// class owns every listed name, which names are short forms, reserves, hashed
// names or extension names, and the place lists the town and postcode
// stand-ins read. Built once per process from the reference tables and then
// read by every thread without a lock. Also the look-alike test every keyed
// name map uses to reject a stand-in.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tw::detail {

// A key is a name's Unicode case-folded spelling; a spelling keeps its case and diacritics.
using Key = std::u32string;
template <class V>
using KeyMap = std::unordered_map<std::u32string, V>;
using KeySet = std::unordered_set<std::u32string>;
using Names = std::vector<std::u32string>;
using ByInitial = std::map<char32_t, Names>;

// World regions whose classes hold only ASCII names and never take extension names.
bool in_world_locs(std::string_view locale);
// The two halves of a class id "locale:kind".
std::string_view class_locale(std::string_view cid);
std::string_view class_kind(std::string_view cid);

struct NameLexicon {
  NameLexicon();

  // Class id -> members (spellings), in build order; `sorted_classes` gives code-point order.
  std::vector<std::pair<std::string, Names>> classes;
  std::vector<std::string> sorted_classes;
  KeyMap<std::string> dom;    // key -> the class that lists it (kept for short forms taken out)
  KeyMap<std::u32string> canon;  // key -> spelling; a class spelling wins
  KeyMap<char> kind;          // key -> 'F' (given name) or 'L' (surname)
  KeySet world_keys;
  std::set<std::string> region_moved;
  KeySet us_moved;
  KeySet sur_listed, sur_given, gaelic_keys, familiar_ext, sur_strong, sur_any;
  ByInitial gaelic;                  // Gaelic surnames no class holds, by first letter
  KeyMap<size_t> world_rank;
  KeyMap<std::string> r_kind;        // R names: key -> FF, FM, FU or L
  std::vector<Key> r_order;          // the keys of r_kind in the order they became R names
  std::map<std::string, Names> r_pool;  // FF, FM, FU, L and F (the three given pools)
  KeyMap<Key> fold_canon, alias;
  // Places.
  Names street_pool;
  std::vector<std::pair<std::string, Names>> us_state_cities;
  KeyMap<std::pair<std::string, size_t>> us_city;
  std::vector<std::pair<std::string, Names>> uk_area_towns;
  KeyMap<std::pair<std::string, size_t>> uk_town;
  std::set<std::string> london, uk_area_set, us_states;
  KeySet uk_pref, state_names, countries;
  std::map<std::pair<size_t, bool>, std::vector<std::string>> uk_areas;  // (letters, London) -> areas
  Names city_roots;
  KeySet company_words;
  std::map<std::string, size_t> starts;  // two-letter prefix -> how many known names begin so
  // Short-form families.
  KeyMap<Names> nicks;    // formal -> short forms, in line order
  KeyMap<Names> formals;  // short form -> formals, in line order
  KeyMap<KeySet> fam;     // formal or short form -> the formals of its families
  KeySet dual, dual_given;
  KeyMap<std::string> dual_kind;
  KeyMap<std::string> f_kind;
  KeySet nick_override;
  KeyMap<char> ns, ns_res;  // short forms and reserves -> 'M', 'F' or 'U'
  KeyMap<std::u32string> ns_canon;
  KeySet ns_out;
  KeyMap<Names> nick_same, nick_ns, nick_listed;
  KeySet cross_link;
  KeyMap<size_t> given_rank;
  KeyMap<std::string> ns_region;
  // Extension names, by kind and initial, each list in code-point order.
  std::map<std::string, ByInitial> ext_given;
  ByInitial ext_sur, hash_sur;

  // Members of a class, or nullptr.
  const Names* members(std::string_view cid) const;
  // The alphabetic members of a class by initial, in class order.
  const ByInitial& by_letter(std::string_view cid) const;
  // The initial of every member of a class, in class order.
  const std::vector<char32_t>& letters(std::string_view cid) const;
  // A listed, R or short-form name (apostrophes forgiven for listed ones).
  bool known(std::u32string_view key) const;
  // The canonical key a spelling of a name stands for (o'brien -> obrien).
  Key ckey(std::u32string_view key) const;

 private:
  // The steps of the build, in the order the constructor runs them; each
  // reads what the earlier ones left.
  void add_generated_classes();
  void add_world_classes();
  void keep_ascii_world_names();
  void move_regional_surnames();
  void read_curated_lists();
  void rank_world_names();
  void add_r_names();
  void fill_hash_pools(const KeySet& odd);
  void fold_spellings();
  void read_places();
  void read_city_roots_and_company_words();
  void count_name_starts();
  void read_families();
  void read_dual_names();
  void mark_given_formals();
  void mark_surnames_shortening_given_names();
  KeySet never_short_forms(const KeySet& odd) const;
  void pick_short_forms(const KeySet& skip);
  void pick_reserves(const KeySet& odd, const KeySet& skip);
  void clean_up(const KeySet& odd);
  void link_short_forms();
  void rank_given_names();
  void find_short_form_regions();
  void list_known_short_forms();
  void add_extension_given_names(const KeySet& odd, const KeySet& wordlike);
  KeySet add_extension_surnames(const KeySet& wordlike);
  void add_hashing_surnames(const KeySet& wordlike, const KeySet& taken);
  void fill_accessor_caches();
  // The class's members, the class made (empty, last) when new.
  Names& class_of(const std::string& cid);
  // The kind of a listed name's class, else its R kind, else empty.
  std::string class_or_r_kind(const Key& k) const;

  std::unordered_map<std::string, size_t> class_index_;
  std::unordered_map<std::string, ByInitial> by_letter_;
  std::unordered_map<std::string, std::vector<char32_t>> letters_;
};

// The one lexicon of the process, built on the first call.
const NameLexicon& _lex();

// True when candidate b is too close to the name a it would replace: the same
// spelling, one inside the other, the same first 4 or last 5 letters (both of
// 5 or more), or one given-name family. Symmetric; a name conflicts with itself.
bool _conflict(std::u32string_view a, std::u32string_view b);

}  // namespace tw::detail
