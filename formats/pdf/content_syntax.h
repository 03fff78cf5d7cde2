// Content streams read exactly: the tokenizer and parser that give every
// operator with its operands and its byte range, the writer of operands and
// numbers, splicing of new bytes over operator ranges, and the matrix
// products the interpreter needs. Whatever cannot be read with certainty
// raises CSError, so the caller leaves the stream untouched.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace tw::pdf {

// The content-stream editor's one error kind: "the content stream cannot be
// edited safely". `reason` is for the editor itself and never shown.
class CSError : public tw::Error {
 public:
  explicit CSError(std::string why)
      : tw::Error("the content stream cannot be edited safely: " + why), reason(std::move(why)) {}
  std::string reason;
};

// Limits that keep a hostile stream from taking unbounded memory or depth.
inline constexpr int MAX_OPERAND_NESTING = 64;      // arrays and dictionaries inside each other
inline constexpr size_t MAX_OPERATORS = 4'000'000;  // operators of one stream

// One operand: a number, a string (its decoded bytes), a name (as written,
// slash included), a keyword (true, false, null, or "<<>>" for any
// dictionary, whose contents are dropped), or an array of operands.
struct Operand {
  enum class Kind { number, string, name, keyword, array };
  Kind kind = Kind::number;
  double number = 0;
  std::string bytes;
  std::vector<Operand> items;

  static Operand num(double v) { return Operand{Kind::number, v, {}, {}}; }
  static Operand str(std::string b) { return Operand{Kind::string, 0, std::move(b), {}}; }
  static Operand name(std::string b) { return Operand{Kind::name, 0, std::move(b), {}}; }
  static Operand keyword(std::string b) { return Operand{Kind::keyword, 0, std::move(b), {}}; }
  bool is_number() const { return kind == Kind::number; }
  bool is_string() const { return kind == Kind::string; }
  bool is_name() const { return kind == Kind::name; }
  bool is_array() const { return kind == Kind::array; }
  bool operator==(const Operand&) const = default;
};

// One operator with its operands and the byte range [start, end) of the
// whole operation: from its first operand (or the operator when it has none)
// to just past the operator, or past "EI" for an inline image.
struct COp {
  std::string op;
  std::vector<Operand> args;
  size_t start = 0;
  size_t end = 0;
};

inline constexpr std::string_view SHOW_OPS[] = {"Tj", "TJ", "'", "\""};
bool is_show_op(std::string_view op);
bool is_cs_space(unsigned char b);

std::vector<COp> cs_parse(std::string_view data);
// The literal string whose "(" is at i: its bytes and the index past its ")".
std::pair<std::string, size_t> cs_literal(std::string_view data, size_t i);
// Given the index just past "BI", the index just past the image's "EI".
size_t cs_inline_image_end(std::string_view data, size_t i);

// An operand written back as stream bytes (strings always as hex).
std::string cs_value(const Operand& v);
// A number as stream bytes: a whole number without a point when within one
// millionth of it, else five decimals with trailing zeros removed. NaN and
// infinity raise CSError.
std::string num(double v);

// The stream's bytes with the ranges of some operators replaced; every other
// byte is copied unchanged. Edits are keyed by operator index.
std::string splice(std::string_view data, const std::vector<COp>& ops, const std::map<size_t, std::string>& edits);

using Matrix6 = std::array<double, 6>;
using Matrix2 = std::array<double, 4>;
inline constexpr Matrix6 IDENTITY6{1, 0, 0, 1, 0, 0};
inline constexpr Matrix2 IDENTITY2{1, 0, 0, 1};
// m·n: m applied first, then n (points are row vectors).
Matrix6 mul6(const Matrix6& m, const Matrix6& n);
Matrix2 mul2(const Matrix2& m, const Matrix2& n);

}  // namespace tw::pdf
