// The entity types' words as one table, in the order kinds are listed.
#include "ui/kind_words.h"

#include <iterator>

namespace tw::ui {

namespace {

constexpr KindWords KINDS[] = {
    {"PERSON", "name", "names", "names"},
    {"EMAIL", "email address", "email addresses", "emails"},
    {"PHONE", "phone number", "phone numbers", "phone numbers"},
    {"STREET_ADDRESS", "street address", "street addresses", "addresses"},
    {"CITY", "town", "towns", "towns"},
    {"ZIP", "postcode", "postcodes", "postcodes"},
    {"DATE_OF_BIRTH", "date of birth", "dates of birth", "birth dates"},
    {"CREDIT_CARD", "card number", "card numbers", "card numbers"},
    {"IBAN", "IBAN", "IBANs", "IBANs"},
    {"ACCOUNT_NUMBER", "account number", "account numbers", "account numbers"},
    {"SSN", "social security or insurance number", "social security or insurance numbers", "SSNs"},
    {"TAX_ID", "tax number", "tax numbers", "tax numbers"},
    {"PASSPORT", "passport number", "passport numbers", "passports"},
    {"DRIVER_LICENSE", "driving licence number", "driving licence numbers", "licences"},
    {"ID_NUMBER", "ID number", "ID numbers", "ID numbers"},
    {"USERNAME", "username", "usernames", "usernames"},
    {"PASSWORD", "password", "passwords", "passwords"},
    {"IP_ADDRESS", "IP address", "IP addresses", "IP addresses"},
    {"URL", "personal web link", "personal web links", "links"},
    {"ORG", "name inside a company name", "names inside company names", "names in company names"},
};
constexpr KindWords OTHER = {"", "other personal detail", "other personal details", "other details"};
constexpr size_t KIND_COUNT = std::size(KINDS);

}  // namespace

size_t kind_rank(const std::string& etype) {
  for (size_t i = 0; i < KIND_COUNT; ++i)
    if (etype == KINDS[i].etype) return i;
  return KIND_COUNT;
}

const KindWords& kind_words(const std::string& etype) {
  size_t i = kind_rank(etype);
  return i < KIND_COUNT ? KINDS[i] : OTHER;
}

}  // namespace tw::ui
