// The record every table rule works on (`Cell`) and the small tests that find
// the value inside a cell whose header announces its kind: number runs of an
// identity cell, dates, an address, a phone number, a login, a postcode; plus
// the label tests for stacked form fields and organisation-number columns.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tw {

class Regex;

// (start, end, entity type), offsets in the cell's text.
struct CellSpan {
  size_t start = 0;
  size_t end = 0;
  std::string etype;
  bool operator==(const CellSpan&) const = default;
};

// The caller's key for a cell's column: a column index, a record's field path.
using ColumnKey = std::variant<std::monostate, int64_t, std::string>;

struct Cell {
  std::optional<std::u32string> head;  // header or field label; none for an unlabelled column
  std::u32string text;
  std::vector<CellSpan> spans;
  ColumnKey col;
  std::any ref;           // the caller's own handle; the rules never read it
  bool rendered = false;  // a displayed number or date: only replaceable whole
};

// Head of an unlabelled column found to hold people's names.
inline constexpr std::u32string_view INFERRED_NAME = U"name (inferred)";

using SpanRange = std::pair<size_t, size_t>;

std::vector<SpanRange> id_runs(std::u32string_view value, size_t min_digits = 4);
std::vector<SpanRange> date_runs(std::u32string_view value);
std::optional<SpanRange> address_core(std::u32string_view value);
std::optional<SpanRange> phone_core(std::u32string_view value);
std::optional<SpanRange> login_core(std::u32string_view value);

// The kinds of value a header or label announces (detection's field-label
// vocabulary), and its organisation-number label test.
using LabelKindsFn = std::function<std::set<std::string>(std::u32string_view label)>;
using LabelTestFn = std::function<bool(std::u32string_view label)>;

// Kinds announced by a line that is nothing but a field label, limited to the
// form kinds (id, dob, email, phone, person, account, address, username).
std::set<std::string> form_label(std::u32string_view line, const LabelKindsFn& label_kinds);
// True for headers such as a tax number, a VAT number or a bank account.
bool org_number_label(std::u32string_view label, const LabelTestFn& org_number);

namespace detail {
// The shape of a postcode, tested against a cell's whole stripped text.
const Regex& POSTCODE();
}  // namespace detail

}  // namespace tw
