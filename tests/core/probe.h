// The tests' window on the stand-in maker's keyed core and registry.
#pragma once

#include "core/pseudonymizer.h"

namespace tw {

// Gives tests direct access to the inner members of one Pseudonymizer, which it holds by reference
// and forwards to. A probe has no state of its own: a limit or day set through a temporary probe
// stays set on the object, and the object must outlive each probe made on it. Most calls pass
// their arguments straight through, while the allocation getters first run _alloc() and then
// return the field it prepares. Methods that return a const reference or a pointer do not copy, so
// a test reads the object's own tables.
class PseudonymizerProbe {
 public:
  explicit PseudonymizerProbe(Pseudonymizer& p) : p_(p) {}
  u128 h(std::initializer_list<HashPart> parts) const { return p_._h(parts); }
  u128 feistel(u128 x, u128 a, std::string_view tb, bool inv) const { return p_._feistel(x, a, tb, inv); }
  u128 perm(u128 n, u128 x, std::string_view tweak, bool inv = false) { return p_._perm(n, x, tweak, inv); }
  u128 cycle(u128 n, u128 x, std::string_view tweak) { return p_._cycle(n, x, tweak); }
  std::u32string mixed(const std::vector<ShapeCell>& cells, std::string_view tweak) { return p_._mixed(cells, tweak); }
  std::u32string digits(std::u32string_view s, std::string_view tweak, bool lead = true) { return p_._digits(s, tweak, lead); }
  std::u32string shape(std::u32string_view s, std::string_view tweak, bool zeros = false) { return p_._shape(s, tweak, zeros); }
  // Reads the size of the table cache without adding to it, so a test can compare it before and
  // after calls to table().
  size_t table_cache_size() const { return p_._tables.size(); }
  // Drops the result of _table(), so a call matters only for what it leaves behind in the object.
  void table(size_t n, std::string_view tweak) { p_._table(n, tweak); }
  void register_value(std::u32string_view v, std::u32string_view s, std::string_view canon) { p_._register(v, s, canon); }
  std::u32string norm_in(std::u32string_view v, std::string_view canon) { return p_._norm_in(v, canon); }
  // Changes only the limit and touches no entry already held, so set it before the first replace()
  // when a test counts on a small memo.
  void set_memo_max(size_t n) { p_.memo_max_ = n; }
  // Number and date stand-ins.
  std::u32string last4(std::u32string_view s4) { return p_._last4(s4); }
  std::optional<std::u32string> tail4(std::u32string_view v) { return p_._tail4(v); }
  std::u32string zip5(std::u32string_view z) { return p_._zip5(z); }
  std::u32string uk_area(std::u32string_view a) { return p_._uk_area(a); }
  std::pair<int, int> md(int y, int m, int d) { return p_._md(y, m, d); }
  int year(int y) { return p_._year(y); }
  // The guard with no handler at all: the fallback a failing handler gets.
  std::u32string fallback(const std::u32string& v) { return p_._safe(nullptr, v); }
  // Needs no object. Ask this first when a type may have no handler, because handle() does not
  // check.
  static bool has_handler(std::string_view canon) { return Pseudonymizer::handler_for(canon) != nullptr; }
  // A type's handler called directly, without the guard that hides its failures.
  std::u32string handle(std::string_view canon, const std::u32string& v) {
    // Calls through the member pointer unchecked, so canon must name a type for which
    // has_handler() is true; calling through a null member pointer is undefined behaviour.
    return (p_.*Pseudonymizer::handler_for(canon))(v);
  }
  // Name classes, extension names, person and class maps.
  std::u32string sig_char(std::u32string_view c) { return p_._sig_char(c); }
  std::u32string tau_char(std::u32string_view c) { return p_._tau_char(c); }
  char32_t want(const std::u32string& key, char kind) { return p_._want(key, kind); }
  std::vector<std::vector<size_t>> halves(std::string_view cid) { return p_._halves(cid); }
  const Pseudonymizer::NameMap& class_map(std::string_view cid, std::string_view purpose) { return p_._class_map(cid, purpose); }
  // Runs _alloc() before reading the field, so a test need not replace a name first. The two
  // getters below for the extension names follow the same order.
  const detail::KeyMap<std::u32string>& dual_given_alloc() { p_._alloc(); return p_._dg_alloc; }
  const std::map<std::tuple<std::string, size_t, char32_t>, detail::Names>& ext_alloc() { p_._alloc(); return p_._ext_alloc; }
  const detail::KeySet& ext_taken() { p_._alloc(); return p_._ext_taken; }
  Pseudonymizer::Pools borrow_pool(std::string_view cid, char32_t x, const std::u32string& key) { return p_._borrow_pool(cid, x, key); }
  const detail::Names& ext_free(char32_t letter) { return p_._ext_free(letter); }
  Pseudonymizer::Derangement derange(const std::vector<std::u32string>& keys, const std::vector<size_t>& g, std::string_view salt) {
    return p_._derange(keys, g, salt);
  }
  // The pools are passed as plain pointers and stay the caller's, so they must live at least until
  // the call returns.
  std::u32string pick(std::string_view purpose, const std::vector<const detail::Names*>& pools, const std::u32string& key) {
    return p_._pick(purpose, pools, key);
  }
  const detail::Names& same_letter(std::string_view name, const detail::Names& pool, char32_t letter) {
    return p_._same_letter(name, pool, letter);
  }
  // The per-key name table, unknown names and name words.
  const Pseudonymizer::StaticTable& static_table() { return p_._static(); }
  // Looks at the name table without asking for it to be built, unlike static_table(), which calls
  // _static(). The answer is null while nothing has been stored yet, so a test can tell whether a
  // table exists.
  const Pseudonymizer::StaticTable* static_table_ptr() {
    // Two levels are unwrapped here: the outer get() may give null, and only a non-null result may
    // be asked for the table it holds.
    const auto* ready = p_._st.get();
    return ready ? ready->get() : nullptr;
  }
  const detail::KeyMap<detail::Key>& nick_table() { return p_._nick_table(); }
  const detail::KeyMap<std::u32string>& cbij(char32_t c) { return p_._cbij(c); }
  std::u32string unknown_name(const std::u32string& key) { return p_._unknown_name(key); }
  std::u32string name_word(std::u32string_view w, std::string_view purpose = "p") { return p_._name_word(w, purpose); }
  std::u32string name_key(const std::u32string& key, std::string_view purpose = "p") { return p_._name_key(key, purpose); }
  std::string route(const std::u32string& key) { return p_._route(key); }
  Pseudonymizer::Pools region_pools(const std::u32string& key) { return p_._region_pools(key); }
  Pseudonymizer::Pools sur_pools(const std::u32string& key) { return p_._sur_pools(key); }
  Pseudonymizer::Pools given_pools(const std::u32string& key, std::string_view kind) { return p_._given_pools(key, kind); }
  // May come back empty, so check the optional before using it; census_pick() below has no such
  // outcome and returns a plain string.
  std::optional<std::u32string> census_family_pick(const std::u32string& key, std::string_view fam, char32_t x,
                                                   const Pseudonymizer::Claims& owner) {
    return p_._census_family_pick(key, fam, x, owner);
  }
  std::u32string census_pick(const std::u32string& key, const Pseudonymizer::Claims& owner) { return p_._census_pick(key, owner); }
  // Judge dates by another build day; call before any date is replaced.
  void set_today(int y, int m, int d) { p_._today = {y, m, d}; }

 private:
  Pseudonymizer& p_;
};

}  // namespace tw
