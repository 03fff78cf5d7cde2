// The text value model: a value of a text-like file (a chunk of plain text, a
// cell, a string, a header) is a list of units, each with its source text and
// the decoded text detection reads. Edits are made in decoded coordinates and
// `rebuild` splices stand-ins back in, keeping every source byte outside them
// and escaping each stand-in the way that piece of the value was escaped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Turns stand-in text into source text.
using Escape = std::function<std::u32string(std::u32string_view)>;

// A unit's escaping, shared by the units it was made for. `backslash` marks
// encoders that write backslash escapes (they take precedence in a splice).
struct Encoder {
  Escape fn;
  bool backslash = false;
};
using EncoderPtr = std::shared_ptr<const Encoder>;

enum UnitKind : int { PLAIN = 0, ATOM = 1, FIXED = 2, BOX = 3 };

struct U {
  int kind = PLAIN;

 private:
  bool same_ = false;  // here, next to the kind, so that it takes no room of its own

 public:
  std::u32string dec;  // what detection reads; may be empty; change it only through set_dec
  EncoderPtr encoder;
  U(int kind, std::u32string raw, std::u32string dec, EncoderPtr encoder = nullptr)
      : kind(kind), dec(std::move(dec)), encoder(std::move(encoder)) {
    // Most units are literal text: their source is kept once, as the decoded text.
    if (raw == this->dec)
      same_ = true;
    else
      raw_ = std::move(raw);
  }
  // A literal unit (PLAIN unless said) whose source is its decoded text.
  static U text(std::u32string t, int kind = PLAIN, EncoderPtr encoder = nullptr) {
    U u(kind, std::u32string(), std::u32string(), std::move(encoder));
    u.dec = std::move(t);
    u.raw_.clear();
    u.same_ = true;
    return u;
  }
  const std::u32string& raw_text() const { return same_ ? dec : raw_; }
  // True when the source equals the decoded text character for character.
  bool literal() const { return same_ || raw_ == dec; }
  void set_dec(std::u32string d) {
    if (same_) raw_ = dec, same_ = false;
    dec = std::move(d);
  }

 private:
  std::u32string raw_;
};

// One planned change in a value's decoded coordinates, end exclusive.
struct Edit {
  size_t start = 0;
  size_t end = 0;
  std::u32string stand_in;
  std::string etype;
  bool operator==(const Edit&) const = default;
};

struct LinkRange {
  size_t start = 0;
  size_t end = 0;
  std::string kind;  // "link" or "wiki"
  bool operator==(const LinkRange&) const = default;
};

// Role of a plain-text chunk in a templated log: 's' a sample line of one
// shape, 'h' a held run of lines of one shape. The shape is kept as its key
// (a hash of the shape text), inline: a big log has a role per line, and two
// shapes sharing a key can only make a held run detected that need not be.
struct TemplateRole {
  char role = 's';
  size_t shape = 0;
};
inline size_t shape_key(std::u32string_view shape) { return std::hash<std::u32string_view>{}(shape); }

std::u32string ident(std::u32string_view s);

struct Field {
  std::vector<U> units;
  std::optional<std::u32string> label;
  Escape escape;  // empty means ident
  std::vector<Edit> result;
  std::optional<std::vector<LinkRange>> links;
  bool solo = false;
  std::optional<TemplateRole> tmpl;

  explicit Field(std::vector<U> units, std::optional<std::u32string> label = std::nullopt, Escape escape = {})
      : units(std::move(units)), label(std::move(label)), escape(std::move(escape)) {}
  std::u32string dec() const;
  // The decoded text without a copy when the field is one unit; `scratch`
  // holds the joined text otherwise.
  std::u32string_view dec_view(std::u32string& scratch) const;
  size_t dec_size() const;
  std::u32string source() const;  // the units' source texts joined
  std::u32string render() const;
};

// The new source text of a value with the edits spliced in.
std::u32string rebuild(const std::vector<U>& units, std::vector<Edit> edits, const Escape& escape);

// Engine adapters, taken as callables so that any engine (the shared run
// engine, a test double) can stand behind them.
using PlanFn = std::function<std::vector<Edit>(std::u32string_view text)>;
using ReplaceValueFn = std::function<std::optional<std::u32string>(std::u32string_view value, std::string_view etype)>;

namespace detail {

// Position map of a spread edit: replaced text of length L onto a stand-in.
std::vector<size_t> _spread_map(std::u32string_view replaced, std::u32string_view stand_in);

// A backslash encoder: style "u", "x8" or "x1"; `upper` hex case; `esc_ascii`
// escapes ASCII letters too; `outer` applied to the result (empty: none).
EncoderPtr _bs_encoder(std::string_view style, bool upper, bool esc_ascii, Escape outer = {});

// The units covering decoded [s, e), given every unit's decoded start: PLAIN
// units cut to the range, others whole.
std::vector<U> _units_in(const std::vector<U>& units, const std::vector<size_t>& starts, size_t s, size_t e);

bool _cased(char32_t ch);

// Preparation steps, run on every field before detection in this order.
void _decode_escapes(Field& field);
void _hide_invisible(Field& field);
void _hide_controls(Field& field);

// Decoded start of every unit (one more entry: the total length).
std::vector<size_t> unit_starts(const std::vector<U>& units);

// Moves a field's link ranges after decoded text was removed: each pair is
// (old position, characters removed there).
void drop_positions(Field& field, const std::vector<std::pair<size_t, size_t>>& removed);

}  // namespace detail
}  // namespace tw
