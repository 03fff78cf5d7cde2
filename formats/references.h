// Business references and business figures. A number whose label names a
// business record (an order, an invoice, a contract, a customer number) is
// that record's reference, not a person's number, and so is every later
// unlabelled occurrence of the same code in the file (`References`). Money
// amounts, dates and periods, version numbers, spreadsheet ranges and
// formulas are business figures by their form (`business_figure`).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/labels.h"

namespace tw {

// Readings a business reference may have been given.
const std::set<std::string>& REFERENCE_TYPES();
// Readings withdrawn from a remembered code, a code column and a column of row keys.
const std::set<std::string>& CODE_NOISE_TYPES();

bool reference_label(std::u32string_view label, bool document = false);
bool payment_card(std::u32string_view value);
bool iban_value(std::u32string_view value);
// The label before `start` on its line, or none.
std::optional<std::u32string> left_label(std::u32string_view text, size_t start);
// The short label line right above a value that opens its line, or none.
std::optional<std::u32string> label_above(std::u32string_view text, size_t start);
// Indexes of the spans that are labelled business references.
std::set<size_t> reference_spans(std::u32string_view text, const std::vector<TypedRange>& spans,
                                 const std::optional<std::u32string>& label = std::nullopt,
                                 const std::optional<std::u32string>& above = std::nullopt, bool document = false);
// What labels said, kept while one file is read: a file repeats its labels
// line after line.
struct LabelVerdicts {
  std::unordered_map<std::u32string, std::pair<bool, bool>> code_label;  // (names a reference, a document's)
};
// Each code of the text that its label names as a reference, with its document flag.
std::map<std::u32string, bool> labelled_codes(std::u32string_view text);
std::map<std::u32string, bool> labelled_codes(std::u32string_view text, LabelVerdicts& verdicts);

bool in_formula(std::u32string_view text, size_t start, size_t end);
bool date_figure(std::u32string_view value);
bool money_amount(std::u32string_view value);
bool dotted_number(std::u32string_view value);
bool sheet_reference(std::u32string_view value);
// True when the detection of `etype` at text[start:end] is a business figure.
bool business_figure(std::u32string_view text, size_t start, size_t end, std::string_view etype);

// The business references of one file, kept while the file is read.
class References {
 public:
  static constexpr size_t MIN = 4;  // shortest code remembered

  std::set<size_t> label(std::u32string_view text, const std::vector<TypedRange>& spans,
                         const std::optional<std::u32string>& label = std::nullopt,
                         const std::optional<std::u32string>& above = std::nullopt);
  void learn(std::u32string_view text);
  void add(std::u32string_view code, bool document = false);
  // True when a value read as `etype` is a reference the file labelled elsewhere.
  bool repeated(std::u32string_view value, std::string_view etype) const;
  explicit operator bool() const { return !codes_.empty(); }

 private:
  std::set<std::u32string> codes_;
  std::set<std::u32string> documents_;
  LabelVerdicts verdicts_;
};

namespace detail {
bool _reference_value(std::u32string_view value);
bool _tail_reference(std::u32string_view label, bool document);
// The codes of a text that labelled_codes reads: runs of letters, digits and
// "_-/." of 4 to 40 characters, opening and closing on a letter or digit,
// with a digit among their first forty characters.
std::vector<std::u32string_view> _code_tokens(std::u32string_view text);
}  // namespace detail

}  // namespace tw
