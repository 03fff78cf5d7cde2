// The vocabulary every subsystem speaks: the twenty entity types in their fixed
// order, a detected item (Span) and a planned change of a text (Replacement).
// Offsets count code points of the text they were made for, end exclusive.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tw {

// Each type constant's value is its own name.
inline constexpr std::string_view PERSON = "PERSON";
inline constexpr std::string_view ORG = "ORG";
inline constexpr std::string_view STREET_ADDRESS = "STREET_ADDRESS";
inline constexpr std::string_view CITY = "CITY";
inline constexpr std::string_view ZIP = "ZIP";
inline constexpr std::string_view EMAIL = "EMAIL";
inline constexpr std::string_view PHONE = "PHONE";
inline constexpr std::string_view CREDIT_CARD = "CREDIT_CARD";
inline constexpr std::string_view IBAN = "IBAN";
inline constexpr std::string_view ACCOUNT_NUMBER = "ACCOUNT_NUMBER";
inline constexpr std::string_view SSN = "SSN";
inline constexpr std::string_view TAX_ID = "TAX_ID";
inline constexpr std::string_view PASSPORT = "PASSPORT";
inline constexpr std::string_view DRIVER_LICENSE = "DRIVER_LICENSE";
inline constexpr std::string_view ID_NUMBER = "ID_NUMBER";
inline constexpr std::string_view USERNAME = "USERNAME";
inline constexpr std::string_view PASSWORD = "PASSWORD";
inline constexpr std::string_view DATE_OF_BIRTH = "DATE_OF_BIRTH";
inline constexpr std::string_view IP_ADDRESS = "IP_ADDRESS";
inline constexpr std::string_view URL = "URL";

// The twenty types in the order every list of types keeps.
inline constexpr std::array<std::string_view, 20> ALL_TYPES = {
    PERSON, ORG,      STREET_ADDRESS, CITY,      ZIP,      EMAIL,          PHONE,
    CREDIT_CARD, IBAN, ACCOUNT_NUMBER, SSN,     TAX_ID,   PASSPORT,       DRIVER_LICENSE,
    ID_NUMBER, USERNAME, PASSWORD,    DATE_OF_BIRTH, IP_ADDRESS, URL};

// One detected item of personal data. Fields are read-only: a changed span is
// a new span. Equality is field by field (score included); no ordering is
// defined, so code that sorts spans names its sort key.
class Span {
 public:
  Span(size_t start, size_t end, std::string etype, double score = 1.0)
      : start_(start), end_(end), etype_(std::move(etype)), score_(score) {}
  size_t start() const { return start_; }
  size_t end() const { return end_; }
  const std::string& etype() const { return etype_; }
  double score() const { return score_; }
  bool operator==(const Span&) const = default;

 private:
  size_t start_;
  size_t end_;
  std::string etype_;
  double score_;
};

// One planned change of a text: `original` is the text's code points
// start..end, `replacement` its stand-in. A plan lists these in text order.
class Replacement {
 public:
  Replacement(size_t start, size_t end, std::u32string original, std::u32string replacement, std::string etype)
      : start_(start), end_(end), original_(std::move(original)), replacement_(std::move(replacement)),
        etype_(std::move(etype)) {}
  size_t start() const { return start_; }
  size_t end() const { return end_; }
  const std::u32string& original() const { return original_; }
  const std::u32string& replacement() const { return replacement_; }
  const std::string& etype() const { return etype_; }
  bool operator==(const Replacement&) const = default;

 private:
  size_t start_;
  size_t end_;
  std::u32string original_;
  std::u32string replacement_;
  std::string etype_;
};

// True when `name` is one of the twenty canonical types.
bool is_entity_type(std::string_view name);

}  // namespace tw

template <>
struct std::hash<tw::Span> {
  size_t operator()(const tw::Span& s) const noexcept;
};
template <>
struct std::hash<tw::Replacement> {
  size_t operator()(const tw::Replacement& r) const noexcept;
};
