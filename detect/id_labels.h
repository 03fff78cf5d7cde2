// The label patterns that say what a number or a secret is: identifier labels
// by type, labels of numbers that are never a person's, company and bank code
// labels, and the password label with its value.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/regex.h"
#include "detect/word_index.h"

namespace tw::detail {

// One label pattern per type, in tie-break order: SSN, TAX_ID, PASSPORT,
// DRIVER_LICENSE, CREDIT_CARD, ACCOUNT_NUMBER, PHONE, ID_NUMBER.
const std::array<std::pair<std::string_view, const Regex*>, 8>& ID_CTX();
// Pattern of the label of `etype` in ID_CTX.
const Regex& id_ctx_of(std::string_view etype);
// id_ctx_of(etype).contains(text), without the pattern call where none of its words stands.
bool id_label_in(std::string_view etype, std::u32string_view text);
// The labels of numbers that are never a person's, as pattern text (for NOT_ID_CTX and its gate).
const std::u32string& NOT_ID_LABELS();
// Anchored at the end of a label text: a number that is never a person's identifier.
const Regex& NOT_ID_CTX();
// NOT_ID_CTX().contains(near), without the pattern call where no label can end.
bool not_id_label(std::u32string_view near);
// Pattern fragments of Russian and Ukrainian company-code and bank-code labels.
extern const std::u32string_view RU_COMPANY_CODE_LABELS;
extern const std::u32string_view RU_BANK_CODE_LABELS;
// A company-identifier label followed by at most 14 characters, at the end of a label text.
const Regex& COMPANY_ID_CTX();
// A bank-code label at the end of a label text.
const Regex& BANK_CODE_CTX();
// BANK_CODE_CTX().contains(near), without the pattern call where no label can end.
bool bank_code_label(std::u32string_view near);
// A password label; group 1 is its value.
const Regex& PWD_LABEL_RX();
const PhraseGate& PWD_LABEL_GATE();  // closed where PWD_LABEL_RX cannot match

// The type named by the last identifier label in `pre`, or `fallback`.
std::string _ctx_type(std::u32string_view pre, std::string_view fallback = {});

}  // namespace tw::detail
