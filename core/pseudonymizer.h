// The keyed stand-in maker. Built once from the user's key, it turns one value
// of one entity type into its stand-in, and gives the same answer for the same
// key, type and value in every thread, process and run. Every choice it makes
// is a keyed hash or a keyed permutation: nothing is drawn at random.
//
// Callers use the constructor and replace() only. The rest of the class is the
// maker's own machinery (the keyed core and the type handlers), spread over the
// core/standin_*.cpp files.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/name_lexicon.h"
#include "core/interned.h"
#include "core/shared_caches.h"
#include "core/tables/ru_morph.h"

namespace tw {

using u128 = unsigned __int128;

// One part of a keyed hash: text (UTF-8 or code points) or a whole number,
// which enters as its decimal digits. Bytes given as bytes are read where
// they lie, so a part lives only as long as the call it is an argument of.
class HashPart {
 public:
  HashPart(const char* s) : bytes_(s) {}
  HashPart(std::string_view s) : bytes_(s) {}
  HashPart(const std::string& s) : bytes_(s) {}
  HashPart(std::u32string_view s);
  HashPart(const std::u32string& s) : HashPart(std::u32string_view(s)) {}
  HashPart(const char32_t* s) : HashPart(std::u32string_view(s)) {}
  HashPart(int v) : HashPart(static_cast<long long>(v)) {}
  HashPart(long v) : HashPart(static_cast<long long>(v)) {}
  HashPart(long long v);
  HashPart(unsigned v) : HashPart(static_cast<u128>(v)) {}
  HashPart(unsigned long v) : HashPart(static_cast<u128>(v)) {}
  HashPart(unsigned long long v) : HashPart(static_cast<u128>(v)) {}
  HashPart(u128 v);
  HashPart(const HashPart&) = delete;
  HashPart& operator=(const HashPart&) = delete;
  std::string_view bytes() const { return bytes_; }

 private:
  std::string made_;         // the bytes of code points or a number
  std::string_view bytes_;   // made_, or the bytes given
};

// A character handed to the same-shape mapper with the alphabet it ranges over.
// Named apart from the table readers' tw::Cell: two classes of one name in one
// namespace break the one-definition rule, and the linker may then give one
// class's vector code to the other (the sanitized build read past a stack
// object doing so).
struct ShapeCell {
  char32_t ch;
  std::u32string_view alphabet;
};

// Alphabets of the same-shape mappers; a character's position is its index.
inline constexpr std::u32string_view DIG = U"0123456789";
inline constexpr std::u32string_view NZ = U"123456789";
inline constexpr std::u32string_view UP = U"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::u32string_view LO = U"abcdefghijklmnopqrstuvwxyz";
inline constexpr std::u32string_view ZERO = U"0";

namespace detail {
// Markers of a letter or mail (notes, postscripts, replies, copies, forwards,
// enclosures, attention lines): caught as a place, street or company they stay,
// and they are never a surname stand-in.
extern const std::u32string_view LETTER_MARKERS[14];
// Whether a locale's given names (surnames) borrow from related locales.
bool borrows_given(std::string_view locale);
bool borrows_surnames(std::string_view locale);
// Whether `other` is in the borrowing group of `locale`.
bool borrow_group_holds(bool surnames, std::string_view locale, std::string_view other);
}  // namespace detail

struct Date {
  int year = 0, month = 0, day = 0;
};

class Pseudonymizer {
 public:
  // key: any non-empty bytes (a text key is its UTF-8 bytes). An empty key is
  // refused with std::invalid_argument("key must be non-empty bytes").
  explicit Pseudonymizer(std::string_view key);
  ~Pseudonymizer();
  Pseudonymizer(const Pseudonymizer&) = delete;
  Pseudonymizer& operator=(const Pseudonymizer&) = delete;

  // The stand-in of `value` as a value of type `etype` (any type name, matched
  // without regard to case; unknown names get a same-shape scramble). Never
  // fails on a value; safe to call from several threads at once.
  std::u32string replace(std::u32string_view value, std::string_view etype);
  std::string replace_utf8(std::string_view value, std::string_view etype);

  // Builds this key's table of listed names now, under the instance lock, so
  // that file threads started later find it ready (tests and benchmarks call
  // it to keep the build apart from the first name; the run leaves it to the
  // first name that needs it). A failure is left for the first name to meet.
  void warm_up_names();

  // Stand-ins that two different originals of one type share.
  long collisions() const { return collisions_.load(); }
  long static_dups() const { return static_dups_.load(); }

  // The canonical type of a type name (upper-cased, aliases resolved), or nothing.
  static std::optional<std::string_view> canonical_type(std::string_view etype);

 private:
  friend class PseudonymizerProbe;  // the tests' window on the keyed core
  struct Table {
    std::vector<uint32_t> order, position;
  };
  using Handler = std::u32string (Pseudonymizer::*)(const std::u32string&);

  // ---- entry, dispatch and registry ----
  void init_keyed(std::string_view key);
  void _register(std::u32string_view value, std::u32string_view stand_in, std::string_view canon);
  // Answer that cannot fail, for when even the same-shape scramble did.
  static std::u32string last_resort(std::u32string_view value);
  std::u32string _compute(const std::u32string& value, std::string_view etype);
  std::u32string _safe(Handler handler, const std::u32string& value);
  std::u32string _norm_in(std::u32string_view value, std::string_view canon) const;
  std::u32string _norm_out(std::u32string_view value, std::string_view canon) const { return _norm_in(value, canon); }
  static Handler handler_for(std::string_view canon);

  // ---- keyed core ----
  u128 _h(std::initializer_list<HashPart> parts) const;
  u128 _round(std::string_view tb, int i, u128 r, u128 a, int nb) const;
  u128 _feistel(u128 x, u128 a, std::string_view tb, bool inverse) const;
  std::shared_ptr<const Table> _table(size_t n, std::string_view tweak);
  u128 _perm(u128 n, u128 x, std::string_view tweak, bool inverse = false);
  u128 _cycle(u128 n, u128 x, std::string_view tweak);
  std::u32string _mixed(const std::vector<ShapeCell>& cells, std::string_view tweak);
  std::u32string _digits(std::u32string_view s, std::string_view tweak, bool lead_class = true);
  std::u32string _shape(std::u32string_view s, std::string_view tweak, bool zeros = false);

  // ---- shared last-four map (last_four.cpp) ----
  // The stand-in of a four-digit group; 0000 and anything not four characters stay.
  std::u32string _last4(std::u32string_view s4);
  // The stand-in of a bare or masked last-four fragment, or nothing.
  std::optional<std::u32string> _tail4(std::u32string_view value);

  // ---- phone numbers (standin_phone.cpp) ----
  std::u32string _t_phone(const std::u32string& value);
  std::u32string _national(std::u32string_view digits, std::u32string_view cc);
  std::u32string _nanp10(std::u32string_view nat);
  std::u32string _nanp7(std::u32string_view nat);

  // ---- payment cards, IBANs and account numbers (standin_cards.cpp) ----
  std::u32string _t_credit_card(const std::u32string& value);
  std::u32string _t_iban(const std::u32string& value);
  std::u32string _t_account_number(const std::u32string& value);
  std::u32string _card_tail(std::u32string_view s);
  std::optional<std::u32string> _card_frag(std::u32string_view value);
  std::u32string _masked_card(std::u32string_view value);
  std::u32string _sort_code(std::u32string_view d6);

  // ---- identity, tax and licence numbers (standin_ids.cpp) ----
  std::u32string _t_ssn(const std::u32string& value);
  std::u32string _t_tax_id(const std::u32string& value);
  std::u32string _id(const std::u32string& value);
  std::u32string _t_passport(const std::u32string& value) { return _id(value); }
  std::u32string _t_id_number(const std::u32string& value) { return _id(value); }
  std::u32string _t_driver_license(const std::u32string& value);
  std::u32string _generic_id(std::u32string_view value);

  // ---- ZIP codes and postcodes (standin_postcodes.cpp) ----
  std::u32string _t_zip(const std::u32string& value);
  std::u32string _zip5(std::u32string_view z);
  std::u32string _uk_area(std::u32string_view area);

  // ---- IP addresses (standin_ip.cpp) ----
  std::u32string _t_ip_address(const std::u32string& value);

  // ---- dates of birth (standin_dates.cpp) ----
  std::u32string _t_date_of_birth(const std::u32string& value);
  // Keyed stand-in of the month and day of a valid date in year y.
  std::pair<int, int> _md(int y, int m, int d);
  // Keyed stand-in of a year: within its keyed window, never after last year.
  int _year(int y);
  // Same-shape scramble of a date that cannot be read.
  std::u32string _dob_fallback(std::u32string_view value);

  // ---- name classes, initial maps and extension names (name_classes.cpp) ----
  // A..Z -> the letter its names' stand-ins begin with.
  using LetterMap = std::array<char32_t, 26>;
  // A member key -> its stand-in in written form.
  using NameMap = std::unordered_map<std::u32string, std::u32string>;
  // Pools of names to borrow from, in order.
  using Pools = std::vector<const detail::Names*>;
  LetterMap _letter_map(std::span<const std::string_view> tiers, std::string_view tag);
  const LetterMap& _sigma();
  const LetterMap& _tau() { return _sigma(); }
  // A character mapped with a letter map, case kept, accent dropped; others unchanged.
  std::u32string _map_char(std::u32string_view c, const LetterMap& m);
  std::u32string _sig_char(std::u32string_view c) { return _map_char(c, _sigma()); }
  std::u32string _tau_char(std::u32string_view c) { return _map_char(c, _tau()); }
  // The initial a class member's stand-in must have (kind 'F' or 'L').
  char32_t _want(const detail::Key& key, char kind);
  // Member positions of a class split into the parts mapped separately.
  std::vector<std::vector<size_t>> _halves(std::string_view cid);
  // The share-out of extension names; the first call also fills the
  // dual-given allocation and the taken set.
  void _alloc();
  Pools _borrow_pool(std::string_view cid, char32_t x, const detail::Key& key);
  const detail::Names& _borrow_one(std::string_view cid, char32_t x, bool surname_groups, std::string_view region, bool fem);
  // Extension surnames no class took, then the further surnames of that initial.
  const detail::Names& _ext_free(char32_t letter);

  // ---- person maps (person_maps.cpp) ----
  struct Tier {
    std::string_view tag;
    std::vector<bool> sources, targets;  // by member position
  };
  using Borrow = std::function<Pools(char32_t, const detail::Key&)>;
  struct Assignment {
    const std::vector<detail::Key>* keys;
    const detail::Names* members;
    const std::vector<char32_t>* initials;  // of every member, by position
    std::vector<size_t> sources, targets;
    std::string salt;
    std::map<size_t, char32_t> want;
    std::map<char32_t, detail::Names> ext;
    std::vector<Tier> tiers;
    Borrow borrow;
    bool world = false;
    double jitter_width = 2.5;
  };
  NameMap _person_map(std::string_view cid);
  std::map<size_t, std::u32string> _assign(const Assignment& a);
  void _link_short_forms(NameMap& m, const detail::KeySet& members);
  const detail::Names& _same_letter(std::string_view name, const detail::Names& pool, char32_t letter);
  std::u32string _pick(std::string_view purpose, const std::vector<const detail::Names*>& pools, const detail::Key& key);

  // ---- class maps (class_maps.cpp) ----
  struct Derangement {
    std::vector<size_t> targets;  // place in the order -> place of its target
    std::vector<size_t> order;    // place -> member position
    std::vector<size_t> stuck;    // places left in conflict
  };
  // Every member key of a class -> its stand-in, for purpose "p" (people) or "s" (street words).
  const NameMap& _class_map(std::string_view cid, std::string_view purpose);
  Derangement _derange(const std::vector<detail::Key>& keys, const std::vector<size_t>& group, std::string_view salt);

  // ---- hash pools for names outside the classes (name_pools.cpp) ----
  // Claims of a static-table build: case-folded stand-in -> the key that took it.
  using Claims = detail::KeyMap<detail::Key>;
  struct SpareGiven {
    std::map<std::tuple<int, std::string, char32_t>, detail::Names> by_initial;
    std::map<std::pair<int, std::string>, detail::Names> any;
    Pools spare(std::string_view kind, char32_t x, bool en) const;
  };
  Pools _region_pools(const detail::Key& key);
  Pools _sur_pools(const detail::Key& key);
  Pools _given_pools(const detail::Key& key, std::string_view kind);
  Pools _region_free(std::string_view cid, const detail::Key& key);
  std::unique_ptr<SpareGiven> _spare_given(const Claims& owner);
  std::optional<std::u32string> _census_family_pick(const detail::Key& key, std::string_view fam, char32_t x, const Claims& owner);
  std::u32string _census_pick(const detail::Key& key, const Claims& owner);
  // σ of a key's initial, or the initial itself outside A-Z.
  char32_t _sig_of(const detail::Key& key) { return _want(key, 'L'); }
  const detail::Names& _cached_pool(const std::string& name, const std::function<detail::Names()>& make);

  // ---- static per-key name table (static_names.cpp) ----
 public:
  // Public only so that the process-wide cache of tables can hold it.
  struct StaticTable {
    detail::KeyMap<std::u32string> map;  // listed key -> stand-in (display spelling)
    detail::KeySet claimed;              // every stand-in, and every short form and reserve
    long dups = 0;                       // given-name duplicates the build had to make
  };
 private:
  struct StaticBuild;
  const StaticTable& _static();
  std::shared_ptr<const StaticTable> _build_static();
  std::string _route(const detail::Key& key) const;
  std::optional<std::u32string> _static_pick(const Pools& pools, const detail::Key& key, StaticBuild& b);
  std::optional<std::u32string> _nick_cand(const detail::Key& key, StaticBuild& b);
  void _resolve(const detail::Key& key, StaticBuild& b);
  std::optional<std::u32string> _fake_of(const detail::Key& key, StaticBuild& b);

  // ---- census bijection and unknown names (unknown_names.cpp) ----
  std::u32string _unknown_name(const detail::Key& key);
  const detail::KeyMap<std::u32string>& _cbij(char32_t c);
  std::u32string _census_hash(const detail::Key& key, std::string_view fam);

  // ---- name-word routing and nicknames (name_words.cpp) ----
  std::u32string _name_word(std::u32string_view w, std::string_view purpose = "p");
  std::u32string _name_key(const detail::Key& key, std::string_view purpose = "p", int depth = 0);
  std::u32string _street_word(const detail::Key& key);
  const detail::KeyMap<detail::Key>& _nick_table();

  // ---- whole person names (standin_persons.cpp, standin_scripts.cpp, standin_cyrillic.cpp) ----
  std::u32string _t_person(const std::u32string& value);
  // Kind of one token of a name: hon, suffix, conn, particle, initials, initial, cinitials, name or other.
  std::string _classify(std::u32string_view core, size_t pos, size_t total, bool all_lower, std::u32string_view nxt);
  std::u32string _t_person_script(const std::u32string& value);
  std::u32string _script_pick(const std::vector<std::u32string>& pool, std::u32string_view key, std::string_view tag,
                              std::u32string_view avoid, std::optional<size_t> size);
  std::u32string _script_scramble(std::u32string_view w, const std::string& code);
  std::u32string _t_person_cyr(const std::u32string& value);
  std::u32string _cyr_initial(std::u32string_view letter);
  std::u32string _ru_canon(std::u32string_view lemma, std::string_view gender);
  const std::vector<std::u32string>& _ru_pool(std::string_view kind, std::string_view gender, std::string_view cls);
  const std::vector<std::u32string>& _ru_given_pool(std::string_view gender, std::string_view cls);
  std::u32string _ru_pick(const std::vector<std::u32string>& pool, std::u32string_view lemma, std::string_view tag);
  std::u32string _cyr_given(const ru_morph::Reading& r);
  std::u32string _cyr_surname(std::u32string_view masc, std::string_view gender, std::string_view grammatical_case,
                              bool unknown);
  std::u32string _cyr_patronymic(std::u32string_view nom, std::string_view gender, std::string_view grammatical_case);

  // ---- organisation names (standin_orgs.cpp) ----
  std::u32string _t_org(const std::u32string& value);

  // ---- towns and cities (standin_places.cpp) ----
  std::u32string _t_city(const std::u32string& value);
  // The stand-in of one place; region "us", "uk" or empty; state a two-letter code or empty.
  std::u32string _city(std::u32string_view place, std::string region = "", std::string state = "");
  static const std::vector<std::u32string>& _city_roots();
  // The stand-in of a town-and-postcode end of an address line, or nothing.
  std::optional<std::u32string> _place_tail(std::u32string_view text);

  // ---- street addresses (standin_streets.cpp) ----
  std::u32string _t_street_address(const std::u32string& value);
  std::optional<std::tuple<std::u32string, std::u32string, std::u32string>> _split_street_city(std::u32string_view text);
  std::u32string _street_seg(std::u32string_view segment);
  std::u32string _house(std::u32string_view word, std::u32string_view street_key = U"");
  std::u32string _house_num(std::u32string_view digits, std::u32string_view street_key = U"");
  std::u32string _cyr_street_address(const std::u32string& value);

  // ---- web addresses and passwords (standin_web.cpp) ----
  std::u32string _t_url(const std::u32string& value);
  std::u32string _t_password(const std::u32string& value);
  // Whether a path segment, query value or fragment looks like a personal handle.
  bool _namey(std::u32string_view stem);
  // A handle segment rewritten, its prefix and file ending kept; sets changed.
  std::u32string _map_stem(std::u32string_view segment, bool& changed);

  // ---- local parts, e-mail addresses and user names (standin_local.cpp, standin_email.cpp) ----
  std::u32string _local(const std::u32string& text);
  // A local part rewritten, or scrambled when the rewrite changed nothing.
  std::u32string _mailbox(const std::u32string& local);
  std::u32string _t_email(const std::u32string& value);
  std::u32string _t_username(const std::u32string& value);

  // ---- state ----
  std::array<unsigned char, 32> _sk{};
  struct HashState;
  struct HashStateDeleter {
    void operator()(HashState* p) const;
  };
  std::unique_ptr<HashState, HashStateDeleter> _b16;
  // Held only to build a large keyed table once (the initial map, the
  // share-out of extension names, the class maps, the static, nickname and
  // census tables): one thread builds it while the others go on with values
  // that need nothing new, and a build may start further builds. Making a
  // stand-in from finished tables takes no lock but the caches' own; small
  // pools and memo entries are made by whichever thread needs them.
  std::recursive_mutex _lock;

  // The memo is read without _lock: a value answered before is answered at
  // once even while another thread computes a slow one. Its own shard locks
  // are held only for a lookup or an insertion.
  // Keys and stand-ins are kept in UTF-8: a table of distinct people fills
  // the memo with hundreds of thousands of values, and UTF-8 takes a quarter
  // of the room of code points (a short one none outside its string).
  struct MemoShard {
    std::shared_mutex mutex;
    PackedMap map;  // each pair packed: a hash map of strings took some 150 bytes a value
  };
  static constexpr size_t MEMO_SHARDS = 16;
  std::array<MemoShard, MEMO_SHARDS> _memo;
  std::atomic<size_t> memo_size_{0};
  size_t memo_max_;  // MEMO_MAX; lowered only by tests

  // The whole-value registry counts stand-ins shared by two originals; which
  // original is kept first follows the order values are made in. It keeps
  // 64-bit hashes (type and stand-in -> original), not the texts: it only
  // tells one original from another, and holds one entry per value made.
  std::mutex _used_lock;
  std::unordered_map<uint64_t, uint64_t> _used;
  struct TableKeyHash {
    size_t operator()(const std::pair<size_t, std::string>& k) const {
      return std::hash<std::string>{}(k.second) ^ (k.first * 0x9E3779B97F4A7C15ULL);
    }
  };
  static constexpr size_t TABLE_CACHE_MAX = 50000;
  detail::ShardedMemo<std::pair<size_t, std::string>, std::shared_ptr<const Table>, TableKeyHash> _tables{TABLE_CACHE_MAX};
  // Keyed name tables, built under _lock and then only read.
  detail::BuiltOnce<LetterMap> _sig;
  std::atomic<bool> _alloc_done{false};
  // Filled by _alloc() and read only after it returned.
  std::map<std::tuple<std::string, size_t, char32_t>, detail::Names> _ext_alloc;
  detail::KeyMap<std::u32string> _dg_alloc;
  detail::KeySet _ext_taken;
  detail::GrowOnlyMap<std::map<std::string, detail::Names>> _subs;
  // A census pool by initial, family and length, as places in one of the
  // process-wide census lists (no places: the whole list). Copies of the
  // lists took megabytes a pool, and a table of people meets many lengths.
  struct CensusPick {
    const detail::Names* base = nullptr;
    std::vector<uint32_t> places;
  };
  detail::GrowOnlyMap<std::map<std::string, CensusPick>> _census_picks;
  detail::GrowOnlyMap<std::map<std::pair<std::string, std::string>, NameMap>> _class_maps;
  detail::BuiltOnce<std::shared_ptr<const StaticTable>> _st;
  detail::GrowOnlyMap<std::map<char32_t, detail::KeyMap<std::u32string>>> _cbij_maps;  // by the first letter of a tier
  // Name words as met in documents, for people and for street names: key ->
  // stand-in. The word cache follows the input, not the tables; every entry
  // can be made again with the same answer, so past this size it starts afresh.
  static constexpr size_t TOK_MAX = 500000;
  detail::ShardedMemo<std::u32string, std::u32string> _tok_people{TOK_MAX}, _tok_streets{TOK_MAX};
  detail::BuiltOnce<detail::KeyMap<detail::Key>> _ntab;
  // Cyrillic stand-in pools by kind, gender, class.
  detail::GrowOnlyMap<std::map<std::string, std::vector<std::u32string>>> _ru_pools;
  std::atomic<long> collisions_{0};
  std::atomic<long> static_dups_{0};
  Date _today;
};

}  // namespace tw
