// The keyed core of the stand-in maker: one keyed hash over a list of parts,
// keyed permutations and single-cycle derangements of 0..n-1 (a cached keyed
// table for small domains, a Feistel network with cycle walking for large
// ones), and the same-shape mappers built on them. Because a permutation is a
// bijection, two inputs of one decision never share an output; because the
// derangement is one cycle, no input maps to itself.
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "core/name_fold.h"
#include "core/pseudonymizer.h"
#include "core/tags.h"
#include "core/text.h"

namespace tw {
namespace {

// Both directions of _feistel must run the same number of rounds. Another number would change
// every result the network gives.
constexpr int FEISTEL_ROUNDS = 8;
// Moving this limit switches domains between table and network, and so changes their results.
constexpr size_t TABLE_MAX = 2048;
// 10^30: the largest product of alphabet sizes one chunk of _mixed may have.
constexpr u128 CHUNK_MAX = static_cast<u128>(1000000000000000ULL) * 1000000000000000ULL;

constexpr std::u32string_view CYR_SHAPE_UP = U"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ";
constexpr std::u32string_view CYR_SHAPE_LO = U"абвгдежзиклмнопрстуфхцчшэюя";

// Forty characters are enough, as the largest 128-bit number has 39 digits. They are written from
// the end backwards.
std::string u128_decimal(u128 v) {
  char digits[40];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v);
  return std::string(p, digits + sizeof digits);
}

// Reads the most significant byte first, so a hash gives the same number on machines of either
// byte order.
u128 read_be(const unsigned char* p, size_t n) {
  u128 v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// floor(sqrt(v)); every domain here is at most 2^112, far from overflow.
u128 isqrt(u128 v) {
  if (v < 2) return v;
  // The floating-point root of a wide number can be slightly off; the two loops move it to the
  // exact floor.
  u128 x = static_cast<u128>(std::sqrt(static_cast<long double>(v)));
  while (x * x > v) --x;
  while ((x + 1) * (x + 1) <= v) ++x;
  return x;
}

// Whole bytes needed to write `a`, at least one: 255 takes one, 256 takes two.
int byte_width(u128 a) {
  int bits = 0;
  while (a) { ++bits; a >>= 1; }
  return std::max(1, (bits + 7) / 8);
}

// The network reads the tweak as strict UTF-8: a lone surrogate (written by
// the lenient encoder as ED A0..BF) is refused.
void require_strict_utf8(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0)
      throw std::invalid_argument("tweak is not valid UTF-8");
}

// Names an alphabet by its size and first character, so the Cyrillic capitals give 27 and their
// first letter.
std::string alphabet_shape(std::u32string_view alphabet) {
  return std::to_string(alphabet.size()) + to_utf8(alphabet.substr(0, 1));
}

}  // namespace

HashPart::HashPart(std::u32string_view s) : made_(to_utf8(s)), bytes_(made_) {}
// Numbers are hashed as decimal text, so the number 7 and the text "7" give the same bytes.
HashPart::HashPart(long long v) : made_(std::to_string(v)), bytes_(made_) {}
HashPart::HashPart(u128 v) : made_(u128_decimal(v)), bytes_(made_) {}

struct Pseudonymizer::HashState {
  crypto_generichash_blake2b_state state;
};

void Pseudonymizer::HashStateDeleter::operator()(HashState* p) const {
  // The state was made from the secret key, so it is wiped before its memory is given back.
  sodium_memzero(p, sizeof *p);
  delete p;
}

// Derives a subkey as the HMAC-SHA256 of a fixed label, then prepares a BLAKE2b state keyed with
// it. This must run before any hash is asked for, as _h and _round start from a copy of that
// state.
void Pseudonymizer::init_keyed(std::string_view key) {
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("crypto library failed to start");
  crypto_auth_hmacsha256_state hmac;
  crypto_auth_hmacsha256_init(&hmac, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&hmac, reinterpret_cast<const unsigned char*>(tags::LABEL.data()), tags::LABEL.size());
  crypto_auth_hmacsha256_final(&hmac, _sk.data());
  sodium_memzero(&hmac, sizeof hmac);
  _b16.reset(new HashState);
  crypto_generichash_blake2b_init(&_b16->state, _sk.data(), _sk.size(), 16);
}

// Works on a copy, so the prepared state stays unchanged and the key is not absorbed again each
// time. The separator byte between parts keeps "ab", "c" apart from "a", "bc".
u128 Pseudonymizer::_h(std::initializer_list<HashPart> parts) const {
  crypto_generichash_blake2b_state st = _b16->state;
  bool first = true;
  for (const HashPart& p : parts) {
    if (!first) crypto_generichash_blake2b_update(&st, reinterpret_cast<const unsigned char*>("\x1f"), 1);
    first = false;
    crypto_generichash_blake2b_update(&st, reinterpret_cast<const unsigned char*>(p.bytes().data()), p.bytes().size());
  }
  unsigned char out[16];
  crypto_generichash_blake2b_final(&st, out, 16);
  return read_be(out, 16);
}

// One round value below `a`, from the tweak, the round number and one half of the value. The half
// is written in a fixed `nb` bytes, highest first; the buffer has room for the round number and a
// full 128-bit half.
u128 Pseudonymizer::_round(std::string_view tb, int i, u128 r, u128 a, int nb) const {
  crypto_generichash_blake2b_state st = _b16->state;
  crypto_generichash_blake2b_update(&st, reinterpret_cast<const unsigned char*>(tb.data()), tb.size());
  unsigned char buf[17];
  buf[0] = static_cast<unsigned char>(i);
  for (int k = 0; k < nb; ++k) buf[1 + k] = static_cast<unsigned char>(r >> (8 * (nb - 1 - k)));
  crypto_generichash_blake2b_update(&st, buf, 1 + nb);
  unsigned char out[16];
  crypto_generichash_blake2b_final(&st, out, 16);
  return read_be(out, 16) % a;
}

// Splits x into two halves below `a`, so x must be below a * a. With a = 50, 1234 splits into 24
// and 34; a round value of 40 makes the halves 34 and (24 + 40) % 50 = 14. The inverse runs the
// rounds backwards and regains 24 as (14 + 50 - 40) % 50.
u128 Pseudonymizer::_feistel(u128 x, u128 a, std::string_view tb, bool inverse) const {
  int nb = byte_width(a);
  u128 L = x / a, R = x % a;
  if (!inverse) {
    for (int i = 0; i < FEISTEL_ROUNDS; ++i) {
      u128 nr = (L + _round(tb, i, R, a, nb)) % a;  // L < a and the round < a: no overflow
      L = R;
      R = nr;
    }
  } else {
    for (int i = FEISTEL_ROUNDS - 1; i >= 0; --i) {
      // Adding `a` before subtracting keeps the unsigned value from going below zero.
      u128 nl = (R + a - _round(tb, i, L, a, nb)) % a;
      R = L;
      L = nl;
    }
  }
  return L * a + R;
}

// Sorts 0 to n-1 by keyed hash. `order` is the permutation and `position` its inverse: order 2, 0,
// 1 gives position 1, 2, 0. The content depends only on the key, n and the tweak, so a table built
// again is equal.
std::shared_ptr<const Pseudonymizer::Table> Pseudonymizer::_table(size_t n, std::string_view tweak) {
  auto key = std::make_pair(n, std::string(tweak));
  if (auto hit = _tables.find(key)) return *hit;
  std::vector<u128> rank(n);
  for (size_t i = 0; i < n; ++i) rank[i] = _h({tags::TABLE, tweak, static_cast<unsigned long long>(i)});
  auto table = std::make_shared<Table>();
  table->order.resize(n);
  std::iota(table->order.begin(), table->order.end(), 0u);
  std::stable_sort(table->order.begin(), table->order.end(), [&](uint32_t x, uint32_t y) { return rank[x] < rank[y]; });
  table->position.resize(n);
  for (size_t k = 0; k < n; ++k) table->position[table->order[k]] = static_cast<uint32_t>(k);
  _tables.insert(key, table);
  return table;
}

u128 Pseudonymizer::_perm(u128 n, u128 x, std::string_view tweak, bool inverse) {
  if (n <= 1) return x;
  if (x >= n) throw std::out_of_range("value outside its permutation domain");
  // A tweak that starts with "~" takes the network even for a small domain, so no table is cached
  // for it.
  if (n <= TABLE_MAX && (tweak.empty() || tweak[0] != '~')) {
    auto t = _table(static_cast<size_t>(n), tweak);
    return inverse ? t->position[static_cast<size_t>(x)] : t->order[static_cast<size_t>(x)];
  }
  require_strict_utf8(tweak);
  // The smallest side whose square covers n: for n = 1000 it is 32, and the network permutes 0 to
  // 1023. A result from 1000 to 1023 is sent through again; the walk must end, as a permutation's
  // cycle leads back to x, which is in range.
  u128 a = isqrt(n - 1) + 1;
  std::string tb(tweak);
  // The zero byte ends the tweak before the round number that _round appends.
  tb += '\0';
  u128 y = _feistel(x, a, tb, inverse);
  while (y >= n) y = _feistel(y, a, tb, inverse);  // cycle walking stays inside [0, n)
  return y;
}

// Finds x's place in the keyed order and returns the value at the next place, wrapping at the end.
// With order 2, 0, 1, the value 0 goes to 1, 1 to 2 and 2 to 0. Only a domain of one value returns
// its input.
u128 Pseudonymizer::_cycle(u128 n, u128 x, std::string_view tweak) {
  if (n <= 1) return x;
  if (x >= n) throw std::out_of_range("value outside its derangement domain");
  if (n <= TABLE_MAX && (tweak.empty() || tweak[0] != '~')) {
    auto t = _table(static_cast<size_t>(n), tweak);
    return t->order[(t->position[static_cast<size_t>(x)] + 1) % static_cast<size_t>(n)];
  }
  return _perm(n, (_perm(n, x, tweak, true) + 1) % n, tweak, false);
}

// Reads the cells as one number in mixed bases, moves it with _cycle and writes it back in the
// same alphabets. With alphabets of 10 and 26, indexes 4 and 2 make 4 * 26 + 2 = 106; a result of
// 133 is written as indexes 5 and 3.
std::u32string Pseudonymizer::_mixed(const std::vector<ShapeCell>& cells, std::string_view tweak) {
  std::u32string out(cells.size(), U'\0');
  size_t begin = 0, ci = 0;
  while (begin < cells.size()) {
    // Close the chunk before its product would pass 10^30.
    size_t end = begin;
    u128 product = 1;
    while (end < cells.size()) {
      u128 size = cells[end].alphabet.size();
      if (size == 0) throw std::invalid_argument("empty alphabet");
      // Dividing the limit avoids an overflowing product. The first cell is always taken, so the
      // loop advances. Thirty cells of ten characters fill a chunk exactly.
      if (end > begin && product > CHUNK_MAX / size) break;
      product *= size;
      ++end;
    }
    u128 x = 0;
    std::string shape;
    for (size_t k = begin; k < end; ++k) {
      const ShapeCell& c = cells[k];
      size_t idx = c.alphabet.find(c.ch);
      // A character outside its alphabet is placed by its fold, or else by a keyed hash. Different
      // characters can then share an index, so distinct results are assured only for characters in
      // the alphabet.
      if (idx == std::u32string_view::npos) {
        std::u32string f = detail::_fold(std::u32string(1, c.ch));
        if (!f.empty()) idx = c.alphabet.find(f[0]);
        if (idx == std::u32string_view::npos)
          idx = static_cast<size_t>(_h({tags::CHARACTER, std::u32string(1, c.ch)}) % c.alphabet.size());
      }
      x = x * c.alphabet.size() + idx;
      shape += alphabet_shape(c.alphabet);
    }
    std::string t(tweak);
    // The shape and the chunk number give each chunk its own permutation, so equal chunks of one
    // text are mapped separately.
    t += "|" + shape + "|" + std::to_string(ci);
    u128 y = _cycle(product, x, t);
    // Runs from the last cell, which holds the lowest place of the number.
    for (size_t k = end; k-- > begin;) {
      size_t size = cells[k].alphabet.size();
      out[k] = cells[k].alphabet[static_cast<size_t>(y % size)];
      y /= size;
    }
    begin = end;
    ++ci;
  }
  return out;
}

std::u32string Pseudonymizer::_digits(std::u32string_view s, std::string_view tweak, bool lead_class) {
  if (s.empty()) return {};
  std::vector<ShapeCell> cells;
  cells.reserve(s.size());
  for (char32_t c : s) cells.push_back({c, DIG});
  // The first digit's alphabet depends on whether it is 0; a single digit keeps the full alphabet.
  if (lead_class && s.size() > 1) cells[0].alphabet = s[0] == U'0' ? ZERO : NZ;
  return _mixed(cells, tweak);
}

std::u32string Pseudonymizer::_shape(std::u32string_view s, std::string_view tweak, bool zeros) {
  std::vector<bool> kept(s.size(), false);
  bool has_digit = std::any_of(s.begin(), s.end(), [](char32_t c) { return is_digit(c); });
  if (has_digit) {
    // A mask such as XXXX or *** inside a masked number survives.
    static constexpr std::u32string_view MASK = U"Xx*•#";
    for (size_t i = 0; i < s.size();) {
      size_t j = i;
      while (j < s.size() && MASK.find(s[j]) != std::u32string_view::npos) ++j;
      // Only runs of two or more count as a mask: "12-XXXX" keeps its X's, while the X of "X123"
      // is mapped as a letter.
      if (j - i >= 2) std::fill(kept.begin() + i, kept.begin() + j, true);
      i = j > i ? j : i + 1;
    }
  }
  // One letter or other numeric character, even inside a mask, turns the leading-zero rule off for
  // the whole text.
  bool all_digits = true;
  for (char32_t c : s)
    if ((is_letter(c) || is_numeric(c)) && !is_digit(c)) all_digits = false;
  bool zero_rule = zeros && all_digits;

  std::vector<ShapeCell> cells;
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (kept[i]) continue;
    std::u32string_view alphabet;
    if (is_digit(c)) {
      if (zero_rule && c == U'0') continue;  // leading zeros stay
      // With the rule on, "00-420" keeps its first two zeros, draws the 4 from NZ and the rest
      // from DIG.
      alphabet = zero_rule ? NZ : DIG;
      zero_rule = false;
    } else if (is_letter(c)) {
      if (CYR_SHAPE_UP.find(c) != std::u32string_view::npos) alphabet = CYR_SHAPE_UP;
      else if (CYR_SHAPE_LO.find(c) != std::u32string_view::npos) alphabet = CYR_SHAPE_LO;
      else if (is_upper(c)) alphabet = UP;
      else if (is_lower(c)) alphabet = LO;
      else continue;  // a letter without case stays
    } else {
      continue;
    }
    char32_t ch = c;
    // Only the first character of the fold is used, so letters that share it are mapped alike.
    if (c >= 0x80 && alphabet != CYR_SHAPE_UP && alphabet != CYR_SHAPE_LO) {
      std::u32string f = detail::_fold(std::u32string(1, c));
      ch = f.empty() ? U'a' : f[0];
    }
    cells.push_back({ch, alphabet});
    at.push_back(i);
  }
  if (cells.empty()) return std::u32string(s);
  std::u32string mapped = _mixed(cells, tweak);
  std::u32string out(s);
  // `at` remembers where each cell came from, so kept characters stay in place and the length does
  // not change.
  for (size_t k = 0; k < at.size(); ++k) out[at[k]] = mapped[k];
  return out;
}

}  // namespace tw
