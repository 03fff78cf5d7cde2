// Who owns a phone, account, register or licence number, bank code or
// mailbox: an organisation's own stay as written, a person's are replaced,
// and an owner that cannot be settled counts as a person. The rules read
// only the value's label, its item on the line and the lines of its block,
// following how letterheads, footers, forms, statements and signature
// blocks are laid out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace tw {
class Regex;
}

namespace tw::detail {

// The spans that are not an organisation's own contact data or identifiers,
// in their order (a span left out keeps its value as written).
std::vector<Span> keep_org_contact(std::u32string_view text, std::vector<Span> spans);
// A legal form after a capitalised word marks the line as a company's.
bool org_line(std::u32string_view line);
// A bank is named on the line.
bool bank_line(std::u32string_view line);
// A US bank routing number: nine digits, a known prefix and the check sum.
bool aba_valid(std::u32string_view digits);
// Company phone-line words (office, switchboard, reception, ...), found as whole words.
const Regex& ORG_LINE_LABEL();
// A private person's requisites (sole trader, passport, date of birth, ...).
const Regex& PERSONAL_REQ();
// The line holding a position: from after the newline before it to the next newline (or the text's ends).
std::pair<size_t, size_t> line_bounds(std::u32string_view text, size_t pos);
// The block of a position: between the last blank line before it and the first after it.
std::pair<size_t, size_t> text_block(std::u32string_view text, size_t pos);

}  // namespace tw::detail
